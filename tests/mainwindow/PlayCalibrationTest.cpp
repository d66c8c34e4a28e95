// Play's station auto-calibration and auto-zero against the simulator.
#include <QDir>
#include <QGroupBox>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

#include "RunFixture.h"
#include "TempFolder.h"
#include "device/COM_Module.h"
#include "device/DevicePort.h"
#include "platform/Files.h"
#include "store/CalReport.h"

namespace vondrel {
namespace {

using platform::Reply;
using testing::RunTest;
using testing::TempFolder;

constexpr double kSentinel = 123.0;

class PlayCalibration : public RunTest {
protected:
    // Both options on, the simulator's stream short (0, 95, 190, 191), the
    // captions recorded.
    void StartCalibrating(std::vector<std::string> simArgs = {}) {
        simArgs.insert(simArgs.end(), {"--mode", "word192", "--cal-ms", "75"});
        StartRun(true, simArgs);
        main().m_auto_calibration = kTrue;
        main().m_auto_zero = kTrue;
        SetAutoChannelCaptionSink([this](const std::string& t) {
            captions.push_back(t);
            if (onCaption) onCaption(t);
        });
        for (auto& row : g_channel_threshold) row.fill(kSentinel);
    }
    // Presses Play and leaves the tick as Play left it.
    void PressPlay(const std::string& message = "") {
        boxes.ExpectInput(NamePrompt(), "Run A");
        if (!message.empty()) boxes.ExpectMessage(message);
        main().CmdPlay_Click();
    }
    bool Captioned(const std::string& text) const {
        return std::find(captions.begin(), captions.end(), text) != captions.end();
    }
    // The frames without the requests that show the line in step after a
    // reply (station 1's packed block after a two-byte reply, the
    // temperature at address 0 after blocks).
    static std::vector<std::string> WithoutProofs(const std::vector<std::string>& frames) {
        std::vector<std::string> out;
        std::string before;  // the command byte of the frame before
        bool proofBefore = false;
        for (const std::string& f : frames) {
            const bool twoByteBefore = before == "20" || before == "21" || before == "00";
            const bool proof = !proofBefore && ((f == "FF 00 33 00 F0" && twoByteBefore) ||
                                                (f == "FF 00 21 00 F0" && (before == "33" || before == "30")));
            before = f.substr(6, 2);
            proofBefore = proof;
            if (!proof) out.push_back(f);
        }
        return out;
    }
    size_t Count(const std::vector<std::string>& frames, const std::string& f) const {
        return static_cast<size_t>(std::count(frames.begin(), frames.end(), f));
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string CalPath() const { return platform::JoinPath(home.Path(), "calvalue.dat"); }

    std::vector<std::string> captions;
    std::function<void(const std::string&)> onCaption;
};

TEST_F(PlayCalibration, BothOptionsCalibrateEachTickedStationZeroAndStartTheTick) {
    StartCalibrating();
    TickStations({1, 3});
    g_channel_gain[300] = 6;
    g_channel_pinhole[300] = 1;
    sim->Set("setting", "all=67");  // gain 2, power 3 until the instrument calibrates
    sim->MarkLog();
    bool shot = false;
    onCaption = [&](const std::string& t) {
        if (shot || t != "Calibrating[ST1]...49%") return;
        shot = true;
        EXPECT_EQ(main().lbl_autotext->text(), "<AUTOCALIBRATION>");
        main().lbl_autochannel->setText(QString::fromStdString(t));
        QDir().mkpath(VONDREL_SCREENSHOT_DIR);
        EXPECT_TRUE(main().grab().save(QString(VONDREL_SCREENSHOT_DIR) + "/main_autocalibration.png"));
    };
    PressPlay();
    EXPECT_TRUE(shot);
    EXPECT_EQ(g_run_state, 1);
    EXPECT_TRUE(main().Timeradq->isActive());
    EXPECT_FALSE(main().frm_autotext->isVisible());

    for (const char* c : {"Calibrating[ST1]...0%", "Calibrating[ST1]...49%", "Calibrating[ST1]...100%",
                          "Saving Calibration values...0%", "Saving Calibration values...100%",
                          "Calibrating[ST3]...100%", "AutoZero Calculation .... <000>", "AutoZero... <7>",
                          "AutoZero... <29>"})
        EXPECT_TRUE(Captioned(c)) << c;
    EXPECT_FALSE(Captioned("AutoZero... <30>"));

    // The frames in order: station 1's calibration and its 255 read-backs,
    // then station 3's, then the zeroing of both stations.
    const auto frames = WithoutProofs(sim->FramesSinceMark());
    const auto at = [&](const std::string& f) { return std::find(frames.begin(), frames.end(), f) - frames.begin(); };
    EXPECT_LT(at("FF 00 40 6E F0"), at("FF 00 20 00 F0"));
    EXPECT_LT(at("FF 00 20 FE F0"), at("FF 02 40 6E F0"));
    EXPECT_LT(at("FF 02 40 6E F0"), at("FF 02 20 00 F0"));
    EXPECT_LT(at("FF 02 20 FE F0"), at("FF 00 33 00 F0"));
    EXPECT_EQ(Count(frames, "FF 01 40 6E F0"), 0u);
    EXPECT_EQ(Count(frames, "FF 00 33 00 F0"), 31u);  // priming and 30 cycles
    EXPECT_EQ(Count(frames, "FF 02 33 00 F0"), 31u);
    EXPECT_EQ(Count(frames, "FF 01 33 00 F0"), 0u);

    // calvalue.dat holds all 384 channels: 0..254 as read back, the rest
    // as they were; a copy lies in each station's folder.
    const std::string cal = ReadFile(CalPath());
    std::istringstream lines(cal);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) all.push_back(line);
    ASSERT_EQ(all.size(), 385u);
    // The last read-back is station 3's: its registers fill the table.
    for (int ch : {0, 17, 254}) {
        const int setting = std::stoi(sim->Command("get register 3 " + std::to_string(ch)).substr(3));
        EXPECT_EQ(g_channel_gain[static_cast<size_t>(ch)], setting / 32) << ch;
        EXPECT_EQ(g_channel_pinhole[static_cast<size_t>(ch)], std::min(setting % 32, 7)) << ch;
    }
    EXPECT_EQ(g_channel_gain[300], 6);
    EXPECT_EQ(g_channel_pinhole[300], 1);
    g_channel_gain[300] = 0;
    ASSERT_TRUE(ReadCalValues());
    EXPECT_EQ(g_channel_gain[300], 6);
    EXPECT_EQ(ReadFile(platform::JoinPath(StationFolder(1), "calvalue0.dat")).size(), cal.size());
    EXPECT_EQ(ReadFile(platform::JoinPath(StationFolder(3), "calvalue2.dat")), cal);
    EXPECT_FALSE(platform::FolderExists(platform::JoinPath(g_project_folder, main().m_run.m_acquisition_stamp)));

    // Thresholds: only the ticked stations' change, none below 1.8.
    int changed = 0;
    for (int ch = 0; ch < kChannels; ++ch) {
        EXPECT_EQ(g_channel_threshold[static_cast<size_t>(ch)][1], kSentinel);
        EXPECT_EQ(g_channel_threshold[static_cast<size_t>(ch)][3], kSentinel);
        for (int st : {0, 2}) {
            const double t = g_channel_threshold[static_cast<size_t>(ch)][static_cast<size_t>(st)];
            EXPECT_GE(t, 1.8);
            changed += t != kSentinel;
        }
    }
    EXPECT_EQ(changed, 2 * kChannels);
    main().CmdStop_Click();
}

TEST_F(PlayCalibration, AnEarlyStreamEndStillReadsBackAndAnUnreadRegisterStopsThePlay) {
    StartCalibrating({"--cal-stop", "95"});
    TickStations({1});
    PressPlay();
    EXPECT_EQ(g_run_state, 1);
    EXPECT_TRUE(Captioned("Calibrating[ST1]...49%"));
    EXPECT_FALSE(Captioned("Calibrating[ST1]...100%"));
    EXPECT_TRUE(Captioned("Saving Calibration values...100%"));
    main().CmdStop_Click();

    // Register 200 is never answered: "COM Error", the run stops before the
    // zeroing and the tick, calvalue.dat stays as it was.
    sim->Set("cal-stop", "-1");
    sim->Set("mute-read", "200");
    const std::string before = ReadFile(CalPath());
    now_ += std::chrono::minutes(1);
    sim->MarkLog();
    captions.clear();
    PressPlay("COM Error");
    EXPECT_EQ(g_run_state, 0);
    EXPECT_FALSE(main().Timeradq->isActive());
    EXPECT_EQ(ReadFile(CalPath()), before);
    const auto frames = WithoutProofs(sim->FramesSinceMark());
    EXPECT_EQ(Count(frames, "FF 00 20 C8 F0"), 3u);
    EXPECT_EQ(Count(frames, "FF 00 20 C9 F0"), 0u);
    EXPECT_EQ(Count(frames, "FF 00 33 00 F0"), 0u);
    EXPECT_FALSE(Captioned("AutoZero Calculation .... <000>"));
}

// Bytes the calibration did not ask for are no reply: a byte after the
// stream's 191, or a read-back reply sent twice (the next read-backs would be
// one byte out of step), fail the calibration as an instrument that does not
// answer does ("COM Error"). calvalue.dat keeps the values it had, and the
// run's copy of it gets none of the bytes; the link fault is counted.
TEST_F(PlayCalibration, BytesNotAskedForKeepTheSavedCalibration) {
    const std::vector<std::pair<std::string, std::string>> faults = {
        {"cal-stream", "0,95,190,191,33"},
        {"reply-twice", "0x20:1"},
    };
    StartCalibrating();
    TickStations({1});
    for (const auto& [key, value] : faults) {
        SCOPED_TRACE(key + " " + value);
        g_channel_gain.fill(3);
        g_channel_pinhole.fill(2);
        ASSERT_TRUE(WriteCalValues());
        const std::string before = ReadFile(CalPath());
        sim->Set(key, value);
        const uint64_t faultsBefore = LinkFaultCount();
        PressPlay("COM Error");
        EXPECT_EQ(g_run_state, 0);
        EXPECT_EQ(ReadFile(CalPath()), before);
        EXPECT_FALSE(platform::FileExists(platform::JoinPath(StationFolder(1), "calvalue0.dat")));
        EXPECT_GT(LinkFaultCount(), faultsBefore);
        for (int ch : {0, 100, 254}) {
            EXPECT_EQ(g_channel_gain[static_cast<size_t>(ch)], 3) << ch;
            EXPECT_EQ(g_channel_pinhole[static_cast<size_t>(ch)], 2) << ch;
        }
        sim->Set(key, "off");
        captions.clear();
        now_ += std::chrono::minutes(1);
    }
}

// "COM Error" in Play's calibration switches the run's heater and light off
// before its box and they stay off: the box does not bring them back on
// before the stop that follows it.
TEST_F(PlayCalibration, ComErrorSwitchesTheActuatorsOffForGood) {
    StartCalibrating({"--mute-read", "200"});
    TickStations({1});
    main().m_run.m_light_on = kTrue;
    main().m_run.m_heating = kTrue;
    main().m_run.m_temp_actuator_on = kTrue;
    main().SendActuatorState();
    ASSERT_EQ(sim->Command("get actuator"), "ok 7");
    sim->MarkLog();
    std::string atBox;
    boxes.ExpectInput(NamePrompt(), "Run A");
    boxes.ExpectMessage("COM Error").WhenShown([&] { atBox = sim->Command("get actuator"); });
    main().CmdPlay_Click();
    EXPECT_EQ(g_run_state, 0);
    EXPECT_EQ(atBox, "ok 2");  // off while the box waits, the direction kept
    EXPECT_EQ(sim->Command("get actuator"), "ok 2");
    std::vector<std::string> actuatorFrames;
    for (const auto& f : sim->FramesSinceMark())
        if (f.rfind("FF 00 10", 0) == 0) actuatorFrames.push_back(f);
    ASSERT_FALSE(actuatorFrames.empty());
    for (const auto& f : actuatorFrames) EXPECT_EQ(f, "FF 00 10 02 F0") << "switched on again after the box";
}

const std::string kSettingsLinkOutside =
    "A link is at its name that leads outside the program folder, to no file or to a recording's data: a settings "
    "file is written through a link only to a file inside the program folder.";

// calvalue.dat that cannot take the new values (a folder at its name, a link
// leading out of the program folder): said once, Play goes on with the new
// values, the file outside is not touched, and the run's folder still gets
// its copy of the calibration the run works with.
TEST_F(PlayCalibration, AnUnwritableCalibrationFileIsToldOnceAndPlayGoesOn) {
    const std::vector<std::string> cases = {"a folder at its name", "a link leading outside"};
    StartCalibrating();
    TickStations({1});
    main().m_auto_zero = 0;
    TempFolder outside;
    outside.Write("elsewhere.dat", "not the calibration");
    for (const auto& c : cases) {
        SCOPED_TRACE(c);
        std::filesystem::remove_all(CalPath());
        if (c == cases[0]) std::filesystem::create_directory(CalPath());
        else std::filesystem::create_symlink(outside / "elsewhere.dat", CalPath());
        g_channel_gain[0] = 0;
        // Said with why: a folder at its name, a link that leads out of the
        // program folder.
        // Channels 255..383 keep the table's values; 0..254 get the station's.
        std::vector<std::pair<int, int>> kept;  // power, gain
        for (int ch = 255; ch < kChannels; ++ch) kept.emplace_back(g_channel_pinhole[ch], g_channel_gain[ch]);
        PressPlay("The calibration values could not be saved in " + CalPath() + ".\r\n" +
                  (c == cases[0] ? std::string("Is a directory") : kSettingsLinkOutside));
        EXPECT_EQ(g_run_state, 1);
        EXPECT_TRUE(main().Timeradq->isActive());
        EXPECT_EQ(g_channel_gain[0], std::stoi(sim->Command("get setting 0").substr(3)) / 32);  // the table keeps the new values
        EXPECT_EQ(outside.Read("elsewhere.dat"), "not the calibration");
        // The run's copy holds the table as calvalue.dat would: a line a
        // channel, "channel,power,gain", the station's settings for 0..254.
        std::string expected = "\"<Num_Channel>, <PinHole>, <Gain> \"\r\n";
        for (int ch = 0; ch < kChannels; ++ch) {
            int power = 0, gain = 0;
            if (ch < 255) {
                const int setting = std::stoi(sim->Command("get register 1 " + std::to_string(ch)).substr(3));
                power = std::min(setting % 32, 7);
                gain = setting / 32;
            } else {
                std::tie(power, gain) = kept[static_cast<size_t>(ch - 255)];
            }
            expected += std::to_string(ch) + "," + std::to_string(power) + "," + std::to_string(gain) + "\r\n";
        }
        const std::string copy = ReadFile(platform::JoinPath(StationFolder(1), "calvalue0.dat"));
        EXPECT_EQ(copy, expected);
        main().CmdStop_Click();
        captions.clear();
        now_ += std::chrono::minutes(1);
    }
}

TEST_F(PlayCalibration, StopDuringStationOneEndsPlayWithoutARun) {
    StartCalibrating();
    TickStations({1, 2});
    sim->MarkLog();
    // The click comes while Play holds the port; it is handled inside the
    // calibration's event pumps.
    QTimer::singleShot(0, main().CmdStop, [] { main().CmdStop->click(); });
    PressPlay();
    EXPECT_EQ(g_run_state, 0);
    EXPECT_FALSE(main().Timeradq->isActive());
    const auto frames = WithoutProofs(sim->FramesSinceMark());
    EXPECT_EQ(Count(frames, "FF 00 40 6E F0"), 1u);
    EXPECT_EQ(Count(frames, "FF 01 40 6E F0"), 0u);
    EXPECT_EQ(Count(frames, "FF 00 33 00 F0"), 0u);
    for (const auto& row : g_channel_threshold) EXPECT_EQ(row[0], kSentinel);
}

// Unattended ("/run"), a calibration read left unanswered shows no box (any
// box fails the test): the run does not start, the light goes off, the run
// folders this Play made are removed, and Play is tried again every 10 s
// (scaled), the copy staying unattended; once the instrument answers again
// the run starts.
TEST_F(PlayCalibration, UnattendedAnUnreadRegisterIsTriedAgainUntilTheRunStarts) {
    StartCalibrating();
    TickStations({1, 2});
    main().m_auto_zero = 0;
    main().m_autorun = kTrue;
    main().m_run.m_light_on = kTrue;
    main().SendActuatorState();
    ASSERT_EQ(sim->Command("get actuator"), "ok 4");
    sim->Set("mute-read", "200");
    auto runFolders = [] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(g_project_folder))
            if (e.is_directory()) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };

    main().CmdPlay_Click();
    EXPECT_EQ(g_run_state, 0);
    EXPECT_FALSE(main().Timeradq->isActive());
    EXPECT_EQ(main().m_autorun, kTrue);
    EXPECT_EQ(sim->Command("get actuator"), "ok 0");
    EXPECT_EQ(runFolders(), std::vector<std::string>{});
    EXPECT_EQ(FrmInit().LblNews->text().toStdString(), "status = COM Error. Trying again every 10 s");
    ASSERT_TRUE(main().m_play_retry->isActive());
    EXPECT_EQ(main().m_play_retry->interval(), platform::ScaledMs(10000));

    sim->Set("mute-read", "-1");
    ASSERT_TRUE(PumpUntil([] { return g_run_state == 1 && main().Timeradq->isActive(); }));
    EXPECT_EQ(runFolders(), (std::vector<std::string>{"20260304_1006_s1", "20260304_1006_s2"}));
    main().CmdStop_Click();
}

// An unattended copy whose calibration read goes unanswered waits for the
// instrument round after round with the light by the hour due on: no round
// switches it on (only off frames go out), and the light goes on once the
// run starts, after the calibration's read-back.
TEST_F(PlayCalibration, UnattendedRoundsWaitingForTheInstrumentNeverSwitchTheLightOn) {
    StartCalibrating();
    TickStations({1});
    main().m_auto_zero = 0;
    main().m_autorun = kTrue;
    main().Chk_lenabled->setCheckState(Qt::Checked);
    main().txt_pulsetimes->setText("0");
    main().txt_lon->setText("08");
    main().txt_loff->setText("20");  // the clock says 10:06: the light is due on
    sim->Set("mute-read", "200");
    sim->MarkLog();
    const auto actuatorFrames = [&] {
        std::vector<std::string> out;
        for (const auto& f : sim->FramesSinceMark())
            if (f.rfind("FF 00 10", 0) == 0) out.push_back(f);
        return out;
    };
    const auto calibrations = [&] { return Count(sim->FramesSinceMark(), "FF 00 40 6E F0"); };

    main().CmdPlay_Click();
    EXPECT_EQ(g_run_state, 0);
    ASSERT_TRUE(main().m_play_retry->isActive());
    ASSERT_TRUE(PumpUntil([&] { return calibrations() >= 3; }));  // two more rounds
    EXPECT_EQ(g_run_state, 0);
    const std::vector<std::string> waiting = actuatorFrames();
    EXPECT_FALSE(waiting.empty());
    for (const std::string& f : waiting) EXPECT_EQ(f, "FF 00 10 00 F0");
    EXPECT_EQ(sim->Command("get actuator"), "ok 0");

    sim->Set("mute-read", "-1");
    ASSERT_TRUE(PumpUntil([] { return g_run_state == 1 && main().Timeradq->isActive(); }));
    EXPECT_EQ(sim->Command("get actuator"), "ok 4");
    const auto frames = WithoutProofs(sim->FramesSinceMark());
    const auto lightOn = std::find(frames.begin(), frames.end(), "FF 00 10 04 F0");
    ASSERT_NE(lightOn, frames.end());
    const auto lastReadBack = std::find(frames.rbegin(), frames.rend(), "FF 00 20 FE F0");
    ASSERT_NE(lastReadBack, frames.rend());
    EXPECT_GT(lightOn - frames.begin(), frames.rend() - lastReadBack - 1);
    main().CmdStop_Click();
}

// Unattended, the boxes of Play's own way are said, not shown; a box a
// person opens meanwhile (the launcher's Exit clicked during the calibration
// stream) is shown and answered by that person.
TEST_F(PlayCalibration, UnattendedABoxAPersonOpensDuringTheCalibrationIsShown) {
    StartCalibrating();
    TickStations({1});
    main().m_auto_zero = 0;
    main().m_autorun = kTrue;
    bool clicked = false;
    QTimer::singleShot(0, &FrmInit(), [&] {
        clicked = true;
        FrmInit().cmd_option4->click();
    });
    boxes.ExpectMessage("Sure to Quit?", Reply::No);
    main().RetryAutorunPlay();  // Play's own unattended round
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(boxes.Done());
    EXPECT_FALSE(ProgramEndRequested());
    EXPECT_EQ(g_run_state, 1);
    main().CmdStop_Click();
}

TEST_F(PlayCalibration, ZeroAloneRuns100CyclesAndAStopKeepsTheThresholds) {
    StartCalibrating();
    main().m_auto_calibration = 0;
    TickStations({2});
    sim->MarkLog();
    boxes.ExpectInput(NamePrompt(), "Run A");  // the boxes stay ticked: the prompt is the short one
    main().CmdPlay_Click();
    EXPECT_TRUE(main().Timeradq->isActive());
    EXPECT_EQ(Count(sim->FramesSinceMark(), "FF 01 33 00 F0"), 101u);
    EXPECT_TRUE(Captioned("AutoZero... <99>"));
    for (int ch = 0; ch < kChannels; ++ch) {
        EXPECT_NE(g_channel_threshold[static_cast<size_t>(ch)][1], kSentinel);
        EXPECT_EQ(g_channel_threshold[static_cast<size_t>(ch)][0], kSentinel);
    }
    main().CmdStop_Click();

    // Stop while the zeroing runs: it ends at its next tenth cycle and
    // changes no threshold.
    for (auto& row : g_channel_threshold) row.fill(kSentinel);
    now_ += std::chrono::minutes(1);
    sim->MarkLog();
    captions.clear();
    onCaption = [](const std::string& t) {
        if (t == "AutoZero... <3>") QTimer::singleShot(0, main().CmdStop, [] { main().CmdStop->click(); });
    };
    boxes.ExpectInput(NamePrompt(), "Run B");
    main().CmdPlay_Click();
    EXPECT_EQ(g_run_state, 0);
    EXPECT_FALSE(main().Timeradq->isActive());
    EXPECT_TRUE(Captioned("AutoZero... <10>"));
    EXPECT_FALSE(Captioned("AutoZero... <11>"));
    for (const auto& row : g_channel_threshold) EXPECT_EQ(row[1], kSentinel);
}

// The instrument answers a few milliseconds after each request, and a copy
// of register 1's reply comes right after the request for register 254, the
// last of the read-back: it is taken whole and alone, and only the line
// proven in step after it shows that register 254's own reply followed.
// The table is not saved from it.
TEST_F(PlayCalibration, ACopyOfARegistersReplyIsNeverSaved) {
    StartCalibrating({"--reply-delay", "3", "--channel", "1=0.2"});
    main().m_auto_zero = 0;
    TickStations({1});
    g_channel_gain.fill(3);
    g_channel_pinhole.fill(2);
    ASSERT_TRUE(WriteCalValues());
    const std::string before = ReadFile(CalPath());
    sim->Set("copy-before", "0/0x20/254:0/0x20/1:1");
    sim->MarkLog();
    boxes.ExpectInput(NamePrompt(), "Run A");
    boxes.ExpectMessage("COM Error");
    main().CmdPlay_Click();
    ASSERT_TRUE(sim->WaitForLogSinceMark("sent a copy of a reply of 2 bytes"));
    const int own = std::stoi(sim->Command("get register 1 254").substr(3));
    const int copied = std::stoi(sim->Command("get register 1 1").substr(3));
    ASSERT_NE(own / 32 * 8 + std::min(own % 32, 7), copied / 32 * 8 + std::min(copied % 32, 7));
    EXPECT_EQ(g_run_state, 0);
    EXPECT_EQ(ReadFile(CalPath()), before);
    EXPECT_FALSE(platform::FileExists(platform::JoinPath(StationFolder(1), "calvalue0.dat")));
    ASSERT_TRUE(ReadCalValues());
    EXPECT_EQ(g_channel_gain[254], 3);
    EXPECT_EQ(g_channel_pinhole[254], 2);
}

// The zeroing takes only replies that stood: a station that never answers,
// or whose every reply is taken out of step (station 1's reply copied right
// after station 2's request, the instrument answering 3 ms late), gives no
// threshold; it is said, and the run goes on with the thresholds it had.
TEST_F(PlayCalibration, AZeroingTakesOnlyRepliesThatStood) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> sim;
        std::initializer_list<int> stations;
        std::string said;
    };
    const Case cases[] = {
        {{{"station", "2=silent"}}, {2}, "AutoZero: no reply from station 2: its thresholds were not changed."},
        {{{"reply-delay", "3"}, {"copy-before", "1/0x33/0:0/0x33/0:101"}},
         {1, 2},
         "AutoZero: no reply from stations 1, 2: their thresholds were not changed."},
    };
    StartCalibrating();
    main().m_auto_calibration = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        for (auto& row : g_channel_threshold) row.fill(kSentinel);
        TickStations(c.stations);
        for (const auto& [key, value] : c.sim) sim->Set(key, value);
        boxes.ExpectInput(NamePrompt(), "Run A");
        boxes.ExpectMessage(c.said);
        main().CmdPlay_Click();
        EXPECT_TRUE(Captioned("AutoZero... <99>"));
        for (const auto& row : g_channel_threshold)
            for (double t : row) EXPECT_EQ(t, kSentinel);
        main().CmdStop_Click();
        for (const char* key : {"copy-before", "reply-delay"}) sim->Set(key, key == std::string("reply-delay") ? "0" : "off");
        sim->Set("station", "2=ok");
        captions.clear();
        now_ += std::chrono::minutes(1);
    }
}

}  // namespace
}  // namespace vondrel
