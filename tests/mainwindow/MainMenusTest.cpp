// Pausing and resuming a run with its time counter frozen or running, the
// threshold label's switch and the tool frames.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "GroupSetFiles.h"
#include "RunFixture.h"
#include "acquisition/RunClock.h"
#include "acquisition/WindowClose.h"
#include "mainwindow/ProgramEnd.h"
#include "platform/Files.h"

namespace vondrel {
namespace {

using platform::Reply;
using testing::RunTest;

// Fixture for the pause, menu and exit tests. StartOfflineRun makes a run with no instrument at a
// fixed clock, and TearDown stops the tick and clears the run state, so no timer stays live for
// the next test.
class MainMenusTest : public RunTest {
protected:
    // A run without an instrument, started now, its tick driven by the test.
    void StartOfflineRun() {
        // StartRun is called only the first time. The pause test calls this once per round, so the
        // second round keeps the same window and resets only the clock, lapse and state below.
        if (!started_) StartRun(false);
        started_ = true;
        // The fake clock is pinned before SteadyDays reads it, so each round's run starts at the
        // same instant and the elapsed minutes below are whole numbers.
        now_ = platform::FromLocal({2026, 3, 4, 10, 6, 0});
        g_offline = kTrue;
        g_acq_lapse = 60;
        main().m_run.m_run_start = SteadyDays();
        // State 1 is a running run; the tests below expect 2 after a pause and 0 once the run has
        // ended.
        g_run_state = 1;
        // Running as after Play; the test pumps no events, so it never fires.
        main().Timeradq->start();
    }
    void TearDown() override {
        main().Timeradq->stop();
        g_run_state = 0;
    }
    // Runs one tick by hand, so the elapsed minutes are recomputed from the fake clock before they
    // are read.
    static int Elapsed() {
        main().Timeradq_Timer();
        return main().m_run.m_elapsed_minutes;
    }
    // Set after the first StartRun so that later calls skip it.
    bool started_ = false;
};

TEST_F(MainMenusTest, PauseFrozenOrCountingThenResume) {
    // Yes freezes the counter, so the 5 paused minutes are not counted and 10 stays 10. No keeps
    // it counting, so 10 + 5 gives 15.
    for (auto [answer, expected] : {std::pair{Reply::Yes, 10}, {Reply::No, 15}}) {
        SCOPED_TRACE(answer == Reply::Yes ? "frozen" : "counting");
        StartOfflineRun();
        now_ += std::chrono::minutes(10);
        ASSERT_EQ(Elapsed(), 10);
        boxes.ExpectMessage("Pause Time Counter?", answer);
        main().CmdPause_Click();
        EXPECT_EQ(g_run_state, 2);
        // A frozen pause stops the tick timer; a counting pause leaves it active.
        EXPECT_EQ(main().Timeradq->isActive(), answer == Reply::No);
        EXPECT_EQ(main().lbl_autochannel->text().toStdString(),
                  answer == Reply::Yes ? "Time Counter = OFF" : "Time Counter = ON");
        EXPECT_EQ(main().lbl_autotext->text().toStdString(), "<< PAUSED >>");
        EXPECT_FALSE(main().frm_autotext->isHidden());

        now_ += std::chrono::minutes(5);
        // The tick of a counting pause keeps the clock going.
        if (answer == Reply::No) main().Timeradq_Timer();
        // These counters are made non-zero so the test can show that resuming sets both back to 0.
        main().m_run.m_tick_count = 7;
        main().m_run.m_com_error_count = 4;
        // A second click on Pause resumes the run without asking anything.
        main().CmdPause_Click();
        EXPECT_EQ(g_run_state, 1);
        EXPECT_TRUE(main().Timeradq->isActive());
        EXPECT_TRUE(main().frm_autotext->isHidden());
        EXPECT_EQ(main().m_run.m_tick_count, 0);
        EXPECT_EQ(main().m_run.m_com_error_count, 0);
        EXPECT_EQ(Elapsed(), expected);
        main().Timeradq->stop();
        g_run_state = 0;
    }
}

// Answers the pause question after the run has ended under it.
class RunEndsUnderTheBox : public platform::Dialogs {
public:
    // Ends the run inside the box by stopping the tick and clearing the state, then answers Yes.
    // The pause handler must therefore notice that the run changed while its question waited.
    platform::Reply Message(const std::string& text, platform::Buttons, const std::string&) override {
        asked = text;
        // The run's end, as the tick's end test performs it.
        FrmMain().Timeradq->stop();
        g_run_state = 0;
        return Reply::Yes;
    }
    // This test never expects an input box; returning nothing stands for a cancel.
    std::optional<std::string> Input(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::string asked;
};

TEST_F(MainMenusTest, PauseAppliesOnlyToARunStillRunningAndStoppedItDoesNothing) {
    StartOfflineRun();
    RunEndsUnderTheBox ending;
    // These dialogs replace the fixture's boxes for this one click only and are swapped back right
    // after, so later expectations go to boxes again.
    platform::SetDialogs(&ending);
    main().CmdPause_Click();
    platform::SetDialogs(&boxes);
    EXPECT_EQ(ending.asked, "Pause Time Counter?");
    // Although Yes was answered, the run stays at 0 and shows no pause frame, because it had ended
    // under the box.
    EXPECT_EQ(g_run_state, 0);
    EXPECT_TRUE(main().frm_autotext->isHidden());
    // Stopped, the button neither asks nor starts the tick.
    main().CmdPause_Click();
    EXPECT_EQ(g_run_state, 0);
    EXPECT_FALSE(main().Timeradq->isActive());
}

TEST_F(MainMenusTest, ThresholdLabelAndToolFrames) {
    StartRun(false);
    main().txt_snr_umbral->hide();
    // Each click toggles the label. One click shows the threshold field under the Zero SNR
    // caption; a second click hides it behind the arrows caption.
    main().lbl_umbral_Click();
    EXPECT_EQ(main().lbl_umbral->text().toStdString(), "> Zero SNR:");
    EXPECT_FALSE(main().txt_snr_umbral->isHidden());
    main().lbl_umbral_Click();
    EXPECT_EQ(main().lbl_umbral->text().toStdString(), ">>>>");
    EXPECT_TRUE(main().txt_snr_umbral->isHidden());

    // Each tool item is a tuple of action, frame and flag, checked the same way. The first trigger
    // shows the frame with a notice and sets the flag to 1.
    for (auto [action, frame, flag] : {std::tuple{main().lght_ctl, main().Frame_light, &g_tool_light},
                                       {main().temp_ctl, main().Frame_temp, &g_tool_temp}}) {
        frame->hide();
        *flag = 0;
        boxes.ExpectMessage("Only available in some hardware versions");
        action->trigger();
        EXPECT_FALSE(frame->isHidden());
        EXPECT_EQ(*flag, 1);
        // The second choice hides it without a message.
        action->trigger();
        EXPECT_TRUE(frame->isHidden());
        EXPECT_EQ(*flag, 0);
    }
}

TEST_F(MainMenusTest, TechnicalMenuShowsThePanelOnlyForItsExactPassword) {
    int shown = 0;
    // The hook counts how often the panel is opened instead of showing a window.
    Hooks().showTechnicalPanel = [&] { ++shown; };
    // An empty string, lower case, a trailing space and upper case are all rejected, so the match
    // must be exact.
    for (const char* wrong : {"", "kelpo5829", "Kelpo5829 ", "KELPO5829"}) {
        boxes.ExpectInput("Enter Password", std::string(wrong));
        boxes.ExpectMessage("Wrong Password");
        main().mn_technical->trigger();
    }
    boxes.ExpectInput("Enter Password", std::nullopt);  // cancelled
    boxes.ExpectMessage("Wrong Password");
    main().mn_technical_Click();
    EXPECT_EQ(shown, 0);
    boxes.ExpectInput("Enter Password", std::string("Kelpo5829"));
    main().mn_technical->trigger();
    EXPECT_EQ(shown, 1);
    // Every one of the password boxes masked what was typed.
    ASSERT_EQ(boxes.Inputs().size(), 6u);
    for (const auto& box : boxes.Inputs()) EXPECT_TRUE(box.masked);
    // The hook is cleared so it does not carry into later tests.
    Hooks().showTechnicalPanel = nullptr;
}

TEST_F(MainMenusTest, WindowsOfOtherPartsSayTheyAreMissingAfterTheHandlersOwnSteps) {
    StartRun(false);
    // A run of station 3 whose folder holds its activity file.
    main().m_run.m_acquisition_stamp = "20260304_1006";
    const std::string folder = StationFolder(3);
    std::filesystem::create_directories(folder);
    { std::ofstream(std::filesystem::path(folder) / "counts.bin") << "x"; }
    main().lst_report_export->clear();
    main().lst_report_export->addItem("STATION_1");
    main().lst_report_export->addItem("STATION_3");
    main().lst_report_export->show();

    // Row 1 selects STATION_3, whose folder was filled above. The double click hides the list and
    // then says the report window is missing.
    main().lst_report_export->setCurrentRow(1);
    boxes.ExpectMessage("The report window is not available in this version.");
    main().lst_report_export_DblClick();
    EXPECT_TRUE(main().lst_report_export->isHidden());

    boxes.ExpectMessage("The report settings window is not available in this version.");
    main().mn_userbin->trigger();

    // The right password passes the check, so what gets told is only that the panel is missing.
    boxes.ExpectInput("Enter Password", std::string("Kelpo5829"));
    boxes.ExpectMessage("The technical panel is not available in this version.");
    main().mn_technical->trigger();
}

TEST_F(MainMenusTest, MenuTicksStayWhenClicked) {
    StartRun(false);
    // An empty hook keeps the report settings item from opening anything while its tick is tested.
    Hooks().showReportSettings = [] {};
    // QAction::trigger flips a checkable item. Each of these items must still hold the state set
    // just before, ticked or not.
    for (QAction* item : {main().chk_zmonitor, main().mn_userbin}) {
        SCOPED_TRACE(item->objectName().toStdString());
        for (bool ticked : {true, false}) {
            item->setChecked(ticked);
            item->trigger();
            EXPECT_EQ(item->isChecked(), ticked);
        }
    }
}

TEST_F(MainMenusTest, ActivationKeepsAPausedRunAndClearsAStoppedOne) {
    StartOfflineRun();
    g_project_number = 12;
    g_project_name = "Test";
    g_acq_lapse = 45;
    g_plate_format = "w96u";
    // A reference into the window. After the second activation it is taken again as fresh, and
    // both names refer to the same m_run member.
    AcquisitionState& st = main().m_run;
    st.Sample(0, 10, 3) = 1234;
    st.m_cumulative_count[0][10] = 56;
    st.m_actuator_pending = kTrue;
    main().m_trace_bottom[10] = 900;
    // Paused with the time counter frozen: the tick is off.
    boxes.ExpectMessage("Pause Time Counter?", Reply::Yes);
    main().CmdPause_Click();
    // On a paused run, activation keeps the samples, the counts, the pending actuator state and
    // the trace reference. It fills the project box as number_name, here 12_Test.
    main().Form_Activate();
    EXPECT_EQ(main().txt_projecto->text().toStdString(), "12_Test");
    EXPECT_EQ(st.Sample(0, 10, 3), 1234);
    EXPECT_EQ(st.m_cumulative_count[0][10], 56);
    EXPECT_EQ(st.m_actuator_pending, kTrue);
    EXPECT_EQ(main().m_trace_bottom[10], 900);
    EXPECT_EQ(main().m_trace_top[10], 2040);
    EXPECT_TRUE(main().chk_bodybends->isEnabled());

    // Stopped: the tables are cleared and a w96 plate has no body-bends box.
    main().Timeradq->stop();
    g_run_state = 0;
    g_plate_format = "w96";
    {
        QSignalBlocker ticked(main().chk_bodybends);
        main().chk_bodybends->setCheckState(Qt::Checked);
    }
    main().Form_Activate();
    AcquisitionState& fresh = main().m_run;
    EXPECT_EQ(fresh.Sample(0, 10, 3), 0);
    EXPECT_EQ(fresh.m_cumulative_count[0][10], 0);
    EXPECT_EQ(fresh.m_actuator_pending, 0);
    EXPECT_EQ(main().m_trace_bottom[10], 0);
    EXPECT_EQ(main().txt_acqlapse->text().toStdString(), "45");
    EXPECT_EQ(main().txt_wellformat->text().toStdString(), "w96");
    EXPECT_FALSE(main().chk_bodybends->isEnabled());
    EXPECT_EQ(main().chk_bodybends->checkState(), Qt::Unchecked);
    EXPECT_TRUE(main().chk_bodybends->isHidden());
}

TEST_F(MainMenusTest, ExitOfflineAsksNothingAndEnds) {
    StartRun(false);
    g_offline = kTrue;
    // Offline, exit asks no question and requests the end with status 0.
    main().mnexit->trigger();
    EXPECT_TRUE(ProgramEndRequested());
    EXPECT_EQ(ProgramExitStatus(), 0);
}

TEST_F(MainMenusTest, ExitAnsweredNoOrYesClosesThePortAndSavesOnlyOnYes) {
    StartRun(true);
    g_project_number = 12;
    // The project folder is emptied, so any file a save writes makes is_empty false below.
    std::filesystem::remove_all(g_project_folder);
    std::filesystem::create_directories(g_project_folder);
    boxes.ExpectMessage("Update values to project 12_Test before Exit?", Reply::No);
    main().Form_Unload();
    EXPECT_TRUE(ProgramEndRequested());
    EXPECT_EQ(g_connected, 0);
    EXPECT_TRUE(std::filesystem::is_empty(g_project_folder));

    // The end flag is reset and the port reopened, so the second unload starts connected like the
    // first.
    ResetProgramEnd();
    main().cmd_connect_Click();
    ASSERT_EQ(g_connected, kTrue);
    boxes.ExpectMessage("Update values to project 12_Test before Exit?", Reply::Yes);
    main().Form_Unload();
    EXPECT_TRUE(ProgramEndRequested());
    EXPECT_EQ(g_connected, 0);
    EXPECT_FALSE(std::filesystem::is_empty(g_project_folder));
}

// "Yes" at exit saves the groups of all four stations, not only station 1's.
TEST_F(MainMenusTest, ExitAnsweredYesSavesTheGroupsOfEveryStation) {
    StartRun(true);
    testing::EditGroupsOfStations2And4();
    boxes.ExpectMessage("Update values to project 1_Test before Exit?", Reply::Yes);
    main().Form_Unload();
    EXPECT_TRUE(ProgramEndRequested());
    testing::ExpectGroupFilesHoldAllFourSets();
}

TEST_F(MainMenusTest, FailedSaveAtExitIsToldAndThePortStillCloses) {
    StartRun(true);
    std::filesystem::remove_all(g_project_folder);
    // A file where the project folder should be: nothing can be written.
    { std::ofstream(g_project_folder) << "x"; }
    boxes.ExpectMessage("Update values to project 1_Test before Exit?", Reply::Yes);
    boxes.AllowAnyMessages();
    main().Form_Unload();
    ASSERT_FALSE(boxes.Shown().empty());
    EXPECT_EQ(boxes.Shown().back().rfind("Error saving project: " + g_project_folder, 0), 0u) << boxes.Shown().back();
    EXPECT_EQ(g_connected, 0);
    EXPECT_TRUE(ProgramEndRequested());
}

// Exit during a run asks its question with the heater and the light already
// off: nothing regulates the temperature while the question waits, perhaps
// for hours. On "Yes" the off frame comes before the project is saved; the
// port then closes without another frame.
TEST_F(MainMenusTest, ExitDuringARunAsksWithTheActuatorsOffAndSavesAfterTheOffFrame) {
    const std::string off = "FF 00 10 02 F0";  // light and actuator off, the direction kept (heat)
    StartRun(true);
    for (Reply answer : {Reply::Yes, Reply::No}) {
        SCOPED_TRACE(answer == Reply::Yes ? "Yes" : "No");
        // The previous round's exit closed the port and requested the end, so the second round
        // reconnects first.
        if (!g_connected) {
            ResetProgramEnd();
            main().cmd_connect_Click();
            ASSERT_EQ(g_connected, kTrue);
        }
        now_ += std::chrono::minutes(1);
        TickStations({2});
        Play();
        // Paused on the second round: Exit ends a paused run as a running one.
        if (answer == Reply::No) {
            boxes.ExpectMessage("Pause Time Counter?", Reply::No);
            main().CmdPause_Click();
            ASSERT_EQ(g_run_state, 2);
        }
        main().m_run.m_light_on = kTrue;
        main().m_run.m_heating = kTrue;
        main().m_run.m_temp_actuator_on = kTrue;
        // With all three on, the simulator reports actuator state 7; the exit must replace that
        // state with the off frame.
        main().SendActuatorState();
        ASSERT_EQ(sim->Command("get actuator"), "ok 7");
        const std::string setup = platform::JoinPath(g_project_folder, "setup.dat");
        // Removing setup.dat lets the test use its return as the sign of a save. Its absence
        // inside the box shows that saving waits for the answer.
        ASSERT_TRUE(std::filesystem::remove(setup));
        sim->MarkLog();
        bool asked = false;
        // While the question is shown, the off frame has been sent three times, the tick is
        // stopped and nothing has been saved yet.
        boxes.ExpectMessage("Update values to project 1_Test before Exit?", answer).WhenShown([&] {
            asked = true;
            EXPECT_EQ(sim->Command("get actuator"), "ok 2");
            EXPECT_EQ(sim->FramesSinceMark(), std::vector<std::string>(3, off));
            EXPECT_FALSE(main().Timeradq->isActive());
            EXPECT_FALSE(platform::FileExists(setup));  // not saved yet
        });
        main().Form_Unload();
        EXPECT_TRUE(asked);
        EXPECT_EQ(platform::FileExists(setup), answer == Reply::Yes);
        // After the answer the frame log is unchanged, so closing the port sends no further
        // actuator frame, whether the answer was Yes or No.
        EXPECT_EQ(sim->FramesSinceMark(), std::vector<std::string>(3, off));
        EXPECT_EQ(sim->Command("get actuator"), "ok 2");
        EXPECT_EQ(main().m_run.m_light_on, 0);
        EXPECT_EQ(main().m_run.m_temp_actuator_on, 0);
        EXPECT_EQ(g_run_state, 0);
        EXPECT_EQ(g_connected, 0);
        EXPECT_TRUE(ProgramEndRequested());
    }
}

}  // namespace
}  // namespace vondrel
