// A run recorded by the acquisition's own window close with raw recording on,
// then counted again from its raw files with "Replace old data".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "ReportFixture.h"
#include "RunWriterWait.h"
#include "ScriptedDialogs.h"
#include "acquisition/Acquisition.h"
#include "detection/EventCounter.h"
#include "platform/Files.h"
#include "reports/RawReanalysis.h"

namespace vondrel::reports {
namespace {

using testing::CrLf;
using testing::RecordedRun;
using testing::RecordingOpener;
using vondrel::testing::ScriptedDialogs;

constexpr int kWindows = 20;  // two raw files

// Records `windows` windows of noisy levels with random dips (drawn from
// `seed`) into the folder of station 1 of the run "20261210_0900" below
// `project`, after the records already there (a run appended to a run of
// the same minute). Returns each window's block as the run handed it over.
std::vector<std::vector<int16_t>> RecordRun(const std::string& project, int windows = kWindows, uint32_t seed = 7) {
    g_project_folder = project;
    g_save_real = 1;
    g_dsp_method = 1;
    g_dsp_interval = 30;
    g_temperature = 23.25;
    g_channel_well.fill(0);
    AcquisitionState st(500);
    st.m_acquisition_stamp = "20261210_0900";
    st.m_snr_threshold = 1.8;
    st.SetTickedStations({true, false, false, false});
    st.ResetForPlay();
    uint32_t s = seed;
    std::vector<int> dipLeft(kChannels, 0);
    std::vector<std::vector<int16_t>> blocks;
    int closes = 0;
    while (closes < windows) {
        const int p = st.m_sample_index;
        for (int c = 0; c < kChannels; ++c) {
            s = s * 1664525u + 1013904223u;
            if (dipLeft[static_cast<size_t>(c)] == 0 && (s >> 22) % 97 == 0) dipLeft[static_cast<size_t>(c)] = 2 + static_cast<int>((s >> 8) % 6);
            int level = 1800 + static_cast<int>((s >> 12) % 41) - 20;
            if (dipLeft[static_cast<size_t>(c)] > 0) {
                level -= 400 + static_cast<int>((s >> 4) % 600);
                --dipLeft[static_cast<size_t>(c)];
            }
            st.Sample(0, c, p) = static_cast<int16_t>(level);
        }
        ConditionNewSample(st);
        if (AdvanceSample(st)) {
            ++closes;
            st.m_seconds_per_sample = 0.09;
            ThresholdAndCountWindow(st, 0);
            const RecordingResult r = vondrel::testing::RecordAndWrite(st, 0);
            EXPECT_EQ(r.failed, 0);
            blocks.push_back(st.m_sample_window[0]);
            st.m_elapsed_minutes += 1;
        }
        st.m_tick_count += 1;
    }
    SyncRunFiles(st);
    return blocks;
}

int16_t At(const std::string& counts, int record, int element) {
    int16_t v = 0;
    std::memcpy(&v, counts.data() + record * 774 + 4 + element * 2, 2);
    return v;
}

// Records the runs (windows, seed), one appended to the other, into the
// emptied station folder of `run` under a w6t setup, and gives the
// program's settings back as they were. Returns every window's block.
std::vector<std::vector<int16_t>> RecordRuns(RecordedRun& run, const std::vector<std::pair<int, uint32_t>>& runs) {
    const std::string savedProject = g_project_folder;
    const auto savedWells = g_channel_well;
    const auto savedMethod = g_dsp_method, savedInterval = g_dsp_interval;
    const double savedTemperature = g_temperature;
    std::filesystem::remove(run.folder + "/counts.bin");
    run.project.Write("20261210_0900_s1/setup.dat",
                      CrLf({"\"Project\"", "\"name\",\"x\",\"y\",\"w6t\"", "\"Values\"", "0,0,0,500,1,0", "\"h5\"", "1",
                            "\"h7\"", "1", "\"Mn1\"", "0,0,0,18,0,0"}));
    std::vector<std::vector<int16_t>> blocks;
    for (const auto& [windows, seed] : runs)
        for (auto& b : RecordRun(run.project.Path(), windows, seed)) blocks.push_back(std::move(b));
    g_project_folder = savedProject;
    g_save_real = 0;
    g_channel_well = savedWells;
    g_dsp_method = savedMethod;
    g_dsp_interval = savedInterval;
    g_temperature = savedTemperature;
    return blocks;
}

// "Replace old data" of the recording in `folder` at threshold 1.8, bins of
// 5 minutes, with the report made at once.
ReanalysisControls ReplaceControls(const std::string& folder) {
    ReanalysisControls c;
    c.report.inputFolder = folder;
    c.report.binText = "5";
    c.report.autoReport = true;
    c.replace = true;
    c.thresholdText = "1.8";
    c.method = 1;
    c.organism = 0;
    return c;
}

TEST(RawReanalysisOfARun, ReplaceGivesTheRecountOfTheStoredBlocksAndIsStable) {
    RecordedRun run;
    RecordRuns(run, {{kWindows, 7}});
    const std::string recorded = run.project.Read("20261210_0900_s1/counts.bin");
    ASSERT_EQ(recorded.size(), kWindows * 774u);

    RecordingOpener opener;
    ScriptedDialogs boxes;
    ReportData data;
    ReanalysisControls c = ReplaceControls(run.folder);
    ReanalysisHooks hooks;
    hooks.workers = 4;
    ASSERT_EQ(RunRawReanalysis(data, c, hooks), ReanalysisEnd::Reported);
    const std::string replaced = run.project.Read("20261210_0900_s1/counts.bin");
    ASSERT_EQ(replaced.size(), recorded.size());

    // The test's own re-count of the stored (already clipped) blocks.
    const size_t blockLevels = 501 * 385;
    int differing = 0, windows = 0;
    for (int r = 0; r < kWindows; ++r) {
        EXPECT_EQ(replaced.substr(static_cast<size_t>(r) * 774, 4), recorded.substr(static_cast<size_t>(r) * 774, 4));
        EXPECT_EQ(At(replaced, r, 384), At(recorded, r, 384)) << "temperature";
        const auto raw = platform::ReadBinaryFile(run.folder + "/" + std::to_string(r / 11) + ".bin").value_or("");
        ASSERT_GE(raw.size(), (static_cast<size_t>(r % 11) + 1) * blockLevels * 2);
        std::vector<int16_t> block(blockLevels);
        std::memcpy(block.data(), raw.data() + static_cast<size_t>(r % 11) * blockLevels * 2, blockLevels * 2);
        for (int ch = 0; ch < 12; ++ch) {
            const int16_t again = CountEvents(SampleWindow(block, 385), static_cast<int16_t>(ch), 1.8, 1, 0, "", 0);
            EXPECT_EQ(At(replaced, r, ch), again) << r << " " << ch;
            ++windows;
            if (At(recorded, r, ch) != again) ++differing;
        }
    }
    std::printf("channel windows whose re-count differs from the run's count: %d of %d\n", differing, windows);

    // A second replacement with the same settings leaves the file as it is.
    ReanalysisControls again = c;
    ASSERT_EQ(RunRawReanalysis(data, again, hooks), ReanalysisEnd::Reported);
    EXPECT_EQ(run.project.Read("20261210_0900_s1/counts.bin"), replaced);
}

// A run appended to a run of two windows in the same minute (a second Play
// whose "Append this run to its files?" was answered Yes): the re-analysis
// with "Replace old data" counts every record from its own window, the
// block recorded with it. Each record's new counts are the test's count of
// that window's block; where the appended run's minutes start again below
// the first run's, the record of the falling minute gets zeros (as any
// falling minute does).
TEST(RawReanalysisOfARun, AnAppendedRunIsCountedRecordForRecord) {
    RecordedRun run;
    const std::vector<std::vector<int16_t>> blocks = RecordRuns(run, {{2, 7}, {kWindows, 11}});
    const int records = 2 + kWindows;
    const std::string recorded = run.project.Read("20261210_0900_s1/counts.bin");
    ASSERT_EQ(recorded.size(), records * 774u);

    RecordingOpener opener;
    ScriptedDialogs boxes;
    ReportData data;
    ReanalysisControls c = ReplaceControls(run.folder);
    ReanalysisHooks hooks;
    hooks.workers = 4;
    ASSERT_EQ(RunRawReanalysis(data, c, hooks), ReanalysisEnd::Reported);
    EXPECT_TRUE(boxes.Done());
    const std::string replaced = run.project.Read("20261210_0900_s1/counts.bin");
    ASSERT_EQ(replaced.size(), recorded.size());

    int32_t previous = 0;
    int differing = 0, falling = 0, own = 0;
    for (int r = 0; r < records; ++r) {
        int32_t minute = 0;
        std::memcpy(&minute, recorded.data() + static_cast<size_t>(r) * 774, 4);
        const bool falls = minute < previous;
        previous = minute;
        falling += falls ? 1 : 0;
        auto block = blocks[static_cast<size_t>(r)];
        for (int ch = 0; ch < 12; ++ch) {
            const int16_t mine = CountEvents(SampleWindow(block, 385), static_cast<int16_t>(ch), 1.8, 1, 0, "", 0);
            EXPECT_EQ(At(replaced, r, ch), falls ? 0 : mine) << "record " << r << " channel " << ch;
            if (!falls && At(recorded, r, ch) != mine) ++differing;
            if (!falls && mine != 0) ++own;
        }
    }
    EXPECT_EQ(falling, 1);  // the appended run's first record, minute 0 after minute 1
    EXPECT_GT(own, records);  // the windows hold events to count
    std::printf("channel windows whose re-count differs from the run's count: %d\n", differing);
}

}  // namespace
}  // namespace vondrel::reports
