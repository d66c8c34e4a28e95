// The processes a test starts (the simulated instrument, the stalling file
// system) end with the test. A test process that dies (a crash, a sanitizer
// ending it) must not leave them running: they hold the test's output open,
// and ctest waits for that output to end before it reports anything, so the
// whole test command would wait for ever instead of failing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "SimProcess.h"
#include "StallingDisk.h"
#include "TempFolder.h"

namespace {

constexpr const char* kRole = "VONDREL_TEST_CHILD_ROLE";

// Run in a process of its own by the test below: starts a simulator and a
// held disk with a write waiting on it, says their process ids, and dies as a
// crash would.
TEST(TestChildren, DyingHolder) {
    const char* role = std::getenv(kRole);
    if (!role || std::strcmp(role, "die-holding") != 0) GTEST_SKIP() << "run by TestChildren.EndWithTheTestThatStartedThem";
    vondrel::testing::TempFolder folder, kept, disk;
    vondrel::testing::SimProcess sim(folder.Path(), 1);
    vondrel::testing::StallingDisk stall(kept.Path(), disk.Path());
    ASSERT_TRUE(stall.Mounted()) << stall.Why();
    stall.Hold();
    // A write that waits for the disk, as a run's records would.
    std::thread([at = kept.Path() + "/held.bin"] { std::ofstream(at).put('x'); }).detach();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stall.Holding() && std::chrono::steady_clock::now() < until) {
    }
    ASSERT_TRUE(stall.Holding());
    std::printf("ready %d %lld %s %s %s\n", static_cast<int>(sim.Pid()), static_cast<long long>(stall.Pid()),
                folder.Path().c_str(), kept.Path().c_str(), disk.Path().c_str());
    std::fflush(stdout);
    ::raise(SIGKILL);
}

TEST(TestChildren, EndWithTheTestThatStartedThem) {
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Both streams into the pipe, so that nothing the child leaves
        // behind holds the output of this test.
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::setenv(kRole, "die-holding", 1);
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) ::_exit(126);
        self[n] = '\0';
        char filter[] = "--gtest_filter=TestChildren.DyingHolder";
        char* argv[] = {self, filter, nullptr};
        ::execv(self, argv);
        ::_exit(127);
    }
    ::close(out[1]);
    // Everything the child and what it started write, until the last holder
    // of the pipe has ended (a bound only a leftover holder reaches).
    std::string said;
    bool ended = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            ended = n == 0;
            break;
        }
        said.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    const auto at = said.find("ready ");
    pid_t sim = 0, fs = 0;
    std::string folders[3];
    if (at != std::string::npos)
        std::istringstream(said.substr(at + 6)) >> sim >> fs >> folders[0] >> folders[1] >> folders[2];
    EXPECT_TRUE(ended) << "the simulator or the held disk outlived the test that started them: " << said;
    // Leftovers of a failure are ended here (a held disk left running would
    // keep the dead test's waiting write, and so the test, from ending).
    if (!ended)
        for (const pid_t left : {sim, fs})
            if (left > 0) ::kill(left, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << said;
    EXPECT_NE(at, std::string::npos) << said;
    // The dead test's folders (its disk unmounted when the file system ended).
    if (ended)
        for (const auto& f : folders)
            if (f.rfind("/tmp/", 0) == 0) {
                std::error_code ignored;
                std::filesystem::remove_all(f, ignored);
            }
}

}  // namespace
