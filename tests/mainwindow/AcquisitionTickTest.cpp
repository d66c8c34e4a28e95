// The acquisition tick against the simulated instrument: polling and
// single-station reading with their faults, the run clock and the end of the
// run, the pending actuator change, the communication-fault display and the
// automatic restart, and a whole short run read back by the independent
// Python reader.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <thread>

#include "RunFixture.h"
#include "StallingDisk.h"
#include "acquisition/AcquisitionGlobals.h"
#include "acquisition/DiskFlusher.h"
#include "acquisition/RunClock.h"
#include "acquisition/RunHandover.h"
#include "store/RunFiles.h"
#include "device/ModCOMM.h"
#include "device/ReplyFormats.h"
#include "mainwindow/RunWatchdog.h"
#include "platform/FaultSignals.h"
#include "platform/TickWatchdog.h"
#include "platform/Files.h"
#include "reports/RawRecount.h"

namespace vondrel {
namespace {

using testing::RunTest;

class TickTest : public RunTest {
protected:
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) main().Timeradq_Timer();
    }
    AcquisitionState& st() { return main().m_run; }
    // A run of stations 1 and 2 without raw recording, the temperature
    // control on with the set-point at 25 degrees and the instrument at 20.
    void PlayWithClimateControl(const std::string& setpoint = "25") {
        StartRun(true, {"--mode", "parity48", "--ambient", "20", "--temperature", "20"});
        TickStations({1, 2});
        g_save_real = 0;
        main().Chk_tenabled->setCheckState(Qt::Checked);
        main().txttemp->setText(QString::fromStdString(setpoint));
        Play();
    }
    // Frames the simulator received since the mark that start with `only`
    // (e.g. the actuator frames).
    std::vector<std::string> Frames(const std::string& only) {
        std::vector<std::string> out;
        for (const auto& f : sim->FramesSinceMark())
            if (f.rfind(only, 0) == 0) out.push_back(f);
        return out;
    }
    // Closes the window being read (the tick reads its last sample) and
    // returns the actuator frames the simulator received meanwhile.
    std::vector<std::string> CloseWindow() {
        st().m_sample_index = static_cast<int16_t>(g_rt_buffer - 1);
        sim->MarkLog();
        Tick();
        return Frames("FF 00 10");
    }
};

TEST_F(TickTest, TwoCleanStationsFillTheirDataSlotsAndClearTheirCompanions) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1, 2});
    Play();
    sim->MarkLog();
    Tick();
    // Priming (one request per station), then the polling proper and the
    // temperature request that shows the line in step after it.
    EXPECT_EQ(sim->FramesSinceMark(), (std::vector<std::string>{"FF 00 33 00 F0", "FF 01 33 00 F0", "FF 00 33 00 F0",
                                                                "FF 01 33 00 F0", "FF 00 21 00 F0"}));
    EXPECT_EQ(st().m_sample_index, 1);
    EXPECT_EQ(st().m_reply_error_count, 0);
    EXPECT_EQ(st().m_com_error_count, 0);
    for (int k : {0, 1}) {
        int nonzero = 0;
        for (int v = 0; v < kBlockValues; ++v) {
            const int s = PackedSampleSlot(v);
            nonzero += st().Sample(k, s, 0) != 0;
            EXPECT_EQ(st().Sample(k, s + 1, 0), 0);
            EXPECT_EQ(st().Sample(k, s + 16, 0), 0);
        }
        EXPECT_GT(nonzero, 80) << "station " << k + 1;
    }
    // Stations not ticked are not polled.
    for (int v = 0; v < kBlockValues; ++v) EXPECT_EQ(st().Sample(2, PackedSampleSlot(v), 0), 0);
    EXPECT_EQ(main().lbl_autostart->text().toStdString(), "Reply errors: 0");
}

// In the middle of a window one proof of the line serves several readings:
// each reading's replies are stored once it was given, at the reading's own
// position.
TEST_F(TickTest, MidWindowOneProofOfTheLineServesSeveralReadings) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1, 2});
    Play();
    Tick(2);
    ASSERT_EQ(st().m_sample_index, 2);
    sim->MarkLog();
    constexpr int kReadings = 2 * kReadingsPerProof;
    Tick(kReadings);
    const std::vector<std::string> frames = sim->FramesSinceMark();
    EXPECT_EQ(std::count(frames.begin(), frames.end(), "FF 00 21 00 F0"), 2);
    EXPECT_EQ(std::count(frames.begin(), frames.end(), "FF 00 33 00 F0"), kReadings);
    EXPECT_EQ(st().m_reply_error_count, 0);
    EXPECT_TRUE(st().m_pending_readings.empty());
    for (int p = 2; p < 2 + kReadings; ++p)
        for (int k : {0, 1}) {
            int nonzero = 0;
            for (int v = 0; v < kBlockValues; ++v) nonzero += st().Sample(k, PackedSampleSlot(v), p) != 0;
            EXPECT_GT(nonzero, 80) << "station " << k + 1 << " at " << p;
        }
}

TEST_F(TickTest, ParityErrorsHoldThePreviousSampleAndTheLastStationSetsTheFault) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1, 2});
    Play();
    Tick(5);
    ASSERT_EQ(st().m_sample_index, 5);
    sim->Set("station", "2=parity:1");
    Tick();
    EXPECT_EQ(st().m_reply_error_count, 96);
    for (int v = 0; v < kBlockValues; ++v) {
        const int s = PackedSampleSlot(v);
        EXPECT_EQ(st().Sample(1, s, 5), st().Sample(1, s, 4)) << v;
    }
    EXPECT_EQ(st().m_com_error_count, 1);
    // The first station faulty, the last clean: the tick's fault is clear.
    // A reply failing its parity is a fault seen at once: each reading is
    // stored on its own tick.
    sim->Set("station", "2=ok");
    sim->Set("station", "1=parity:1");
    Tick();
    EXPECT_EQ(st().m_com_error_count, 0);
    EXPECT_EQ(st().m_reply_error_count, 192);
    // Each tick first shows the reply errors counted before it.
    Tick();
    EXPECT_EQ(main().lbl_autostart->text().toStdString(), "Reply errors: 192");
    EXPECT_EQ(st().m_reply_error_count, 288);
}

TEST_F(TickTest, SilentStationAtThePrimingPositionsKeepsItsColumns) {
    StartRun(true, {"--mode", "parity48", "--station", "2=silent"});
    TickStations({1, 2});
    Play();
    Tick(2);
    EXPECT_EQ(st().m_reply_error_count, 2);
    for (int v = 0; v < kBlockValues; ++v)
        for (int p : {0, 1}) EXPECT_EQ(st().Sample(1, PackedSampleSlot(v), p), 0);
    // Station 1's clean reply at position 1 copied its column to position 0.
    for (int v = 0; v < kBlockValues; ++v)
        EXPECT_EQ(st().Sample(0, PackedSampleSlot(v), 0), st().Sample(0, PackedSampleSlot(v), 1));
}

TEST_F(TickTest, SingleStationReadsFourParityBlocksAtAddressZeroIntoStationOnesWindow) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({3});
    Play();
    sim->MarkLog();
    Tick();
    const std::vector<std::string> blocks = {"FF 00 30 00 F0", "FF 00 30 10 F0", "FF 00 30 20 F0", "FF 00 30 30 F0"};
    std::vector<std::string> expected = blocks;  // priming
    expected.insert(expected.end(), blocks.begin(), blocks.end());
    expected.push_back("FF 00 21 00 F0");  // the line shown in step after the reading
    EXPECT_EQ(sim->FramesSinceMark(), expected);
    std::set<int> wordSlots;
    for (int a : {0, 16, 32, 48})
        for (int w = 0; w < kParityBlockWords; ++w) wordSlots.insert(ParityBlockSlot(a, w));
    int nonzero = 0;
    for (int c = 0; c < kChannels; ++c) {
        if (wordSlots.count(c)) {
            nonzero += st().Sample(0, c, 0) != 0;
        } else if (wordSlots.count(c - 1)) {
            EXPECT_EQ(st().Sample(0, c, 0), 0) << c;
        }
        EXPECT_EQ(st().Sample(2, c, 0), 0);
    }
    EXPECT_GT(nonzero, 80);
    EXPECT_EQ(wordSlots.count(32), 1u);
    EXPECT_EQ(wordSlots.count(160), 1u);
    EXPECT_EQ(wordSlots.count(288), 1u);
}

TEST_F(TickTest, RunningRunEndsOnlyWhenItsWindowCloses) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1, 2});
    g_acq_lapse = 1;
    Play();
    const auto start = now_;
    now_ = start + std::chrono::hours(26) + std::chrono::minutes(3) + std::chrono::seconds(4);
    Tick();
    EXPECT_EQ(main().Txt_time->text().toStdString(), "02:03:04 [1d]");
    EXPECT_EQ(g_run_state, 1);  // the lapse is over, but the window is open
    EXPECT_EQ(st().m_elapsed_minutes, 1563);

    st().m_sample_index = static_cast<int16_t>(g_rt_buffer - 1);
    sim->MarkLog();
    boxes.ExpectMessage("Acquisition finished");
    Tick();
    EXPECT_TRUE(boxes.Done());
    EXPECT_EQ(g_run_state, 0);
    EXPECT_EQ(st().m_run_finished, kTrue);
    EXPECT_FALSE(main().Timeradq->isActive());
    EXPECT_TRUE(main().lst_report_export->isHidden());
    // The window was recorded for both stations before the end.
    for (int n : {1, 2}) {
        auto counts = platform::ReadBinaryFile(platform::JoinPath(StationFolder(n), "counts.bin"));
        ASSERT_TRUE(counts);
        EXPECT_EQ(counts->size(), 774u);
    }
    // The temperature is read at the window close, the actuators go off at the end.
    const auto frames = sim->FramesSinceMark();
    EXPECT_NE(std::find(frames.begin(), frames.end(), "FF 03 21 00 F0"), frames.end());
    EXPECT_EQ(frames.back(), "FF 00 10 00 F0");
}

TEST_F(TickTest, FailedAppendIsShownOnceWithoutABoxAndTheRunStillEnds) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1, 2});
    g_acq_lapse = 1;
    g_save_real = 0;
    Play();
    // Station 2's counts file cannot be opened for appending.
    std::filesystem::create_directories(platform::JoinPath(StationFolder(2), "counts.bin"));
    const auto start = now_;
    for (int window = 1; window <= 2; ++window) {
        now_ = start + std::chrono::seconds(window == 1 ? 20 : 70);
        st().m_sample_index = static_cast<int16_t>(g_rt_buffer - 1);
        // The end of the run says how many records were lost.
        if (window == 2) boxes.ExpectMessage("Acquisition finished\r\nNot written: 2 counts records.");
        Tick();
        if (window == 1) {
            // The failure is told at the tick after the writer met it.
            ASSERT_TRUE(testing::WriterIdle());
            Tick();
        }
        // The failure once; at the end, the line that tells the end.
        EXPECT_EQ(main().RunMessages().size(), window == 1 ? 1u : 2u) << window;
    }
    EXPECT_TRUE(boxes.Done());
    EXPECT_EQ(g_run_state, 0);
    EXPECT_NE(main().RunMessages()[0].find("counts.bin"), std::string::npos) << main().RunMessages()[0];
    EXPECT_EQ(main().RunMessages()[1], "Acquisition finished. Not written: 2 counts records.");
    EXPECT_EQ(main().statusBar()->currentMessage().toStdString(), main().RunMessages()[1]);
    auto counts = platform::ReadBinaryFile(platform::JoinPath(StationFolder(1), "counts.bin"));
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->size(), 2u * 774u);
}

// A window whose close fails before its records reach the writer (its
// counting throws, or the recording runs out of memory while it makes the
// records ready) is counted at the end of the run as not written, each of
// its records by kind, once; it takes no place, so the next window's records
// follow the last recorded ones in every file, in step with each other.
struct LostWindowCase {
    const char* name;
    int16_t save_raw;
    int16_t body_bends;
    const char* said;
    bool in_the_recording = false;  // else in the counting
};
void PrintTo(const LostWindowCase& c, std::ostream* os) { *os << c.name; }
class LostWindowTest : public TickTest, public ::testing::WithParamInterface<LostWindowCase> {};

TEST_P(LostWindowTest, AWindowWhoseCloseFailsIsCountedAsNotWritten) {
    const LostWindowCase& c = GetParam();
    StartRun(true, {"--mode", "parity48"});
    TickStations({1, 2});
    g_acq_lapse = 1;
    g_save_real = c.save_raw;
    Play();
    g_body_bends_mode = c.body_bends;
    const auto start = now_;
    const double threshold = st().m_snr_threshold;
    for (int window = 1; window <= 3; ++window) {
        now_ = start + std::chrono::seconds(window * 25);
        Tick();  // the run clock takes the minute the close records
        st().m_sample_index = static_cast<int16_t>(g_rt_buffer - 1);
        // The second window's counting fails, or its last record cannot be
        // made ready for the writer.
        if (!c.in_the_recording) st().m_snr_threshold = window == 2 ? std::nan("") : threshold;
        std::atomic<int> prepared{0};
        SetRecordPreparedObserverForTest([&] {
            if (c.in_the_recording && window == 2 && ++prepared == (c.save_raw == 1 ? 4 : 2)) throw std::bad_alloc();
        });
        if (window == 3) boxes.ExpectMessage(std::string("Acquisition finished\r\n") + c.said);
        Tick();
        SetRecordPreparedObserverForTest({});
        if (window == 2) {
            ASSERT_FALSE(main().RunMessages().empty());
            EXPECT_EQ(main().RunMessages().back().rfind("Window close failed: ", 0), 0u)
                << main().RunMessages().back();
            EXPECT_EQ(g_run_state, 1);
        }
    }
    g_body_bends_mode = 0;
    EXPECT_TRUE(boxes.Done());
    EXPECT_EQ(g_run_state, 0);
    for (int n : {1, 2}) {
        const auto counts = platform::ReadBinaryFile(platform::JoinPath(StationFolder(n), "counts.bin"));
        ASSERT_TRUE(counts) << n;
        ASSERT_EQ(counts->size(), 2u * 774u) << n;
        // Record 1 is the third window's (minute 1), not a hole.
        EXPECT_EQ(static_cast<int>((*counts)[0]), 0) << n;
        EXPECT_EQ(static_cast<int>((*counts)[774]), 1) << n;
        const auto raw = platform::ReadBinaryFile(platform::JoinPath(StationFolder(n), "0.bin"));
        EXPECT_EQ(raw ? raw->size() : 0u, c.save_raw == 1 ? 2 * RawBlockBytes(g_rt_buffer) : 0u) << n;
    }
    const auto histogram = platform::ReadBinaryFile(platform::JoinPath(StationFolder(1), "histo0000.bin"));
    EXPECT_EQ(histogram ? histogram->size() : 0u, c.body_bends == 1 ? 2 * kHistogramRecordBytes : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, LostWindowTest,
    ::testing::Values(LostWindowCase{"Counts", 0, 0, "Not written: 2 counts records."},
                      LostWindowCase{"Raw", 1, 0, "Not written: 2 counts records, 2 raw sample blocks."},
                      LostWindowCase{"BodyBends", 1, 1,
                                     "Not written: 2 counts records, 2 raw sample blocks, 1 histogram record."},
                      LostWindowCase{"RecordingRunsOutOfMemory", 1, 0,
                                     "Not written: 2 counts records, 2 raw sample blocks.", true}),
    [](const ::testing::TestParamInfo<LostWindowCase>& i) { return std::string(i.param.name); });

// The project folder on a disk that stops answering just as the flusher
// syncs counts.bin (the real fsync waits for the disk): the stall is told at
// a later tick, once, in the status line, while the run goes on; once the
// disk answers the run ends with nothing counted.
TEST_F(TickTest, AStalledSyncOfTheRunsFilesIsToldOnceAtALaterTick) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1});
    g_save_real = 0;
    testing::TempFolder disk;
    testing::StallingDisk stall(g_project_folder, disk.Path());
    ASSERT_TRUE(stall.Mounted()) << stall.Why();
    Play();
    SetSyncStallLimitForTest(std::chrono::milliseconds(20));
    auto held = std::make_shared<std::atomic<bool>>(false);
    SetSyncedFileObserverForTest([held, control = disk / "hold"](const std::string&, dev_t, ino_t) {
        if (!held->exchange(true)) std::ofstream(control).put('\n');  // the disk stops answering now
        return 0;
    });
    struct Back {
        ~Back() {
            SetSyncedFileObserverForTest({});
            SetSyncStallLimitForTest(std::chrono::milliseconds(0));
        }
    } back;
    const std::string counts = platform::JoinPath(StationFolder(1), "counts.bin");
    const std::string told = "Cannot write " + counts + ": the disk does not answer";
    now_ += std::chrono::seconds(20);
    st().m_sample_index = static_cast<int16_t>(g_rt_buffer - 1);
    Tick();  // the window closes; the writer writes it, the flusher syncs it
    // Ticks go on (a bound only a stuck program reaches) until the stall is told.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::count(main().RunMessages().begin(), main().RunMessages().end(), told) == 0 &&
           std::chrono::steady_clock::now() < until) {
        Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(stall.Holding()) << "the sync never waited for the disk";
    ASSERT_EQ(main().RunMessages(), std::vector<std::string>{told});
    EXPECT_EQ(main().statusBar()->currentMessage().toStdString(), told);
    Tick(20);
    EXPECT_EQ(main().RunMessages().size(), 1u) << "a stall is told once";
    EXPECT_EQ(g_run_state, 1);
    stall.Release();
    main().CmdStop_Click();
    // Told no more; then the end of the run.
    EXPECT_EQ(main().RunMessages(), (std::vector<std::string>{told, "Acquisition stopped. Every record was written."}));
    EXPECT_FALSE(st().m_unwritten.Any());
    const auto written = platform::ReadBinaryFile(stall.Backing(counts));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size(), 774u);
}

// A run folder swapped for a link to a folder elsewhere while the run
// records (renamed away, a link left at its name): no record of that
// station goes where the link leads. The run holds its folder from Play on,
// so the records go on into the real folder under its new name, and both
// stations keep every window.
TEST_F(TickTest, ARunFolderSwappedForALinkMidRunSendsNothingElsewhere) {
    testing::TempFolder outside;
    StartRun(true, {"--mode", "parity48"});
    TickStations({1, 2});
    g_acq_lapse = 1;
    g_save_real = 0;
    Play();
    const std::string folder = StationFolder(2);
    std::filesystem::rename(folder, folder + ".moved");
    std::filesystem::create_directory_symlink(outside.Path(), folder);
    const auto start = now_;
    for (int window = 1; window <= 2; ++window) {
        now_ = start + std::chrono::seconds(window == 1 ? 20 : 70);
        st().m_sample_index = static_cast<int16_t>(g_rt_buffer - 1);
        if (window == 2) boxes.ExpectMessage("Acquisition finished");
        Tick();
    }
    EXPECT_TRUE(boxes.Done());
    EXPECT_EQ(g_run_state, 0);
    EXPECT_TRUE(platform::ListFolder(outside.Path()).empty());
    for (const std::string& station : {StationFolder(1), folder + ".moved"}) {
        auto counts = platform::ReadBinaryFile(platform::JoinPath(station, "counts.bin"));
        ASSERT_TRUE(counts) << station;
        EXPECT_EQ(counts->size(), 2u * 774u) << station;
    }
}

// The raw block recorded for a window is the window as its counting left
// it: the counting lowers a level above the channel's band in place, and the
// block is written after it.
TEST_F(TickTest, RawBlockHoldsTheWindowAsItsCountingLeftIt) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1, 2});
    g_save_real = 1;
    Play();
    int channel = -1;
    for (int v = 0; v < kBlockValues && channel < 0; ++v)
        if (g_channel_well[PackedSampleSlot(v)] >= 0) channel = PackedSampleSlot(v);
    ASSERT_GE(channel, 0);
    for (int p = 0; p < g_rt_buffer - 1; ++p) st().Sample(0, channel, p) = p == 250 ? 3000 : 1200;
    st().m_sample_index = static_cast<int16_t>(g_rt_buffer - 1);
    Tick();
    ASSERT_EQ(st().m_sample_index, 0);  // the window was closed
    ASSERT_TRUE(testing::WriterIdle());
    const auto raw = platform::ReadBinaryFile(platform::JoinPath(StationFolder(1), "0.bin"));
    ASSERT_TRUE(raw);
    const std::vector<int16_t>& window = st().m_sample_window[0];
    ASSERT_EQ(raw->size(), window.size() * 2);
    EXPECT_LT(st().Sample(0, channel, 250), 3000);  // the counting lowered the spike
    EXPECT_TRUE(std::memcmp(raw->data(), window.data(), raw->size()) == 0);
}

// The climate frame of a window close follows the temperature read at that
// close, not the one before: 20 degrees at Play, 30 at the close with the
// set-point at 25 cools.
TEST_F(TickTest, ClimateFollowsTheTemperatureJustRead) {
    PlayWithClimateControl();
    ASSERT_NEAR(g_temperature, 20.0, 0.3);
    sim->Set("temperature", "30");
    sim->Set("ambient", "30");
    st().m_sample_index = static_cast<int16_t>(g_rt_buffer - 1);
    sim->MarkLog();
    Tick();
    EXPECT_NEAR(g_temperature, 30.0, 0.3);
    EXPECT_EQ(Frames("FF 00 10"), (std::vector<std::string>{"FF 00 10 01 F0"}));  // cool, actuator on
}

// An instrument that does not answer the temperature query: the window's
// counts record says 0 (no reading), the label shows no number, and the
// heater is switched off at that close; the next reading brings the number
// and the heater back.
TEST_F(TickTest, MissingTemperatureIsRecordedAsNoReadingAndSwitchesTheHeaterOff) {
    PlayWithClimateControl();
    st().m_heating = kTrue;
    st().m_temp_actuator_on = kTrue;
    ScaleForSilence();
    sim->Set("silent", "1");
    st().m_sample_index = static_cast<int16_t>(g_rt_buffer - 1);
    sim->MarkLog();
    Tick();
    EXPECT_EQ(Frames("FF 00 10"), std::vector<std::string>(3, "FF 00 10 00 F0"));  // all off, repeated
    EXPECT_EQ(st().m_temperature_text, "--");
    st().m_display_tick = 2;
    Tick();
    EXPECT_EQ(main().lbl_temperature->text().toStdString(), "T=--*C");
    ASSERT_TRUE(testing::WriterIdle());
    for (int n : {1, 2}) {
        auto counts = platform::ReadBinaryFile(platform::JoinPath(StationFolder(n), "counts.bin"));
        ASSERT_TRUE(counts);
        ASSERT_EQ(counts->size(), 774u);
        EXPECT_EQ((*counts)[772], '\0');
        EXPECT_EQ((*counts)[773], '\0');
    }

    sim->Set("silent", "0");
    ScaleForSimulator();
    st().m_sample_index = static_cast<int16_t>(g_rt_buffer - 1);
    sim->MarkLog();
    Tick();
    EXPECT_EQ(Frames("FF 00 10"), (std::vector<std::string>{"FF 00 10 03 F0"}));  // 20 degrees: heat, on
    st().m_display_tick = 2;
    Tick();
    EXPECT_NEAR(g_temperature, 20.0, 0.3);
    EXPECT_EQ(main().lbl_temperature->text().toStdString(), "T=" + st().m_temperature_text + "*C");
    EXPECT_NE(st().m_temperature_text, "--");
    ASSERT_TRUE(testing::WriterIdle());
    auto counts = platform::ReadBinaryFile(platform::JoinPath(StationFolder(1), "counts.bin"));
    ASSERT_TRUE(counts);
    ASSERT_EQ(counts->size(), 2 * 774u);
    EXPECT_NEAR(static_cast<uint8_t>((*counts)[774 + 772]) | (static_cast<uint8_t>((*counts)[774 + 773]) << 8), 200, 3);
}

// Heating towards 30 degrees when the instrument stops answering only the
// temperature query: the very next window close switches the heater off,
// and it stays off while readings are missing; they come back and so does
// the heating.
TEST_F(TickTest, SilencedTemperatureSwitchesTheHeaterOffAtTheNextClose) {
    PlayWithClimateControl("30");
    const std::string heatOn = "FF 00 10 03 F0", off = "FF 00 10 00 F0";
    EXPECT_EQ(CloseWindow(), std::vector<std::string>{heatOn});
    // The other queries are still answered: their read time-outs stay as
    // designed, so the unanswered one costs them too (about a second).
    sim->Set("raw-temperature", "none");
    EXPECT_EQ(CloseWindow(), std::vector<std::string>(3, off));
    EXPECT_EQ(st().m_temperature_text, "--");
    EXPECT_EQ(CloseWindow(), std::vector<std::string>(3, off));
    sim->Set("raw-temperature", "model");
    EXPECT_EQ(CloseWindow(), std::vector<std::string>{heatOn});
}

// Heating towards 30 degrees with the light on when no reply comes back,
// the instrument still hearing the program: no window closes in the time
// the replies stay away, so no missing reading could switch the heater off.
// Reads that have taken no reply for 5 s send the state with the heater off
// (the light kept), in copies, said once; it stays off until a temperature
// is read at a window close. Every reply lost, then every reply cut short.
TEST_F(TickTest, ReadsWithoutRepliesSwitchTheHeaterOffWithinSecondsUntilATemperatureIsRead) {
    using namespace std::chrono_literals;
    PlayWithClimateControl("30");
    main().cmd_luz_Click();
    const std::string heatOn = "FF 00 10 07 F0", heatOff = "FF 00 10 06 F0";
    auto said = [&] {
        return std::count_if(main().RunMessages().begin(), main().RunMessages().end(), [](const std::string& m) {
            return m.rfind("No reply from the instrument for 5 s: heating and cooling are off", 0) == 0;
        });
    };
    ASSERT_EQ(CloseWindow().back(), heatOn);
    for (const char* fault : {"silent", "short"}) {
        SCOPED_TRACE(fault);
        const auto saidBefore = said();
        ScaleForSilence();
        sim->Set(fault, "1");
        sim->MarkLog();
        Tick();  // the first reads without a reply
        now_ += 2s;
        Tick();
        now_ += 2800ms;
        Tick();  // 4.8 s after the first
        EXPECT_TRUE(Frames("FF 00 10").empty());
        EXPECT_EQ(said(), saidBefore);
        now_ += 300ms;
        Tick();
        EXPECT_EQ(Frames("FF 00 10"), std::vector<std::string>(3, heatOff));
        EXPECT_EQ(said(), saidBefore + 1);
        EXPECT_EQ(main().cmd_ontemp->text().toStdString(), "OFF");
        if (std::string(fault) == "short") {
            EXPECT_EQ(sim->Command("get actuator"), "ok 6");
        }
        // Held: more ticks, a window close without a reading, a click on
        // the heater's button send no heating and say nothing more.
        sim->MarkLog();
        now_ += 30s;
        Tick();
        main().cmd_ontemp_Click();
        st().m_sample_index = 24;
        Tick();
        EXPECT_EQ(Frames("FF 00 10"), std::vector<std::string>(3, heatOff));
        for (const std::string& frame : CloseWindow()) EXPECT_NE(frame, heatOn);
        EXPECT_EQ(said(), saidBefore + 1);
        // A temperature read again: heating again.
        sim->Set(fault, "0");
        ScaleForSimulator();
        Tick();
        EXPECT_EQ(CloseWindow(), std::vector<std::string>{heatOn});
    }
}

// Four silent stations make a tick of seconds: the replies are looked at
// after each request, not only when the tick's reads are over. The clock
// here moves 2 s at each look: the heater goes off before the last
// station's request.
TEST_F(TickTest, ReadsWithoutRepliesSwitchTheHeaterOffBetweenTheRequestsOfOneTick) {
    using namespace std::chrono_literals;
    StartRun(true, {"--mode", "parity48", "--ambient", "20", "--temperature", "20"});
    TickStations({1, 2, 3, 4});
    g_save_real = 0;
    main().Chk_tenabled->setCheckState(Qt::Checked);
    main().txttemp->setText("30");
    Play();
    st().m_sample_index = static_cast<int16_t>(g_rt_buffer - 1);
    Tick();
    ASSERT_EQ(sim->Command("get actuator"), "ok 3");  // heating
    ScaleForSilence();
    sim->Set("silent", "1");
    Tick();
    sim->MarkLog();
    platform::SetSteadyClockForTest([this] {
        const auto t = now_;
        now_ += 2s;
        return std::chrono::duration_cast<platform::SteadyTime>(t.time_since_epoch());
    });
    Tick();
    platform::SetSteadyClockForTest(
        [this] { return std::chrono::duration_cast<platform::SteadyTime>(now_.time_since_epoch()); });
    const std::vector<std::string> frames = sim->FramesSinceMark();
    const auto off = std::find(frames.begin(), frames.end(), "FF 00 10 02 F0");
    const auto lastRequest = std::find(frames.rbegin(), frames.rend(), "FF 03 33 00 F0").base() - 1;
    ASSERT_TRUE(off != frames.end()) << "no off frame in this tick";
    EXPECT_LT(off - frames.begin(), lastRequest - frames.begin());
    EXPECT_EQ(std::count(frames.begin(), frames.end(), "FF 00 10 02 F0"), 3);
    sim->Set("silent", "0");
    ScaleForSimulator();
}

// The line dies wherever in a window: at its first tick, where the priming
// requests of the first two ticks come before the reads, and mid-window;
// for one station (four blocks a tick) and for four. The elapsed-time clock
// counts one designed reply wait for every request the instrument received
// since the line died (pauses count nothing): heating goes off within 8 s
// of that time, not before 5 s, said once. With the temperature control
// off nothing heats: nothing is sent and nothing said.
TEST_F(TickTest, HeatingGoesOffWithinEightSecondsWhereverInAWindowTheLineDies) {
    using namespace std::chrono_literals;
    struct Case {
        const char* what;
        std::initializer_list<int> stations;
        int position;  // of the first tick without replies; 0: the window's start
        bool control;
    };
    const Case cases[] = {
        {"one station, the window's start", {3}, 0, true},
        {"one station, mid-window", {3}, 24, true},
        {"four stations, the window's start", {1, 2, 3, 4}, 0, true},
        {"four stations, mid-window", {1, 2, 3, 4}, 24, true},
        {"one station, the window's start, control off", {3}, 0, false},
    };
    StartRun(true, {"--mode", "parity48", "--ambient", "20", "--temperature", "20"});
    g_save_real = 0;
    const auto wait = std::chrono::milliseconds(CommReplyWaitMs());  // designed: the scale is 1 here
    const auto isActuator = [](const std::string& f) { return f.rfind("FF 00 10", 0) == 0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        now_ += std::chrono::minutes(1);  // a run folder of its own
        TickStations(c.stations);
        main().Chk_tenabled->setCheckState(c.control ? Qt::Checked : Qt::Unchecked);
        main().txttemp->setText("30");
        Play();
        // A window closes with the line whole: heating, with the control on.
        st().m_sample_index = static_cast<int16_t>(g_rt_buffer - 1);
        Tick();
        ASSERT_EQ(sim->Command("get actuator"), c.control ? "ok 3" : "ok 0");
        if (c.position != 0) {
            st().m_sample_index = static_cast<int16_t>(c.position);
            st().m_tick_count = 5;
        }
        const size_t saidBefore = main().RunMessages().size();
        ScaleForSilence(0.05);
        sim->Set("silent", "1");
        sim->MarkLog();
        const auto died = now_;
        platform::SetSteadyClockForTest([&] {
            const auto frames = sim->FramesSinceMark();
            const auto requests = std::count_if(frames.begin(), frames.end(), [&](const auto& f) { return !isActuator(f); });
            return std::chrono::duration_cast<platform::SteadyTime>((died + requests * wait).time_since_epoch());
        });
        std::vector<std::string> frames;
        for (int tick = 0; tick < 6; ++tick) {
            Tick();
            frames = sim->FramesSinceMark();
            if (std::any_of(frames.begin(), frames.end(), isActuator)) break;
        }
        platform::SetSteadyClockForTest(
            [this] { return std::chrono::duration_cast<platform::SteadyTime>(now_.time_since_epoch()); });
        const auto off = std::find_if(frames.begin(), frames.end(), isActuator);
        const std::vector<std::string> said(main().RunMessages().begin() + static_cast<std::ptrdiff_t>(saidBefore),
                                            main().RunMessages().end());
        if (c.control) {
            ASSERT_TRUE(off != frames.end()) << "heating never went off";
            EXPECT_EQ(*off, "FF 00 10 02 F0");  // off, the direction kept
            const auto seconds = std::chrono::duration<double>((off - frames.begin()) * wait).count();
            EXPECT_GE(seconds, 5.0);
            EXPECT_LE(seconds, 8.0);
            EXPECT_EQ(said, std::vector<std::string>{"No reply from the instrument for 5 s: heating and cooling are "
                                                     "off until a temperature is read again."});
        } else {
            EXPECT_TRUE(off == frames.end());
            EXPECT_GE(static_cast<double>(frames.size()) * std::chrono::duration<double>(wait).count(), 8.0);
            EXPECT_TRUE(said.empty());
        }
        sim->Set("silent", "0");
        ScaleForSimulator();
        main().CmdStop_Click();
    }
}

// A pause is none of a series without replies: the requests after resume
// are not judged against the last one before the pause, so a silent
// instrument there holds nothing until 5 s of requests have gone by.
TEST_F(TickTest, APauseCountsForNoneOfTheTimeWithoutReplies) {
    using namespace std::chrono_literals;
    PlayWithClimateControl("30");
    st().m_sample_index = static_cast<int16_t>(g_rt_buffer - 1);
    Tick();
    Tick();
    ASSERT_EQ(sim->Command("get actuator"), "ok 3");
    // The line goes silent before the pause.
    ScaleForSilence();
    sim->Set("silent", "1");
    st().m_sample_index = 24;
    Tick();
    boxes.ExpectMessage("Pause Time Counter?", platform::Reply::Yes);
    main().CmdPause_Click();
    ASSERT_EQ(g_run_state, 2);
    now_ += 60s;
    main().CmdPause_Click();  // resumes
    main().Timeradq->stop();
    ASSERT_EQ(g_run_state, 1);
    sim->MarkLog();
    Tick();
    EXPECT_TRUE(Frames("FF 00 10").empty());
    EXPECT_EQ(sim->Command("get actuator"), "ok 3");
    now_ += 5100ms;
    Tick();
    EXPECT_EQ(Frames("FF 00 10"), std::vector<std::string>(3, "FF 00 10 02 F0"));
    sim->Set("silent", "0");
    ScaleForSimulator();
}

// Stop and the end of a run switch light and heater off before anything
// else: before the run's files are brought to disk, and (at the end of a run
// whose report is not made by itself) before the "Acquisition finished" box,
// which may wait for a long time.
class ActuatorsOffTest : public TickTest {
protected:
    // Light and actuator off; the direction stays heat.
    const std::string off = "FF 00 10 02 F0";
    // Every off state goes out three times.
    const std::vector<std::string> offFrames = std::vector<std::string>(3, off);
    std::optional<std::vector<std::string>> atFirstSync, atBox;

    // A running run with heater and light on; the frames the simulator has
    // when the first disk sync starts are kept.
    void PlayHeatingWithTheLightOn() {
        PlayWithClimateControl("30");
        main().mn_userbin->setChecked(false);
        g_acq_lapse = 5;
        st().m_heating = kTrue;
        st().m_temp_actuator_on = kTrue;
        st().m_light_on = kTrue;
        main().SendActuatorState();
        sim->MarkLog();
        SetSyncNowObserverForTest([this] {
            if (!atFirstSync) atFirstSync = sim->FramesSinceMark();
        });
    }
    ~ActuatorsOffTest() override { SetSyncNowObserverForTest({}); }

    // With heater and light on, a window closes while both stations' counts
    // files are blocked, so their records wait in memory; then station 1's
    // disk comes back and station 2's does not. Returns station 1's file.
    std::string LeaveTwoRecordsWaiting() {
        PlayHeatingWithTheLightOn();
        const std::string counts1 = platform::JoinPath(StationFolder(1), "counts.bin");
        const std::string counts2 = platform::JoinPath(StationFolder(2), "counts.bin");
        for (const auto& f : {counts1, counts2}) std::filesystem::create_directories(f);
        st().m_sample_index = static_cast<int16_t>(g_rt_buffer - 1);
        Tick();
        EXPECT_TRUE(testing::WriterIdle());
        EXPECT_EQ(RunFileWriterStatus().waiting, 2u);
        st().m_light_on = kTrue;
        main().SendActuatorState();
        EXPECT_EQ(sim->Command("get actuator"), "ok 7");  // light, heat, actuator on
        std::filesystem::remove_all(counts1);
        sim->MarkLog();
        atFirstSync.reset();
        return counts1;
    }
};

TEST_F(ActuatorsOffTest, StopSendsTheOffFrameBeforeItsDiskWork) {
    PlayHeatingWithTheLightOn();
    main().CmdStop_Click();
    EXPECT_EQ(g_run_state, 0);
    ASSERT_TRUE(atFirstSync);
    EXPECT_EQ(*atFirstSync, offFrames);
    EXPECT_EQ(sim->FramesSinceMark(), offFrames);
    EXPECT_EQ(main().cmd_ontemp->text().toStdString(), "OFF");
    EXPECT_EQ(main().cmd_luz->text().toStdString(), "OFF");
}

// The off frame has no reply: with the first two lost on the line, Stop and
// the end of a lapse still leave light and heater off.
TEST_F(ActuatorsOffTest, StopSwitchesOffWithTheFirstTwoOffFramesLost) {
    PlayHeatingWithTheLightOn();
    ASSERT_EQ(sim->Command("get actuator"), "ok 7");
    sim->Set("ignore-frame", "0x10:2");
    main().CmdStop_Click();
    EXPECT_EQ(g_run_state, 0);
    EXPECT_EQ(sim->Command("get actuator"), "ok 2");
}

TEST_F(ActuatorsOffTest, TheEndOfALapseSwitchesOffWithTheFirstTwoOffFramesLost) {
    PlayHeatingWithTheLightOn();
    ASSERT_EQ(sim->Command("get actuator"), "ok 7");
    sim->Set("ignore-frame", "0x10:2");
    g_run_state = 2;  // paused with the time counter on: the tick only keeps the clock
    now_ += std::chrono::minutes(5);
    boxes.ExpectMessage("Acquisition finished").WhenShown([this] {
        EXPECT_EQ(sim->Command("get actuator"), "ok 2");  // off before the box, which may wait long
    });
    Tick();
    EXPECT_EQ(g_run_state, 0);
    EXPECT_EQ(sim->Command("get actuator"), "ok 2");
}

TEST_F(ActuatorsOffTest, EndOfTheRunSendsTheOffFrameBeforeItsDiskWorkAndItsBox) {
    PlayHeatingWithTheLightOn();
    g_run_state = 2;  // paused with the time counter on: the tick only keeps the clock
    now_ += std::chrono::minutes(5);
    boxes.ExpectMessage("Acquisition finished").WhenShown([this] { atBox = sim->FramesSinceMark(); });
    Tick();
    EXPECT_EQ(g_run_state, 0);
    ASSERT_TRUE(atFirstSync);
    EXPECT_EQ(*atFirstSync, offFrames);
    ASSERT_TRUE(atBox);
    EXPECT_EQ(*atBox, offFrames);
    EXPECT_EQ(sim->FramesSinceMark(), std::vector<std::string>(2 * offFrames.size(), off));  // and the Stop that follows
}

// The project folder on a disk that stops answering while a run heats with
// the light on: at the end of the lapse and at Stop, the heater and the
// light go off while the end still waits for the run's records to reach the
// disk, and once the disk answers the run ends with every window recorded.
class EndOnAHeldDiskTest : public ActuatorsOffTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EndOnAHeldDiskTest, TheActuatorsGoOffWhileTheEndWaitsForTheDisk) {
    const std::string end = GetParam();
    StartRun(true, {"--mode", "parity48", "--ambient", "20", "--temperature", "20"});
    TickStations({1, 2});
    g_save_real = 0;
    main().Chk_tenabled->setCheckState(Qt::Checked);
    main().txttemp->setText("30");
    main().mn_userbin->setChecked(false);
    g_acq_lapse = 5;
    testing::TempFolder disk;
    testing::StallingDisk stall(g_project_folder, disk.Path());
    ASSERT_TRUE(stall.Mounted()) << stall.Why();
    Play();
    st().m_heating = kTrue;
    st().m_temp_actuator_on = kTrue;
    st().m_light_on = kTrue;
    main().SendActuatorState();
    // The simulator's log is watched from another thread below: this close
    // leaves its mark where it is.
    const auto closeWindow = [this] {
        now_ += std::chrono::seconds(20);
        st().m_sample_index = static_cast<int16_t>(g_rt_buffer - 1);
        Tick();
    };
    closeWindow();  // one window on a disk that answers
    ASSERT_TRUE(testing::WriterIdle());
    ASSERT_EQ(sim->Command("get actuator"), "ok 7");  // light, heat, actuator on

    // The disk stops answering; a window's records wait for it.
    stall.Hold();
    closeWindow();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!stall.Holding() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(stall.Holding()) << "no write waited for the disk";
    ASSERT_EQ(sim->Command("get actuator"), "ok 7");

    // While the end waits, a thread of the test watches the simulator for the
    // off frame and lets the disk answer once it has come (or at a bound only
    // an end that waits for the disk first reaches).
    sim->MarkLog();
    std::optional<std::string> actuatorWhileHeld;
    std::atomic<bool> ended{false}, endedBeforeOff{false};
    std::jthread watcher([&] {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool seen = false;
        while (!seen && std::chrono::steady_clock::now() < bound) {
            const auto frames = sim->FramesSinceMark();
            seen = std::find(frames.begin(), frames.end(), off) != frames.end();
            if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (seen) {
            actuatorWhileHeld = sim->Command("get actuator");
            endedBeforeOff = ended.load();
        }
        stall.Release();
    });
    if (end == "end of the lapse") {
        now_ += std::chrono::minutes(5);
        boxes.ExpectMessage("Acquisition finished");
        closeWindow();  // the lapse is over: its last window closes and the run ends
        EXPECT_TRUE(boxes.Done());
    } else {
        main().CmdStop_Click();
    }
    ended = true;
    watcher.join();
    ASSERT_TRUE(actuatorWhileHeld) << "no off frame while the end waited for the disk";
    EXPECT_EQ(*actuatorWhileHeld, "ok 2");
    EXPECT_FALSE(endedBeforeOff) << "the end did not wait for the disk";
    EXPECT_EQ(g_run_state, 0);
    EXPECT_EQ(sim->Command("get actuator"), "ok 2");
    for (const std::string& m : main().RunMessages()) EXPECT_EQ(m.find("Not written"), std::string::npos) << m;
    EXPECT_FALSE(st().m_unwritten.Any());
    const size_t windows = end == "end of the lapse" ? 3 : 2;
    for (int n : {1, 2}) {
        const auto written = platform::ReadBinaryFile(stall.Backing(platform::JoinPath(StationFolder(n), "counts.bin")));
        ASSERT_TRUE(written);
        EXPECT_EQ(written->size(), windows * 774u) << "station " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, EndOnAHeldDiskTest, ::testing::Values("end of the lapse", "Stop"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param[0] == 'S' ? "Stop" : "EndOfTheLapse"); });

// The automatic restart after lasting faults (replies cut in half, no
// replies, replies of random bytes, the plug pulled and back in while the
// port stays closed): before the new copy starts (the hook stands for it)
// the copy that ran has switched heater and light off and written the
// records waiting in memory; what the disk still refuses is counted on
// standard error, as nobody may be there to read a box.
class RestartTest : public ActuatorsOffTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RestartTest, SwitchesOffAndWritesTheWaitingRecordsFirst) {
    const std::string fault = GetParam();
    const std::string counts1 = LeaveTwoRecordsWaiting();

    struct AtRestart {
        std::vector<std::string> frames;
        std::string actuator;
        std::vector<std::string> messages;
        std::optional<std::string> counts1;
    };
    std::optional<AtRestart> at;
    Hooks().restartProgram = [&](std::string&) {
        at = AtRestart{Frames("FF 00 10"), sim->Command("get actuator"), main().RunMessages(),
                       platform::ReadBinaryFile(counts1)};
        return true;
    };
    ScaleForSilence();
    if (fault == "short") {
        sim->Set("short", "1");
    } else if (fault == "silent") {
        sim->Set("station", "all=silent");
    } else if (fault == "garbage") {
        sim->Set("station", "all=garbage");
    } else {
        ASSERT_EQ(sim->Command("unplug"), "ok");
        Tick();
        ASSERT_TRUE(CommPortLost(g_com_port));
        ASSERT_EQ(sim->Command("replug").rfind("ok", 0), 0u);
    }
    ::testing::internal::CaptureStderr();
    // Thirty-one faulty ticks; a tick that happened to come out clean starts
    // the count again, so tick until the restart (the bound only ends a stuck test).
    for (int i = 0; i < 200 && !at; ++i) Tick();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(at) << "no restart";
    EXPECT_EQ(at->frames, std::vector<std::string>(3, off));
    EXPECT_EQ(at->actuator, "ok 2");  // off, the direction kept
    ASSERT_TRUE(atFirstSync);
    EXPECT_NE(std::find(atFirstSync->begin(), atFirstSync->end(), off), atFirstSync->end())
        << "the off frame goes before the disk work";
    ASSERT_TRUE(at->counts1);
    EXPECT_EQ(at->counts1->size(), 774u);
    ASSERT_FALSE(at->messages.empty());
    EXPECT_EQ(at->messages.back(), "Acquisition ended: the program starts again. Not written: 1 counts record.");
    EXPECT_NE(said.find("Acquisition ended: the program starts again. Not written: 1 counts record.\n"), std::string::npos)
        << said;
    EXPECT_NE(said.find("The instrument was lost: the run goes on in a new folder.\n"), std::string::npos) << said;
    EXPECT_EQ(RunFileWriterStatus().waiting, 0u);
    // The run recorded: its folder stays.
    EXPECT_TRUE(std::filesystem::exists(counts1));
}

INSTANTIATE_TEST_SUITE_P(Faults, RestartTest, ::testing::Values("short", "silent", "garbage", "unplug"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// Every ending of a run (the end of its lapse, Stop, Exit, an ending signal)
// in the middle of a run: the off frame, then the waiting records written,
// then how the run ended and how many records the disk still refuses told
// in the status line and on standard error, before any box of the ending
// (the end's own box, Exit's question) is shown.
struct RunEnding {
    const char* name;
    std::string said;  // the line that tells the end
};

void PrintTo(const RunEnding& e, std::ostream* os) { *os << e.name; }

class RunEndingTest : public ActuatorsOffTest, public ::testing::WithParamInterface<RunEnding> {};

TEST_P(RunEndingTest, SwitchesOffAndWritesOrCountsTheWaitingRecords) {
    const std::string ending = GetParam().name;
    const std::string counts1 = LeaveTwoRecordsWaiting();
    const std::string line = GetParam().said;
    std::optional<std::vector<std::string>> saidAtBox;
    auto keepAtBox = [&] { saidAtBox = main().RunMessages(); };
    ::testing::internal::CaptureStderr();
    if (ending == "Stop") {
        main().CmdStop_Click();
    } else if (ending == "Exit") {
        boxes.ExpectMessage("Update values to project 1_Test before Exit?", platform::Reply::No).WhenShown(keepAtBox);
        main().Form_Unload();
    } else if (ending == "EndOfTheLapse") {
        // The last window closes once the lapse is over; its record of
        // station 1 is written, station 2's is refused with the one waiting.
        now_ += std::chrono::minutes(5);
        st().m_sample_index = static_cast<int16_t>(g_rt_buffer - 1);
        boxes.ExpectMessage("Acquisition finished\r\nNot written: 2 counts records.").WhenShown(keepAtBox);
        Tick();
    } else {
        main().EndOnSignal();
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(boxes.Done());
    EXPECT_EQ(g_run_state, 0);
    // Off, and nothing else from then on (the last window's close sends the
    // actuator state before the end).
    const auto frames = Frames("FF 00 10");
    const auto firstOff = std::find(frames.begin(), frames.end(), off);
    EXPECT_GE(std::count(firstOff, frames.end(), off), 3);
    EXPECT_EQ(std::count(firstOff, frames.end(), off), frames.end() - firstOff);
    if (ending != "EndOfTheLapse") {
        EXPECT_EQ(frames, std::vector<std::string>(3, off));
    }
    ASSERT_TRUE(atFirstSync);
    EXPECT_NE(std::find(atFirstSync->begin(), atFirstSync->end(), off), atFirstSync->end())
        << "the off frame goes before the disk work";
    const auto written = platform::ReadBinaryFile(counts1);
    ASSERT_TRUE(written);
    EXPECT_GE(written->size(), 774u);
    ASSERT_FALSE(main().RunMessages().empty());
    EXPECT_EQ(std::count(main().RunMessages().begin(), main().RunMessages().end(), line), 1) << "told once";
    EXPECT_EQ(main().RunMessages().back(), line);
    EXPECT_NE(said.find(line + "\n"), std::string::npos) << said;
    if (saidAtBox) {
        EXPECT_NE(std::find(saidAtBox->begin(), saidAtBox->end(), line), saidAtBox->end()) << "told before the box";
    }
    EXPECT_EQ(RunFileWriterStatus().waiting, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, RunEndingTest,
    ::testing::Values(RunEnding{"Stop", "Acquisition stopped. Not written: 1 counts record."},
                      RunEnding{"Exit", "Acquisition ended: the program was closed. Not written: 1 counts record."},
                      RunEnding{"EndOfTheLapse", "Acquisition finished. Not written: 2 counts records."},
                      RunEnding{"Signal", "Acquisition ended: the program is ending. Not written: 1 counts record."}),
    [](const ::testing::TestParamInfo<RunEnding>& i) { return std::string(i.param.name); });

TEST_F(TickTest, PausedRunWithItsTimeCounterEndsOnTime) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1, 2});
    g_acq_lapse = 5;
    Play();
    g_run_state = 2;  // paused, time counter kept
    now_ += std::chrono::minutes(4);
    sim->MarkLog();
    Tick();
    EXPECT_EQ(g_run_state, 2);
    EXPECT_EQ(main().Txt_time->text().toStdString(), "00:04:00 [0d]");
    now_ += std::chrono::minutes(1);
    boxes.ExpectMessage("Acquisition finished");
    Tick();
    EXPECT_EQ(g_run_state, 0);
    EXPECT_TRUE(Frames("FF 00 33").empty());  // a paused run polls nothing
    EXPECT_TRUE(Frames("FF 01 33").empty());
    EXPECT_EQ(st().m_sample_index, 0);
}

// The system clock set back or forward in the middle of a run (by a user, by
// NTP, by a machine waking without a network), also while a pause holds the
// time counter: the minutes recorded in counts.bin, the seconds per sample
// of every window and the run's length follow the time that passed. A
// 180-minute run of one window every 10 minutes: 18 records, minutes 10 to
// 180, whatever the clock did.
TEST_F(TickTest, ASteppedSystemClockMovesNeitherTheRecordedMinutesNorTheRunsLength) {
    using std::chrono::minutes;
    const struct {
        const char* name;
        int at_minute;    // the step comes after the window closed at this minute
        minutes by;       // how far the system clock is set
        bool in_a_pause;  // during a 30-minute pause that holds the time counter
    } steps[] = {
        {"back one hour at minute 90", 90, minutes(-60), false},
        {"back one hour in the first hour", 30, minutes(-60), false},
        {"forward one day", 90, minutes(1440), false},
        {"back one hour in a pause", 90, minutes(-60), true},
        {"forward one day in a pause", 30, minutes(1440), true},
    };
    StartRun(true, {"--mode", "parity48"});
    TickStations({1});
    g_acq_lapse = 180;
    g_save_real = 0;
    std::vector<int32_t> expected;
    for (int m = 10; m <= 180; m += 10) expected.push_back(m);
    for (const auto& c : steps) {
        SCOPED_TRACE(c.name);
        clock_set_by_ = {};
        now_ += minutes(1);  // a run folder of its own
        Play();
        const std::string counts = platform::JoinPath(StationFolder(1), "counts.bin");
        std::vector<double> secondsPerSample, windowSeconds;
        auto lastClose = now_;
        for (int w = 1; w <= 40 && g_run_state != 0; ++w) {
            now_ += minutes(10);
            // The tick before the close reads the clock as every tick does;
            // the close records what it read.
            st().m_sample_index = static_cast<int16_t>(g_rt_buffer - 2);
            Tick();
            Tick();
            secondsPerSample.push_back(st().m_seconds_per_sample);
            windowSeconds.push_back(std::chrono::duration<double>(now_ - lastClose).count());
            lastClose = now_;
            if (w * 10 != c.at_minute) continue;
            if (c.in_a_pause) {
                boxes.ExpectMessage("Pause Time Counter?", platform::Reply::Yes);
                main().CmdPause_Click();
                ASSERT_EQ(g_run_state, 2);
                now_ += minutes(30);
                clock_set_by_ = c.by;
                main().CmdPause_Click();  // resumes
                main().Timeradq->stop();
                ASSERT_EQ(g_run_state, 1);
            } else {
                clock_set_by_ = c.by;
            }
            boxes.ExpectMessage("Acquisition finished");
        }
        EXPECT_TRUE(boxes.Done());
        EXPECT_EQ(g_run_state, 0);
        EXPECT_EQ(main().Txt_time->text().toStdString(), "03:00:00 [0d]");
        const auto bytes = platform::ReadBinaryFile(counts);
        ASSERT_TRUE(bytes);
        std::vector<int32_t> recorded;
        for (size_t at = 0; at + 774 <= bytes->size(); at += 774) {
            int32_t minute = 0;
            std::memcpy(&minute, bytes->data() + at, 4);
            recorded.push_back(minute);
        }
        EXPECT_EQ(recorded, expected);
        ASSERT_EQ(secondsPerSample.size(), windowSeconds.size());
        for (size_t w = 0; w < secondsPerSample.size(); ++w)
            EXPECT_NEAR(secondsPerSample[w], windowSeconds[w] / g_rt_buffer, 0.001) << "window " << w + 1;
    }
}

TEST_F(TickTest, ActuatorChangeWhileRunningWaitsForASamplePositionMultipleOf25) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1, 2});
    Play();
    Tick(2);
    sim->MarkLog();
    main().cmd_luz_Click();
    main().cmd_luz_Click();
    main().cmd_luz_Click();
    EXPECT_TRUE(Frames("FF 00 10").empty());
    EXPECT_EQ(st().m_actuator_pending, kTrue);
    Tick();  // position 2
    EXPECT_TRUE(Frames("FF 00 10").empty());
    st().m_sample_index = 24;
    Tick();  // the position becomes 25
    EXPECT_EQ(Frames("FF 00 10"), (std::vector<std::string>{"FF 00 10 04 F0"}));
    EXPECT_EQ(st().m_actuator_pending, 0);
}

// The tick stops coming (the test does not call it) with the light on: the
// watchdog's thread sends the off frame; when the tick runs again it sends
// the actuators' state at the next sample position that is a multiple of 25,
// as a change made while running.
TEST_F(TickTest, ActuatorsSwitchedOffByTheWatchdogAreDrivenAgainByTheTick) {
    using namespace std::chrono_literals;
    platform::TickWatchdog watchdog(2s, 2s, {[] { platform::WritePreparedOffFrame(); }, [] { return false; }});
    watchdog.Start(20ms);
    SetRunWatchdog(&watchdog);
    struct Unset {
        ~Unset() { SetRunWatchdog(nullptr); }
    } unset;
    StartRun(true, {"--mode", "parity48"});
    TickStations({1, 2});
    Play();
    main().cmd_luz_Click();
    st().m_sample_index = 24;
    Tick();
    ASSERT_EQ(sim->Command("get actuator"), "ok 4");

    sim->MarkLog();
    // The instrument takes the first off frame before the other two reach
    // its log: the wait is for all three (a bound only a watchdog that never
    // switches off reaches).
    const auto until = std::chrono::steady_clock::now() + 30s;
    while ((sim->Command("get actuator") != "ok 0" || Frames("FF 00 10").size() < 3) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(sim->Command("get actuator"), "ok 0");
    EXPECT_EQ(Frames("FF 00 10"), std::vector<std::string>(3, "FF 00 10 00 F0"));
    EXPECT_EQ(st().m_light_on, kTrue);  // the run still wants it on

    sim->MarkLog();
    Tick();  // position 26
    EXPECT_TRUE(Frames("FF 00 10").empty());
    EXPECT_EQ(st().m_actuator_pending, kTrue);
    st().m_sample_index = 49;
    Tick();  // the position becomes 50
    EXPECT_EQ(Frames("FF 00 10"), (std::vector<std::string>{"FF 00 10 04 F0"}));
    EXPECT_EQ(sim->Command("get actuator"), "ok 4");
    main().CmdStop_Click();
}

// A silent instrument holds the tick in its reads, each run to its time-out
// (about a second), past the watchdog's stall limit: the tick marks them as a
// device exchange, and nothing is switched off for it.
TEST_F(TickTest, ReadsHeldByASilentInstrumentAreNoStallForTheWatchdog) {
    using namespace std::chrono_literals;
    std::atomic<int> offs{0};
    platform::TickWatchdog watchdog(1s, 30s, {[&] { ++offs; }, [] { return false; }});
    ASSERT_TRUE(watchdog.Start(10ms));
    SetRunWatchdog(&watchdog);
    struct Unset {
        ~Unset() { SetRunWatchdog(nullptr); }
    } unset;
    StartRun(true, {"--mode", "parity48"});
    TickStations({1, 2});
    Play();
    Tick();
    ScaleForSilence(1.0);  // the reads keep their designed time-outs
    sim->Set("silent", "1");
    const auto start = std::chrono::steady_clock::now();
    Tick();
    EXPECT_GT(std::chrono::steady_clock::now() - start, 1500ms);  // two stations' reads
    EXPECT_EQ(offs.load(), 0);
    EXPECT_FALSE(watchdog.Feed());
    sim->Set("silent", "0");
    ScaleForSimulator();
    main().CmdStop_Click();
}

TEST_F(TickTest, LightPulsesFollowTheScheduleAtEvery25thSample) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1, 2});
    main().Chk_lenabled->setCheckState(Qt::Checked);
    g_tool_param[2][3] = 3;    // three pulses
    g_tool_param[2][4] = 50;   // 5.0 minutes on
    g_tool_param[2][5] = 100;  // 10.0 minutes off
    main().txt_pulsetimes->setText("3");
    Play();
    const auto start = now_;
    const struct {
        int minute, index_before;
        const char* frame;
        int16_t light;
    } steps[] = {
        {1, 24, "FF 00 10 04 F0", -1}, {6, 49, "FF 00 10 00 F0", 0}, {16, 74, "FF 00 10 04 F0", -1},
        {33, 99, "FF 00 10 04 F0", -1}, {36, 124, "FF 00 10 00 F0", 0}, {50, 149, "FF 00 10 00 F0", 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.minute);
        now_ = start + std::chrono::minutes(s.minute);
        st().m_sample_index = static_cast<int16_t>(s.index_before);
        sim->MarkLog();
        Tick();
        // An off state goes out three times.
        EXPECT_EQ(Frames("FF 00 10"), std::vector<std::string>(s.light ? 1 : 3, s.frame));
        EXPECT_EQ(st().m_light_on, s.light);
    }
    // Between the multiples of 25 nothing is sent.
    sim->MarkLog();
    Tick();
    EXPECT_TRUE(Frames("FF 00 10").empty());
}

TEST_F(TickTest, LastingFaultsAreShownAndRestartTheProgramWhenAsked) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1, 2});
    Play();
    Tick(2);
    ScaleForSilence();
    sim->Set("silent", "1");
    int restarts = 0;
    Hooks().restartProgram = [&](std::string&) { return ++restarts > 0; };
    EXPECT_TRUE(main().chk_zmonitor->isChecked());  // as the window opens
    main().chk_zmonitor->setChecked(false);
    Tick(20);
    EXPECT_EQ(st().m_com_error_count, 20);
    EXPECT_TRUE(main().frm_autotext->isHidden());
    Tick();
    EXPECT_FALSE(main().frm_autotext->isHidden());
    EXPECT_EQ(main().lbl_autotext->text().toStdString(), "<COM ERROR>");
    EXPECT_EQ(main().lbl_autochannel->text().toStdString(), "VERIFY COM PORT!");
    EXPECT_EQ(st().m_com_error_count, 20);

    main().chk_zmonitor->setChecked(true);
    Tick();
    EXPECT_EQ(main().lbl_autochannel->text().toStdString(), "Restarting COM..10");
    Tick(9);
    EXPECT_EQ(main().lbl_autochannel->text().toStdString(), "Restarting COM..1");
    EXPECT_EQ(restarts, 0);
    Tick();
    EXPECT_EQ(main().lbl_autochannel->text().toStdString(), "Restarting COM..0");
    EXPECT_EQ(restarts, 1);

    // One clean reading sets the count back, once stored: the line proven
    // in step after it and the readings that wait with it.
    sim->Set("silent", "0");
    ScaleForSimulator();
    Tick(kReadingsPerProof);
    EXPECT_EQ(st().m_com_error_count, 0);
}

// A run whose instrument was lost before its first record (the stations
// silent from the start): its automatic restart leaves no folder of
// settings copies behind, as the new copy's run records in a folder of its
// own; standard error says so.
TEST_F(TickTest, ARestartBeforeTheFirstRecordLeavesNoFolder) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1, 2});
    Play();
    ASSERT_TRUE(std::filesystem::exists(StationFolder(1)));
    ScaleForSilence();
    sim->Set("station", "all=silent");
    int restarts = 0;
    bool foldersAtRestart = false;
    Hooks().restartProgram = [&](std::string&) {
        foldersAtRestart = std::filesystem::exists(StationFolder(1));
        return ++restarts > 0;
    };
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 200 && restarts == 0; ++i) Tick();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(restarts, 1);
    EXPECT_TRUE(foldersAtRestart);  // removed only once the copy is started
    EXPECT_FALSE(std::filesystem::exists(StationFolder(1)));
    EXPECT_FALSE(std::filesystem::exists(StationFolder(2)));
    EXPECT_NE(said.find("The instrument was lost: the run goes on in a new folder.\n"), std::string::npos) << said;
    EXPECT_EQ(sim->Command("get actuator"), "ok 0");
}

// A four-station run named by its user, 27 minutes into its 35, loses its
// instrument and restarts the program. What the restart hands the new copy
// (here read from the hook that stands for starting it, and handed to this
// window as the copy's start-up takes it) makes the copy record the same
// stations under the same name, without a station that no longer answers
// (said), and end at minute 35 of the run, not 35 minutes after its own
// start; a copy that could take the run up only after that records nothing.
TEST_F(TickTest, TheRestartedCopyGoesOnWithTheRunsStationsAndNameUntilItsPlannedEnd) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1, 2, 3, 4});
    g_save_real = 0;
    g_acq_lapse = 35;
    main().mn_userbin->setChecked(false);
    Play("Plate run");
    const double runStart = st().m_run_start;
    Tick(2);
    now_ += std::chrono::minutes(27);
    ScaleForSilence();
    sim->Set("silent", "1");
    std::optional<std::string> handed;
    Hooks().restartProgram = [&](std::string&) {
        handed = FormatRunHandover(main().HandoverOfRun());
        return true;
    };
    for (int i = 0; i < 200 && !handed; ++i) Tick();
    ASSERT_TRUE(handed) << "no restart";
    const std::optional<RunHandover> run = ParseRunHandover(*handed);
    ASSERT_TRUE(run) << *handed;
    EXPECT_EQ(run->stations, (std::array<bool, 4>{true, true, true, true}));
    EXPECT_EQ(run->name, "Plate run");
    EXPECT_EQ(run->lapse_minutes, 35);
    EXPECT_NEAR(run->StartDays() * 86400.0, runStart * 86400.0, 0.002);
    main().CmdStop_Click();
    Hooks().restartProgram = [](std::string&) {
        ADD_FAILURE() << "the program would restart itself";
        return true;
    };

    // The copy starts a minute later: its boxes as a start leaves them, the
    // project's own lapse, and station 3 no longer answering.
    sim->Set("silent", "0");
    sim->Set("station", "3=silent");
    ScaleForSimulator();
    TickStations({1});
    g_acq_lapse = 30;
    now_ += std::chrono::minutes(1);
    main().m_autorun = kTrue;
    main().m_handover = run;
    ::testing::internal::CaptureStderr();
    main().CmdPlay_Click();  // no name is asked
    main().Timeradq->stop();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(g_run_state, 1) << said;
    EXPECT_NE(said.find("Station 3 does not answer: the run \"Plate run\" goes on without it.\n"), std::string::npos)
        << said;
    EXPECT_NE(said.find("The run \"Plate run\" goes on with stations 1, 2, 4 until "), std::string::npos) << said;
    for (int n : {1, 2, 4}) {
        ASSERT_TRUE(std::filesystem::exists(StationFolder(n))) << n;
        EXPECT_EQ(ReadSubprojectName(StationFolder(n)), "Plate run") << n;
    }
    EXPECT_FALSE(std::filesystem::exists(StationFolder(3)));
    EXPECT_EQ(g_acq_lapse, 35);
    EXPECT_FALSE(main().m_handover);
    // What a further restart would hand on: the same run, without station 3.
    const RunHandover again = main().HandoverOfRun();
    EXPECT_EQ(again.stations, (std::array<bool, 4>{true, true, false, true}));
    EXPECT_EQ(again.name, "Plate run");
    EXPECT_NEAR(again.StartDays() * 86400.0, runStart * 86400.0, 0.002);

    // Minute 34:50 of the run: a window closes and the run goes on; at
    // 35:10 the next window close ends it.
    now_ += std::chrono::minutes(6) + std::chrono::seconds(50);
    st().m_sample_index = static_cast<int16_t>(g_rt_buffer - 1);
    Tick();
    EXPECT_EQ(g_run_state, 1);
    // The copy is unattended: no box waits at its end; the end and its
    // counts are said on standard error, and the copy ends with status 0,
    // leaving the program folder to the next copy.
    now_ += std::chrono::seconds(20);
    st().m_sample_index = static_cast<int16_t>(g_rt_buffer - 1);
    ::testing::internal::CaptureStderr();
    Tick();
    const std::string ended = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(boxes.Done());
    EXPECT_EQ(g_run_state, 0);
    EXPECT_EQ(st().m_run_finished, kTrue);
    const size_t endLine = ended.find("Acquisition finished. Every record was written.\n");
    EXPECT_NE(endLine, std::string::npos) << ended;
    EXPECT_GT(ended.find("The unattended run is over: the program ends and leaves its folder to the next copy started "
                         "on it.\n"),
              endLine)
        << ended;
    EXPECT_TRUE(ProgramEndRequested());
    EXPECT_EQ(ProgramExitStatus(), 0);
    // The copy's records count their own minutes, as every run folder's do.
    const auto counts = platform::ReadBinaryFile(platform::JoinPath(StationFolder(4), "counts.bin"));
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->size(), 2u * 774u);

    // A copy that reaches Play only after the run's planned end: nothing
    // starts, nothing is recorded, and it says so.
    ResetProgramEnd();  // a copy of its own
    sim->Set("station", "3=ok");
    main().m_autorun = kTrue;
    main().m_handover = run;
    now_ += std::chrono::minutes(2);
    const std::string stamp = AcquisitionStamp(platform::Now());
    ::testing::internal::CaptureStderr();
    main().CmdPlay_Click();
    const std::string over = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_run_state, 0);
    EXPECT_FALSE(main().Timeradq->isActive());
    EXPECT_NE(over.find("The run \"Plate run\" was to end at "), std::string::npos) << over;
    EXPECT_NE(over.find(": it is over, nothing more is recorded.\n"), std::string::npos) << over;
    EXPECT_FALSE(std::filesystem::exists(AcquisitionFolder(g_project_folder, stamp, 1)));
    EXPECT_EQ(main().m_autorun, 0);
    EXPECT_FALSE(main().m_play_retry->isActive());
}

// The instrument restarts in the middle of a calibrated run (its power cut
// for seconds while the link stays up): it comes back with its start
// settings. The first tick that has replies again reads back what it holds,
// finds it is not what the run set, calibrates the station again as Play
// did and says so; the actuators go out again as the run had them. A silence
// of the same length after which the instrument holds what the run set (its
// replies lost, not its power) changes nothing and says nothing.
TEST_F(TickTest, AnInstrumentBackFromASilenceHoldsWhatTheRunSetAgain) {
    struct Case {
        const char* name;
        const char* off;
        const char* on;
        bool restarted;
    };
    for (const Case& c : {Case{"power blip", "power off", "power on", true},
                          Case{"replies lost", "set silent 1", "set silent 0", false}}) {
        SCOPED_TRACE(c.name);
        if (g_connected != kTrue) {
            StartRun(true, {"--mode", "parity48"});
        } else {
            ScaleForSimulator();
        }
        TickStations({1, 2});
        g_save_real = 0;
        main().m_auto_calibration = kTrue;
        now_ += std::chrono::minutes(1);
        Play();
        main().m_auto_calibration = 0;
        ASSERT_EQ(g_run_state, 1);
        Tick(3);
        const auto registers = [&](int station) {
            std::vector<std::string> r;
            for (int i = 0; i < 255; ++i) r.push_back(sim->Command("get register " + std::to_string(station) + " " + std::to_string(i)));
            return r;
        };
        const std::vector<std::string> set1 = registers(1), set2 = registers(2);
        st().m_light_on = kTrue;
        main().SendActuatorState();
        ASSERT_EQ(sim->Command("get actuator"), "ok 4");

        ScaleForSilence();
        ASSERT_EQ(sim->Command(c.off), "ok");
        Tick();
        now_ += std::chrono::seconds(3);
        Tick();
        ASSERT_EQ(sim->Command(c.on), "ok");
        EXPECT_EQ(registers(1) != set1, c.restarted);
        ScaleForSimulator();
        sim->MarkLog();
        ::testing::internal::CaptureStderr();
        Tick(2);
        const std::string said = ::testing::internal::GetCapturedStderr();
        // The actuator state goes out with the next schedule step.
        Tick(25);
        const auto frames = sim->FramesSinceMark();
        const auto calibrations = std::count_if(frames.begin(), frames.end(), [](const std::string& f) { return f.find(" 40 6E F0") != std::string::npos; });
        EXPECT_EQ(registers(1), set1);
        EXPECT_EQ(registers(2), set2);
        EXPECT_EQ(sim->Command("get actuator"), "ok 4");
        if (c.restarted) {
            EXPECT_EQ(calibrations, 2);
            for (const char* station : {"Station 1", "Station 2"})
                EXPECT_NE(said.find(std::string(station) + " had lost the settings the run set after a silence of the instrument ("),
                          std::string::npos) << said;
            EXPECT_NE(said.find(" of 255 differed): calibrated again, it holds them again.\n"), std::string::npos) << said;
        } else {
            EXPECT_EQ(calibrations, 0);
            EXPECT_EQ(said.find("had lost"), std::string::npos) << said;
        }
        EXPECT_FALSE(st().m_instrument_check_due);
        EXPECT_EQ(g_run_state, 1);
        main().CmdStop_Click();
    }
}

// The automatic restart cannot start its new copy (the program's file gone
// or no longer executable; the hook stands for it and says why): the run is
// not ended for good without a word. Its tick stops with the heater and the
// light off, the status line and standard error say why (standard error
// once), and the copy is tried again every 10 s (scaled) while the window
// answers, until one starts or the user stops the run.
TEST_F(TickTest, ARestartThatCannotStartItsCopySaysSoAndTriesAgain) {
    const std::string said =
        "The automatic restart could not start the program again (/opt/lab/vondrel: execv: Permission denied). "
        "Trying again every 10 s";
    for (const std::string ending : {"the copy starts", "Stop"}) {
        SCOPED_TRACE(ending);
        if (g_connected != kTrue) {
            StartRun(true, {"--mode", "parity48"});
        } else {
            sim->Set("station", "all=ok");
            ScaleForSimulator();
        }
        TickStations({1, 2});
        now_ += std::chrono::minutes(1);
        Play();
        Tick(2);
        // Heating with the light on, as the run left them before the faults.
        st().m_light_on = kTrue;
        st().m_heating = kTrue;
        st().m_temp_actuator_on = kTrue;
        main().SendActuatorState();
        ASSERT_EQ(sim->Command("get actuator"), "ok 7");
        // The stations stop answering; the instrument still takes frames.
        ScaleForSilence();
        sim->Set("station", "all=silent");
        int tries = 0;
        bool startable = false;
        Hooks().restartProgram = [&](std::string& reason) {
            ++tries;
            reason = "/opt/lab/vondrel: execv: Permission denied";
            return startable;
        };
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < 200 && tries == 0; ++i) Tick();
        ASSERT_EQ(tries, 1);
        EXPECT_EQ(g_run_state, 1);
        EXPECT_FALSE(main().Timeradq->isActive());
        EXPECT_EQ(sim->Command("get actuator"), "ok 2");  // off, the direction kept
        EXPECT_EQ(main().statusBar()->currentMessage().toStdString(), said);
        ASSERT_NE(main().m_restart_retry, nullptr);
        EXPECT_TRUE(main().m_restart_retry->isActive());
        EXPECT_EQ(main().m_restart_retry->interval(), platform::ScaledMs(10000));

        // Two more rounds, each with the window's events going on.
        ASSERT_TRUE(PumpUntil([&] { return tries == 3; }));
        EXPECT_EQ(g_run_state, 1);
        EXPECT_EQ(sim->Command("get actuator"), "ok 2");
        if (ending == "Stop") {
            main().CmdStop_Click();
            EXPECT_EQ(g_run_state, 0);
        } else {
            startable = true;
        }
        ASSERT_TRUE(PumpUntil([&] { return !main().m_restart_retry->isActive(); }));
        EXPECT_EQ(tries, ending == "Stop" ? 3 : 4);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find(said + "\n"), err.rfind(said + "\n")) << err;
        EXPECT_NE(err.find(said + "\n"), std::string::npos) << err;
        if (g_run_state != 0) main().CmdStop_Click();
        Hooks().restartProgram = [](std::string&) {
            ADD_FAILURE() << "the program would restart itself";
            return true;
        };
    }
}

// The instrument ends in the middle of a run (the simulator killed, as a
// pulled USB plug): its port closes at the hang-up, the faults are counted and
// shown as with any silent instrument, the launcher says it is not connected,
// Play is refused as on any closed port, and once the instrument is back
// "Run Latest Project" finds it and a run starts.
TEST_F(TickTest, InstrumentGoneMidRunClosesThePortAndIsFoundAgainOnTheNextConnect) {
    StartRun(true, {"--mode", "parity48"});
    main().chk_zmonitor->setChecked(false);  // "VERIFY COM PORT!" rather than a restart
    Frm_Init& launcher = FrmInit();
    launcher.cmd_option2->click();  // "Run Latest Project": the main window, already connected
    ASSERT_TRUE(launcher.isHidden());
    TickStations({1, 2});
    Play();
    Tick(2);
    ASSERT_EQ(st().m_com_error_count, 0);
    sim->Kill();
    Tick();
    EXPECT_EQ(g_comm_port_record[static_cast<size_t>(g_com_port - 1)].open, 0);
    EXPECT_EQ(g_connected, 0);
    EXPECT_EQ(g_offline, 0);
    EXPECT_EQ(st().m_com_error_count, 1);
    Tick(20);
    EXPECT_EQ(main().lbl_autotext->text().toStdString(), "<COM ERROR>");
    EXPECT_EQ(main().lbl_autochannel->text().toStdString(), "VERIFY COM PORT!");

    // Stop, then Play again: refused as on any closed port.
    main().CmdStop_Click();
    boxes.ExpectInput(NamePrompt(), "Run B");
    boxes.ExpectMessage("The instrument port COM4 is not open. Connect the equipment before starting the acquisition.");
    main().CmdPlay_Click();
    EXPECT_TRUE(boxes.Done());
    EXPECT_EQ(g_run_state, 0);

    main().Cmdoffline_Click();  // "< Back"
    ASSERT_TRUE(PumpUntil([&] { return launcher.LblNews->text().toStdString() == "status: not connected (instrument lost on COM4)"; }))
        << launcher.LblNews->text().toStdString();

    // The instrument is back: the launcher's "Run Latest Project" connects.
    sim = std::make_unique<testing::SimProcess>(home.Path(), g_com_port, std::vector<std::string>{"--mode", "parity48"});
    launcher.cmd_option2->click();
    EXPECT_EQ(g_connected, kTrue);
    EXPECT_FALSE(CommPortLost(g_com_port));
    main().Cmdoffline_Click();
    ASSERT_TRUE(PumpUntil([&] { return launcher.LblNews->text().toStdString() == "status: Connected in COM4"; }));
    launcher.cmd_option2->click();
    now_ += std::chrono::minutes(1);
    Play("Run B");
    EXPECT_EQ(g_run_state, 1);
    Tick(2);
    EXPECT_EQ(st().m_com_error_count, 0);
    EXPECT_EQ(st().m_reply_error_count, 0);
}

// A whole short run: the program's Play and tick against the simulator with
// a one-minute lapse (the injected clock moves 45 ms per tick), then the
// files of both stations read by the independent Python reader.
TEST_F(TickTest, ShortRunRecordsFilesThatTheIndependentReaderAccepts) {
    // Without noise only the organisms' movements change a level; one well
    // channel of the packed map is dead.
    int dead = -1;
    StartRun(false);
    for (int v = 0; v < kBlockValues && dead < 0; ++v)
        if (g_channel_well[PackedSampleSlot(v)] >= 0 && v > 10) dead = PackedSampleSlot(v);
    ASSERT_GE(dead, 0);
    ScaleForSimulator();
    sim = std::make_unique<testing::SimProcess>(home.Path(), g_com_port,
                                                std::vector<std::string>{"--activity", "0.05", "--seed", "7", "--noise", "0", "--channel",
                                                                         std::to_string(dead) + "=0"});
    main().cmd_connect_Click();
    ASSERT_EQ(g_connected, kTrue);
    TickStations({1, 2});
    g_acq_lapse = 1;
    g_save_real = 1;
    Play("End to end");
    boxes.ExpectMessage("Acquisition finished");
    int ticks = 0;
    while (g_run_state != 0 && ticks < 5000) {
        now_ += std::chrono::milliseconds(45);
        main().Timeradq_Timer();
        ++ticks;
    }
    ASSERT_EQ(g_run_state, 0);
    EXPECT_EQ(ticks, 1500);  // three windows of 500 samples
    // No failure told: only the end.
    EXPECT_EQ(main().RunMessages(), std::vector<std::string>{"Acquisition finished. Every record was written."});

    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        const std::string folder = StationFolder(n);
        const std::string cmd = std::string("python3 -B ") + VONDREL_RUN_READER + " '" + folder + "'";
        FILE* pipe = popen(cmd.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string json;
        char buf[4096];
        while (size_t got = fread(buf, 1, sizeof buf, pipe)) json.append(buf, got);
        ASSERT_EQ(pclose(pipe), 0) << json;
        std::string flat = std::regex_replace(json, std::regex("\\s+"), "");
        EXPECT_NE(flat.find("\"counts_records\":3"), std::string::npos) << flat;
        EXPECT_NE(flat.find("\"minutes\":[0,0,1]"), std::string::npos) << flat;
        EXPECT_NE(flat.find("\"raw_blocks\":{\"0\":3}"), std::string::npos) << flat;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(flat, m, std::regex("\"channels_with_counts\":\\[([0-9,]*)\\]")));
        std::set<int> counted;
        std::string list = m[1];
        for (size_t i = 0; i < list.size();) {
            size_t j = list.find(',', i);
            if (j == std::string::npos) j = list.size();
            counted.insert(std::stoi(list.substr(i, j - i)));
            i = j + 1;
        }
        EXPECT_GT(counted.size(), 20u);
        EXPECT_EQ(counted.count(dead), 0u);
        for (int c : counted) {
            EXPECT_GE(g_channel_well[c], 0) << c;
            bool data_slot = false;
            for (int v = 0; v < kBlockValues; ++v) data_slot |= PackedSampleSlot(v) == c;
            EXPECT_TRUE(data_slot) << c;
        }
        auto counts = platform::ReadBinaryFile(platform::JoinPath(folder, "counts.bin"));
        ASSERT_TRUE(counts);
        EXPECT_EQ(counts->size(), 3u * 774u);
    }
}

// Two runs in the same minute, the second appended to the first's files
// ("Append this run to its files?" answered Yes), against the simulator:
// every counts record is counted again from the raw window at its place,
// with the run's own threshold and method, and gives the counts the run
// recorded for it (the window's levels are kept after the run limited them,
// so a rare channel may count one event apart). A raw window from another
// record would give other counts nearly everywhere.
TEST_F(TickTest, ARunAppendedInTheSameMinuteCountsAgainRecordForRecord) {
    StartRun(true, {"--activity", "0.2", "--seed", "11"});
    TickStations({1});
    g_acq_lapse = 60;
    g_save_real = 1;
    auto windows = [&](int n) {
        for (int t = 0; t < 500 * n; ++t) {
            now_ += std::chrono::milliseconds(30);
            main().Timeradq_Timer();
        }
    };
    Play("First");
    windows(2);
    main().CmdStop_Click();
    main().chk_enabled[0]->setEnabled(true);
    boxes.ExpectInput(NamePrompt(), "Second");
    boxes.ExpectMessage("A run started in the same minute is recorded in " + StationFolder(1) +
                            ".\r\nAppend this run to its files? (No: wait for the next minute and press Play again.)",
                        platform::Reply::Yes);
    main().CmdPlay_Click();
    main().Timeradq->stop();
    ASSERT_EQ(g_run_state, 1);
    windows(12);
    main().CmdStop_Click();
    EXPECT_TRUE(boxes.Done());
    // No failure told: only the end of the appended run.
    EXPECT_EQ(main().RunMessages(), std::vector<std::string>{"Acquisition stopped. Every record was written."});

    const std::string folder = StationFolder(1);
    const std::string recorded = platform::ReadBinaryFile(platform::JoinPath(folder, "counts.bin")).value_or("");
    const int records = static_cast<int>(recorded.size() / 774);
    ASSERT_EQ(records, 14);
    const std::vector<uint8_t> channels(384, 1);
    reports::RawRecountJob job;
    job.folder = folder;
    job.records = records;
    job.channels = channels;
    job.threshold = main().m_run.m_snr_threshold;
    job.method = g_dsp_method;
    std::vector<int16_t> again(static_cast<size_t>(records) * 384);
    ASSERT_EQ(reports::RecountRawFiles(job, again).analysed, records);
    int same = 0, counted = 0;
    for (int r = 0; r < records; ++r) {
        int sameInRecord = 0, countedInRecord = 0;
        for (int ch = 0; ch < 384; ++ch) {
            int16_t live = 0;
            std::memcpy(&live, recorded.data() + static_cast<size_t>(r) * 774 + 4 + 2 * static_cast<size_t>(ch), 2);
            const int16_t mine = again[static_cast<size_t>(r) * 384 + static_cast<size_t>(ch)];
            if (live == 0 && mine == 0) continue;
            ++countedInRecord;
            sameInRecord += live == mine ? 1 : 0;
        }
        EXPECT_GT(countedInRecord, 10) << "record " << r;
        EXPECT_GE(sameInRecord * 10, countedInRecord * 9) << "record " << r;
        same += sameInRecord;
        counted += countedInRecord;
    }
    std::printf("channel windows with events counted again as recorded: %d of %d\n", same, counted);
}

// A run of all four stations with raw recording against the simulator keeps
// the duration of every window close, by part; the figures are printed. The
// windows run back to back (the injected clock moves 45 ms per tick), two by
// default or VONDREL_CLOSE_WINDOWS of them (up to 60) for a measurement.
TEST_F(TickTest, FourStationRunKeepsTheDurationOfEveryWindowClose) {
    const char* asked = std::getenv("VONDREL_CLOSE_WINDOWS");
    const int windows = asked ? std::clamp(std::atoi(asked), 1, 60) : 2;
    StartRun(true, {"--activity", "0.05", "--seed", "11"});
    TickStations({1, 2, 3, 4});
    g_acq_lapse = 30;  // minutes: the run outlasts 60 windows of 22.5 s
    g_save_real = 1;
    Play("Close timing");
    int closes = 0;
    for (int tick = 0; closes < windows && tick < windows * 500 + 10; ++tick) {
        now_ += std::chrono::milliseconds(45);
        main().Timeradq_Timer();
        closes = static_cast<int>(st().m_close_timing.Closes());
    }
    ASSERT_EQ(closes, windows);
    EXPECT_TRUE(main().RunMessages().empty());
    const CloseTiming& timing = st().m_close_timing;
    const DurationFigures whole = timing.Figures(ClosePart::kWhole);
    double parts_max = 0;
    for (ClosePart part : {ClosePart::kConditioning, ClosePart::kCounting, ClosePart::kPanel, ClosePart::kFiles}) {
        const DurationFigures f = timing.Figures(part);
        EXPECT_GT(f.min_ms, 0.0) << static_cast<int>(part);
        parts_max = std::max(parts_max, f.max_ms);
    }
    EXPECT_GE(whole.max_ms, parts_max);
    auto print = [](const char* name, const DurationFigures& f) {
        std::printf("%-13s min %8.3f  median %8.3f  p99 %8.3f  max %8.3f ms\n", name, f.min_ms, f.median_ms, f.p99_ms,
                    f.max_ms);
    };
    int wells = 0;
    for (int c = 0; c < kChannels; ++c) wells += g_channel_well[c] >= 0;
    std::printf("%d window closes, 4 stations of %d channels with a well, raw recording on:\n", closes, wells);
    print("conditioning", timing.Figures(ClosePart::kConditioning));
    print("counting", timing.Figures(ClosePart::kCounting));
    print("panel", timing.Figures(ClosePart::kPanel));
    print("files", timing.Figures(ClosePart::kFiles));
    print("whole close", whole);
    main().CmdStop_Click();
}

}  // namespace
}  // namespace vondrel
