// The self-test's plan, checks, report lines and grey levels.
#include <gtest/gtest.h>

#include <set>

#include "LinkFixture.h"
#include "device/COM_Module.h"
#include "device/SelfTest.h"

using namespace vondrel;

namespace {

// Every one of the kTestChannels entries gets the same level.
TestLevels Levels(int value) {
    TestLevels l{};
    l.fill(static_cast<int16_t>(value));
    return l;
}

// The percentages in the lines fit value * 100 / 2048, cut down to a whole number: 1500 gives 73%.
// The pass edge is checked on both sides: 1638 fails and 1639 passes. For the dark check, 1024
// passes and 1025 is listed.
TEST(SelfTestChecks, AllOnAndAllOff) {
    TestLevels on = Levels(2000);
    TestCheckResult r = CheckAllOn(on);
    EXPECT_EQ(r.caption, "[Test100%=PASS!]");
    EXPECT_EQ(r.lines, (std::vector<std::string>{"", "Test_all_100%: OK PASS!", "Number of Channels > 80% = 384"}));
    on[17] = 1500;
    r = CheckAllOn(on);
    EXPECT_EQ(r.caption, "[Test100%= CHECK!]");
    EXPECT_EQ(r.lines, (std::vector<std::string>{"", "Test_all_100%:  NEEDS REVISION!", "Number of Channels > 80% = 383",
                                                 "Channels < 80%: CH17[73%], "}));
    on[17] = 1638;
    EXPECT_EQ(CheckAllOn(on).caption, "[Test100%= CHECK!]");
    on[17] = 1639;
    EXPECT_EQ(CheckAllOn(on).caption, "[Test100%=PASS!]");

    TestLevels off = Levels(0);
    off[5] = 1024;  // the dark limit is included
    EXPECT_EQ(CheckAllOff(off).caption, "[Test0%=PASS!]");
    off[5] = 1025;
    r = CheckAllOff(off);
    EXPECT_EQ(r.caption, "[Test0%= CHECK!]");
    EXPECT_EQ(r.lines.back(), "Channels > 20%: CH5[50%], ");
    EXPECT_EQ(r.lines[2], "Number of Channels < 20% = 383");
}

// Column index 4 is shown as Col[5] and covers channels 64 to 79. The other 368 channels are dark,
// and they are reported in the same line. Row index 2 is shown as Row[C] and covers channels 2,
// 18, ..., 370.
TEST(SelfTestChecks, ColumnsAndRows) {
    TestLevels l = Levels(0);
    for (int ch = 64; ch < 80; ++ch) l[static_cast<size_t>(ch)] = 2000;
    l[66] = 1540;
    const TestCheckResult col = CheckColumn(l, 4);
    EXPECT_EQ(col.caption, "Col[5]: CHECK!");
    EXPECT_EQ(col.lines, (std::vector<std::string>{"Col[5]: NONPASS 15CH > 80% (NONOK:CH66[75%], ); 368CH < 20% (NONOK:)"}));
    l[66] = 2000;
    EXPECT_EQ(CheckColumn(l, 4).lines, (std::vector<std::string>{"Col[5]: PASS!"}));

    TestLevels row = Levels(0);
    for (int c = 0; c < 24; ++c) row[static_cast<size_t>(2 + 16 * c)] = 1900;
    EXPECT_EQ(CheckRow(row, 2).caption, "Row[C]: PASS!");
    EXPECT_EQ(CheckRow(row, 2).lines, (std::vector<std::string>{"Row[C]: PASS!"}));
    EXPECT_EQ(CheckRow(row, 3).caption, "Row[D]: CHECK!");
}

// The cases fit grey = value / 8, rounded half to even and capped at 255. So 1020 gives 127.5,
// which rounds to 128, and 2047 rounds to 256, which is capped to 255. The header prints the
// serial number as it comes (-1 gives SN-1) and pads the minutes to two digits.
TEST(SelfTestChecks, LinesAndGrey) {
    EXPECT_EQ(TestLevelLine(17, 922), "CH[17] 45%");
    EXPECT_EQ(TestPercent(4095), 199);
    EXPECT_EQ(TestReportHeader(123, 2024, 5, 17, 14, 3), "Serial:SN123 2024-05-17_14:03");
    EXPECT_EQ(TestReportHeader(-1, 2026, 3, 4, 10, 6), "Serial:SN-1 2026-03-04_10:06");
    EXPECT_EQ(TestGrey(1020), 128);
    EXPECT_EQ(TestGrey(1012), 126);  // 126.5: halves to even
    EXPECT_EQ(TestGrey(2047), 255);
    EXPECT_EQ(TestGrey(3000), 255);
}

// The plan is replayed without a device. The test tracks each channel's last setting and counts
// its level-two writes, so a channel left lit or written twice fails here.
TEST(SelfTestPlanTest, EveryChannelEndsAtLevelTwoAndEachLitSetIsCheckedTheNextStep) {
    const auto& plan = SelfTestPlan();
    ASSERT_EQ(plan.size(), 111u);
    std::array<int, kTestChannels> setting{};
    setting.fill(-1);
    std::array<int, kTestChannels> level2Writes{};
    int writes = 0;
    for (const auto& step : plan)
        for (const auto& w : step.writes) {
            setting[static_cast<size_t>(w.channel)] = w.setting;
            level2Writes[static_cast<size_t>(w.channel)] += w.setting == kSettingLevel2;
            ++writes;
        }
    for (int ch = 0; ch < kTestChannels; ++ch) {
        EXPECT_EQ(setting[static_cast<size_t>(ch)], 66) << ch;  // gain 2, power 2
        EXPECT_EQ(level2Writes[static_cast<size_t>(ch)], 1) << ch;
    }
    EXPECT_EQ(writes, 8 + 384 * 2 + 24 * 16 * 2 + 16 * 24 * 2 + 384);  // A1-D1, all, columns, rows, level 2
    // Step 45 checks column 7 (index 6), lit in step 44.
    EXPECT_EQ(plan[45].check, TestCheck::Column);
    EXPECT_EQ(plan[45].checkIndex, 6);
    // Channel 6 * 16 + 15 = 111 is the last channel of column 7. Step 44 lights it, and step 45
    // checks that column.
    EXPECT_EQ(plan[44].writes.back().channel, 6 * 16 + 15);
    EXPECT_EQ(plan[44].writes.back().setting, 231);  // gain 7, power 7
    EXPECT_EQ(plan[20].pauseMs, 500);
    EXPECT_TRUE(plan[100].openReport);
    EXPECT_TRUE(plan[96].levelList);
    EXPECT_EQ(plan[3].prompt, TestPrompt::Proceed);
}

}  // namespace

// The simulator's levels follow the settings the self-test writes.

namespace {

using vondrel::testing::LinkTest;
using vondrel::testing::SimProcess;

// With noise off, each setting's levels must fall in their own band. The bands do not overlap, so
// a level that ignored the setting would fail. All four offsets are queried, which covers the 384
// channels.
TEST_F(LinkTest, SimulatorLevelsFollowTheSelfTestSettings) {
    SimProcess sim(folder_.Path(), 4, {"--mode", "word192", "--noise", "0"});
    OpenCom4();
    platform::SetTimeScale(0.2);
    struct Case {
        int setting, low, high;
    };
    for (const Case c : {Case{kSettingOn, 1700, 4095}, Case{kSettingOff, 0, 300}, Case{kSettingLevel2, 301, 1699}}) {
        sim.Set("setting", "all=" + std::to_string(c.setting));
        for (int k : {0, 32, 64, 96}) {
            ASSERT_EQ(QueryValueBlock(kCmdLevels, k, 0), 0);
            for (int v = 0; v < kBlockValues; ++v) {
                EXPECT_GE(g_block_value[static_cast<size_t>(v)], c.low) << c.setting;
                EXPECT_LE(g_block_value[static_cast<size_t>(v)], c.high) << c.setting;
            }
        }
    }
}

}  // namespace
