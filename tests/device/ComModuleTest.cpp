// Frames, queries and verified register writes against the simulator, and
// the frame a crash writes to the instrument's port.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "LinkFixture.h"
#include "TestInstrumentPort.h"
#include "ScriptedDialogs.h"
#include "device/COM_Module.h"
#include "platform/FaultSignals.h"

using namespace vondrel;
using namespace vondrel::testing;

namespace {
std::string WriteError(int n) {
    return "Ops...Data Writing ERROR: reg(" + std::to_string(n) + ")... Check COM and Try again";
}
size_t Count(const std::vector<std::string>& frames, const std::string& f) {
    return static_cast<size_t>(std::count(frames.begin(), frames.end(), f));
}
}  // namespace

TEST_F(LinkTest, FrameProceduresPutTheirBytesOnTheWire) {
    SimProcess sim(folder_.Path(), 4);
    OpenCom4();
    sim.MarkLog();
    EXPECT_EQ(SendFrame(0x10, 5, 0), 0);
    EXPECT_EQ(QueryByte(0x20, 130, 3), 0x19);  // factory byte 2 (the year) of the simulator's record
    EXPECT_EQ(QueryByte(0x00, 0, 3), 0);       // identification: first byte of 00 2A
    EXPECT_EQ(QueryByte(0x20, 256, 3), -1);    // cannot be framed: nothing is sent
    EXPECT_EQ(SendFrame(-1, 0, 0), -1);
    EXPECT_EQ(sim.FramesSinceMark(),
              (std::vector<std::string>{"FF 00 10 05 F0", "FF 03 20 82 F0", "FF 00 33 00 F0", "FF 03 00 00 F0",
                                        "FF 00 33 00 F0"}));  // each query's reply shown in step by one more request
    EXPECT_EQ(sim.Command("get actuator"), "ok 5");
    // The actuator frame has no reply: nothing is waiting.
    std::string rest;
    platform::SetTimeScale(0.05);
    EXPECT_EQ(CommRead(4, rest, 1), 0);
}

TEST_F(LinkTest, QueryValueBlockDecodesTheWholePlateMap) {
    SimProcess sim(folder_.Path(), 4, {"--mode", "word192", "--noise", "0", "--channel", "32=0", "--channel", "160=0.5"});
    OpenCom4();
    ASSERT_EQ(QueryValueBlock(0x30, 32, 0), 0);
    EXPECT_EQ(g_block_value[0], 0);  // channel 32
    const int ch33 = g_block_value[3];
    EXPECT_GT(ch33, 1400);
    EXPECT_LT(ch33, 2000);
    EXPECT_NEAR(g_block_value[1], ch33 / 2, 200);  // channel 160 at half level
    EXPECT_EQ(g_block_value[96], 0);               // the spare entry is not touched
}

TEST_F(LinkTest, QueryValueBlockGivesUpOnSilenceAndOnAShortBlock) {
    SimProcess sim(folder_.Path(), 4, {"--silent"});
    platform::SetTimeScale(0.05);
    OpenCom4();
    int16_t r = 0;
    // One silent read call costs five silent tries of 10 ms and their pauses;
    // a busy machine may stretch it many times, never to thousands.
    const double silentReadMs = 5.0 * (platform::ScaledReplyTimeoutMs(kReadTotalConstantMs) + platform::ScaledMs(kReadRetryPauseMs));
    double ms = ElapsedMs([&] { r = QueryValueBlock(0x30, 0, 0); });
    EXPECT_EQ(r, -1);
    EXPECT_LT(ms, 40 * silentReadMs);  // one silent read, not thousands
    for (int i = 0; i < kBlockValues; ++i) ASSERT_EQ(g_block_value[static_cast<size_t>(i)], -1);

    // A 48-byte block where 192 are wanted: the reply stops, nothing is decoded.
    sim.Set("silent", "0");
    sim.Set("mode", "parity48");
    ms = ElapsedMs([&] { r = QueryValueBlock(0x30, 0, 0); });
    EXPECT_EQ(r, -1);
    EXPECT_LT(ms, 40 * silentReadMs);
    EXPECT_EQ(g_block_value[0], -1);
}

namespace {

// An instrument played by the test on a pseudo-terminal of its own, linked as
// COM4: after the first frame it sends `first`, pauses, then sends `rest`.
class PausingInstrument {
public:
    PausingInstrument(const std::string& folder, std::string first, int pauseMs, std::string rest) : port_(folder) {
        thread_ = std::thread([this, first = std::move(first), pauseMs, rest = std::move(rest)] {
            if (!port_.ReadFrame(5000)) return;
            port_.Send(first);
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            port_.Send(rest);
        });
    }
    ~PausingInstrument() { thread_.join(); }

private:
    vondrel::testing::TestInstrumentPort port_;
    std::thread thread_;
};

}  // namespace

// A reply that stops for longer than one read call waits (the try that
// brought its first bytes ends at the interval time-out, then four silent
// tries) is given up at that silence, though it would come whole later.
TEST_F(LinkTest, QueryValueBlockStopsAtAPauseTheOverallLimitWouldWaitOut) {
    std::array<int, kBlockValues> levels{};
    for (int v = 0; v < kBlockValues; ++v) levels[static_cast<size_t>(v)] = 1000 + v;
    const std::string block = EncodeWordSampleBlock(levels);
    // One silent read call costs about 5 x (200 + 5) ms; the rest comes at
    // 1750 ms, before the limit of 2000 ms. The designed times leave a busy
    // machine 700 ms to end the silent read before the rest comes.
    platform::SetTimeScale(1.0);
    const int kPauseMs = platform::ScaledMs(1750);
    int16_t r = 0;
    double ms = 0;
    {
        PausingInstrument instrument(folder_.Path(), block.substr(0, 100), kPauseMs, block.substr(100));
        OpenCom4();
        ms = ElapsedMs([&] { r = QueryValueBlock(0x30, 0, 0); });
    }
    EXPECT_EQ(r, -1);
    EXPECT_LT(ms, kPauseMs);
    EXPECT_GE(ms, platform::ScaledMs(kReadIntervalTimeoutMs + 4 * kReadTotalConstantMs));
    for (int i = 0; i < kBlockValues; ++i) ASSERT_EQ(g_block_value[static_cast<size_t>(i)], -1) << i;
}

TEST_F(LinkTest, VerifiedWriteEchoedAtOnceSendsNineFrames) {
    SimProcess sim(folder_.Path(), 4);
    OpenCom4();
    ScriptedDialogs dialogs;  // any message fails the test
    sim.MarkLog();
    int16_t result = 0;
    WriteChannelSetting(200, 3, 5, result);
    EXPECT_EQ(result, 1);
    auto frames = sim.FramesSinceMark();
    // The ninth echo counts once one more request showed the line in step.
    std::vector<std::string> expected(9, "FF 81 48 A3 F0");
    expected.push_back("FF 00 33 00 F0");
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(sim.Command("get setting 200"), "ok 163");

    // Factory registers round-trip through their read registers, 0xF0 and 0xFF included.
    const int values[7] = {0, 12, 0xFF, 1, 0xF0, 0xDB, 0};
    for (int i = 0; i < 7; ++i) {
        WriteFactoryRegister(200 + i, values[i], result);
        ASSERT_EQ(result, 1) << i;
    }
    for (int i = 0; i < 7; ++i) EXPECT_EQ(QueryByte(0x20, 128 + i, 3), values[i]) << i;
}

TEST_F(LinkTest, VerifiedWriteToASilentInstrumentSeriesResyncsAndMessage) {
    SimProcess sim(folder_.Path(), 4, {"--silent"});
    platform::SetTimeScale(0.01);
    OpenCom4();
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(WriteError(5)).ExpectMessage(WriteError(203));
    sim.MarkLog();
    int16_t result = 0;
    WriteChannelSetting(5, 0, 0, result);
    EXPECT_EQ(result, -1);
    auto frames = sim.FramesSinceMark();
    EXPECT_EQ(frames.size(), 39u);
    EXPECT_EQ(Count(frames, "FF 80 05 00 F0"), 36u);
    EXPECT_EQ(Count(frames, "FF 00 21 00 F0"), 3u);
    // Each further series starts with the resynchronisation.
    for (size_t i : {9u, 19u, 29u}) EXPECT_EQ(frames[i], "FF 00 21 00 F0") << i;

    sim.MarkLog();
    WriteFactoryRegister(203, 1, result);
    EXPECT_EQ(result, -1);
    frames = sim.FramesSinceMark();
    EXPECT_EQ(Count(frames, "FF 80 CB 01 F0"), 27u);
    EXPECT_EQ(Count(frames, "FF 00 21 00 F0"), 2u);
    EXPECT_EQ(frames.size(), 29u);
}

TEST_F(LinkTest, VerifiedWriteRejectsAWrongEcho) {
    SimProcess sim(folder_.Path(), 4, {"--wrong-echo", "1"});
    platform::SetTimeScale(0.1);
    OpenCom4();
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(WriteError(383));
    int16_t result = 0;
    WriteChannelSetting(383, 7, 7, result);
    EXPECT_EQ(result, -1);

    // Replies still line up with requests afterwards.
    sim.Set("wrong-echo", "0");
    WriteChannelSetting(383, 7, 7, result);
    EXPECT_EQ(result, 1);
}

// A crash writes the frame prepared on the instrument's open port before
// its signal ends the program; once the port is closed, on purpose or by a
// hang-up, nothing is written, also when a data file is opened and gets the
// port's descriptor number.
namespace {
enum class PortEnd { kOpen, kClosed, kHungUp };

struct CrashEnding {
    int status = 0;
    std::string file;  // the data file opened after the port was closed
};

CrashEnding CrashInChild(SimProcess& sim, PortEnd end, const std::string& dataFile) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        platform::CatchCrashSignals();
        if (CommOpen(4, "COM4", "baud=1000000 parity=N data=8 stop=1") != 0) ::_exit(2);
        const int portFd = g_comm_port_record[3].handle;
        SendFrameOnCrash(kCmdActuators, 2, 0);
        if (end == PortEnd::kClosed) CommClose(4);
        if (end == PortEnd::kHungUp) {
            if (sim.Command("unplug") != "ok" || CommWrite(4, "x") != -1 || !CommPortLost(4)) ::_exit(3);
        }
        if (end != PortEnd::kOpen && ::open(dataFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) != portFd) ::_exit(4);
        std::abort();
    }
    CrashEnding e;
    ::waitpid(pid, &e.status, 0);
    if (std::ifstream in{dataFile, std::ios::binary}) e.file.assign(std::istreambuf_iterator<char>(in), {});
    return e;
}
}  // namespace

TEST_F(LinkTest, ACrashWritesThePreparedFrameOnlyWhileItsPortIsOpen) {
    SimProcess sim(folder_.Path(), 4);
    const std::string dataFile = folder_.Path() + "/counts.bin";
    for (PortEnd end : {PortEnd::kOpen, PortEnd::kClosed, PortEnd::kHungUp}) {
        SCOPED_TRACE(static_cast<int>(end));
        sim.MarkLog();
        const CrashEnding e = CrashInChild(sim, end, dataFile);
        ASSERT_TRUE(WIFSIGNALED(e.status)) << "exited with " << WEXITSTATUS(e.status);
        EXPECT_EQ(WTERMSIG(e.status), SIGABRT);
        EXPECT_EQ(e.file, "");
        if (end == PortEnd::kOpen) {
            // The simulator logs the frame when it has read it.
            std::vector<std::string> frames;
            for (int i = 0; i < 500 && frames.size() < 3; ++i) {
                frames = sim.FramesSinceMark();
                if (frames.size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            EXPECT_EQ(frames, std::vector<std::string>(3, "FF 00 10 02 F0"));  // the off frame, repeated
        }
        if (end == PortEnd::kHungUp) {
            ASSERT_EQ(sim.Command("replug").rfind("ok", 0), 0u);
        }
    }
}
