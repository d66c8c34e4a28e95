// The main window's group selector, its channel list, the trace and the
// activity panel name one group on every road that changes the project, the
// station or the groups, for each plate format with a built-in map: the
// group the window chooses is the first that lists a channel a run reads,
// and the traced beam is the group's first that a run reads.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <filesystem>
#include <string>

#include "SetupFixture.h"
#include "mainwindow/Frm_Main.h"
#include "setup/PlateGroups.h"
#include "store/PlateMap.h"

namespace vondrel {
namespace {

using platform::Reply;

class MainWindowGroups : public testing::SetupTest {
protected:
    // The selectors, the list, the trace and the panel's wells agree on the
    // selected group of the shown station; the traced channel is one a run
    // reads whenever the group has one.
    // `byHand`: the group was chosen by the user, who may choose one that no
    // run reads (its beams all unread) or that has no well of its own on
    // the panel (only second beams); the window itself chooses a group with
    // a beam a run reads whenever the station has one.
    void ExpectOneGroup(const std::string& road, bool byHand = false) {
        SCOPED_TRACE(road);
        Frm_Main& main = FrmMain();
        const int station = main.m_run.m_station;
        ASSERT_GE(station, 0);
        const auto& groups = StationChannelGroups(station);
        const int group = main.SelectedGroupNumber();
        const std::string caption = main.combogrup->currentText().toStdString();
        ASSERT_GT(main.lstgrup->count(), 0) << caption << " lists no channel";
        const int ch = g_selected_channel;
        ASSERT_GE(ch, 0);
        EXPECT_EQ(groups[static_cast<size_t>(ch)], group) << caption << " traces channel " << ch;
        bool groupIsRead = false;
        for (int c = 0; c < kChannels; ++c)
            groupIsRead = groupIsRead || (groups[static_cast<size_t>(c)] == group && g_channel_enabled[c] == -1 &&
                                          g_channel_well[c] >= 0 && RunReadsChannel(c));
        if (groupIsRead) {
            EXPECT_TRUE(RunReadsChannel(ch)) << caption << " traces " << ChannelLabel(ch);
        } else if (!byHand) {
            bool stationIsRead = false;
            for (int c = 0; c < kChannels; ++c)
                stationIsRead = stationIsRead || (groups[static_cast<size_t>(c)] >= 0 && g_channel_enabled[c] == -1 &&
                                                  g_channel_well[c] >= 0 && RunReadsChannel(c));
            EXPECT_FALSE(stationIsRead) << caption << " has no beam a run reads; another group has";
        }
        EXPECT_EQ(main.txtbeam->text().toStdString(), ChannelLabel(ch));
        EXPECT_EQ(main.lblcanal->text().toStdString(), std::to_string(ch));
        const int well = g_channel_well[static_cast<size_t>(ch)];
        EXPECT_EQ(main.Combofila->currentIndex(), well % g_plate_rows);
        EXPECT_EQ(main.Combocol->currentIndex(), well / g_plate_rows);
        if (groupIsRead) {
            ASSERT_GT(main.m_group_well_count, 0) << caption;
        }
        for (int k = 0; k < main.m_group_well_count; ++k) {
            const int w = main.m_group_wells[static_cast<size_t>(k)];
            EXPECT_EQ(groups[static_cast<size_t>(g_well_beam_channel.At(w, 0))], group)
                << caption << " shows well " << WellName(w);
        }
    }

    void ChangePlate(Frm_setup& w, const std::string& code) {
        if (g_plate_format == code) {
            w.ClearStationGroups();
            return;
        }
        w.Combowell->setEditText(QString::fromStdString(code));
        boxes.ExpectMessage("Load New Plate configuration?", Reply::Yes);
        if (const std::string info = setup::PlateFormatInfo(code); !info.empty()) boxes.ExpectMessage(info);
        // Where the plate is chosen, a plate whose wells a run does not all
        // read says which it reads.
        if (code == "w384")
            boxes.ExpectMessage("A run of plate w384 reads 96 of its 384 wells: rows A, C, E, G, I, K, M, O of "
                                "columns 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23; the other 288 are recorded as 0.");
        w.Combowell_Click();
        ASSERT_TRUE(PumpUntil([&] { return g_plate_format == code; }));
    }
};

TEST_F(MainWindowGroups, EveryRoadShowsOneGroupAndABeamThatRecords) {
    for (const std::string code : {"w96f", "w96u", "w384"}) {
        SCOPED_TRACE(code);
        std::filesystem::remove_all(home / "p00001");
        Fresh();
        ASSERT_TRUE(Start());
        g_connected = kTrue;  // no port scan at "Continue to Run..."
        Frm_Main& main = FrmMain();
        main.show();
        ExpectOneGroup("start-up of the default project");

        // A new project set up without restarting (the window was on group
        // 0): its station 1 has group 3 on the first two columns, and group
        // 0 no well.
        FrmInit().cmd_option1_Click();
        Frm_setup& w = FrmSetup();
        NewProject("Groups " + code);
        ChangePlate(w, code);
        for (int well = 0; well < 2 * g_plate_rows; ++well) setup::MoveWell(g_channel_group_s1, well, 3);
        // Group 0 stays in the list with channels off the plate only.
        for (int ch = 0; ch < kChannels; ++ch)
            if (g_channel_well[ch] < 0) g_channel_group_s1[ch] = 0;
        w.Command_main_Click();
        ASSERT_FALSE(main.isHidden());
        main.Form_Activate();
        EXPECT_EQ(main.combogrup->currentText().left(3).toStdString(), "003");
        ExpectOneGroup("Continue to Run...");

        // Each group chosen by hand, then a station change from it.
        for (int station : {1, 0}) {
            for (int i = main.combogrup->count() - 1; i >= 0; --i) {
                main.combogrup->setCurrentIndex(i);
                main.combogrup_Click();
                if (main.lstgrup->count() > 0)
                    ExpectOneGroup("group " + main.combogrup->currentText().toStdString() + " chosen", true);
            }
            main.cmd_stack_pos_Click(station);
            ExpectOneGroup("station " + std::to_string(station + 1));
        }

        // The next start opens the project.
        UnloadWindows();
        ASSERT_TRUE(Start());
        g_connected = kTrue;
        ASSERT_EQ(g_plate_format, code);
        ExpectOneGroup("start-up of the new project");
        FrmMain().cmd_stack_pos_Click(1);
        ExpectOneGroup("start-up, station 2");
        UnloadWindows();
    }
}

}  // namespace
}  // namespace vondrel
