// The signals of a failed write and of a crash, each in a child process
// that starts with the dispositions a user's program has (the defaults) and
// sets them up as the program does at its start: a write to a pipe nobody
// reads and a write past the file-size limit then fail instead of ending
// the process; a real crash of every kind (an invalid address, a stack
// overflow, a division by zero, an illegal instruction, a truncated
// mapping, abort, an uncaught exception, a signal sent by kill, a CPU-time
// limit) writes the prepared frame to its descriptor and then ends the
// process by its own signal, on a thread the program started as well as on
// the main one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "TempFolder.h"
#include "platform/FaultSignals.h"

namespace vondrel::platform {
namespace {

const std::string kOffFrame("\xFF\x00\x10\x02\xF0", 5);
// What a crash writes: the off frame, repeated.
const std::string kOffFrames = kOffFrame + kOffFrame + kOffFrame;

struct Ending {
    int status = 0;     // as waitpid gives it
    std::string frame;  // what reached the descriptor prepared for a crash
};

// Runs `work` in a forked child with every signal at its default action and
// no core file; the child sets up its signals as the program does, prepares
// the off frame on a pipe (unless `prepare` is false) and then runs `work`;
// it ends with status 0 if `work` returns.
Ending RunChild(const std::function<void()>& work, bool prepare = true) {
    int frame[2];
    if (::pipe(frame) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(frame[0]);
        for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        IgnoreWriteFaultSignals();
        CatchCrashSignals();
        if (prepare) PrepareCrashFrame(frame[1], kOffFrame);
        // An exception out of `work` is uncaught, as in the program, and
        // not the test framework's to report.
        [&]() noexcept { work(); }();
        ::_exit(0);
    }
    ::close(frame[1]);
    Ending e;
    char buf[64];
    for (ssize_t got; (got = ::read(frame[0], buf, sizeof buf)) > 0;) e.frame.append(buf, static_cast<size_t>(got));
    ::close(frame[0]);
    ::waitpid(pid, &e.status, 0);
    return e;
}

std::string Describe(int status) {
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("ended by ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

TEST(FaultSignals, AWriteToAPipeNobodyReadsOrPastTheFileSizeLimitFailsAndTheProgramGoesOn) {
    testing::TempFolder folder;
    const std::string file = folder / "data.bin";
    const Ending e = RunChild([&] {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0) ::_exit(10);
        ::close(pipeEnds[0]);
        if (::write(pipeEnds[1], "x", 1) != -1 || errno != EPIPE) ::_exit(11);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, "0123", 4) != 4) ::_exit(12);
        const rlimit limit{4, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(13);
        if (::write(fd, "4", 1) != -1 || errno != EFBIG) ::_exit(14);
    });
    EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0) << Describe(e.status);
    EXPECT_EQ(e.frame, "");  // no crash, nothing sent
}

struct Crash {
    const char* name;
    int signal;
    std::function<void()> work;
};

volatile int g_zero = 0, g_seven = 7;
volatile int g_never = -1;  // a depth the recursion never reaches
volatile unsigned g_spin = 0;  // a loop that only burns processor time
volatile int* volatile g_nowhere = nullptr;

int Deeper(int n) {
    volatile char room[1024];
    room[0] = static_cast<char>(n);
    if (n == g_never) return 0;
    return Deeper(n + 1) + room[0];
}

void PrintTo(const Crash& c, std::ostream* os) { *os << c.name; }

class CrashSignal : public ::testing::TestWithParam<Crash> {};

TEST_P(CrashSignal, WritesTheOffFrameAndEndsTheProcessByItsSignal) {
    const Crash& c = GetParam();
    const bool fault = c.signal == SIGSEGV || c.signal == SIGBUS || c.signal == SIGFPE || c.signal == SIGILL;
    if (vondrel::testing::kAddressSanitizer && fault)
        GTEST_SKIP() << "the address sanitizer takes the signals of faults over";
    const Ending e = RunChild(c.work);
    EXPECT_TRUE(WIFSIGNALED(e.status) && WTERMSIG(e.status) == c.signal) << Describe(e.status);
    EXPECT_EQ(e.frame, kOffFrames);
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashSignal,
    ::testing::Values(
        Crash{"InvalidAddress", SIGSEGV, [] { *g_nowhere = 1; }},
        Crash{"StackOverflow", SIGSEGV, [] { g_zero = Deeper(0); }},
        Crash{"DivisionByZero", SIGFPE, [] { g_zero = g_seven / g_zero; }},
        Crash{"IllegalInstruction", SIGILL, [] { __builtin_trap(); }},
        Crash{"TruncatedMapping", SIGBUS,
              [] {
                  char name[] = "/tmp/vondrel-bus-XXXXXX";
                  const int fd = ::mkstemp(name);
                  ::unlink(name);
                  auto* page = static_cast<volatile char*>(
                      ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
                  if (page == MAP_FAILED) ::_exit(20);
                  page[0] = 1;  // the file has no byte there
              }},
        Crash{"Abort", SIGABRT, [] { std::abort(); }},
        Crash{"UncaughtException", SIGABRT, [] { throw std::runtime_error("nobody catches this"); }},
        Crash{"SentByKill", SIGSEGV, [] { ::kill(::getpid(), SIGSEGV); }},
        Crash{"SentByKillFpe", SIGFPE, [] { ::kill(::getpid(), SIGFPE); }},
        Crash{"QuitSentByKill", SIGQUIT, [] { ::kill(::getpid(), SIGQUIT); }},
        // The kernel's SIGXCPU at the soft limit: its handler must end the
        // process itself, the hard limit a second later would kill it
        // without a word.
        Crash{"CpuTimeLimit", SIGXCPU,
              [] {
                  const rlimit cpu{1, 2};
                  if (::setrlimit(RLIMIT_CPU, &cpu) != 0) ::_exit(21);
                  for (;;) g_spin = g_spin + 1;
              }}),
    [](const ::testing::TestParamInfo<Crash>& i) { return std::string(i.param.name); });

// A stack overflow on a thread of the program (a counting worker, the disk
// flusher) while the window thread goes on: started through StartThread the
// thread has its own alternate stack, the handler runs and the off frame
// goes out. A plain thread is the case that shows why: its overflow leaves
// the handler no stack to run on, and the process ends without the frame.
struct ThreadOverflow {
    const char* name;
    bool startedByTheProgram;  // through StartThread, else a plain std::thread
    std::string frame;
};

void PrintTo(const ThreadOverflow& c, std::ostream* os) { *os << c.name; }

class ThreadStackOverflow : public ::testing::TestWithParam<ThreadOverflow> {};

TEST_P(ThreadStackOverflow, WritesTheOffFrameOnlyFromAThreadWithItsSignalStack) {
    const ThreadOverflow& c = GetParam();
    if (vondrel::testing::kAddressSanitizer) GTEST_SKIP() << "the address sanitizer takes the signals of faults over";
    const Ending e = RunChild([&] {
        const auto overflow = [] { g_zero = Deeper(0); };
        std::thread worker = c.startedByTheProgram ? StartThread(overflow) : std::thread(overflow);
        worker.join();
    });
    EXPECT_TRUE(WIFSIGNALED(e.status) && WTERMSIG(e.status) == SIGSEGV) << Describe(e.status);
    EXPECT_EQ(e.frame, c.frame);
}

INSTANTIATE_TEST_SUITE_P(Threads, ThreadStackOverflow,
                         ::testing::Values(ThreadOverflow{"StartedByTheProgram", true, kOffFrames},
                                           ThreadOverflow{"PlainThreadWithoutItsStack", false, ""}),
                         [](const ::testing::TestParamInfo<ThreadOverflow>& i) { return std::string(i.param.name); });

// Once the port is closed its descriptor number may come back for a data
// file: nothing may be written there on a crash.
TEST(FaultSignals, ACrashAfterTheDescriptorWasForgottenWritesNothing) {
    int frame[2];
    ASSERT_EQ(::pipe(frame), 0);
    const Ending e = RunChild(
        [&] {
            PrepareCrashFrame(frame[1], kOffFrame);
            ForgetCrashFrame(frame[1]);
            ::abort();
        },
        false);
    ::close(frame[1]);
    char buf[8];
    EXPECT_EQ(::read(frame[0], buf, sizeof buf), 0);
    ::close(frame[0]);
    EXPECT_TRUE(WIFSIGNALED(e.status) && WTERMSIG(e.status) == SIGABRT) << Describe(e.status);
}

// Everything in the pipe now.
std::string Drain(int fd) {
    std::string out;
    char buf[256];
    for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(got));
    return out;
}

// The frame writer's steps are taken one by one here, the write(2) of each
// step done by the test, and an off-frame write comes between two of them,
// as a handler on the writer's thread or the watchdog on its own would: the
// frame begun is completed first, then the off frames follow, and the writer
// then writes nothing more of its frame. An off-frame write before or after
// a frame leaves the frame alone.
TEST(FaultSignals, OffFramesNeverLandInsideAFrameTheWriterHasBegun) {
    const std::string frame("\xFF\x00\x30\x00\xF0", 5);
    struct Case {
        const char* name;
        size_t before;    // bytes the writer has sent when the off frames come; npos: never begun
        bool otherThread; // the off-frame write from another thread (the watchdog)
    } cases[] = {
        {"inside the frame, on the writer's thread", 2, false},
        {"inside the frame, from another thread", 3, true},
        {"published, nothing sent yet", 0, true},
        {"after the frame", 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int pipeEnds[2];
        ASSERT_EQ(::pipe2(pipeEnds, O_NONBLOCK), 0);
        PrepareCrashFrame(pipeEnds[1], kOffFrame);
        std::string expected;
        {
            OutgoingFrame outgoing(pipeEnds[1], frame.data(), frame.size());
            if (c.before > 0) {
                const std::optional<size_t> at = outgoing.Begin();
                ASSERT_EQ(at, std::optional<size_t>(0));
                ASSERT_EQ(::write(pipeEnds[1], frame.data(), c.before), static_cast<ssize_t>(c.before));
                outgoing.Wrote(c.before);
            }
            if (c.otherThread) {
                bool written = false;
                std::thread watchdog([&] { written = WritePreparedOffFrame(); });
                watchdog.join();
                EXPECT_TRUE(written);
            } else {
                EXPECT_TRUE(WritePreparedOffFrame());
            }
            // The writer comes back for the rest: nothing is left to it.
            if (c.before < frame.size()) {
                EXPECT_FALSE(outgoing.Begin().has_value());
            }
            expected = frame + kOffFrames;
        }
        EXPECT_EQ(Drain(pipeEnds[0]), expected);
        // A frame after the off frames goes out whole and alone.
        {
            OutgoingFrame outgoing(pipeEnds[1], frame.data(), frame.size());
            const std::optional<size_t> at = outgoing.Begin();
            ASSERT_EQ(at, std::optional<size_t>(0));
            ASSERT_EQ(::write(pipeEnds[1], frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
            outgoing.Wrote(frame.size());
        }
        EXPECT_TRUE(WritePreparedOffFrame());
        EXPECT_EQ(Drain(pipeEnds[0]), frame + kOffFrames);
        ForgetCrashFrame(pipeEnds[1]);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
    }
}

// A frame begun on another port is its writer's to finish: the off frames
// go to their own port and the writer goes on where it was.
TEST(FaultSignals, AFrameOnAnotherPortIsLeftToItsWriter) {
    int off[2], other[2];
    ASSERT_EQ(::pipe2(off, O_NONBLOCK), 0);
    ASSERT_EQ(::pipe2(other, O_NONBLOCK), 0);
    PrepareCrashFrame(off[1], kOffFrame);
    const std::string frame("\xFF\x03\x00\x00\xF0", 5);
    {
        OutgoingFrame outgoing(other[1], frame.data(), frame.size());
        ASSERT_EQ(outgoing.Begin(), std::optional<size_t>(0));
        ASSERT_EQ(::write(other[1], frame.data(), 2), 2);
        outgoing.Wrote(2);
        EXPECT_TRUE(WritePreparedOffFrame());
        const std::optional<size_t> at = outgoing.Begin();
        ASSERT_EQ(at, std::optional<size_t>(2));
        ASSERT_EQ(::write(other[1], frame.data() + 2, 3), 3);
        outgoing.Wrote(3);
    }
    EXPECT_EQ(Drain(off[0]), kOffFrames);
    EXPECT_EQ(Drain(other[0]), frame);
    ForgetCrashFrame(off[1]);
    for (int fd : {off[0], off[1], other[0], other[1]}) ::close(fd);
}

// A stop signal (Ctrl-Z) that comes while the writer waits for room in the
// middle of its frame: its handler completes the frame before its off
// frames, on the writer's own thread, without waiting for it.
TEST(FaultSignals, AStopHandlerOnTheWritersThreadCompletesItsFrameFirst) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_NONBLOCK), 0);
    const std::string frame("\xFF\x00\x21\x00\xF0", 5);
    const Ending e = RunChild(
        [&] {
            ::close(pipeEnds[0]);
            PrepareCrashFrame(pipeEnds[1], kOffFrame);
            struct sigaction handler {};
            handler.sa_handler = [](int) { WritePreparedOffFrame(); };
            sigemptyset(&handler.sa_mask);
            ::sigaction(SIGUSR1, &handler, nullptr);
            OutgoingFrame outgoing(pipeEnds[1], frame.data(), frame.size());
            if (outgoing.Begin() != std::optional<size_t>(0)) ::_exit(20);
            if (::write(pipeEnds[1], frame.data(), 1) != 1) ::_exit(21);
            outgoing.Wrote(1);
            ::raise(SIGUSR1);  // while the writer waits for room
            if (outgoing.Begin().has_value()) ::_exit(22);
        },
        false);
    ::close(pipeEnds[1]);
    EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0) << Describe(e.status);
    EXPECT_EQ(Drain(pipeEnds[0]), frame + kOffFrames);
    ::close(pipeEnds[0]);
}

}  // namespace
}  // namespace vondrel::platform
