// The background flush of the run's files and how its failures reach the run.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "AcquisitionTestSupport.h"
#include "ProcessSignal.h"
#include "RunWriterWait.h"
#include "TempFolder.h"
#include "acquisition/DiskFlusher.h"
#include "acquisition/RunDataFiles.h"
#include "platform/Files.h"

using namespace vondrel;
using vondrel::testing::AcquisitionTest;
using vondrel::testing::RecordAndWrite;
using vondrel::testing::TempFolder;
using vondrel::testing::Ticked;

namespace {

// A descriptor of a file written at `path`, as the writer hands it over.
int Written(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(::write(fd, "abcd", 4), 4);
    return fd;
}

// A descriptor the flusher cannot sync (a named pipe): stands in for a
// disk that refuses the flush.
int Unsyncable(TempFolder& dir, const char* name) {
    const std::string path = dir.Path() + "/" + name;
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

TEST(DiskFlusher, SyncsWhatWasWrittenAndReportsWhatFails) {
    TempFolder dir;
    DiskFlusher flusher(std::chrono::milliseconds(10'000));  // no background round during the test
    const std::string good = dir.Path() + "/counts.bin";
    flusher.Written(Written(good), good);
    const std::string removed = dir.Path() + "/removed.bin";
    flusher.Written(Written(removed), removed);
    std::filesystem::remove(removed);  // removed before its round: synced all the same, nothing said
    const std::string bad = dir.Path() + "/bad.bin";
    flusher.Written(Unsyncable(dir, "bad.bin"), bad);
    const std::vector<SyncFailure> failures = flusher.SyncNow();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, bad);
    EXPECT_FALSE(failures[0].reason.empty());
    EXPECT_TRUE(flusher.SyncNow().empty()) << "each file written is synced once";
    EXPECT_TRUE(flusher.TakeFailures().empty());
}

TEST(DiskFlusher, BackgroundRoundsComeWithinThePeriod) {
    TempFolder dir;
    DiskFlusher flusher(std::chrono::milliseconds(20));
    const std::string bad = dir.Path() + "/bad.bin";
    flusher.Written(Unsyncable(dir, "bad.bin"), bad);
    std::vector<SyncFailure> failures;
    // A bound only a thread that never runs reaches.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (failures.empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        failures = flusher.TakeFailures();
    }
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, bad);
}

// Once its work is done the thread sleeps until a file is written: no
// wake-up while nothing is pending, however many periods go by; the next
// file written wakes it again.
TEST(DiskFlusher, SleepsWhileNothingIsPending) {
    TempFolder dir;
    DiskFlusher flusher(std::chrono::milliseconds(5));
    const std::string path = dir.Path() + "/counts.bin";
    auto roundsReach = [&](int64_t n) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (flusher.Rounds() < n && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return flusher.Rounds() >= n;
    };
    for (int64_t round = 1; round <= 2; ++round) {
        flusher.Written(Written(path), path);
        ASSERT_TRUE(roundsReach(round));
        const int64_t wakes = flusher.Wakes();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // twenty periods
        EXPECT_EQ(flusher.Wakes(), wakes) << "round " << round;
        EXPECT_EQ(flusher.Rounds(), round);
    }
}

// A disk that does not answer a sync of a file in the test's own folder
// `ownFolder`: each such sync is held, as a stalled fsync would hold it, until
// the test lets it go (then it ends with `result`); the stall bound is short
// meanwhile. The syncs of every other file (a flusher of another test in
// the same program, still at its round) pass untouched. Waits are on events,
// with a bound only a thread that never runs reaches.
class HeldSyncs {
public:
    explicit HeldSyncs(const std::string& ownFolder, int result = 0) : state_(std::make_shared<State>()) {
        state_->result = result;
        SetSyncedFileObserverForTest([state = state_, folder = ownFolder + "/"](const std::string& path, dev_t, ino_t) {
            if (path.compare(0, folder.size(), folder) != 0) return 0;
            std::unique_lock lock(state->mutex);
            const size_t mine = state->entered.size();
            state->entered.push_back(path);
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released > mine; });
            return state->result;
        });
        SetSyncStallLimitForTest(std::chrono::milliseconds(20));
    }
    ~HeldSyncs() {
        ReleaseAll();
        SetSyncedFileObserverForTest({});
        SetSyncStallLimitForTest(std::chrono::milliseconds(0));
    }
    // The file of the n-th sync (from 1) once it is held; "" if none comes.
    std::string Held(size_t n) {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_for(lock, std::chrono::seconds(120), [&] { return state_->entered.size() >= n; });
        return state_->entered.size() >= n ? state_->entered[n - 1] : "";
    }
    void ReleaseOne() { Release(1); }
    void ReleaseAll() { Release(1'000'000); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> entered;
        size_t released = 0;
        int result = 0;
    };
    void Release(size_t n) {
        std::lock_guard lock(state_->mutex);
        state_->released += n;
        state_->changed.notify_all();
    }
    std::shared_ptr<State> state_;
};

// Asks `take` until it gives something; nothing if it never does.
template <typename Take>
auto FirstGiven(Take take) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto given = take();
    while (!given && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        given = take();
    }
    return given;
}

// Each sync that stalls is given once, with its own file, while it goes on
// waiting; the next file's stall is a stall of its own.
TEST(DiskFlusher, EachStalledSyncIsGivenOnceWithItsFile) {
    TempFolder dir;
    DiskFlusher flusher(std::chrono::milliseconds(10'000));  // no background round during the test
    HeldSyncs held(dir.Path());
    const std::string a = dir.Path() + "/a.bin", b = dir.Path() + "/b.bin";
    flusher.Written(Written(a), a);
    flusher.Written(Written(b), b);
    EXPECT_FALSE(flusher.TakeStalled()) << "no sync in progress";
    std::thread end([&] { EXPECT_TRUE(flusher.SyncNow().empty()); });
    for (size_t n = 1; n <= 2; ++n) {
        const std::string path = held.Held(n);
        ASSERT_FALSE(path.empty()) << "sync " << n << " never came";
        const std::optional<std::string> stalled = FirstGiven([&] { return flusher.TakeStalled(); });
        ASSERT_TRUE(stalled) << "the stall of " << path << " is never given";
        EXPECT_EQ(*stalled, path);
        EXPECT_FALSE(flusher.TakeStalled()) << "a stall is given once";
        held.ReleaseOne();
    }
    held.ReleaseAll();  // whatever went wrong above, the end's syncs come back
    end.join();
    EXPECT_FALSE(flusher.TakeStalled()) << "nothing stalls once the syncs are back";
}

// The files synced, by device and inode, as the flusher reports them.
class SyncedFiles {
public:
    explicit SyncedFiles(int fail_with = 0) {
        SetSyncedFileObserverForTest([this, fail_with](const std::string&, dev_t dev, ino_t ino) {
            std::lock_guard lock(mutex_);
            synced_.insert({dev, ino});
            return fail_with;
        });
    }
    ~SyncedFiles() { SetSyncedFileObserverForTest({}); }
    bool Has(const std::string& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return false;
        std::lock_guard lock(mutex_);
        return synced_.count({info.st_dev, info.st_ino}) > 0;
    }

private:
    std::mutex mutex_;
    std::set<std::pair<dev_t, ino_t>> synced_;
};

class RunSync : public AcquisitionTest {
protected:
    void SetUp() override {
        AcquisitionTest::SetUp();
        g_project_folder = dir.Path();
        g_save_real = 0;
        st.m_acquisition_stamp = "20261210_1330";
        st.SetTickedStations(Ticked({1}));
        st.ResetForPlay();
        folder = AcquisitionFolder(dir.Path(), st.m_acquisition_stamp, 1);
        ASSERT_TRUE(platform::MakeFolder(folder));
    }
    TempFolder dir;
    AcquisitionState st{500};
    std::string folder;
};

// A run folder renamed, or swapped for a link to a folder holding a pipe at
// counts.bin, after the first window: the flush reaches the real counts.bin
// (the file the records went to, wherever it is now) and opens nothing
// where the link leads: no false failure is said.
TEST_F(RunSync, TheFlushReachesTheFileTheRecordsWentTo) {
    namespace fs = std::filesystem;
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "swapped for a link" : "renamed");
        TempFolder outside;
        ASSERT_EQ(::mkfifo((outside / "counts.bin").c_str(), 0600), 0);
        st.ResetForPlay();
        OpenRunFolders(st, {folder});
        SyncedFiles synced;
        ASSERT_EQ(RecordAndWrite(st, 0).failed, 0);
        const std::string moved = folder + ".moved";
        fs::rename(folder, moved);
        if (link) fs::create_directory_symlink(outside.Path(), folder);
        ASSERT_EQ(RecordAndWrite(st, 0).failed, 0);
        const std::vector<std::string> said = SyncRunFiles(st);
        EXPECT_TRUE(said.empty()) << said.front();
        EXPECT_EQ(UnwrittenMessage(st), "");
        EXPECT_TRUE(synced.Has(moved + "/counts.bin"));
        EXPECT_FALSE(synced.Has(outside / "counts.bin"));
        EXPECT_EQ(fs::file_size(moved + "/counts.bin"), 2 * 774u);
        if (link) fs::remove(folder);
        fs::rename(moved, folder);
        fs::remove(folder + "/counts.bin");
    }
}

// A sync the disk refuses is counted, told once per file in the run and
// said at the end.
TEST_F(RunSync, AFailedSyncIsCountedToldOnceAndNamedAtTheEnd) {
    SyncedFiles refused(EIO);
    ASSERT_EQ(RecordAndWrite(st, 0).failed, 0);
    const std::vector<std::string> first = SyncRunFiles(st);
    const std::string counts = platform::JoinPath(folder, "counts.bin");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], "Cannot write " + counts + ": " + std::strerror(EIO));
    ASSERT_EQ(RecordAndWrite(st, 0).failed, 0);
    EXPECT_TRUE(SyncRunFiles(st).empty()) << "a file is told once per run";
    EXPECT_EQ(st.m_unwritten.unsynced, 2);
    EXPECT_EQ(RunFinishedMessage(st), "Acquisition finished\r\nNot written: 2 files synced to disk.");
}

// A sync of the run's files that stalls (the disk does not answer) is told
// with the tick's next reports, once per stall, while the run goes on; when
// it comes back failed (after the end of the run has begun) it is counted
// and told as a failed sync, when it comes back done nothing is counted.
TEST_F(RunSync, AStalledSyncIsToldOnceWhileTheRunGoesOn) {
    const std::string counts = platform::JoinPath(folder, "counts.bin");
    for (const int result : {0, EIO}) {
        SCOPED_TRACE(result == 0 ? "back done" : "back failed");
        st.ResetForPlay();
        HeldSyncs held(dir.Path(), result);
        ASSERT_EQ(RecordAndWrite(st, 0).failed, 0);
        ASSERT_EQ(held.Held(1), counts) << "the flusher's round never synced counts.bin";
        const auto reports = [&] {
            std::vector<std::string> said = TakeRunFileReports(st).messages;
            return said.empty() ? std::optional<std::vector<std::string>>() : said;
        };
        const auto said = FirstGiven(reports);
        ASSERT_TRUE(said) << "the stall is never told";
        EXPECT_EQ(*said, std::vector<std::string>{"Cannot write " + counts + ": the disk does not answer"});
        EXPECT_FALSE(reports()) << "a stall is told once";
        // The disk answers once the end of the run has come to its sync:
        // the round it waits for brings its failure to the end.
        std::promise<void> reached;
        SetSyncNowObserverForTest([&] { reached.set_value(); });
        std::vector<std::string> end;
        std::thread ending([&] { end = SyncRunFiles(st); });
        const bool came = reached.get_future().wait_for(std::chrono::seconds(120)) == std::future_status::ready;
        held.ReleaseAll();
        ending.join();
        SetSyncNowObserverForTest({});
        ASSERT_TRUE(came) << "the end of the run never synced";
        if (result == 0) {
            EXPECT_TRUE(end.empty()) << end.front();
            EXPECT_EQ(UnwrittenMessage(st), "");
        } else {
            EXPECT_EQ(end, std::vector<std::string>{"Cannot write " + counts + ": " + std::strerror(EIO)});
            EXPECT_EQ(UnwrittenMessage(st), "Not written: 1 file synced to disk.");
        }
    }
}

// A sync that stalls at the end of the run is told while the end waits for
// the disk (the tick no longer runs then), and the end goes on waiting
// until the sync comes back.
TEST_F(RunSync, AStalledSyncAtTheEndIsToldWhileTheEndWaits) {
    const std::string counts = platform::JoinPath(folder, "counts.bin");
    HeldSyncs held(dir.Path());
    ASSERT_EQ(RecordAndWrite(st, 0).failed, 0);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> told, said;
    std::atomic<bool> ended = false;
    std::thread end([&] {
        said = SyncRunFiles(st, [&](const std::string& m) {
            std::lock_guard lock(mutex);
            told.push_back(m);
            changed.notify_all();
        });
        ended = true;
    });
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(120), [&] { return !told.empty(); });
        EXPECT_EQ(told, std::vector<std::string>{"Cannot write " + counts + ": the disk does not answer"});
    }
    EXPECT_FALSE(ended) << "the end waits for the disk";
    held.ReleaseAll();
    end.join();
    EXPECT_EQ(told.size(), 1u);
    EXPECT_TRUE(said.empty()) << said.front();
    EXPECT_EQ(UnwrittenMessage(st), "");
}

// The run an exit handler ends in the test below.
AcquisitionState* g_exit_run = nullptr;
std::string g_exit_counts;

void EndTheRunAtExit() {
    SyncedFiles synced;
    // A window closed now is synced by the flusher's own round (its thread
    // still there), then the end of the run writes and syncs the rest. The
    // bound is only reached by a flusher that is gone.
    RecordWindow(*g_exit_run, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!synced.Has(g_exit_counts) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool background = synced.Has(g_exit_counts);
    const std::vector<std::string> said = SyncRunFiles(*g_exit_run);
    struct stat info {};
    const bool written = ::stat(g_exit_counts.c_str(), &info) == 0 && info.st_size == 2 * 774;
    ::_exit(!said.empty() ? 3 : !written ? 4 : !background ? 5 : 0);
}

// exit() during a run (the display gone) ends the run from an exit handler
// registered before the writer and its flusher were first used: they are
// still there for it, the flusher's thread included, and the windows
// handed over are written and synced.
TEST_F(RunSync, TheEndOfARunFromAnExitHandlerStillHasTheFlusher) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        g_exit_run = &st;
        g_exit_counts = platform::JoinPath(folder, "counts.bin");
        std::atexit(EndTheRunAtExit);
        RecordWindow(st, 0);
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(vondrel::testing::WaitForChild(child, &status), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: a failure said, 4: not written, 5: no flusher round";
}

}  // namespace
