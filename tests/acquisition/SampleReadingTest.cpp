// Where the samples of a reply land in the windows, what a faulty reply
// holds, and the reply-error count that must not wrap round.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <bitset>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "AcquisitionTestSupport.h"
#include "acquisition/SampleReading.h"
#include "TempFolder.h"
#include "TestInstrumentPort.h"
#include "device/COM_Module.h"
#include "device/ModCOMM.h"
#include "platform/Events.h"
#include "platform/ProgramFolder.h"

namespace vondrel {
namespace {

using testing::AcquisitionTest;
using testing::Ticked;

class SampleReadingTest : public AcquisitionTest {};

TEST_F(SampleReadingTest, ParityBlockWordsLandOnTheirChannelsAndClearTheOddOnes) {
    AcquisitionState st(500);
    st.SetTickedStations(Ticked({3}));
    st.m_sample_index = 7;
    for (int c = 0; c < kChannels; ++c) st.Sample(0, c, 7) = 999;
    BlockValues values{};
    for (int w = 0; w < kParityBlockWords; ++w) values[static_cast<size_t>(w)] = 100 + w;
    StoreParityBlock(st, 16, values, false);
    EXPECT_EQ(st.Sample(0, 32, 7), 100);
    EXPECT_EQ(st.Sample(0, 160, 7), 101);
    EXPECT_EQ(st.Sample(0, 288, 7), 102);
    EXPECT_EQ(st.Sample(0, 34, 7), 103);
    EXPECT_EQ(st.Sample(0, 162, 7), 104);
    EXPECT_EQ(st.Sample(0, 290, 7), 105);
    for (int base : {0, 128, 256})
        for (int off = 1; off <= 15; off += 2) EXPECT_EQ(st.Sample(0, base + 32 + off, 7), 0) << base + 32 + off;
    EXPECT_EQ(st.Sample(0, 31, 7), 999);  // other blocks' channels untouched
    EXPECT_EQ(st.Sample(0, 48, 7), 999);
}

TEST_F(SampleReadingTest, FaultyParityBlockHoldsFromPositionTwoOn) {
    AcquisitionState st(500);
    for (int c = 0; c < kChannels; ++c) {
        st.Sample(0, c, 4) = static_cast<int16_t>(c + 1);
        st.Sample(0, c, 5) = -7;
        st.Sample(0, c, 1) = -7;
    }
    BlockValues values{};
    st.m_sample_index = 5;
    StoreParityBlock(st, 0, values, true);
    for (int base : {0, 128, 256})
        for (int k = 0; k <= 15; ++k) EXPECT_EQ(st.Sample(0, base + k, 5), base + k + 1);
    EXPECT_EQ(st.Sample(0, 16, 5), -7);
    st.m_sample_index = 1;
    StoreParityBlock(st, 0, values, true);
    EXPECT_EQ(st.Sample(0, 0, 1), -7);
}

TEST_F(SampleReadingTest, ParityWordWithItsBitSetDecodesWithoutFault) {
    std::string reply(48, '\0');
    reply[0] = static_cast<char>(0x81);
    EXPECT_EQ(DecodeParityWordBlock(reply, g_block_value), 0);
    EXPECT_EQ(g_block_value[0], 256);
    reply[0] = 0x01;
    EXPECT_EQ(DecodeParityWordBlock(reply, g_block_value), 1);
}

TEST_F(SampleReadingTest, PackedReplyCleanFaultyAndShort) {
    AcquisitionState st(500);
    st.SetTickedStations(Ticked({2, 4}));
    std::array<int, kBlockValues> samples{};
    for (int v = 0; v < kBlockValues; ++v) samples[static_cast<size_t>(v)] = 10 + v;
    const std::string clean = EncodePackedSampleBlock(samples);
    std::bitset<kBlockValues> wrong;
    wrong.set(36);
    const std::string faulty = EncodePackedSampleBlock(samples, wrong);

    // Position 1, clean: stored, companions cleared, column 0 follows column 1
    // in all four windows.
    st.m_sample_index = 1;
    for (int k = 0; k < kStations; ++k) st.Sample(k, 17, 1) = 55;  // a slot no reply writes
    st.Sample(1, 1, 1) = 9;
    EXPECT_FALSE(StorePackedReply(st, 1, clean, 144));
    for (int v = 0; v < kBlockValues; ++v) EXPECT_EQ(st.Sample(1, PackedSampleSlot(v), 1), 10 + v);
    EXPECT_EQ(st.Sample(1, 1, 1), 0);
    EXPECT_EQ(st.Sample(1, 16, 1), 0);
    for (int k = 0; k < kStations; ++k) EXPECT_EQ(st.Sample(k, 17, 0), 55) << k;
    EXPECT_EQ(st.m_reply_error_count, 0);

    // Position 5, the 37th word's parity wrong: one error, the column held.
    st.m_sample_index = 5;
    for (int v = 0; v < kBlockValues; ++v) st.Sample(3, PackedSampleSlot(v), 4) = static_cast<int16_t>(700 + v);
    EXPECT_TRUE(StorePackedReply(st, 3, faulty, 144));
    EXPECT_EQ(st.m_reply_error_count, 1);
    for (int v = 0; v < kBlockValues; ++v) EXPECT_EQ(st.Sample(3, PackedSampleSlot(v), 5), 700 + v);

    // A short reply: one error; at position 0 the column stays as it was.
    st.m_sample_index = 0;
    st.Sample(3, 0, 0) = 42;
    EXPECT_TRUE(StorePackedReply(st, 3, clean.substr(0, 100), 100));
    EXPECT_TRUE(StorePackedReply(st, 3, "", -1));
    EXPECT_EQ(st.m_reply_error_count, 3);
    EXPECT_EQ(st.Sample(3, 0, 0), 42);
}

TEST_F(SampleReadingTest, ReplyErrorCountStopsAtItsLimit) {
    EXPECT_EQ(AddReplyErrors(32700, 96), 32767);
    EXPECT_EQ(AddReplyErrors(32767, 1), 32767);
    EXPECT_EQ(AddReplyErrors(5, 96), 101);
    AcquisitionState st(500);
    st.m_reply_error_count = 32760;
    std::array<int, kBlockValues> samples{};
    std::bitset<kBlockValues> wrong;
    wrong.set();
    StorePackedReply(st, 0, EncodePackedSampleBlock(samples, wrong), 144);
    EXPECT_EQ(st.m_reply_error_count, 32767);
}

TEST_F(SampleReadingTest, PrimingAtTheWindowStartAndAfterPlayOrResume) {
    AcquisitionState st(500);
    const struct {
        int index, ticks;
        bool prime;
    } cases[] = {{0, 50, true}, {1, 50, true}, {2, 50, false}, {300, 0, true}, {300, 1, true}, {300, 2, false}};
    for (const auto& c : cases) {
        st.m_sample_index = static_cast<int16_t>(c.index);
        st.m_tick_count = c.ticks;
        EXPECT_EQ(NeedsPriming(st), c.prime) << c.index << " " << c.ticks;
    }
}

// An instrument played by the test on a pseudo-terminal of its own, linked as
// COM4 of `folder`: to the i-th request frame it answers script[i] in one
// write, at once.
class ScriptedInstrument {
public:
    ScriptedInstrument(const std::string& folder, std::vector<std::string> script) : port_(folder) {
        thread_ = std::thread([this, script = std::move(script)] {
            for (const std::string& reply : script) {
                if (!port_.ReadFrame(60000)) return;
                if (!reply.empty()) port_.Send(reply);
            }
        });
    }
    // Bytes no request asked for, sent now.
    void Send(const std::string& bytes) { port_.Send(bytes); }
    ~ScriptedInstrument() { thread_.join(); }

private:
    vondrel::testing::TestInstrumentPort port_;
    std::thread thread_;
};

// How the four replies of one reading come: by their index, a reply is
// its own (0..3), or a copy of another, or two replies in one.
struct OutOfStep {
    const char* name;
    std::vector<std::vector<int>> answers;  // the replies sent to request i
    std::array<bool, 4> own;                // which of the four keep their own levels; the others hold
};

void PrintTo(const OutOfStep& c, std::ostream* os) { *os << c.name; }

const OutOfStep kOutOfStep[] = {
    {"InStep", {{0}, {1}, {2}, {3}}, {true, true, true, true}},
    // A copy of the first reply taken for the second; the second's own reply
    // comes with the third's.
    {"CopyTakenThenTwoInOne", {{0}, {0}, {1, 2}, {3}}, {false, false, false, true}},
    // Out of step to the end: the third takes the second's reply.
    {"CopyTakenThenEveryReplyLate", {{0}, {0}, {1}, {2, 3}}, {false, false, false, false}},
};

class ReadingOutOfStep : public AcquisitionTest, public ::testing::WithParamInterface<OutOfStep> {
protected:
    void SetUp() override {
        AcquisitionTest::SetUp();
        platform::SetProgramFolderForTest(folder_.Path());
        platform::SetTimeScale(0.05);
        // Every request here is answered, at once: a reply waited for only
        // the shortened time would be missed whenever the machine is slow to
        // run the instrument's thread, and the reading would go another way.
        platform::SetReplyTimeoutScale(1.0);
        g_com_port = 4;
    }
    void TearDown() override {
        CommClose(4);
        platform::SetTimeScale(1.0);
        platform::SetReplyTimeoutScale(0);
    }
    // Plays the script with the replies `make(i)` and runs `read` at
    // position 3, position 2 holding 7 everywhere.
    template <typename Make, typename Read>
    void Play(AcquisitionState& st, Make make, Read read) {
        std::vector<std::string> script;
        for (const std::vector<int>& a : GetParam().answers) {
            std::string bytes;
            for (int i : a) bytes += make(i);
            script.push_back(bytes);
        }
        for (int k = 0; k < kStations; ++k)
            for (int c = 0; c < kChannels; ++c) st.Sample(k, c, 2) = 7;
        st.m_sample_index = 3;
        ScriptedInstrument instrument(folder_.Path(), script);
        ASSERT_EQ(CommOpen(4, "COM4", "baud=1000000 parity=N data=8 stop=1"), 0);
        ::testing::internal::CaptureStderr();
        read(st);
        ::testing::internal::GetCapturedStderr();
    }
    testing::TempFolder folder_;
};

// Reply i carries 100 * (i + 1) + its word or sample number, so a reply in
// another's place shows.
int LevelOf(int reply, int word) { return 100 * (reply + 1) + word; }

TEST_P(ReadingOutOfStep, SingleStationBlocksKeepTheirOwnLevelsOrHold) {
    AcquisitionState st(500);
    st.SetTickedStations(Ticked({1}));
    constexpr int kOffsets[] = {0, 16, 32, 48};
    Play(
        st,
        [](int i) {
            std::array<int, kParityBlockWords> levels{};
            for (int w = 0; w < kParityBlockWords; ++w) levels[static_cast<size_t>(w)] = LevelOf(i, w);
            return EncodeParityWordBlock(levels);
        },
        [](AcquisitionState& s) { ReadSingleStation(s); });
    for (int i = 0; i < 4; ++i)
        for (int w = 0; w < kParityBlockWords; ++w)
            ASSERT_EQ(st.Sample(0, ParityBlockSlot(kOffsets[i], w), 3), GetParam().own[static_cast<size_t>(i)] ? LevelOf(i, w) : 7)
                << "block " << kOffsets[i] << " word " << w;
}

TEST_P(ReadingOutOfStep, StationsKeepTheirOwnSamplesOrHold) {
    AcquisitionState st(500);
    st.SetTickedStations(Ticked({1, 2, 3, 4}));
    Play(
        st,
        [](int i) {
            std::array<int, kBlockValues> samples{};
            for (int v = 0; v < kBlockValues; ++v) samples[static_cast<size_t>(v)] = LevelOf(i, v);
            return EncodePackedSampleBlock(samples);
        },
        [](AcquisitionState& s) { PollStations(s); });
    for (int k = 0; k < kStations; ++k)
        for (int v = 0; v < kBlockValues; ++v)
            ASSERT_EQ(st.Sample(k, PackedSampleSlot(v), 3), GetParam().own[static_cast<size_t>(k)] ? LevelOf(k, v) : 7)
                << "station " << k + 1 << " sample " << v;
}

// A copy taken for the last block or station of a reading, whose own reply
// comes only after the reading: the next reading finds it and the reading
// of the copy holds (the raw row is written at the window's close).
TEST_F(ReadingOutOfStep, AReplyTakenOutOfStepAtTheEndHoldsOnceTheNextReadingShowsIt) {
    for (const bool single : {true, false}) {
        SCOPED_TRACE(single ? "single station" : "four stations");
        AcquisitionState st(500);
        st.SetTickedStations(single ? Ticked({1}) : Ticked({1, 2, 3, 4}));
        auto make = [single](int i) {
            if (single) {
                std::array<int, kParityBlockWords> levels{};
                for (int w = 0; w < kParityBlockWords; ++w) levels[static_cast<size_t>(w)] = LevelOf(i, w);
                return EncodeParityWordBlock(levels);
            }
            std::array<int, kBlockValues> samples{};
            for (int v = 0; v < kBlockValues; ++v) samples[static_cast<size_t>(v)] = LevelOf(i, v);
            return EncodePackedSampleBlock(samples);
        };
        // The level of reply i's first word or sample where block or station j keeps it.
        auto level = [&st, single](int j, int p) {
            constexpr int kOffsets[] = {0, 16, 32, 48};
            return single ? st.Sample(0, ParityBlockSlot(kOffsets[j], 0), p) : st.Sample(j, PackedSampleSlot(0), p);
        };
        for (int k = 0; k < kStations; ++k)
            for (int c = 0; c < kChannels; ++c) st.Sample(k, c, 2) = 7;
        {
            ScriptedInstrument instrument(folder_.Path(), {make(0), make(1), make(2), make(2), make(0), make(1),
                                                            make(2), make(3)});
            ASSERT_EQ(CommOpen(4, "COM4", "baud=1000000 parity=N data=8 stop=1"), 0);
            ::testing::internal::CaptureStderr();
            auto read = [&] {
                if (single) ReadSingleStation(st);
                else PollStations(st);
            };
            st.m_tick_count = 10;
            st.m_sample_index = 3;
            read();
            EXPECT_EQ(level(3, 3), LevelOf(2, 0));  // the copy, taken: nothing showed yet
            instrument.Send(make(3));               // the last one's own reply, late
            ASSERT_GT(CommWaitBytes(4, 60000), 0);
            st.m_tick_count = 11;
            st.m_sample_index = 4;
            read();
            ::testing::internal::GetCapturedStderr();
        }
        CommClose(4);
        std::filesystem::remove(folder_.Path() + "/ports/COM4");
        // Nothing tells which reply of the reading went out of step: all hold.
        for (int j = 0; j < 4; ++j) EXPECT_EQ(level(j, 3), 7) << j;
        for (int j = 0; j < 4; ++j) EXPECT_EQ(level(j, 4), LevelOf(j, 0)) << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, ReadingOutOfStep, ::testing::ValuesIn(kOutOfStep),
                         [](const ::testing::TestParamInfo<OutOfStep>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vondrel
