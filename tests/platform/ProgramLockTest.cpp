// The program folder's lock: one holder at a time, a waiting taker that gets
// it when the holder lets go, nothing made in a folder that is missing and
// nothing made or written in one that is there, the folder's own whatever
// lies in it, and a lock that a started program does not
// inherit (else the automatic restart's new copy would be shut out by the
// very descriptor it inherited).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "ProcessSignal.h"
#include "TempFolder.h"
#include "platform/ProgramLock.h"

extern char** environ;

namespace vondrel::platform {
namespace {

using State = ProgramFolderLock::State;

// The names under a folder with their kinds and bytes.
std::vector<std::string> Snapshot(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        std::string line = e.path().string() + (e.is_symlink() ? " link" : e.is_directory() ? " folder" : " file ");
        if (!e.is_symlink() && e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            line += std::string(std::istreambuf_iterator<char>(in), {});
        }
        out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ProgramLock, OneHolderAtATime) {
    testing::TempFolder home;
    {
        ProgramFolderLock first(home.Path(), 0);
        ASSERT_EQ(first.state(), State::Held);
        const auto start = std::chrono::steady_clock::now();
        ProgramFolderLock second(home.Path(), 300);
        EXPECT_EQ(second.state(), State::Busy);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));  // it waited
        EXPECT_EQ(ProgramFolderLock(home.Path(), 0).state(), State::Busy);
    }
    EXPECT_EQ(ProgramFolderLock(home.Path(), 0).state(), State::Held);
    EXPECT_TRUE(std::filesystem::is_empty(home.Path()));  // nothing made or written there
    EXPECT_EQ(AlreadyRunningMessage(home.Path()), "Vondrel is already running with the program folder " + home.Path());
}

TEST(ProgramLock, AWaitingTakerGetsTheLockWhenTheHolderLetsGo) {
    testing::TempFolder home;
    auto first = std::make_unique<ProgramFolderLock>(home.Path(), 0);
    ASSERT_EQ(first->state(), State::Held);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        first.reset();
    });
    ProgramFolderLock second(home.Path(), 120000);  // a bound only a lost release reaches
    release.join();
    EXPECT_EQ(second.state(), State::Held);
}

TEST(ProgramLock, AMissingFolderIsNotMadeAndIsTold) {
    testing::TempFolder home;
    const std::string missing = home / "not-there";
    ProgramFolderLock lock(missing, 0);
    EXPECT_EQ(lock.state(), State::Unavailable);
    EXPECT_EQ(lock.error(), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(NoLockMessage(missing, lock.error()),
              "Vondrel cannot lock the program folder " + missing +
                  ": No such file or directory. Only one copy may run on a program folder, and without the lock "
                  "that cannot be made sure of.");
}

// Whatever lies at any name in the folder (a link leading out of it, a
// dangling link, a folder, a file with a second name elsewhere), the lock
// is the folder's own: one holder at a time, and nothing made or changed
// outside the folder.
TEST(ProgramLock, NothingInTheFolderMovesOrSharesTheLock) {
    struct Planted {
        const char* what;
        std::function<void(const std::string& home, const std::string& outside)> plant;
    };
    namespace fs = std::filesystem;
    const std::vector<Planted> planted{
        {"a dangling link", [](const std::string& h, const std::string& o) {
             fs::create_symlink(o + "/made-here", h + "/vondrel.lock");
         }},
        {"a link to a file outside", [](const std::string& h, const std::string& o) {
             std::ofstream(o + "/other.lock").put('x');
             fs::create_symlink(o + "/other.lock", h + "/vondrel.lock");
         }},
        {"a folder", [](const std::string& h, const std::string&) { fs::create_directory(h + "/vondrel.lock"); }},
        {"a second name outside", [](const std::string& h, const std::string& o) {
             std::ofstream(o + "/other.lock").put('x');
             fs::create_hard_link(o + "/other.lock", h + "/vondrel.lock");
         }},
    };
    for (const Planted& p : planted) {
        testing::TempFolder home, outside;
        p.plant(home.Path(), outside.Path());
        const auto before = Snapshot(outside.Path());
        {
            ProgramFolderLock first(home.Path(), 0);
            EXPECT_EQ(first.state(), State::Held) << p.what;
            EXPECT_EQ(ProgramFolderLock(home.Path(), 0).state(), State::Busy) << p.what;
            // A lock on the file outside is no lock on this folder.
            const int other = ::open((outside / "other.lock").c_str(), O_RDONLY | O_CLOEXEC);
            if (other >= 0) {
                EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << p.what;
                ::close(other);
            }
        }
        EXPECT_EQ(Snapshot(outside.Path()), before) << p.what;
        EXPECT_FALSE(fs::exists(outside / "made-here")) << p.what;
    }
}

// A copy of a program folder made with hard links (cp -al, a quick backup)
// is a folder of its own: a program may start on it while the original's
// runs, and the original's stays locked.
TEST(ProgramLock, AHardLinkedCopyOfTheFolderHasALockOfItsOwn) {
    testing::TempFolder home, copies;
    home.Write("config.dat", "x\r\n");
    ProgramFolderLock original(home.Path(), 0);
    ASSERT_EQ(original.state(), State::Held);
    const std::string copy = copies / "copy";
    ASSERT_EQ(std::system(("cp -al '" + home.Path() + "' '" + copy + "'").c_str()), 0);
    ProgramFolderLock onTheCopy(copy, 0);
    EXPECT_EQ(onTheCopy.state(), State::Held);
    EXPECT_EQ(ProgramFolderLock(home.Path(), 0).state(), State::Busy);
    // The same folder reached through a link the user made is the same lock.
    std::filesystem::create_symlink(home.Path(), copies / "link");
    EXPECT_EQ(ProgramFolderLock(copies / "link", 0).state(), State::Busy);
}

TEST(ProgramLock, AStartedProgramDoesNotInheritIt) {
    testing::TempFolder home;
    auto lock = std::make_unique<ProgramFolderLock>(home.Path(), 0);
    ASSERT_EQ(lock->state(), State::Held);
    pid_t child = -1;
    char sleep[] = "/bin/sleep", seconds[] = "600";
    char* argv[] = {sleep, seconds, nullptr};
    ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ), 0);
    lock.reset();
    // Until the child has become the program it starts it is a copy of this
    // one, holding every descriptor whatever its close-on-exec mark: the
    // lock is looked at once it runs that program (a bound only a child that
    // never gets there reaches).
    const std::string exe = "/proc/" + std::to_string(child) + "/exe";
    const auto sleeping = std::filesystem::canonical("/bin/sleep");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::error_code ec;
    while (std::filesystem::read_symlink(exe, ec) != sleeping && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(std::filesystem::read_symlink(exe, ec), sleeping);
    // The child still runs; the lock is free all the same.
    EXPECT_EQ(ProgramFolderLock(home.Path(), 0).state(), State::Held);
    testing::SignalProcess(child, SIGKILL);
    testing::WaitForChild(child, nullptr);
}

}  // namespace
}  // namespace vondrel::platform
