// The project side of the setup window: new, save, load, rename, continue,
// back, and the load at the first show.
#include <filesystem>

#include "GroupSetFiles.h"
#include "SetupFixture.h"
#include "platform/Files.h"
#include "platform/Locale.h"
#include "mainwindow/Canvas.h"
#include "mainwindow/Frm_Main.h"
#include "setup/ProjectRules.h"
#include "store/PlateMap.h"
#include "store/Setup.h"

namespace vondrel {
namespace {

using platform::Reply;
using testing::SetupTest;

// Adds nothing to SetupTest, whose home folder and scripted message and input boxes every test
// below uses.
class Projects : public SetupTest {};

TEST_F(Projects, NewOnAFreshFolderMakesP00001AndMakesItCurrent) {
    Fresh();
    Frm_setup& w = Shown();
    EXPECT_EQ(Text(w.txtprj), "0_Default");
    // The double quotes in the typed name come back as single quotes in g_project_name and in the
    // caption, which joins the number and the name with an underscore.
    NewProject("Larvae \"A\"");
    EXPECT_TRUE(home.Exists("p00001/setup.dat"));
    EXPECT_TRUE(home.Exists("p00001/chgroup3.dat"));
    EXPECT_EQ(g_project_number, 1);
    EXPECT_EQ(g_project_name, "Larvae 'A'");  // as the store keeps it
    EXPECT_EQ(g_project_folder, home / "p00001");
    EXPECT_EQ(Text(w.txtprj), "1_Larvae 'A'");
    EXPECT_EQ(Text(w.Txtfolder), home / "p00001");
    // Both numbers are spoiled in memory, so reading config.dat back can only restore 1 if
    // creating the project wrote it there.
    g_project_number = g_last_project_number = 9;
    LoadConfig();
    EXPECT_EQ(g_project_number, 1);
    EXPECT_EQ(g_last_project_number, 1);
    // The summary is read from the project's setup.dat, so the name was saved with its quotes
    // already replaced.
    EXPECT_EQ(ReadSetupSummary(home / "p00001"), "<Project> p00001: Larvae 'A'");
}

TEST_F(Projects, NumbersWrapAfter32000AndADeclinedOverwriteKeepsTheNumberAdvanced) {
    Fresh();
    Shown();
    g_last_project_number = 31999;
    // From 31999 the next number is 32000, which gives the folder p32000.
    NewProject("Top");
    EXPECT_TRUE(home.Exists("p32000/setup.dat"));
    EXPECT_EQ(g_project_number, 32000);

    // After 32000 the counter wraps to 1, and an empty p00001/setup.dat makes that number look
    // taken, so the overwrite question appears.
    home.Write("p00001/setup.dat", "");
    boxes.ExpectMessage("Do you like to Create a New Project?", Reply::Ok);
    boxes.ExpectInput("Enter the New Project Name", "Wrapped");
    boxes.ExpectMessage("The project number to generate (p00001already exists. do you like to overwrite?", Reply::No);
    setup().Cmdnewpj_Click();
    // Declining leaves the counter at the wrapped value 1, while the current number and name stay
    // those of p32000.
    EXPECT_EQ(g_last_project_number, 1);
    EXPECT_EQ(g_project_number, 32000);
    EXPECT_EQ(g_project_name, "Top");

    // Empty (or cancelled) name.
    g_last_project_number = 12;
    // With 12 as the last number the new project gets 13, and an empty name leaves nothing after
    // the underscore.
    NewProject("");
    EXPECT_EQ(Text(setup().txtprj), "13_");
}

TEST_F(Projects, FolderOrFileNotWrittenIsReportedAndChangesNothing) {
    Fresh();
    Frm_setup& w = Shown();
    // A plain file named p00001 stands where the folder must be created, so creating the folder
    // fails.
    home.Write("p00001", "a file where the folder would be");
    boxes.ExpectMessage("Do you like to Create a New Project?", Reply::Ok);
    boxes.ExpectInput("Enter the New Project Name", "X");
    boxes.ExpectMessage("Error creating project folder " + (home / "p00001"));
    w.Cmdnewpj_Click();
    EXPECT_EQ(g_project_number, 0);
    // The counter has already moved to 1 although no project was made, and the current project
    // stays number 0.
    EXPECT_EQ(g_last_project_number, 1);
    EXPECT_EQ(Text(w.txtprj), "0_Default");

    // A project folder whose setup.dat cannot be written (a folder of that name).
    std::filesystem::create_directories(home / "p00002/setup.dat");
    // The next try takes number 2, whose folder already exists. After Yes, writing setup.dat fails
    // because that name is a folder.
    boxes.ExpectMessage("Do you like to Create a New Project?", Reply::Ok);
    boxes.ExpectInput("Enter the New Project Name", "Y");
    boxes.ExpectMessage("The project number to generate (p00002already exists. do you like to overwrite?",
                        Reply::Yes);
    // The error text is the path, a CR LF pair and the system's reason.
    boxes.ExpectMessage("Error saving project: " + (home / "p00002/setup.dat") + "\r\nIs a directory");
    w.Cmdnewpj_Click();
    EXPECT_EQ(g_project_number, 0);
    EXPECT_EQ(g_project_folder, home.Path());
    EXPECT_EQ(g_last_project_number, 2);
    g_last_project_number = 0;
    LoadConfig();
    EXPECT_EQ(g_last_project_number, 0);  // config.dat not written
}

TEST_F(Projects, SaveYesNoCancel) {
    Fresh();
    Frm_setup& w = Shown();
    NewProject("First");
    // This value is changed after creating the project to see whether Yes writes it into
    // p00001/setup.dat.
    g_acq_lapse = 45;
    boxes.ExpectMessage("Do you like to Update <1_First> values?", Reply::Yes);
    w.Cmdsavepj_Click();
    // The value is reset in memory, so only a reload from disk can bring back 45.
    g_acq_lapse = 1;
    LoadProject(1);
    EXPECT_EQ(g_acq_lapse, 45);

    // No saves the current values as a new project numbered after the last one (1 becomes 2) and
    // makes it current.
    boxes.ExpectMessage("Do you like to Update <1_First> values?", Reply::No);
    boxes.ExpectInput("Enter the New Project Name", "Second");
    w.Cmdsavepj_Click();
    EXPECT_EQ(Text(w.txtprj), "2_Second");
    EXPECT_TRUE(home.Exists("p00002/setup.dat"));

    boxes.ExpectMessage("Do you like to Update <2_Second> values?", Reply::Cancel);
    w.Cmdsavepj_Click();
    EXPECT_EQ(g_project_number, 2);
}

TEST_F(Projects, ProjectListAndLoad) {
    Fresh();
    // Writes setup.dat into the given folder with the number and name set in the globals just
    // before.
    auto makeProject = [&](const char* folder, int number, const char* name) {
        g_project_number = static_cast<int16_t>(number);
        g_project_name = name;
        std::filesystem::create_directories(home / folder);
        ASSERT_TRUE(SaveProject(home / folder, number, -1));
    };
    // The folders cover a plain name, letters where digits are expected, number zero, a name past
    // 32000, a folder without setup.dat and a setup.dat cut short.
    makeProject("p00012", 12, "Larvae");
    makeProject("px1234", 1234, "Odd");
    makeProject("pABCDE", 7, "Letters");
    makeProject("p00000", 0, "Zero");
    makeProject("p40000", 30000, "Far");
    std::filesystem::create_directories(home / "p00005");  // no setup.dat
    home.Write("p00006/setup.dat", "\"short\"\r\n");
    g_project_number = 0;
    g_project_name = "Default";
    g_project_folder = home.Path();

    Frm_setup& w = Shown();
    boxes.ExpectMessage("Do you like to save current values before new load?", Reply::No);
    w.cmdLoad_Click();
    ASSERT_FALSE(w.frm_project->isHidden());
    std::vector<std::string> items;
    for (int k = 0; k < w.List_project->count(); ++k) items.push_back(w.List_project->item(k)->text().toStdString());
    boxes.AllowAnyMessages();  // the short setup.dat is repaired with a message
    // There are six entries: every folder made above except p00005, which has no setup.dat. Each
    // entry is the folder name, an underscore and the project name.
    EXPECT_EQ(items.size(), 6u);
    EXPECT_NE(std::find(items.begin(), items.end(), "p00012_Larvae"), items.end());

    // Makes current the row whose text starts with the prefix (rfind at position 0 tests for a
    // prefix), then double-clicks the list to load that project.
    auto choose = [&](const std::string& prefix) {
        for (int k = 0; k < w.List_project->count(); ++k)
            if (w.List_project->item(k)->text().toStdString().rfind(prefix, 0) == 0) w.List_project->setCurrentRow(k);
        w.List_project_DblClick();
    };
    choose("p00012");
    // A load sets the number and the caption, and hides the list frame again.
    EXPECT_EQ(g_project_number, 12);
    EXPECT_EQ(Text(w.txtprj), "12_Larvae");
    EXPECT_TRUE(w.frm_project->isHidden());
    // A folder named otherwise than p plus digits still loads, and the project keeps its own
    // folder.
    choose("px1234");
    EXPECT_EQ(g_project_number, 1234);
    EXPECT_EQ(g_project_folder, home / "px1234");
    // This folder was saved with number 7, yet the load ends on number 0 in the home folder.
    choose("pABCDE");
    EXPECT_EQ(g_project_number, 0);
    EXPECT_EQ(g_project_folder, home.Path());
    // A non-zero number set beforehand shows that the zero below comes from loading p00000.
    g_project_number = 12;
    choose("p00000");
    EXPECT_EQ(g_project_folder, home.Path());
    EXPECT_EQ(g_project_number, 0);
    boxes.AllowAnyMessages(false);
    boxes.ExpectMessage("Not possible to load p40000_Far: project number out of range");
    // The folder p40000 holds number 30000 and is refused with a message, so the current number
    // stays 0.
    choose("p40000");
    EXPECT_EQ(g_project_number, 0);

    // Cancel at the save question leaves the list frame hidden.
    boxes.ExpectMessage("Do you like to save current values before new load?", Reply::Cancel);
    w.frm_project->hide();
    w.cmdLoad_Click();
    EXPECT_TRUE(w.frm_project->isHidden());
}

TEST_F(Projects, Rename) {
    Fresh();
    Frm_setup& w = Shown();
    // Number 0 cannot be renamed, so only the message appears.
    boxes.ExpectMessage("Not possible to rename the Default project. Save it with another Name");
    w.txtprj_DblClick();
    NewProject("Old");
    // An empty answer leaves the name unchanged.
    boxes.ExpectInput("Rename Project: Entre New Name", "");
    w.txtprj_DblClick();
    EXPECT_EQ(g_project_name, "Old");
    // The new name gets the same quote replacement as a new project's name.
    boxes.ExpectInput("Rename Project: Entre New Name", "New \"one\"");
    w.txtprj_DblClick();
    EXPECT_EQ(Text(w.txtprj), "1_New 'one'");
    EXPECT_EQ(ReadSetupSummary(home / "p00001"), "<Project> p00001: Old");  // nothing written
}

// "Continue to Run..." between runs: the main window shows nothing of the
// last run (its name, elapsed time and progress bar) before the next Play.
TEST_F(Projects, ContinueToRunShowsNothingOfTheLastRun) {
    Fresh();
    ASSERT_TRUE(Start());
    g_connected = kTrue;
    Frm_setup& w = Shown();
    NewProject("Next");
    Frm_Main& main = FrmMain();
    main.txt_subproject->setText("Last run");
    main.Txt_time->setText("02:41:07");
    // Samples the colour at the centre of the progress picture, before and after drawing on it.
    const auto middle = [&] {
        return main.picturetime->PixelAt(main.picturetime->width() / 2, main.picturetime->height() / 2);
    };
    const uint32_t empty = middle();
    // The scale maps the picture to 0..100 on both axes, so the red box fills it and turns the
    // centre red.
    main.picturetime->Scale(0, 0, 100, 100);
    main.picturetime->FilledBox(0, 0, 100, 100, 0xFF0000);  // the bar of a whole run
    const uint32_t full = middle();
    // Without a visible change, the final check could pass even if the bar were never cleared.
    ASSERT_NE(full, empty);
    w.Command_main_Click();
    EXPECT_EQ(Text(main.txt_subproject), "");
    EXPECT_EQ(Text(main.Txt_time), "00:00:00 [0d]");
    EXPECT_EQ(middle(), empty);
}

TEST_F(Projects, ContinueAndBackPassTheDetectionOn) {
    Fresh();
    ASSERT_TRUE(Start());
    g_connected = kTrue;
    // A dot as the decimal separator makes the snr text below read "2.8". The test's last line
    // clears it again.
    platform::SetDecimalSeparatorForTest(".");
    Frm_setup& w = Shown();
    NewProject("Run me");
    // The value is cleared here; Continue fills in 28, shown as snr 2.8 (the stored number over
    // ten), and saves it with the project.
    g_tool_param[1][0] = 1;
    g_tool_param[1][3] = 0;
    g_dsp_method = 1;
    w.Txt_description->setPlainText("line one\nline two");
    w.Command_main_Click();
    EXPECT_EQ(g_tool_param[1][3], 28);
    Frm_Main& main = FrmMain();
    EXPECT_EQ(Text(main.txt_detection), "Detection Mode1, Zebrafish [snr 2.8]");
    EXPECT_EQ(main.Cmb_organism->currentIndex(), 1);
    EXPECT_EQ(Text(main.Txt_description), "line one\nline two");
    EXPECT_TRUE(w.isHidden());
    EXPECT_FALSE(main.isHidden());
    EXPECT_EQ(Text(main.txt_projecto), "1_Run me");
    LoadProject(1);
    EXPECT_EQ(g_tool_param[1][3], 28);  // saved

    // Back: no default, nothing saved.
    g_tool_param[1][3] = 0;
    // Reopens the setup window. Back leaves the emptied value as it is, so the caption shows 0.0.
    Hooks().showSetup();
    w.Cmdoffline_Click();
    EXPECT_EQ(Text(main.txt_detection), "Detection Mode1, Zebrafish [snr 0.0]");
    EXPECT_TRUE(w.isHidden());
    // Back returns to the launcher window.
    EXPECT_FALSE(FrmInit().isHidden());

    // The main window's ">Edit" brings the notes back and hides the annotation frame.
    main.Txt_description->setText("edited\nnotes");
    // The annotation frame is ticked so that ">Edit" can be seen to untick and hide it.
    w.chk_advance->setChecked(true);
    main.Cmdsetup_Click();
    EXPECT_EQ(w.Txt_description->toPlainText().toStdString(), "edited\nnotes");
    EXPECT_TRUE(w.frm_advance->isHidden());
    EXPECT_FALSE(w.chk_advance->isChecked());
    // The main window's "< Back" copies the notes too.
    main.Txt_description->setText("back\nagain");
    main.Cmdoffline_Click();
    EXPECT_EQ(w.Txt_description->toPlainText().toStdString(), "back\nagain");
    platform::SetDecimalSeparatorForTest("");
}

// "Continue to Run..." saves the groups of all four stations, not only
// station 1's.
TEST_F(Projects, ContinueSavesTheGroupsOfEveryStation) {
    Fresh();
    ASSERT_TRUE(Start());
    g_connected = kTrue;
    Frm_setup& w = Shown();
    NewProject("Groups");
    // Stations 2 and 4 get edited groups, and the files written by Continue must then hold all
    // four stations' sets.
    testing::EditGroupsOfStations2And4();
    w.Command_main_Click();
    EXPECT_TRUE(w.isHidden());
    testing::ExpectGroupFilesHoldAllFourSets();
}

TEST_F(Projects, FirstShowLoadsTheCurrentProjectOnce) {
    Fresh();
    g_project_number = 3;
    g_project_name = "Larvae";
    std::filesystem::create_directories(home / "p00003");
    // Project 3 is saved as Larvae and its name is then blanked in memory, so "3_Larvae" in the
    // caption can only come from reading setup.dat.
    ASSERT_TRUE(SaveProject(home / "p00003", 3, -1));
    g_project_name = "";
    g_project_folder = home / "p00003";
    // Creates the window hidden and not yet loaded; the first show does the load.
    Hooks().loadSetupHidden();
    EXPECT_FALSE(setup().Loaded());
    Frm_setup& w = Shown();
    EXPECT_EQ(Text(w.txtprj), "3_Larvae");

    // A damaged project reports once: at start-up, not again at the show.
    UnloadSetupWindow();
    // Runs the deferred delete so the old window is gone before the next show builds a new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    home.Write("p00003/setup.dat", "\"short\"\r\n");
    std::filesystem::remove(home / "p00003/setup.bak");
    // With no project marked as loaded, LoadProject acts as at start-up and reports the damage.
    g_project_loaded = false;
    boxes.AllowAnyMessages();
    LoadProject(3);
    const size_t shown = boxes.Shown().size();
    EXPECT_GT(shown, 0u);
    Shown();
    EXPECT_EQ(boxes.Shown().size(), shown);
}

// A project loaded in the setup window shows its own wells on the main
// window's live panel at "Continue to Run...", although the group selected
// before (group 0) is in both projects.
TEST_F(Projects, ContinueAfterALoadShowsTheLoadedProjectsWellsOnTheLivePanel) {
    Fresh();
    // Two projects whose station-1 group 0 lies on plate column 1 (project 1)
    // and on plate column 3 (project 2).
    auto makeProject = [&](int number, const char* name, int column) {
        // Clears every station's groups to -1, then puts each beam of each well of the given
        // column (wells column*g_plate_rows up to the next column) into station 1's group 0.
        g_project_number = static_cast<int16_t>(number);
        g_project_name = name;
        g_project_folder = home / setup::ProjectFolderName(number);
        for (int s = 0; s < 4; ++s) StationChannelGroups(s).fill(-1);
        for (int w = column * g_plate_rows; w < (column + 1) * g_plate_rows; ++w)
            for (int b = 0; b <= g_max_beam; ++b) g_channel_group_s1[g_well_beam_channel.At(w, b)] = 0;
        g_group_name_s1[0] = "Control";
        std::filesystem::create_directories(g_project_folder);
        ASSERT_TRUE(SaveProject(g_project_folder, number, -1));
    };
    // The well-to-channel lookup in makeProject needs the built-in 96-well map and its index built
    // first.
    ASSERT_EQ(g_plate_format, "w96f");
    SetBuiltInPlateMap("w96f");
    BuildWellBeamIndex();
    // Project 1 is made last, so the globals and the config saved next hold it as current at
    // Start.
    makeProject(2, "Second", 2);
    makeProject(1, "First", 0);
    SaveConfig();
    ASSERT_TRUE(Start());
    g_connected = kTrue;
    Frm_Main& main = FrmMain();
    main.resize(1024, 768);
    main.ArrangeMainControls();
    main.Form_Activate();
    ASSERT_EQ(main.combogrup->currentText().toStdString(), "000_Control");
    ASSERT_EQ(main.lstgrup->item(0)->text().toStdString(), "A1.0");

    // ">Edit", "Load...", project 2, "Continue to Run...".
    main.Cmdsetup_Click();
    Frm_setup& w = setup();
    boxes.ExpectMessage("Do you like to save current values before new load?", Reply::No);
    w.cmdLoad_Click();
    const auto items = w.List_project->findItems("p00002", Qt::MatchStartsWith);
    ASSERT_EQ(items.size(), 1);
    w.List_project->setCurrentItem(items.front());
    w.List_project_DblClick();
    ASSERT_EQ(g_project_number, 2);
    w.Command_main_Click();

    // This is the channel of beam 0 of the first well in plate column 3 (index 2), which the load
    // should select.
    const int a3 = g_well_beam_channel.At(2 * g_plate_rows, 0);
    std::vector<int> column3;
    for (int well = 2 * g_plate_rows; well < 3 * g_plate_rows; ++well) column3.push_back(well);
    EXPECT_EQ(main.combogrup->currentText().toStdString(), "000_Control");
    ASSERT_GT(main.lstgrup->count(), 0);
    EXPECT_EQ(main.lstgrup->item(0)->text().toStdString(), "A3.0");
    EXPECT_EQ(g_selected_channel, a3);
    EXPECT_EQ(main.Combocol->currentText().toStdString(), "3");
    EXPECT_EQ(std::vector<int>(main.m_group_wells.begin(), main.m_group_wells.begin() + main.m_group_well_count),
              column3);
    // The panel is the one the group chosen by hand draws.
    const QImage panel = main.Picact->Image().copy();
    main.combogrup_Click();
    EXPECT_TRUE(main.Picact->Image() == panel);

    // Activated again with nothing changed, the user's choice stays.
    main.lstgrup->setCurrentRow(1);
    main.lstgrup_DblClick();
    const int chosen = g_selected_channel;
    ASSERT_NE(chosen, a3);
    main.Form_Activate();
    EXPECT_EQ(g_selected_channel, chosen);
    EXPECT_EQ(main.lstgrup->currentRow(), 1);
}

TEST_F(Projects, ClosingShowsTheLauncherAndTheNextShowIsAFreshWindow) {
    Fresh();
    Frm_setup& w = Shown();
    w.Txt_description->setPlainText("kept");
    // Closing copies the notes to the main window and shows the launcher; the deferred delete
    // removes the window.
    w.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(FrmInit().isHidden());
    EXPECT_EQ(Text(FrmMain().Txt_description), "kept");
    EXPECT_FALSE(FrmSetupLoaded());
    // The next show builds a new window that is loaded but has empty notes.
    Frm_setup& again = Shown();
    EXPECT_TRUE(again.Loaded());
    EXPECT_EQ(again.Txt_description->toPlainText().toStdString(), "");
}

}  // namespace
}  // namespace vondrel
