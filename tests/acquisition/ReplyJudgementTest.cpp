// The tick's readings against the simulated instrument, with a reply that is
// another's taken in place of its own: a copy of an earlier reply arriving
// between a request and its reply, or sent again after a gap, with and
// without the few milliseconds a real instrument takes to answer. Judged by
// the levels in the windows against the simulator's: every block or station
// holds its own level, or the sample it held before, never another's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "AcquisitionTestSupport.h"
#include "SimProcess.h"
#include "TempFolder.h"
#include "acquisition/SampleReading.h"
#include "device/COM_Module.h"
#include "device/ModCOMM.h"
#include "platform/Events.h"
#include "platform/ProgramFolder.h"

namespace vondrel {
namespace {

using testing::AcquisitionTest;
using testing::SimProcess;
using testing::Ticked;

constexpr std::array<int, 4> kOffsets{0, 16, 32, 48};
// Marks what a position held before the reading.
constexpr int16_t kBefore = 7;
constexpr int16_t kUnchanged = 9;

class ReplyJudgement : public AcquisitionTest {
protected:
    void SetUp() override {
        AcquisitionTest::SetUp();
        platform::SetProgramFolderForTest(folder_.Path());
        platform::SetTimeScale(0.05);
        platform::SetReplyTimeoutScale(1.0);  // the simulator gets the designed time to answer
        g_com_port = 4;
    }
    void TearDown() override {
        CommClose(4);
        platform::SetTimeScale(1.0);
        platform::SetReplyTimeoutScale(0);
    }
    void Start(double latencyMs) {
        sim_ = std::make_unique<SimProcess>(folder_.Path(), 4,
                                            std::vector<std::string>{"--noise", "0", "--activity", "0", "--reply-delay",
                                                                     std::to_string(latencyMs)});
        ASSERT_EQ(CommOpen(4, "COM4", "baud=1000000 parity=N data=8 stop=1"), 0);
    }
    // The simulator's level of station `station` (0..3) at a channel slot.
    int Level(int station, int slot) {
        const auto key = std::make_pair(station, slot);
        if (auto it = levels_.find(key); it != levels_.end()) return it->second;
        const std::string answer = sim_->Command("get level " + std::to_string(station + 1) + " " + std::to_string(slot));
        const int level = std::stoi(answer.substr(3));
        levels_[key] = level;
        return level;
    }
    // The slots of block or station j that the check looks at, with the
    // window they are in.
    std::vector<std::pair<int, int>> Slots(bool single, int j) {
        std::vector<std::pair<int, int>> slots;
        if (single)
            for (int w = 0; w < kParityBlockWords; w += 5) slots.emplace_back(0, ParityBlockSlot(kOffsets[static_cast<size_t>(j)], w));
        else
            for (int v = 0; v < kBlockValues; v += 13) slots.emplace_back(j, PackedSampleSlot(v));
        return slots;
    }
    static void Read(AcquisitionState& st) {
        ::testing::internal::CaptureStderr();
        if (st.SingleStation()) ReadSingleStation(st);
        else PollStations(st);
        ::testing::internal::GetCapturedStderr();
    }
    // Every block or station at position p holds its own level or `other`
    // (what the position is allowed to keep instead); returns how many hold
    // their own.
    // With `orHeld`, a position may also hold what the position before it
    // holds (a reading held for a fault it found).
    int ExpectOwnOr(AcquisitionState& st, int p, int16_t other, bool orHeld = false) {
        const bool single = st.SingleStation();
        int own = 0;
        for (int j = 0; j < 4; ++j) {
            bool allOwn = true;
            for (const auto& [k, slot] : Slots(single, j)) {
                const int got = st.Sample(k, slot, p);
                const int level = Level(k, slot);
                const bool held = orHeld && p > 0 && got == st.Sample(k, slot, p - 1);
                EXPECT_TRUE(got == level || got == other || held)
                    << (single ? "block " : "station ") << j << " slot " << slot << " at " << p << ": " << got
                    << ", its own " << level;
                allOwn = allOwn && got == level;
            }
            own += allOwn;
        }
        return own;
    }
    static void Fill(AcquisitionState& st, int p, int16_t v) {
        for (int k = 0; k < kStations; ++k)
            for (int c = 0; c < kChannels; ++c) st.Sample(k, c, p) = v;
    }

    testing::TempFolder folder_;
    std::unique_ptr<SimProcess> sim_;
    std::map<std::pair<int, int>, int> levels_;
};

// One road a reply in another's place takes: the reading, its position, the
// copy (sent as the request REQ comes, of the last reply to SRC).
struct Road {
    const char* name;
    int stations;
    int position;
    const char* copyBefore;
    double latencyMs;
};

void PrintTo(const Road& r, std::ostream* os) { *os << r.name; }

const Road kRoads[] = {
    // A copy taken for a block in the middle of the reading: every reply
    // after it is one request late until the last one's surplus shows.
    {"Block16TakesBlock0sCopy", 1, 5, "0/0x30/16:0/0x30/0:1", 3},
    {"Block16TakesBlock0sCopyAtOnce", 1, 5, "0/0x30/16:0/0x30/0:1", 0},
    {"Block48TakesBlock0sCopy", 1, 6, "0/0x30/48:0/0x30/0:1", 2},
    {"Block48TakesBlock0sCopyAtPosition0", 1, 0, "0/0x30/48:0/0x30/0:1", 5},
    {"Block48TakesBlock0sCopyAtPosition1", 1, 1, "0/0x30/48:0/0x30/0:1", 3},
    {"Block32TakesBlock0sCopyAtPosition2", 1, 2, "0/0x30/32:0/0x30/0:1", 3},
    // The first reading of a window takes the last block of the window
    // before.
    {"Block0TakesTheLastWindowsBlock48", 1, 0, "0/0x30/0:0/0x30/48:1", 3},
    {"Station4TakesStation1sCopy", 4, 7, "3/0x33/0:0/0x33/0:1", 3},
    {"Station4TakesStation1sCopyAtPosition0", 4, 0, "3/0x33/0:0/0x33/0:1", 5},
    {"Station2TakesStation1sCopyAtPosition1", 4, 1, "1/0x33/0:0/0x33/0:1", 2},
    {"Station1TakesTheLastWindowsStation4", 4, 0, "0/0x33/0:3/0x33/0:1", 3},
};

class ReplyJudgementRoads : public ReplyJudgement, public ::testing::WithParamInterface<Road> {};

TEST_P(ReplyJudgementRoads, NoBlockOrStationEverHoldsAnothersLevel) {
    const Road& road = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(road.latencyMs));
    AcquisitionState st(500);
    st.SetTickedStations(road.stations == 1 ? Ticked({1}) : Ticked({1, 2, 3, 4}));
    const bool single = st.SingleStation();
    // The copied reply's levels differ from the levels of the reply it is
    // taken for, so one in the other's place shows.
    for (int j = 1; j < 4; ++j)
        ASSERT_NE(Level(0, Slots(single, 0)[1].second), Level(single ? 0 : j, Slots(single, j)[1].second));

    // A reading in step first, at the position before (the window's last
    // one for position 0): its own levels are stored.
    const int before = road.position == 0 ? 499 : road.position - 1;
    st.m_tick_count = 100;
    st.m_sample_index = static_cast<int16_t>(before);
    Read(st);
    EXPECT_EQ(ExpectOwnOr(st, before, -1), 4) << "a reading in step keeps its own levels";

    Fill(st, before, kBefore);
    Fill(st, road.position, kUnchanged);
    sim_->Set("copy-before", road.copyBefore);
    sim_->MarkLog();
    st.m_tick_count = 101;
    st.m_sample_index = static_cast<int16_t>(road.position);
    Read(st);
    ASSERT_TRUE(sim_->WaitForLogSinceMark("sent a copy of a reply"));
    // A faulty block holds the sample before from position 2 on and leaves
    // positions 0 and 1 as they were.
    ExpectOwnOr(st, road.position, road.position >= 2 ? kBefore : kUnchanged);

    // The line comes back in step: a reading keeps its own levels again.
    // On a loaded machine the copy may come late enough to be found by the
    // next reading, which then holds: never another's level, and within a
    // few readings every block or station its own again.
    sim_->Set("copy-before", "off");
    int own = 0;
    for (int n = 1; n <= 5 && own < 4; ++n) {
        const int p = road.position + n;
        Fill(st, p, kUnchanged);
        st.m_tick_count = 101 + n;
        st.m_sample_index = static_cast<int16_t>(p);
        Read(st);
        own = ExpectOwnOr(st, p, kUnchanged, true);
    }
    EXPECT_EQ(own, 4) << "the line never came back in step";
}

INSTANTIATE_TEST_SUITE_P(Readings, ReplyJudgementRoads, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& p) { return std::string(p.param.name); });

// A copy of one block reply in five sent again after a gap, short or long
// beside a reading, with and without an answer time: the copies land at any
// place of later readings, and no block ever holds another's level.
TEST_F(ReplyJudgement, CopiesAfterAnyGapNeverLandInAnotherBlock) {
    struct Case {
        double latencyMs;
        int gapMs;
    };
    for (const Case c : {Case{0, 20}, Case{2, 20}, Case{2, 100}, Case{5, 200}, Case{3, 1000}}) {
        SCOPED_TRACE("answer time " + std::to_string(c.latencyMs) + " ms, copy after " + std::to_string(c.gapMs));
        sim_.reset();
        CommClose(4);
        levels_.clear();
        ASSERT_NO_FATAL_FAILURE(Start(c.latencyMs));
        AcquisitionState st(500);
        st.SetTickedStations(Ticked({1}));
        for (int p = 0; p < 40; ++p) Fill(st, p, kBefore);
        sim_->Set("reply-again", "0x30%5:" + std::to_string(c.gapMs));
        sim_->MarkLog();
        int own = 0;
        for (int p = 0; p < 40; ++p) {
            st.m_tick_count = static_cast<int32_t>(100 + p);
            st.m_sample_index = static_cast<int16_t>(p);
            Read(st);
            own += ExpectOwnOr(st, p, kBefore);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the tick's interval
        }
        ASSERT_TRUE(sim_->WaitForLogSinceMark("sent a copy of a reply"));
        EXPECT_GT(own, 0);
    }
}

// The running tick's readings wait for one proof of the line every few
// readings: a copy taken in any pending reading, and found only by a later
// one or by the proof, withdraws every reading since the line was last
// proven, and each held block or station takes the sample before it as
// judged. Copies of one reply in five, at once and a little later, with four
// stations and one.
TEST_F(ReplyJudgement, ThePendingReadingsOfTheTickNeverHoldAnothersLevel) {
    struct Case {
        int stations;
        double latencyMs;
        int gapMs;
    };
    for (const Case c : {Case{1, 0, 1}, Case{1, 2, 5}, Case{4, 0, 1}, Case{4, 3, 5}}) {
        SCOPED_TRACE(std::to_string(c.stations) + " stations, answer time " + std::to_string(c.latencyMs) +
                     " ms, copy after " + std::to_string(c.gapMs) + " ms");
        sim_.reset();
        CommClose(4);
        levels_.clear();
        ASSERT_NO_FATAL_FAILURE(Start(c.latencyMs));
        AcquisitionState st(500);
        st.SetTickedStations(c.stations == 1 ? Ticked({1}) : Ticked({1, 2, 3, 4}));
        constexpr int kPositions = 60;
        for (int p = 0; p < kPositions; ++p) Fill(st, p, kBefore);
        sim_->Set("reply-again", std::string(c.stations == 1 ? "0x30" : "0x33") + "%5:" + std::to_string(c.gapMs));
        sim_->MarkLog();
        size_t mostPending = 0;
        int commits = 0;
        ::testing::internal::CaptureStderr();
        for (int p = 0; p < kPositions; ++p) {
            st.m_tick_count = static_cast<int32_t>(100 + p);
            st.m_sample_index = static_cast<int16_t>(p);
            const bool faultSeen = TakeReading(st);
            mostPending = std::max(mostPending, st.m_pending_readings.size());
            if (CommitDue(st, faultSeen)) {
                CommitReadings(st);
                ++commits;
            }
        }
        CommitReadings(st);
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(sim_->WaitForLogSinceMark("sent a copy of a reply"));
        EXPECT_LE(mostPending, static_cast<size_t>(kReadingsPerProof));
        EXPECT_LT(commits, kPositions) << "a proof every reading";
        int own = 0;
        for (int p = 0; p < kPositions; ++p) own += ExpectOwnOr(st, p, kBefore, true);
        EXPECT_GT(own, 0);
    }
}

// When the tick proves the line: at the positions a window starts with, at
// its last, after a fault, and once kReadingsPerProof readings wait.
TEST(PendingReadings, AreCommittedAtTheWindowsEdgesAfterAFaultAndEveryFewReadings) {
    AcquisitionState st(500);
    st.SetTickedStations(Ticked({1}));
    st.m_tick_count = 50;
    auto pendAt = [&](int p, int count) {
        st.m_pending_readings.clear();
        for (int i = count - 1; i >= 0; --i) {
            PendingReading r;
            r.position = static_cast<int16_t>(p - i);
            st.m_pending_readings.push_back(r);
        }
        st.m_sample_index = static_cast<int16_t>(p);
    };
    struct Case {
        int position;
        int pending;
        bool fault;
        bool due;
    };
    for (const Case c : {Case{0, 1, false, true}, Case{1, 1, false, true}, Case{2, 1, false, false},
                         Case{2, 1, true, true}, Case{3, kReadingsPerProof, false, true}, Case{250, 1, false, false},
                         Case{498, 1, false, false}, Case{499, 1, false, true}}) {
        SCOPED_TRACE("position " + std::to_string(c.position) + ", " + std::to_string(c.pending) + " pending");
        pendAt(c.position, c.pending);
        EXPECT_EQ(CommitDue(st, c.fault), c.due);
    }
    // The first ticks after Play or resume prime the link: due at once.
    pendAt(250, 1);
    st.m_tick_count = 1;
    EXPECT_TRUE(CommitDue(st, false));
    st.m_pending_readings.clear();
    EXPECT_FALSE(CommitDue(st, true)) << "nothing pending";
}

}  // namespace
}  // namespace vondrel
