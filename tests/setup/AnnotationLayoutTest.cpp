// The annotation grid and the window's layout.
#include <QDir>
#include <QMouseEvent>

#include "SetupFixture.h"
#include "mainwindow/Canvas.h"
#include "platform/Files.h"
#include "platform/Numbers.h"
#include "setup/Annotation.h"
#include "setup/PlateGroups.h"
#include "setup/SetupLayout.h"

namespace vondrel {
namespace {

using platform::Reply;

class AnnotationGrid : public testing::AnnotationFrameTest {
protected:
    // Gives a control's left edge as a share of a width, so column positions are checked
    // independently of the window's size: an x of 320 in a 500-wide frame gives 0.64.
    static double Fraction(const QWidget* w, double width) { return w->x() / width; }
};

TEST_F(AnnotationGrid, FirstShowGlobalsAndColumns) {
    Frm_setup& w = Ready();
    EXPECT_FALSE(w.frm_advance->isHidden());
    EXPECT_EQ(Text(w.txt_global_strain), "N2");
    EXPECT_EQ(Text(w.txt_global_orgnum), "35");
    EXPECT_EQ(Text(w.txt_global_buffer), "M9");
    // With the global strain set, the per-row strain box is hidden and the compound column takes
    // its room: 0.54 of the frame width, against 0.39 once the strain column is back.
    EXPECT_TRUE(w.txt_strain[0]->isHidden());
    EXPECT_EQ(Text(w.txt_group[5]), "5");
    const double W = w.frm_advance->width();
    EXPECT_NEAR(w.txt_compound[0]->width() / W, 0.54, 0.01);
    EXPECT_NEAR(Fraction(w.txt_conc[0], W), 0.64, 0.01);

    // Unchecking clears the global strain and brings back the per-row strain column; checking
    // again restores "N2".
    w.Chk_global_strain->setChecked(false);
    EXPECT_EQ(g_global_strain, "");
    EXPECT_FALSE(w.txt_strain[0]->isHidden());
    EXPECT_NEAR(w.txt_compound[0]->width() / W, 0.39, 0.01);
    w.Chk_global_strain->setChecked(true);
    EXPECT_EQ(g_global_strain, "N2");  // the default, not an earlier value

    // The column table is checked directly, without widgets: the right edge of column 3 is its
    // left plus its width, 0.69 of the frame.
    auto columns = setup::AnnotationColumns(true, true, true);
    EXPECT_DOUBLE_EQ(columns[3].boxLeft + columns[3].boxWidth, 0.69);
}

TEST_F(AnnotationGrid, ScrollEditFillAndSetGlobal) {
    Frm_setup& w = Ready();
    // Scrolling up at the top leaves the first shown row at 0.
    w.cmd_up_Click();
    EXPECT_EQ(w.m_annotation_first_row, 0);
    // After ten rows down, box 2 shows group 12 (10 + 2), so typing there writes that group's
    // compound.
    for (int k = 0; k < 10; ++k) w.cmd_down_Click();
    w.txt_compound[2]->setText("aldicarb");
    EXPECT_EQ(g_group_compound[12], "aldicarb");
    // One row up, the same group moves to box 3.
    w.cmd_up_Click();
    EXPECT_EQ(Text(w.txt_compound[3]), "aldicarb");
    // Scrolling past the end stops with 378 as the first shown row, so box 5 shows group 383 (378
    // + 5).
    for (int k = 0; k < 400; ++k) w.cmd_down_Click();
    EXPECT_EQ(w.m_annotation_first_row, 378);
    EXPECT_EQ(Text(w.txt_group[5]), "383");

    // Fill with every station-1 group Free changes nothing.
    for (int s = 0; s < 4; ++s) setup::ClearGroups(setup::StationGroups(s));
    g_group_name_s2[4] = "Group4";
    w.combo_tool->setCurrentText("Compound");
    w.txt_global->setText("DMSO");
    w.cmd_fill_Click();
    EXPECT_EQ(g_group_compound[4], "");
    // Once group 1 of station 1 has a name, a strain fill reaches it but not the unnamed group 0,
    // and it unchecks and clears the global strain.
    g_group_name_s1[1] = "Group1";
    w.combo_tool->setCurrentText("Strain");
    w.txt_global->setText("CB1370");
    w.cmd_fill_Click();
    EXPECT_EQ(g_group_strain[1], "CB1370");
    EXPECT_EQ(g_group_strain[0], "");
    EXPECT_FALSE(w.Chk_global_strain->isChecked());
    EXPECT_EQ(g_global_strain, "");

    // Set-global with "[Conc]" leaves the global strain as it was.
    w.combo_tool->setCurrentText("[Conc]");
    w.cmd_setglobal_Click();
    EXPECT_EQ(g_global_strain, "");
    // Set-global on Buffer writes the global medium, shows it and checks its box.
    w.combo_tool->setCurrentText("Buffer");
    w.txt_global->setText("S basal");
    w.cmd_setglobal_Click();
    EXPECT_EQ(g_global_medium, "S basal");
    EXPECT_EQ(Text(w.txt_global_buffer), "S basal");
    EXPECT_TRUE(w.Chk_global_buffer->isChecked());

    // Another project keeps the annotation.
    NewProject("Other");
    // The per-group compounds are not reset by starting another project.
    EXPECT_EQ(g_group_compound[12], "aldicarb");
}

TEST_F(AnnotationGrid, AReleaseWithTheFrameShownGivesTheGridRowsGroup) {
    Frm_setup& w = Ready();
    for (int s = 0; s < 4; ++s) setup::ClearGroups(setup::StationGroups(s));
    // Station 1 is selected; after ten rows down, the grid's row 2 stands for group 12.
    w.plate_option_Click(0);
    for (int k = 0; k < 10; ++k) w.cmd_down_Click();
    w.adv_group[2]->setChecked(true);
    // Each click is a move, a press and a release at one point of the drawing, and (100, 50) lies
    // on well 0.
    w.Picwell_MouseMove(0, 100, 50);
    w.Picwell_MouseDown(1, 100, 50);
    w.Picwell_MouseUp(1, 100, 50);
    EXPECT_EQ(g_channel_group_s1[setup::ChannelAt(0, 0)], 12);
    // With the annotation frame hidden, the group comes from combogrup's selected row instead;
    // (100, 250) lies on well 1.
    w.chk_advance->setChecked(false);
    w.combogrup->setCurrentRow(0);
    w.Picwell_MouseMove(0, 100, 250);
    w.Picwell_MouseDown(1, 100, 250);
    w.Picwell_MouseUp(1, 100, 250);
    EXPECT_EQ(g_channel_group_s1[setup::ChannelAt(1, 0)], 0);
}

TEST(SetupLayout, TheExampleWindow) {
    // Sizes are in the units the window test gets from its pixel frame size times 15.
    const WindowUnits u = ComputeWindowUnits(12000, 9000);
    EXPECT_EQ(u.MH, 600);
    EXPECT_EQ(u.MT, 225);
    EXPECT_EQ(u.WC, 1800);
    EXPECT_EQ(u.WR, 394);
    const PanelPlace lp = LeftPanelPlace(u);
    // The left panel starts half of MH in: 0.5 × 600 = 300.
    EXPECT_EQ(lp.left, 300);
    EXPECT_DOUBLE_EQ(lp.width, 7380);
    EXPECT_DOUBLE_EQ(lp.height, 7683);
    const LeftUnits lu = ComputeLeftUnits(7380, 7683, 15, 15);
    EXPECT_EQ(lu.LC, 120);
    EXPECT_EQ(lu.LR, 26);
    const auto first = setup::PlateAndAdvancePlaces(lu);
    EXPECT_DOUBLE_EQ(first[0].left, 15);
    // The plate's top is 1.75 LR: 1.75 × 26 = 45.5.
    EXPECT_DOUBLE_EQ(first[0].top, 45.5);
    EXPECT_DOUBLE_EQ(*first[0].width, 450);
    EXPECT_NEAR(*first[0].height, 328.9, 1e-9);
    EXPECT_DOUBLE_EQ(first[1].left, 6);
    EXPECT_DOUBLE_EQ(first[1].top, 260);
    EXPECT_DOUBLE_EQ(*first[1].width, 468);
    EXPECT_DOUBLE_EQ(*first[1].height, 234);
    // The advance units are the frame's size times 15: 468 × 15 = 7020 and 234 × 15 = 3510.
    const setup::AdvanceUnits au = setup::ComputeAdvanceUnits(468, 234, 15, 15);
    EXPECT_EQ(au.aw, 7020);
    EXPECT_EQ(au.ah, 3510);
    const RightUnits ru = ComputeRightUnits(3690, 7683, 15, 15);
    EXPECT_EQ(ru.RC, 123);
    EXPECT_EQ(ru.RR, 26);
    EXPECT_EQ(ru.FC, 1845);
    EXPECT_EQ(ru.FR, 394);
    for (const Placement& p : setup::LeftPanelSetupContents(lu))
        if (p.name == "Label_wellformat") {
            EXPECT_DOUBLE_EQ(*p.height, 13);
        }
    // Halves to the even neighbour.
    EXPECT_EQ(ComputeWindowUnits(12000, 8994).WR, 394);  // (8095 - 225) / 20 = 393.5
    EXPECT_EQ(ComputeWindowUnits(12000, 8971).WR, 392);  // (8074 - 224) / 20 = 392.5
}

TEST(SetupLayout, FrameconfigCoversNoPlacedControl) {
    const WindowUnits u = ComputeWindowUnits(12000, 9000);
    const Placement fc = setup::FrameconfigPlace(u);
    // The configuration frame starts at or below the left panel's bottom and ends within the
    // 9000-unit height.
    EXPECT_GE(fc.top, LeftPanelPlace(u).top + LeftPanelPlace(u).height);
    EXPECT_LE(fc.top + *fc.height, 9000);
    const LeftUnits lu = ComputeLeftUnits(7380, 7683, 15, 15);
    std::vector<Placement> placed = setup::LeftPanelSetupContents(lu);
    auto overlaps = [](const Placement& a, const Placement& b) {
        // A placement without a width is taken as 0 wide, so it never overlaps; one without a
        // height is taken as 20 high.
        const double aw = a.width.value_or(0), ah = a.height.value_or(20), bw = b.width.value_or(0),
                     bh = b.height.value_or(20);
        return a.left < b.left + bw && b.left < a.left + aw && a.top < b.top + bh && b.top < a.top + ah;
    };
    // Each of the six controls is checked against every other placement except Picwell and the
    // other five.
    for (const char* added : {"lstgrup", "lstchgrup", "Command12", "Command13", "Label_assigned", "Label_free"}) {
        const Placement* mine = nullptr;
        for (const Placement& p : placed)
            if (p.name == added) mine = &p;
        ASSERT_TRUE(mine) << added;
        for (const Placement& p : placed) {
            if (p.name == "Picwell" || p.name == added) continue;
            bool ours = false;
            for (const char* o : {"lstgrup", "lstchgrup", "Command12", "Command13", "Label_assigned", "Label_free"})
                ours |= p.name == o;
            if (!ours) {
                EXPECT_FALSE(overlaps(*mine, p)) << added << " covers " << p.name;
            }
        }
    }
}

class SetupLayoutWindow : public testing::SetupTest {};

TEST_F(SetupLayoutWindow, AResizeDuringLoadShowsFrameSetupAndPlacesInPixels) {
    Fresh();
    Frm_setup& w = Shown();
    // The load is answered No so no save runs, and Frame_setup is then hidden, so only the resize
    // can show it again.
    boxes.ExpectMessage("Do you like to save current values before new load?", Reply::No);
    w.cmdLoad_Click();
    w.Frame_setup->hide();
    w.resize(900, 700);
    // The resize is delivered here, before any geometry is read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.Frame_setup->isHidden());
    EXPECT_FALSE(w.frm_project->isHidden());
    EXPECT_TRUE(w.Txtfolder->isHidden());
    EXPECT_EQ(w.m_plate_ready, 1);
    const QRect outer = w.frameGeometry();
    // The outer frame in pixels, times 15, gives the layout's units; the expected pixel positions
    // are rounded half to even, as the layout rounds.
    const WindowUnits u = ComputeWindowUnits(outer.width() * 15.0, outer.height() * 15.0);
    EXPECT_EQ(w.PicPanel1->x(), static_cast<int>(RoundHalfEven(0.5 * u.MH / 15)));
    const LeftUnits lu = ComputeLeftUnits(w.PicPanel1->width() * 15.0, w.PicPanel1->height() * 15.0, 15, 15);
    EXPECT_EQ(w.Picwell->y(), static_cast<int>(RoundHalfEven(1.75 * lu.LR)));
}

// The project list of "Load..." covers the project's frame below it: its
// caption and list are drawn over nothing of the project name or buttons.
TEST_F(SetupLayoutWindow, TheProjectListHidesTheProjectFrameBelowIt) {
    Fresh();
    Frm_setup& w = Shown();
    boxes.ExpectMessage("Do you like to save current values before new load?", Reply::No);
    w.cmdLoad_Click();
    ASSERT_FALSE(w.frm_project->isHidden());
    ASSERT_FALSE(w.Frame_setup->isHidden());
    // Without an overlap the two pictures would differ for no reason, so the test would show
    // nothing.
    ASSERT_TRUE(w.frm_project->geometry().intersects(w.Frame_setup->geometry()));
    const QRect area = w.frm_project->geometry();
    // Sets a project name and grabs the panel only over the project frame's area.
    auto picture = [&](const char* name) {
        w.txtprj->setText(name);
        return w.PicPanel2->grab(area).toImage();
    };
    const QImage one = picture("1_A");
    // A short name and a long one must give the same pixels, so no part of the name is drawn above
    // the list.
    EXPECT_TRUE(picture("12_WWWWWWWWWWWWWWWWWWWWWWWWW") == one) << "the project name shows through the list";
}

}  // namespace
}  // namespace vondrel

namespace vondrel {
namespace {

class SetupScreenshots : public testing::SetupTest {};

TEST_F(SetupScreenshots, PlatesWithGroupsAndTheAnnotationFrame) {
    Prepare();
    ASSERT_TRUE(Start());
    g_connected = kTrue;
    // The screenshot folder is created first, so each save below has somewhere to write.
    QDir().mkpath(VONDREL_SCREENSHOT_DIR);
    const std::string dir = VONDREL_SCREENSHOT_DIR;
    FrmInit().cmd_option1_Click();
    Frm_setup& w = FrmSetup();
    w.resize(1100, 820);
    QCoreApplication::processEvents();
    NewProject("Screens");
    w.Txt_description->setPlainText("N2 young adults\nM9, 20 C");
    // Each plate comes with the code typed into the format box, the information message its load
    // shows, and the arrangement entry triggered after it.
    const struct {
        const char* code;
        const char* info;
        int arrangement;
    } plates[] = {{"w384", "384 Well microplate [1microbeams/well]\r\nUSE 'W384' plate Adapter", 6},
                  {"w96f", "96 Wells flat bottom [2microbeams/well]\r\nUSE 'W96F' plate Adapter", 2},
                  {"w24", "24 Wells flat bottom [4microbeams/well]\r\nUSE 'W384' or 'W24' plate Adapter", 1},
                  {"w6", "6 Wells flat bottom [30-32microbeams/well]\r\nUSE 'W384' or 'W6' plate Adapter", 0}};
    for (const auto& p : plates) {
        w.Combowell->setEditText(p.code);
        boxes.ExpectMessage("Load New Plate configuration?", Reply::Yes);
        boxes.ExpectMessage(p.info);
        // Only w384 adds the message naming the wells a run reads.
        if (std::string(p.code) == "w384")
            boxes.ExpectMessage("A run of plate w384 reads 96 of its 384 wells: rows A, C, E, G, I, K, M, O of columns "
                                "1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23; the other 288 are recorded as 0.");
        w.Combowell_Click();
        // The format changes after the click returns, so events are pumped until it does.
        ASSERT_TRUE(PumpUntil([&] { return g_plate_format == p.code; }));
        w.mnopciongrup[p.arrangement]->trigger();
        QCoreApplication::processEvents();
        // Each picture is saved as setup_<code>.png.
        const std::string file = dir + "/setup_" + p.code + ".png";
        ASSERT_TRUE(w.grab().save(QString::fromStdString(file)));
        EXPECT_TRUE(platform::FileExists(file));
    }
    // The last picture shows the annotation frame with a compound and a concentration typed into
    // row 1.
    w.chk_advance->setChecked(true);
    w.txt_compound[1]->setText("levamisole");
    w.txt_conc[1]->setText("200uM");
    QCoreApplication::processEvents();
    const std::string file = dir + "/setup_annotation.png";
    ASSERT_TRUE(w.grab().save(QString::fromStdString(file)));
    EXPECT_TRUE(platform::FileExists(file));
}

}  // namespace
}  // namespace vondrel
