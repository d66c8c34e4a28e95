#include <filesystem>
#include <set>

#include "StoreFixture.h"
#include "platform/Locale.h"
#include "store/CalReport.h"
#include "store/Config.h"
#include "store/FreshFolder.h"
#include "store/Project.h"

using namespace vondrel;

class FreshFolderTest : public vondrel::testing::StoreTest {};

TEST_F(FreshFolderTest, AFirstStartLoadsWithoutAnyMessage) {
    auto written = PrepareProgramFolder();
    EXPECT_EQ(written.size(), 23u);
    LoadConfig();
    EXPECT_EQ(g_project_number, 0);
    EXPECT_EQ(g_com_port, 4);
    LoadProject(0);
    EXPECT_EQ(g_plate_format, "w96f");
    EXPECT_EQ(g_project_name, "Default");
    EXPECT_TRUE(ReadCalValues());
    EXPECT_EQ(LoadReportSettings(1), 0);
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(FreshFolderTest, ExistingFilesAreKept) {
    home.Write("config.dat", "mine");
    home.Write("w48.dat", "mine too");
    auto written = PrepareProgramFolder();
    EXPECT_EQ(written.size(), 21u);
    EXPECT_EQ(home.Read("config.dat"), "mine");
    EXPECT_EQ(home.Read("w48.dat"), "mine too");
    EXPECT_TRUE(PrepareProgramFolder().empty());
}

// Project 1 "Demo" is made from the default project as it stands on disk, as
// "New..." makes a project: the same files, only the project record of
// setup.dat says 1 and "Demo" and the groups are its own (below); config.dat
// makes it current.
TEST_F(FreshFolderTest, DemoProjectIsACopyOfTheDefaultProjectMadeCurrent) {
    PrepareProgramFolder();
    g_project_folder = home.Path();
    LoadProject(0);
    g_plate_format = "w384";
    g_tool_param[1][3] = 25;
    ASSERT_TRUE(SaveProject(home.Path(), 0, -1));
    g_plate_format = "elsewhere";  // what is in memory does not count
    g_project_name = "elsewhere";

    ASSERT_TRUE(CreateDemoProject());
    const std::string configRecord = "1,1,4,0\r\n";
    const std::string config = home.Read("config.dat");
    EXPECT_EQ(config.substr(config.size() - configRecord.size()), configRecord);
    for (const char* name : {"status.dat", "threshld.dat"})
        EXPECT_EQ(home.Read(std::string("p00001/") + name), home.Read(name)) << name;
    std::string defaultSetup = home.Read("setup.dat");
    const std::string record = "0,\"Default\",";
    ASSERT_NE(defaultSetup.find(record), std::string::npos);
    defaultSetup.replace(defaultSetup.find(record), record.size(), "1,\"Demo\",");
    EXPECT_EQ(home.Read("p00001/setup.dat"), defaultSetup);

    LoadConfig();
    EXPECT_EQ(g_project_number, 1);
    g_project_folder = home / "p00001";
    LoadProject(1);
    EXPECT_EQ(g_project_name, "Demo");
    EXPECT_EQ(g_plate_format, "w384");
    EXPECT_EQ(g_tool_param[1][3], 25);
    EXPECT_TRUE(boxes.Shown().empty());
}

// The demo's groups are whole wells, one group per plate column, on every
// station: both beams of a well share its group, so a group's mean per
// channel (the live bars, the browser) and its mean per well (the report)
// rank the groups alike, though a run reads one beam of each well only.
TEST_F(FreshFolderTest, DemoGroupsAreWholeWellsOneAPlateColumn) {
    struct Case {
        const char* plate;
        int rows, groups;
    } cases[] = {{"w96f", 8, 12}, {"w384", 16, 24}, {"w24", 4, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plate);
        std::filesystem::remove_all(home / "p00001");
        std::filesystem::remove(home / "config.dat");
        PrepareProgramFolder();
        g_project_folder = home.Path();
        LoadProject(0);
        g_plate_format = c.plate;
        ASSERT_TRUE(SaveProject(home.Path(), 0, -1));

        ASSERT_TRUE(CreateDemoProject());
        g_project_folder = home / "p00001";
        LoadProject(1);
        for (int s = 0; s < kStations; ++s) {
            SCOPED_TRACE(s);
            std::set<int> used;
            for (int ch = 0; ch < kChannels; ++ch) {
                const int well = g_channel_well[ch];
                const int expected = well < 0 ? -1 : well / c.rows;
                ASSERT_EQ(StationChannelGroups(s)[ch], expected) << "channel " << ch << ", well " << well;
                if (expected >= 0) used.insert(expected);
            }
            EXPECT_EQ(static_cast<int>(used.size()), c.groups);
            EXPECT_EQ(StationGroupNames(s)[0], "Group0");
            EXPECT_EQ(StationGroupNames(s)[c.groups - 1], "Group" + std::to_string(c.groups - 1));
            EXPECT_EQ(StationGroupNames(s)[c.groups], "Free");
        }
    }
    EXPECT_TRUE(boxes.Shown().empty());
}

// A stored threshold of 0 stands for the organism's own; the demo project
// stores that value, as the setup window shows it before "New..." saves, so
// the project's detection line and its runs agree. A threshold of its own is
// kept (above).
TEST_F(FreshFolderTest, DemoProjectStoresTheOrganismsThresholdForAStoredZero) {
    struct Case {
        int16_t organism;
        int16_t stored;
    } cases[] = {{0, 18}, {1, 28}, {2, 18}, {3, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.organism);
        std::filesystem::remove_all(home / "p00001");
        std::filesystem::remove(home / "config.dat");
        PrepareProgramFolder();
        g_project_folder = home.Path();
        LoadProject(0);
        g_tool_param[1][0] = c.organism;
        g_tool_param[1][3] = 0;
        ASSERT_TRUE(SaveProject(home.Path(), 0, -1));

        ASSERT_TRUE(CreateDemoProject());
        g_project_folder = home / "p00001";
        LoadProject(1);
        EXPECT_EQ(g_tool_param[1][0], c.organism);
        EXPECT_EQ(g_tool_param[1][3], c.stored);
        g_project_folder = home.Path();
        LoadProject(0);
        EXPECT_EQ(g_tool_param[1][3], 0);  // the default project keeps its 0
    }
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(FreshFolderTest, DemoProjectKeepsAnExistingFolder) {
    PrepareProgramFolder();
    home.Write("p00001/mine.txt", "mine");
    const std::string config = home.Read("config.dat");
    EXPECT_FALSE(CreateDemoProject());
    EXPECT_EQ(home.Read("config.dat"), config);
    EXPECT_FALSE(home.Exists("p00001/setup.dat"));
}
