// Connect, Play, Stop, the report list and the actuator buttons, driven
// through their handlers against the simulated instrument.
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RunFixture.h"
#include "acquisition/AcquisitionGlobals.h"
#include "acquisition/RunClock.h"
#include "device/FactoryCal.h"
#include "device/ModCOMM.h"
#include "mainwindow/Canvas.h"
#include "mainwindow/PortHold.h"
#include "platform/Files.h"
#include "store/PlateMap.h"

namespace vondrel {
namespace {

using platform::Reply;
using testing::RunTest;

// Why nothing is written where a pipe, a device or a socket is at a file's name.
const std::string kNotAFile =
    "Something other than a file (a pipe, a device or a socket) is at its name: nothing is written into it.";

namespace fs = std::filesystem;

std::string ReadBytes(const std::string& path) { return platform::ReadBinaryFile(path).value_or(""); }
bool WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}
long FileSize(const std::string& path) {
    std::error_code ec;
    auto n = fs::file_size(path, ec);
    return ec ? -1 : static_cast<long>(n);
}

// Folders of runs below the project folder.
std::vector<std::string> RunFolders() {
    std::vector<std::string> names;
    if (!fs::exists(g_project_folder)) return names;
    for (const auto& e : fs::directory_iterator(g_project_folder))
        if (e.is_directory()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class PlayTest : public RunTest {
protected:
    // An unattended copy ("/run") about to record station 2; returns the
    // path of the station's run folder.
    std::string StartUnattendedOnStationTwo() {
        StartRun(true, {"--mode", "parity48"});
        TickStations({2});
        main().m_autorun = kTrue;
        return AcquisitionFolder(g_project_folder, "20260304_1006", 2);
    }
};

// A failure that no handler caught: a box in a copy someone attends; in an
// unattended copy the status line says it and no box waits for an answer.
TEST_F(PlayTest, AnUnhandledFailureWaitsAtNoBoxInAnUnattendedCopy) {
    StartRun(true, {"--mode", "parity48"});
    for (const bool unattended : {false, true}) {
        SCOPED_TRACE(unattended ? "unattended" : "attended");
        main().m_autorun = unattended ? kTrue : int16_t{0};
        main().statusBar()->clearMessage();
        bool shown = false;
        if (!unattended) boxes.ExpectMessage("Unexpected Error: a handler failed").WhenShown([&] { shown = true; });
        bool thrown = false;
        QTimer::singleShot(0, &main(), [&] {
            thrown = true;
            throw std::runtime_error("a handler failed");
        });
        ASSERT_TRUE(PumpUntil([&] { return thrown; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(shown, !unattended);
        EXPECT_EQ(main().statusBar()->currentMessage().toStdString(), unattended ? "Unexpected Error: a handler failed" : "");
        EXPECT_TRUE(boxes.Done());
    }
}

TEST_F(PlayTest, RefusalsStartNothing) {
    StartRun(true, {"--mode", "parity48"});
    // Station 1 is ticked from the start and its box cannot be changed.
    EXPECT_EQ(main().chk_enabled[0]->checkState(), Qt::Checked);
    EXPECT_FALSE(main().chk_enabled[0]->isEnabled());
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::string name;
        std::string message;
    } cases[] = {
        {"empty name", [] { TickStations({1}); }, "", "Each Experiment Requires a name"},
        {"no station", [] { TickStations({}); }, "Run", "No station is ticked. Tick at least one station before starting the acquisition."},
        {"window too short", [] { TickStations({1}); g_rt_buffer = 499; }, "Run",
         "The window length of this project (499 samples) cannot be acquired: it must be 500 to 502 samples. Correct it in <Setup>."},
        {"window too long", [] { TickStations({1}); g_rt_buffer = 503; }, "Run",
         "The window length of this project (503 samples) cannot be acquired: it must be 500 to 502 samples. Correct it in <Setup>."},
        {"interval below 0", [] { TickStations({2}); g_dsp_interval = -1; }, "Run",
         "The detection interval of this project (-1) must be 0 to 501. Correct it in <Setup>."},
        {"interval above N+1", [] { TickStations({2}); g_dsp_interval = 502; }, "Run",
         "The detection interval of this project (502) must be 0 to 501. Correct it in <Setup>."},
        {"port closed", [] { TickStations({1}); main().Cmd_disconnect_Click(); }, "Run",
         "The instrument port COM" + std::to_string(g_com_port) +
             " is not open. Connect the equipment before starting the acquisition."},
        {"offline", [] { TickStations({1}); g_offline = kTrue; }, "Run",
         "Acquisition not allowed in OFFLINE MODE. Connect the equipment and restart the program."},
        {"project 0", [] { TickStations({1}); g_project_number = 0; }, "Run",
         "Operation not allowed in Project #0:Default. Go to <Setup> and Save it with another name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_rt_buffer = 500;
        g_dsp_interval = 30;
        c.arrange();
        boxes.ExpectInput(NamePrompt(), c.name);
        boxes.ExpectMessage(c.message);
        main().CmdPlay_Click();
        EXPECT_TRUE(boxes.Done());
        EXPECT_EQ(g_run_state, 0);
        EXPECT_FALSE(main().Timeradq->isActive());
        EXPECT_NE(g_recording, kTrue);
        EXPECT_TRUE(RunFolders().empty());
        EXPECT_TRUE(main().chk_enabled[1]->isEnabled());
    }
}

TEST_F(PlayTest, NameAskedWithTheCalibrationReminderWhenAutoCalibrationIsOff) {
    StartRun(false);
    main().mnZero->setCheckState(Qt::Unchecked);
    const std::string stars(49, '*');
    boxes.ExpectInput(stars + "\r\n***   Enter a Name for this Experiment  ***\r\n" + stars + "\r\nComments:\r\n~~~~~~~\r\n"
                      "> Auto Calibration is OFF: Remember to read Blank.\r\n", std::nullopt);
    boxes.ExpectMessage("Each Experiment Requires a name");
    main().CmdPlay_Click();
    EXPECT_EQ(g_run_state, 0);
}

TEST_F(PlayTest, StationsOneAndThreeGetTheirFoldersAndTheRunStarts) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1, 3});
    main().Txt_description->setText("first line");
    Play("Run \"A\"");
    EXPECT_EQ(main().m_run.m_acquisition_stamp, "20260304_1006");
    EXPECT_EQ(RunFolders(), (std::vector<std::string>{"20260304_1006_s1", "20260304_1006_s3"}));
    for (int n : {1, 3}) {
        const std::string folder = StationFolder(n);
        // The name's double quotes become single quotes in its quoted field.
        EXPECT_EQ(ReadBytes(platform::JoinPath(folder, "subproj.dat")), "\"Run 'A'\"\r\n\"first line\"\r\n");
        for (const char* f : {"setup.dat", "status.dat", "threshld.dat", "groups.dat", "chgroup.dat"})
            EXPECT_TRUE(platform::FileExists(platform::JoinPath(folder, f))) << f;
    }
    EXPECT_EQ(main().txt_subproject->text().toStdString(), "Run 'A'");
    EXPECT_EQ(g_run_state, 1);
    EXPECT_EQ(g_recording, kTrue);
    EXPECT_EQ(main().TickIntervalDesigned(), 140);
    EXPECT_EQ(main().Timeradq->interval(), platform::ScaledMs(140));
    EXPECT_EQ(main().m_run.m_station_count, 2);
    const bool stackEnabled[] = {true, false, true, false};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(main().cmd_stack_pos[k]->isEnabled(), stackEnabled[k]) << k;
        EXPECT_FALSE(main().chk_enabled[k]->isEnabled()) << k;
    }
    EXPECT_FALSE(main().CmdPlay->isEnabled());
    EXPECT_TRUE(main().CmdPause->isEnabled());
    EXPECT_FALSE(main().Cmdsetup->isEnabled());
    EXPECT_FALSE(main().Cmb_organism->isEnabled());
    EXPECT_FALSE(main().chk_bodybends->isEnabled());
    EXPECT_EQ(main().m_trace_top[100], 2259);
    // The temperature was read at Play: the simulator's raw byte times 0.219.
    EXPECT_FALSE(main().m_run.m_temperature_text.empty());
    EXPECT_GT(g_temperature, 5.0);
}

// Play shows station 1: with station 2 and one of its groups on show before,
// the station label, the group selector, the well list and the traced channel
// all move to station 1 together.
TEST_F(PlayTest, PlayShowsStationOneInTheLabelTheSelectorsAndTheTrace) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1, 2});
    const int a1 = g_well_beam_channel.At(0, 0);
    const int b2 = g_well_beam_channel.At(g_plate_cols + 1, 0);
    ASSERT_NE(a1, b2);
    for (int s = 0; s < 2; ++s) StationChannelGroups(s).fill(-1);
    StationChannelGroups(0)[a1] = 2;
    StationGroupNames(0)[2] = "Water";
    StationChannelGroups(1)[b2] = 1;
    StationGroupNames(1)[1] = "Drug 10uM";
    main().cmd_stack_pos_Click(1);
    main().combogrup->setCurrentIndex(main().combogrup->findText("001_Drug 10uM"));
    main().combogrup_Click();
    ASSERT_EQ(main().lbl_station->text().toStdString(), "STATION 2");
    ASSERT_EQ(g_selected_channel, b2);

    Play();
    EXPECT_EQ(main().m_run.m_station, 0);
    EXPECT_EQ(main().lbl_station->text().toStdString(), "STATION 1");
    EXPECT_EQ(main().combogrup->currentText().toStdString(), "002_Water");
    ASSERT_EQ(main().lstgrup->count(), 1);
    EXPECT_EQ(main().lstgrup->item(0)->text().toStdString(), ChannelLabel(a1));
    EXPECT_EQ(g_selected_channel, a1);
}

// Play moving the view from station 2 to station 1 leaves it as pressing
// STATION1 and choosing the same group by hand does: the group's first well
// (not channel 0, which belongs to another group) in the well selectors, the
// channel label and the trace, and the group's wells and counts on the panel.
TEST_F(PlayTest, PlayShowsStationOnesGroupAsChosenByHand) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1, 2});
    main().resize(1024, 768);
    main().ArrangeMainControls();
    // Station 1: column 1 (A1..H1, channel 0 among them) is group 3, column
    // 2 (A2..H2) group 2; station 2 has group 2 on column 5.
    for (int s = 0; s < 2; ++s) StationChannelGroups(s).fill(-1);
    auto put = [](int station, int firstWell, int group) {
        for (int w = firstWell; w < firstWell + g_plate_rows; ++w)
            for (int b = 0; b <= g_max_beam; ++b) StationChannelGroups(station)[g_well_beam_channel.At(w, b)] = static_cast<int16_t>(group);
    };
    put(0, 0, 3);
    put(0, g_plate_rows, 2);
    put(1, 4 * g_plate_rows, 2);
    StationGroupNames(0)[3] = "Drug 10uM";
    StationGroupNames(0)[2] = "Water";
    StationGroupNames(1)[2] = "Water";
    const int a2 = g_well_beam_channel.At(g_plate_rows, 0);
    ASSERT_NE(a2, 0);
    ASSERT_EQ(StationChannelGroups(0)[0], 3);

    main().cmd_stack_pos_Click(1);
    main().combogrup->setCurrentIndex(main().combogrup->findText("002_Water"));
    main().combogrup_Click();
    ASSERT_EQ(main().lbl_station->text().toStdString(), "STATION 2");

    Play();
    EXPECT_EQ(main().lbl_station->text().toStdString(), "STATION 1");
    EXPECT_EQ(main().combogrup->currentText().toStdString(), "002_Water");
    EXPECT_EQ(g_selected_channel, a2);
    EXPECT_EQ(main().Combofila->currentText().toStdString(), "A");
    EXPECT_EQ(main().Combocol->currentText().toStdString(), "2");
    EXPECT_EQ(main().txtsub->text().toStdString(), "0");
    EXPECT_EQ(main().lblcanal->text().toStdString(), std::to_string(a2));
    std::vector<int> wells(main().m_group_wells.begin(), main().m_group_wells.begin() + main().m_group_well_count);
    std::vector<int> column2;
    for (int w = g_plate_rows; w < 2 * g_plate_rows; ++w) column2.push_back(w);
    EXPECT_EQ(wells, column2);

    // The run counts until its first window closes and the panel shows it.
    const auto& counts = main().m_run.m_cumulative_count[0];
    auto counted = [&] {
        for (int w : column2)
            if (counts[g_well_beam_channel.At(w, 0)] > 0) return true;
        return false;
    };
    for (int i = 0; i < 2000 && !counted(); ++i) {
        now_ += std::chrono::milliseconds(45);
        main().Timeradq_Timer();
    }
    ASSERT_TRUE(counted());
    const QImage panelAfterPlay = main().Picact->Image().copy();
    const int tracedAfterPlay = g_selected_channel;

    // The same group chosen by hand in the same window.
    main().Timeradq->stop();
    main().combogrup->setCurrentIndex(main().combogrup->findText("002_Water"));
    main().combogrup_Click();
    EXPECT_EQ(g_selected_channel, tracedAfterPlay);
    EXPECT_EQ(std::vector<int>(main().m_group_wells.begin(), main().m_group_wells.begin() + main().m_group_well_count),
              column2);
    // The wells' bars and names are the same. Left out: the rows of the
    // value axis and the mean bar and caption left of the wells, which keep
    // traces of the earlier drawings of the run (the empty panel drawn at
    // Play, the caption printed again at every window).
    const QImage& byHand = main().Picact->Image();
    ASSERT_EQ(byHand.size(), panelAfterPlay.size());
    const int wellsLeft = static_cast<int>(main().Picact->ToPixel(40, 0).x());
    const int axisTop = static_cast<int>(main().Picact->ToPixel(0, 3).y());
    const int axisBottom = static_cast<int>(main().Picact->ToPixel(0, -3).y());
    ASSERT_LT(axisTop, axisBottom);
    int differing = 0;
    for (int y = 0; y < byHand.height(); ++y)
        if (y < axisTop || y > axisBottom)
            for (int x = wellsLeft; x < byHand.width(); ++x) differing += byHand.pixel(x, y) != panelAfterPlay.pixel(x, y);
    EXPECT_EQ(differing, 0) << "the wells on the panel differ from the group chosen by hand";
    main().CmdStop_Click();
}

TEST_F(PlayTest, TickIntervalByNumberOfStations) {
    StartRun(true, {"--mode", "parity48"});
    const struct {
        std::initializer_list<int> stations;
        int ms;
    } cases[] = {{{2}, 30}, {{1, 4}, 140}, {{1, 2, 3}, 120}, {{1, 2, 3, 4}, 90}};
    int minute = 10;
    for (const auto& c : cases) {
        now_ = platform::FromLocal({2026, 3, 4, 10, minute++, 0});
        TickStations(c.stations);
        Play();
        EXPECT_EQ(main().TickIntervalDesigned(), c.ms);
        main().CmdStop_Click();
        for (int k = 0; k < 4; ++k) main().chk_enabled[k]->setEnabled(true);
    }
}

TEST_F(PlayTest, SecondPlayInTheSameMinuteAsksBeforeAppending) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({2});
    Play();
    main().CmdStop_Click();
    main().chk_enabled[0]->setEnabled(true);
    const std::string counts = platform::JoinPath(StationFolder(2), "counts.bin");
    ASSERT_TRUE(WriteBytes(counts, std::string(774, '\0')));

    const std::string question = "A run started in the same minute is recorded in " + StationFolder(2) +
                                 ".\r\nAppend this run to its files? (No: wait for the next minute and press Play again.)";
    boxes.ExpectInput(NamePrompt(), "Again");
    boxes.ExpectMessage(question, Reply::No);
    main().CmdPlay_Click();
    EXPECT_EQ(g_run_state, 0);
    EXPECT_EQ(ReadBytes(platform::JoinPath(StationFolder(2), "subproj.dat")), "\"Run A\"\r\n\"\"\r\n");

    // Numbered files 0 and 1 are there: the appended run numbers its
    // histogram files on from 2, so none takes more than its eleven records
    // (its raw windows go with its counts records, after the first run's).
    ASSERT_TRUE(WriteBytes(platform::JoinPath(StationFolder(2), "0.bin"), "x"));
    ASSERT_TRUE(WriteBytes(platform::JoinPath(StationFolder(2), "1.bin"), "x"));
    boxes.ExpectInput(NamePrompt(), "Again");
    boxes.ExpectMessage(question, Reply::Yes);
    main().CmdPlay_Click();
    main().Timeradq->stop();
    EXPECT_EQ(g_run_state, 1);
    EXPECT_EQ(ReadBytes(platform::JoinPath(StationFolder(2), "subproj.dat")), "\"Again\"\r\n\"\"\r\n");
    EXPECT_EQ(FileSize(counts), 774);
    EXPECT_EQ(main().m_run.m_raw_file_number, 2);
}

// An instrument whose factory record cannot be read (its marker's reads never
// agree; the record says +5.0 degrees and slope 0.250): the connection says
// so in a box and on standard error, and a run with the climate control on
// then shows no temperature and drives no heater on the default line.
TEST_F(PlayTest, AnUnreadSensorLineIsSaidAtConnectAndHoldsNoTemperature) {
    boxes.ExpectMessage(kSensorLineUnreadText);
    ::testing::internal::CaptureStderr();
    StartRun(true, {"--mode", "parity48", "--factory", "0,1,25,0,50,250,0,0", "--flaky-read", "128"});
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(boxes.Done());
    EXPECT_NE(said.find(std::string(kSensorLineUnreadText) + "\n"), std::string::npos) << said;
    EXPECT_TRUE(g_sensor_line_unread);
    TickStations({1});
    main().Chk_tenabled->setCheckState(Qt::Checked);
    main().txttemp->setText("30");
    Play();
    EXPECT_EQ(main().m_run.m_temperature_text, "--");
    EXPECT_TRUE(main().m_run.m_temperature_missing);
    EXPECT_EQ(main().m_run.m_temp_actuator_on, 0);
    main().CmdStop_Click();
    g_sensor_line_unread = false;
}

// An unattended copy whose instrument came back with a ticked station
// missing (stations 2-4 only, or 1-3): no run could record, so Play makes no
// folder and drives nothing (with the light due on by the hour, only off
// frames go out), says the cause once, and tries again every 10 s (scaled);
// once the station answers the run starts and the light goes on.
TEST_F(PlayTest, UnattendedPlayWaitsWithoutAFolderWhileATickedStationDoesNotAnswer) {
    StartRun(true, {"--mode", "parity48"});
    main().m_autorun = kTrue;
    main().Chk_lenabled->setCheckState(Qt::Checked);
    main().txt_pulsetimes->setText("0");
    main().txt_lon->setText("08");
    main().txt_loff->setText("20");  // the clock says 10:06: the light is due on
    const struct {
        std::vector<int> ticked;
        const char* present;
        const char* probe;  // the request that goes unanswered
        std::string said;
    } cases[] = {
        {{1}, "234", "FF 00 30 10 F0", "Station 1 does not answer. Trying again every 10 s"},
        {{1, 2, 4}, "123", "FF 03 33 00 F0", "Station 4 does not answer. Trying again every 10 s"},
    };
    const auto runFolders = [] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(g_project_folder))
            if (e.is_directory()) names.push_back(e.path().filename().string());
        return names;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        main().m_autorun = kTrue;  // Stop ended the last case's copy
        TickStations({});
        for (int n : c.ticked) main().chk_enabled[n - 1]->setCheckState(Qt::Checked);
        sim->Set("stations", c.present);
        sim->MarkLog();
        ::testing::internal::CaptureStderr();
        main().CmdPlay_Click();
        EXPECT_EQ(g_run_state, 0);
        EXPECT_FALSE(main().Timeradq->isActive());
        EXPECT_EQ(FrmInit().LblNews->text().toStdString(), "status = " + c.said);
        ASSERT_TRUE(main().m_play_retry->isActive());
        // One more round (three tries a round).
        ASSERT_TRUE(PumpUntil([&] {
            const auto frames = sim->FramesSinceMark();
            return std::count(frames.begin(), frames.end(), c.probe) >= 6;
        }));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.said + "\n"), std::string::npos) << err;
        EXPECT_EQ(err.find(c.said + "\n"), err.rfind(c.said + "\n")) << err;
        EXPECT_EQ(g_run_state, 0);
        EXPECT_EQ(runFolders(), std::vector<std::string>{});
        const auto frames = sim->FramesSinceMark();
        for (const auto& f : frames) {
            if (f.rfind("FF 00 10", 0) == 0) {
                EXPECT_EQ(f, "FF 00 10 00 F0");
            }
        }
        EXPECT_EQ(sim->Command("get actuator"), "ok 0");

        sim->Set("stations", "1234");
        ASSERT_TRUE(PumpUntil([] { return g_run_state == 1 && main().Timeradq->isActive(); }));
        EXPECT_EQ(sim->Command("get actuator"), "ok 4");
        EXPECT_EQ(runFolders().size(), c.ticked.size());
        main().CmdStop_Click();
        for (const auto& name : runFolders()) fs::remove_all(fs::path(g_project_folder) / name);
    }
}

TEST_F(PlayTest, AutorunWaitsForTheNextMinuteInsteadOfAppending) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1});
    const std::string old = AcquisitionFolder(g_project_folder, "20260304_1006", 1);
    fs::create_directories(old);
    ASSERT_TRUE(WriteBytes(platform::JoinPath(old, "counts.bin"), std::string(774, '\0')));
    // Each reading of the clock moves it on by 20 seconds.
    platform::SetClockForTest([this] { return now_ += std::chrono::seconds(20); });
    main().m_autorun = kTrue;
    main().CmdPlay_Click();
    main().Timeradq->stop();
    EXPECT_EQ(g_run_state, 1);
    EXPECT_EQ(main().m_run.m_acquisition_stamp, "20260304_1007");
    EXPECT_EQ(FileSize(platform::JoinPath(old, "counts.bin")), 774);
    EXPECT_EQ(ReadBytes(platform::JoinPath(StationFolder(1), "subproj.dat")), "\"Autorun project\"\r\n\"\"\r\n");
}

// The automatic restart's copy after a pulled plug: the copy before it had
// no port for its off frame, so the instrument still heats with the light
// on, and a run of this minute is recorded, so Play waits for the next
// minute. The copy switches both off as soon as it has connected: at every
// reading of the clock in that wait the instrument is off.
TEST_F(PlayTest, UnattendedCopySwitchesOffWhenConnectedBeforeItWaitsForTheNextMinute) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1});
    main().m_run.m_light_on = kTrue;
    main().m_run.m_heating = kTrue;
    main().m_run.m_temp_actuator_on = kTrue;
    main().SendActuatorState();
    ASSERT_EQ(sim->Command("get actuator"), "ok 7");
    // The new copy starts with nothing driven and connects unattended.
    main().Cmd_disconnect_Click();
    main().m_run.m_light_on = 0;
    main().m_run.m_heating = 0;
    main().m_run.m_temp_actuator_on = 0;
    const std::string old = AcquisitionFolder(g_project_folder, "20260304_1006", 1);
    fs::create_directories(old);
    ASSERT_TRUE(WriteBytes(platform::JoinPath(old, "counts.bin"), std::string(774, '\0')));
    main().m_autorun = kTrue;
    main().cmd_connect_Click();  // as the start-up does; Play follows at its next step
    ASSERT_EQ(g_connected, kTrue);
    // From here each reading of the clock moves it on by 20 seconds and
    // notes the instrument's actuators.
    std::vector<std::string> atClock;
    platform::SetClockForTest([&] {
        atClock.push_back(sim->Command("get actuator"));
        return now_ += std::chrono::seconds(20);
    });
    ASSERT_TRUE(PumpUntil([] { return g_run_state == 1; }));
    main().Timeradq->stop();
    EXPECT_EQ(main().m_run.m_acquisition_stamp, "20260304_1007");
    ASSERT_GE(atClock.size(), 3u);  // the stamp, and at least one second of waiting
    for (const std::string& state : atClock) EXPECT_EQ(state, "ok 0");
    main().CmdStop_Click();
}

// Play sets the light by the hour only when no pulses are programmed; with
// pulses the tick's schedule drives the light and Play sends nothing. It is
// 10:06 with the light on from 8 to 20.
TEST_F(PlayTest, LightByTheHourAtPlayOnlyWithoutPulses) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1});
    main().Chk_lenabled->setCheckState(Qt::Checked);
    main().txt_lon->setText("08");
    main().txt_loff->setText("20");
    const struct {
        const char* pulses;
        std::vector<std::string> frames;
    } cases[] = {{"3", {}}, {"0", {"FF 00 10 04 F0"}}};
    int minute = 6;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pulses);
        now_ = platform::FromLocal({2026, 3, 4, 10, minute++, 0});
        main().txt_pulsetimes->setText(c.pulses);
        main().m_run.m_light_on = 0;
        sim->MarkLog();
        Play();
        std::vector<std::string> light;
        for (const auto& f : sim->FramesSinceMark())
            if (f.rfind("FF 00 10", 0) == 0) light.push_back(f);
        EXPECT_EQ(light, c.frames);
        main().CmdStop_Click();
        for (int k = 0; k < 4; ++k) main().chk_enabled[k]->setEnabled(true);
    }
}

TEST_F(PlayTest, LongRawRecordingRunWarnsWithTheRealVolume) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1, 2});
    g_save_real = 1;
    g_acq_lapse = 3000;
    boxes.ExpectInput(NamePrompt(), "Long");
    boxes.AllowAnyMessages();
    main().CmdPlay_Click();
    ASSERT_EQ(boxes.Shown().size(), 2u);  // the name, then the warning
    const std::string need = std::to_string(RawRecordingMegabytes(3000, 2, 500, 140));
    EXPECT_EQ(boxes.Shown()[1].rfind("WARNING:\r\nProgrammed Acquisition lapse = 3000minutes & RealTime_recording=YES\r\n"
                                      "Required Disk space for RealTime Saving = " + need + "MB\r\n", 0),
              0u)
        << boxes.Shown()[1];
    // Answered No: no run, no folder.
    EXPECT_EQ(g_run_state, 0);
    EXPECT_TRUE(RunFolders().empty());
}

TEST_F(PlayTest, FolderThatCannotBeWrittenStopsPlayWithAMessage) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1});
    // A file where the station's folder should be.
    ASSERT_TRUE(WriteBytes(AcquisitionFolder(g_project_folder, "20260304_1006", 1), "x"));
    boxes.ExpectInput(NamePrompt(), "Run");
    boxes.AllowAnyMessages();
    main().CmdPlay_Click();
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_NE(boxes.Shown()[1].find("The acquisition was not started."), std::string::npos);
    EXPECT_EQ(g_run_state, 0);
    EXPECT_EQ(g_recording, 0);
    EXPECT_FALSE(main().Timeradq->isActive());
    EXPECT_TRUE(main().chk_enabled[1]->isEnabled());
}

// Links planted at the names of this minute's and the next minutes' run
// folders, leading to a folder elsewhere: Play never takes one for its run
// folder. Pressed by hand it says why in a box and starts nothing; started
// unattended it says so without a box, tries again, and records once a
// minute comes whose folder it can make. Nothing is written where the
// links lead.
TEST_F(PlayTest, LinksAtTheRunFolderNamesAreNeverRecordedThrough) {
    testing::TempFolder outside;
    StartRun(true, {"--mode", "parity48"});
    TickStations({2});
    for (const char* stamp : {"20260304_1006", "20260304_1007", "20260304_1008"})
        fs::create_directory_symlink(outside.Path(), AcquisitionFolder(g_project_folder, stamp, 2));
    const std::string first = AcquisitionFolder(g_project_folder, "20260304_1006", 2);
    const std::string why = "The run folder could not be prepared: " + first +
                            " is a link, which a run never records through.";
    boxes.ExpectInput(NamePrompt(), "Run");
    boxes.ExpectMessage(why + "\r\nThe acquisition was not started.");
    main().CmdPlay_Click();
    EXPECT_TRUE(boxes.Done());
    EXPECT_EQ(g_run_state, 0);
    EXPECT_EQ(g_recording, 0);
    EXPECT_TRUE(main().chk_enabled[1]->isEnabled());
    EXPECT_TRUE(platform::ListFolder(outside.Path()).empty());

    main().m_autorun = kTrue;
    main().CmdPlay_Click();  // any box fails the test
    EXPECT_EQ(g_run_state, 0);
    EXPECT_EQ(FrmInit().LblNews->text().toStdString(), "status = " + why + " Trying again every 10 s");
    ASSERT_TRUE(main().m_play_retry->isActive());
    now_ = platform::FromLocal({2026, 3, 4, 10, 7, 30});
    const std::string second = AcquisitionFolder(g_project_folder, "20260304_1007", 2);
    ASSERT_TRUE(PumpUntil([&] { return FrmInit().LblNews->text().toStdString().find(second) != std::string::npos; }));
    EXPECT_EQ(g_run_state, 0);
    now_ = platform::FromLocal({2026, 3, 4, 10, 9, 0});
    ASSERT_TRUE(PumpUntil([&] { return g_run_state == 1; }));
    const std::string made = AcquisitionFolder(g_project_folder, "20260304_1009", 2);
    EXPECT_FALSE(fs::is_symlink(made));
    EXPECT_TRUE(platform::FileExists(platform::JoinPath(made, "subproj.dat")));
    main().CmdStop_Click();
    EXPECT_TRUE(platform::ListFolder(outside.Path()).empty());
    for (const char* stamp : {"20260304_1006", "20260304_1007", "20260304_1008"})
        EXPECT_TRUE(fs::is_symlink(AcquisitionFolder(g_project_folder, stamp, 2))) << stamp;
}

// Started unattended ("/run", as the automatic restart starts its new copy),
// a run folder that cannot be prepared shows no box: nobody may be there.
// The launcher's status line says why, the actuators go off, and Play is
// tried again every 10 s (scaled) until the folder can be made; a Stop ends
// the rounds.
TEST_F(PlayTest, UnattendedPlayTriesAgainUntilTheRunFolderCanBePrepared) {
    const std::string folder = StartUnattendedOnStationTwo();
    ASSERT_TRUE(WriteBytes(folder, "x"));  // a file where the station's folder should be
    main().m_run.m_light_on = kTrue;
    main().m_run.m_heating = kTrue;
    main().m_run.m_temp_actuator_on = kTrue;
    main().SendActuatorState();
    ASSERT_EQ(sim->Command("get actuator"), "ok 7");
    const std::string news = "status = The run folder could not be prepared: " + folder +
                             " could not be written: Not a directory. Trying again every 10 s";
    auto offFrames = [&] {
        const auto frames = sim->FramesSinceMark();
        return std::count(frames.begin(), frames.end(), std::string("FF 00 10 02 F0"));
    };

    sim->MarkLog();
    main().CmdPlay_Click();  // any box fails the test
    EXPECT_EQ(g_run_state, 0);
    EXPECT_EQ(g_recording, 0);
    EXPECT_EQ(FrmInit().LblNews->text().toStdString(), news);
    EXPECT_EQ(sim->Command("get actuator"), "ok 2");
    ASSERT_TRUE(main().m_play_retry->isActive());
    EXPECT_EQ(main().m_play_retry->interval(), platform::ScaledMs(10000));
    // A round while the folder still cannot be made: the same again.
    ASSERT_TRUE(PumpUntil([&] { return offFrames() == 6 && main().m_play_retry->isActive(); }));  // three each round
    EXPECT_EQ(g_run_state, 0);
    EXPECT_EQ(sim->Command("get actuator"), "ok 2");

    // Stop ends the rounds.
    main().CmdStop_Click();
    EXPECT_FALSE(main().m_play_retry->isActive());

    // Once the folder can be made, the next round records.
    main().m_autorun = kTrue;
    main().CmdPlay_Click();
    ASSERT_TRUE(main().m_play_retry->isActive());
    ASSERT_TRUE(fs::remove(folder));
    ASSERT_TRUE(PumpUntil([&] { return g_run_state == 1; }));
    EXPECT_FALSE(main().m_play_retry->isActive());
    EXPECT_EQ(main().txt_subproject->text().toStdString(), "Autorun project");
    EXPECT_TRUE(platform::FileExists(platform::JoinPath(folder, "subproj.dat")));
    EXPECT_TRUE(main().statusBar()->currentMessage().isEmpty());
    main().CmdStop_Click();
}

// The instrument lost while the unattended copy waits for its run folder
// (a pulled plug) ends no rounds for good: it is looked for again as at the
// start, and the run starts once it answers and the folder can be made.
TEST_F(PlayTest, UnattendedPlayLookingForItsFolderFindsTheInstrumentAgain) {
    const std::string folder = StartUnattendedOnStationTwo();
    ASSERT_TRUE(WriteBytes(folder, "x"));  // a file where the station's folder should be
    main().CmdPlay_Click();  // any box fails the test
    ASSERT_TRUE(main().m_play_retry->isActive());

    main().Cmd_disconnect_Click();
    ASSERT_NE(g_connected, kTrue);
    ASSERT_TRUE(PumpUntil([&] { return main().m_connect_retry->isActive(); }));
    EXPECT_EQ(FrmInit().LblNews->text().toStdString(), "status = Equipment not found. Trying again every 10 s");
    ASSERT_TRUE(fs::remove(folder));
    ASSERT_TRUE(PumpUntil([&] { return g_run_state == 1; }));
    EXPECT_EQ(g_connected, kTrue);
    EXPECT_TRUE(platform::FileExists(platform::JoinPath(folder, "subproj.dat")));
    main().CmdStop_Click();
}

// Stop pressed while an unattended copy waits ends the waiting for good,
// whatever it waits for: its run folder, or its instrument lost meanwhile
// (which turns the folder's rounds into the instrument's). No round is set
// any more, a late round does nothing, and the copy is attended from then on.
TEST_F(PlayTest, StopEndsTheWaitingOfAnUnattendedCopyForGood) {
    const std::string folder = StartUnattendedOnStationTwo();
    const struct {
        const char* waitingFor;
        bool loseTheInstrument;
    } cases[] = {{"its run folder", false}, {"its instrument", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waitingFor);
        main().m_autorun = kTrue;
        ASSERT_TRUE(WriteBytes(folder, "x"));  // a file where the station's folder should be
        main().CmdPlay_Click();  // any box fails the test
        ASSERT_TRUE(main().m_play_retry->isActive());
        if (c.loseTheInstrument) {
            main().Cmd_disconnect_Click();
            ASSERT_TRUE(PumpUntil([&] { return main().m_connect_retry->isActive(); }));
        }

        ASSERT_NE(main().statusBar()->currentMessage().indexOf("Trying again every 10 s"), -1);
        main().CmdStop_Click();
        EXPECT_FALSE(main().m_play_retry->isActive());
        EXPECT_FALSE(main().m_connect_retry->isActive());
        EXPECT_EQ(main().m_autorun, 0);
        // Nothing says the rounds any more.
        EXPECT_EQ(main().statusBar()->currentMessage().indexOf("Trying again"), -1)
            << main().statusBar()->currentMessage().toStdString();
        // The cause goes away: a round that was already due starts nothing.
        ASSERT_TRUE(fs::remove(folder));
        main().RetryAutorunConnect();
        main().RetryAutorunPlay();
        EXPECT_EQ(g_run_state, 0);
        EXPECT_FALSE(main().m_play_retry->isActive());
        EXPECT_FALSE(main().m_connect_retry->isActive());
        EXPECT_FALSE(fs::exists(folder));
    }
}

// The files of a run folder Play makes are all written before the first of
// them is synced (the disk is waited for about once a folder, not once a
// file), and every one of them is synced before the run starts.
TEST_F(PlayTest, NewRunFolderIsWrittenWholeBeforeItsFilesAreSynced) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1, 3});
    const char* files[] = {"setup.dat", "status.dat", "threshld.dat", "groups.dat", "chgroup.dat", "subproj.dat"};
    int syncs = 0;
    std::vector<std::string> early;  // files missing from a run folder when a sync was asked
    platform::SetReplaceFaultForTest([&](std::string_view step) {
        if (step != "sync") return true;
        ++syncs;
        for (int n : {1, 3}) {
            const std::string folder = AcquisitionFolder(g_project_folder, "20260304_1006", n);
            if (!fs::exists(folder)) continue;
            for (const char* f : files)
                if (!fs::exists(platform::JoinPath(folder, f))) early.push_back(std::to_string(n) + "/" + f);
        }
        return true;
    });
    Play("Run");
    platform::SetReplaceFaultForTest({});
    EXPECT_EQ(g_run_state, 1);
    EXPECT_EQ(RunFolders(), (std::vector<std::string>{"20260304_1006_s1", "20260304_1006_s3"}));
    EXPECT_TRUE(early.empty()) << early.size() << " missing, the first " << early.front();
    EXPECT_EQ(syncs, 12);
}

// A copy that cannot be made durable stops Play as a copy that cannot be
// written does: the message names the file and nothing starts.
TEST_F(PlayTest, RunFolderFileThatCannotBeSyncedStopsPlayWithAMessage) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({2});
    platform::SetReplaceFaultForTest([](std::string_view step) { return step != "sync"; });
    boxes.ExpectInput(NamePrompt(), "Run");
    boxes.AllowAnyMessages();
    main().CmdPlay_Click();
    platform::SetReplaceFaultForTest({});
    ASSERT_EQ(boxes.Shown().size(), 2u);
    const std::string folder = AcquisitionFolder(g_project_folder, "20260304_1006", 2);
    EXPECT_EQ(boxes.Shown()[1], "The run folder could not be prepared: " + platform::JoinPath(folder, "setup.dat") +
                                    " could not be written: " + std::strerror(ENOSPC) +
                                    ".\r\nThe acquisition was not started.");
    // What the failed Play made is gone: no empty or half-made run folder.
    EXPECT_TRUE(RunFolders().empty());
    EXPECT_EQ(g_run_state, 0);
    EXPECT_EQ(g_recording, 0);
    EXPECT_FALSE(main().Timeradq->isActive());
    EXPECT_TRUE(main().chk_enabled[1]->isEnabled());
}

// Whatever is put at the name of a file of the new run folder between its
// making and its sync (here a pipe, which an open for reading would wait on
// until a writer comes) never holds Play: the sync refuses it, the message
// names the file and nothing starts. Every file of the folder is tried.
TEST_F(PlayTest, APipePutAtARunFolderFileBeforeItsSyncNeverHoldsPlay) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({2});
    boxes.AllowAnyMessages();
    for (const char* name : {"setup.dat", "status.dat", "threshld.dat", "groups.dat", "chgroup.dat", "subproj.dat"}) {
        SCOPED_TRACE(name);
        const std::string folder = AcquisitionFolder(g_project_folder, "20260304_1006", 2);
        const std::string file = platform::JoinPath(folder, name);
        bool swapped = false;
        platform::SetReplaceFaultForTest([&](std::string_view step) {
            if (step == "sync" && !swapped) swapped = ::unlink(file.c_str()) == 0 && ::mkfifo(file.c_str(), 0644) == 0;
            return true;
        });
        // Only a Play held on the pipe reaches the bound: from then on every
        // open waiting on the pipe is given a writer, so the test fails
        // instead of hanging.
        std::mutex m;
        std::condition_variable cv;
        bool played = false, held = false;
        std::thread watcher([&] {
            std::unique_lock<std::mutex> lock(m);
            if (cv.wait_for(lock, std::chrono::seconds(60), [&] { return played; })) return;
            held = true;
            while (!cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return played; })) {
                const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
            }
        });
        boxes.ExpectInput(NamePrompt(), "Run");
        const size_t shown = boxes.Shown().size();
        main().CmdPlay_Click();
        {
            std::lock_guard<std::mutex> lock(m);
            played = true;
        }
        cv.notify_all();
        watcher.join();
        platform::SetReplaceFaultForTest({});
        EXPECT_TRUE(swapped);
        ASSERT_FALSE(held) << "Play waited on the pipe at " << file;
        ASSERT_EQ(boxes.Shown().size(), shown + 2);
        EXPECT_EQ(boxes.Shown().back(), "The run folder could not be prepared: " + file + " could not be written: " +
                                            kNotAFile + "\r\nThe acquisition was not started.");
        EXPECT_TRUE(RunFolders().empty());
        EXPECT_EQ(g_run_state, 0);
        EXPECT_FALSE(main().Timeradq->isActive());
    }
}

TEST_F(PlayTest, StopGivesTheControlsBackAndSwitchesTheActuatorsOff) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1, 2});
    Play();
    main().m_run.m_light_on = kTrue;
    main().m_autorun = kTrue;
    main().Cmdreport_Click();  // the list is shown ...
    ASSERT_TRUE(main().lst_report_export->isVisible() || !main().isVisible());
    EXPECT_TRUE(main().lbl_torun->isHidden());  // no "Ready to run?" during the run
    sim->MarkLog();
    main().CmdStop_Click();
    EXPECT_EQ(g_run_state, 0);
    EXPECT_FALSE(main().lbl_torun->isHidden());
    EXPECT_EQ(main().m_autorun, 0);
    EXPECT_FALSE(main().Timeradq->isActive());
    EXPECT_TRUE(main().CmdPlay->isEnabled());
    EXPECT_FALSE(main().CmdPause->isEnabled());
    EXPECT_TRUE(main().Cmdsetup->isEnabled());
    EXPECT_TRUE(main().Cmb_organism->isEnabled());
    EXPECT_TRUE(main().chk_bodybends->isEnabled());
    EXPECT_TRUE(main().lst_report_export->isHidden());
    EXPECT_FALSE(main().chk_enabled[0]->isEnabled());  // station 1's box is left as it was
    for (int k = 1; k < 4; ++k) EXPECT_TRUE(main().chk_enabled[k]->isEnabled());
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(main().cmd_stack_pos[k]->isEnabled());
    EXPECT_EQ(main().m_run.m_light_on, 0);
    EXPECT_EQ(sim->FramesSinceMark(), std::vector<std::string>(3, "FF 00 10 00 F0"));
    EXPECT_EQ(main().cmd_luz->text().toStdString(), "OFF");
}

// At Play, a plate whose wells a run does not all read (w384: 96 of 384)
// says which wells the run reads with the name's question; the recorded
// window holds the plate's 384 values as ever.
TEST_F(PlayTest, PlayOnAPlateWithUnreadWellsSaysWhichWellsTheRunReads) {
    StartRun(true, {"--mode", "parity48"});
    g_plate_format = "w384";
    SetBuiltInPlateMap("w384");
    BuildWellBeamIndex();
    TickStations({1});
    boxes.ExpectInput(NamePrompt() + "Comments:\r\n~~~~~~~\r\n> A run of plate w384 reads 96 of its 384 wells: rows "
                                     "A, C, E, G, I, K, M, O of columns 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23; "
                                     "the other 288 are recorded as 0.\r\n",
                      "Run A");
    main().CmdPlay_Click();
    main().Timeradq->stop();
    EXPECT_TRUE(boxes.Done());
    EXPECT_EQ(g_run_state, 1);
    main().CmdStop_Click();
}

TEST_F(PlayTest, ReportListTogglesAndListsTheTickedStations) {
    StartRun(true, {"--mode", "parity48"});
    // No named run yet: the box says so, no list.
    boxes.ExpectMessage("No run recorded since the program started: press Play to record one. Earlier runs are "
                        "reported from \"Analyze recorded experiments\" in the first window.");
    main().Cmdreport->click();
    EXPECT_TRUE(boxes.Done());
    EXPECT_TRUE(main().lst_report_export->isHidden());
    TickStations({1, 3});
    Play();
    main().show();
    main().Cmdreport_Click();
    ASSERT_EQ(main().lst_report_export->count(), 2);
    EXPECT_EQ(main().lst_report_export->item(0)->text().toStdString(), "STATION_1");
    EXPECT_EQ(main().lst_report_export->item(1)->text().toStdString(), "STATION_3");
    EXPECT_EQ(main().lst_report_export->currentRow(), 0);
    EXPECT_TRUE(main().lst_report_export->isVisible());
    main().Cmdreport_Click();
    EXPECT_TRUE(main().lst_report_export->isHidden());
}

// ---------------------------------------------------------------------------

class ConnectTest : public RunTest {};

TEST_F(ConnectTest, PortMenuMarksOnlyItsPortAndLeavesItemsAboveNine) {
    Prepare();
    ASSERT_TRUE(Start());
    ScaleForSimulator();
    g_com_port = 12;
    testing::SimProcess sim12(home.Path(), 12);
    main().mncom1[10]->setChecked(true);
    main().mncom1[3]->setChecked(true);
    main().cmd_connect_Click();
    EXPECT_EQ(g_connected, kTrue);
    EXPECT_TRUE(main().mncom1[12]->isChecked());
    EXPECT_TRUE(main().mncom1[10]->isChecked());
    EXPECT_FALSE(main().mncom1[3]->isChecked());
    EXPECT_DOUBLE_EQ(g_temp_slope, 0.219);
    EXPECT_TRUE(main().frm_autotext->isHidden());
    main().Cmd_disconnect_Click();
    EXPECT_EQ(g_connected, 0);
    EXPECT_EQ(g_comm_port_record[11].open, 0);
}

// ---------------------------------------------------------------------------

class ActuatorTest : public RunTest {};

TEST_F(ActuatorTest, ButtonsSendAtOnceWhenStoppedAndNeverReadAReply) {
    StartRun(true, {"--mode", "parity48"});
    struct Step {
        void (Frm_Main::*button)();
        const char* frame;
        const char* luz;
        const char* frio;
        const char* ontemp;
        uint32_t temp_fill;
    };
    const Step steps[] = {
        {&Frm_Main::cmd_luz_Click, "FF 00 10 04 F0", "ON", "COOL", "OFF", 0xFFFFFF},
        {&Frm_Main::cmd_ontemp_Click, "FF 00 10 05 F0", "ON", "COOL", "ON", 0xFF0000},
        {&Frm_Main::cmd_frio_Click, "FF 00 10 06 F0", "ON", "HEAT", "OFF", 0xFFFFFF},
        {&Frm_Main::cmd_ontemp_Click, "FF 00 10 07 F0", "ON", "HEAT", "ON", 255},
        {&Frm_Main::cmd_luz_Click, "FF 00 10 03 F0", "OFF", "HEAT", "ON", 255},
        {&Frm_Main::cmd_frio_Click, "FF 00 10 00 F0", "OFF", "COOL", "OFF", 0xFFFFFF},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.frame);
        sim->MarkLog();
        (main().*s.button)();
        // An off state goes out three times.
        EXPECT_EQ(sim->FramesSinceMark(), std::vector<std::string>(std::string(s.frame) == "FF 00 10 00 F0" ? 3 : 1, s.frame));
        EXPECT_EQ(main().cmd_luz->text().toStdString(), s.luz);
        EXPECT_EQ(main().cmd_frio->text().toStdString(), s.frio);
        EXPECT_EQ(main().cmd_ontemp->text().toStdString(), s.ontemp);
        EXPECT_EQ(main().shape_temp->Fill(), s.temp_fill);
        EXPECT_EQ(main().shape_light->Fill(), std::string(s.luz) == "ON" ? 65280u : 255u);
        std::string reply;
        EXPECT_EQ(CommRead(g_com_port, reply, 1), 0);
    }
    main().txttemp->setText("31.5");
    main().Cmd_settemp_Click();
    EXPECT_DOUBLE_EQ(g_temperature_setpoint, 31.5);
}

TEST_F(ActuatorTest, OptionsAndOrganismPresets) {
    StartRun(false);
    main().Chk_lenabled->setCheckState(Qt::Checked);
    EXPECT_EQ(main().m_run.m_light_schedule, kTrue);
    EXPECT_EQ(g_tool_param[2][0], 1);
    main().Chk_lenabled->setCheckState(Qt::Unchecked);
    EXPECT_EQ(main().m_run.m_light_schedule, 0);
    EXPECT_EQ(g_tool_param[2][0], 0);
    main().Chk_tenabled->setCheckState(Qt::Checked);
    EXPECT_EQ(main().m_run.m_temp_control, kTrue);
    EXPECT_EQ(g_tool_param[3][0], 1);

    const struct {
        int organism;
        const char* text_before;
        const char* text_after;
        double threshold;
        const char* label;
        bool box_shown;
    } cases[] = {
        {0, "3.3", "1.8", 1.8, ">>>>", false},
        {1, "3.3", "2.8", 2.8, ">>>>", false},
        {2, "1.2", "1.8", 1.8, "> Zero SNR:", true},
        {2, "2,5", "2,5", 2.5, "> Zero SNR:", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.organism);
        main().txt_snr_umbral->setText(c.text_before);
        main().Cmb_organism->setCurrentIndex(c.organism);
        main().Cmb_organism_Click();
        EXPECT_EQ(g_tool_param[1][0], c.organism);
        EXPECT_EQ(main().txt_snr_umbral->text().toStdString(), c.text_after);
        EXPECT_DOUBLE_EQ(main().m_run.m_snr_threshold, c.threshold);
        EXPECT_EQ(main().lbl_umbral->text().toStdString(), c.label);
        EXPECT_EQ(!main().txt_snr_umbral->isHidden(), c.box_shown);
    }
}

TEST_F(ActuatorTest, BodyBendsOnlyForTheUnderdrainedPlate) {
    StartRun(false);
    main().txt_wellformat->setText("w96f");
    main().chk_bodybends->show();
    main().chk_bodybends->setCheckState(Qt::Checked);
    EXPECT_EQ(g_body_bends_mode, 0);
    EXPECT_EQ(main().chk_bodybends->checkState(), Qt::Unchecked);
    EXPECT_TRUE(main().chk_bodybends->isHidden());

    main().txt_wellformat->setText("w96u");
    boxes.ExpectMessage("WARNING!\r\nExperimental functionality! Beta testing.\r\nContact us for more information");
    main().chk_bodybends->setCheckState(Qt::Checked);
    EXPECT_EQ(g_body_bends_mode, 1);
    EXPECT_FALSE(main().Cmd_histoplot->isHidden());
    main().chk_bodybends->setCheckState(Qt::Unchecked);
    EXPECT_EQ(g_body_bends_mode, 0);
    EXPECT_TRUE(main().Cmd_histoplot->isHidden());
}

// ---------------------------------------------------------------------------

TEST_F(PlayTest, TimersReturnAtOnceWhileTheDeviceIsHeld) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1});
    Play();
    main().Timeradq->setInterval(0);
    {
        PortHold hold;
        main().Timeradq->start();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(main().m_run.m_tick_total, 0);
        // A click that needs the port waits for it instead of being lost.
        main().CmdStop->click();
        EXPECT_EQ(g_run_state, 1);
    }
    ASSERT_TRUE(PumpUntil([] { return g_run_state == 0; }));
    EXPECT_GT(main().m_run.m_tick_total, 0);
    EXPECT_FALSE(main().Timeradq->isActive());
}

}  // namespace
}  // namespace vondrel
