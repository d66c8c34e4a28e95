// The project a fresh program folder starts with, recorded on its own plate:
// the live group bars, the browser's group bars and the report rank the
// groups alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <vector>

#include "ReportFixture.h"
#include "ScriptedDialogs.h"
#include "browser/Binning.h"
#include "mainwindow/ActivityPlots.h"
#include "platform/Locale.h"
#include "reports/ReportPipeline.h"
#include "store/Config.h"
#include "store/FreshFolder.h"
#include "store/Project.h"

namespace vondrel::reports::testing {
namespace {

// Group numbers from the highest value to the lowest (ties by number).
std::vector<int> Ranking(const std::vector<double>& values) {
    std::vector<int> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return values[a] > values[b]; });
    return order;
}

TEST(DemoGroups, TheLiveBarsTheBrowserAndTheReportRankTheDemosGroupsAlike) {
    vondrel::testing::ScriptedDialogs boxes;
    TempFolder program;
    platform::SetProgramFolderForTest(program.Path());
    platform::SetDecimalSeparatorForTest(".");
    PrepareProgramFolder();
    ASSERT_TRUE(CreateDemoProject());
    LoadConfig();
    g_project_folder = program / "p00001";
    LoadProject(1);
    ASSERT_EQ(g_plate_format, "w96f");

    // A recording of the demo as a run leaves it: the project's files, and
    // eight minutes in which each plate column's wells move as much as the
    // column's place in a shuffled order says; a run reads the first beam
    // of each well only, the other stays 0.
    const std::string folder = program / "p00001/20261210_0900_s1";
    std::filesystem::create_directories(folder);
    for (const char* name : {"setup.dat", "status.dat", "threshld.dat", "groups.dat", "chgroup.dat"})
        std::filesystem::copy_file(program / (std::string("p00001/") + name), folder + "/" + name);
    ASSERT_TRUE(WriteSubprojectFile(folder, "demo run", ""));
    const int columnLevel[12] = {160, 360, 40, 280, 80, 440, 240, 120, 400, 200, 320, 480};
    ChannelTable16 live{};
    std::vector<int16_t> counts(384, 0);
    for (int ch = 0; ch < kChannels; ++ch) {
        if (g_channel_well[ch] < 0 || g_channel_beam[ch] != 0) continue;
        counts[ch] = static_cast<int16_t>(columnLevel[g_channel_well[ch] / g_plate_rows] + g_channel_well[ch] % 3);
        live[ch] = counts[ch];
    }
    std::string records;
    for (int minute = 0; minute <= 8; ++minute) records += CountsRecord(minute, counts, 250);
    program.Write("p00001/20261210_0900_s1/counts.bin", records);

    const ChannelTable16& groups = StationChannelGroups(0);
    const auto plan = PlanGroupBars(live, groups, 0, 0, 1.0);
    ASSERT_EQ(plan.groupsPresent, 12);
    std::vector<double> liveMeans;
    for (const auto& bar : plan.bars) liveMeans.push_back(bar.mean);

    browser::GroupBinTable table;
    ASSERT_TRUE(browser::BinGroupActivity(folder + "/counts.bin", groups, 30, false, table).found);
    std::vector<double> browserMeans;
    for (int g = 0; g < 12; ++g) browserMeans.push_back(table.at(1, g));

    ReportData data;
    ReportControls controls;
    controls.inputFolder = folder;
    controls.binText = "8";
    RecordingOpener opener;
    ASSERT_TRUE(GenerateReport(data, controls));
    std::vector<double> reportMeans;
    for (int g = 0; g < 12; ++g) reportMeans.push_back(data.m_group_bin_mean.At(1, static_cast<size_t>(g)));

    const std::vector<int> expected = {11, 5, 8, 1, 10, 3, 6, 9, 0, 7, 4, 2};
    EXPECT_EQ(Ranking(liveMeans), expected);
    EXPECT_EQ(Ranking(browserMeans), expected);
    EXPECT_EQ(Ranking(reportMeans), expected);
    // And by the same measure: each group against group 0 stands in the same
    // ratio in the three (the browser sums the records, the report a bin).
    for (int g = 1; g < 12; ++g) {
        SCOPED_TRACE(g);
        const double ratio = liveMeans[g] / liveMeans[0];
        EXPECT_NEAR(browserMeans[g] / browserMeans[0], ratio, 0.05 * ratio);
        EXPECT_NEAR(reportMeans[g] / reportMeans[0], ratio, 0.05 * ratio);
    }
    platform::SetDecimalSeparatorForTest("");
    platform::SetProgramFolderForTest("");
}

}  // namespace
}  // namespace vondrel::reports::testing
