#include "acquisition/DiskFlusher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "acquisition/TestSeam.h"
#include "platform/FaultSignals.h"

namespace vondrel {

namespace {
// The test seams, set from a test's thread and used on the syncing threads.
TestSeam<std::function<void()>> g_sync_now_observer;
TestSeam<std::function<int(const std::string&, dev_t, ino_t)>> g_synced_file_observer;
TestSeam<std::chrono::milliseconds> g_stall_limit;  // zero: kSyncStallLimit

std::function<void()> SyncNowObserver() { return g_sync_now_observer.Get(); }
std::function<int(const std::string&, dev_t, ino_t)> SyncedFileObserver() { return g_synced_file_observer.Get(); }
}  // namespace

void SetSyncNowObserverForTest(std::function<void()> observer) { g_sync_now_observer.Set(std::move(observer)); }
void SetSyncedFileObserverForTest(std::function<int(const std::string&, dev_t, ino_t)> observer) {
    g_synced_file_observer.Set(std::move(observer));
}
void SetSyncStallLimitForTest(std::chrono::milliseconds limit) { g_stall_limit.Set(limit); }

DiskFlusher::DiskFlusher(std::chrono::milliseconds period) : period_(period) { Start(); }

bool DiskFlusher::Start() {
    std::lock_guard lock(start_);
    if (!thread_.joinable()) thread_ = platform::StartThread([this] { Loop(); });
    return thread_.joinable();
}

DiskFlusher::~DiskFlusher() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    SyncPending();
}

void DiskFlusher::Written(int fd, const std::string& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Not a file to sync: said as a failed sync at the next round.
        const int error = errno;
        ::close(fd);
        std::lock_guard lock(mutex_);
        failures_.push_back({path, std::strerror(error)});
        return;
    }
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = pending_.empty();
        auto [it, made] = pending_.try_emplace({info.st_dev, info.st_ino}, Pending{path, fd});
        if (!made) ::close(fd);  // the file is pending already, through its first descriptor
    }
    if (first) wake_.notify_all();
}

int64_t DiskFlusher::Rounds() {
    std::lock_guard lock(mutex_);
    return rounds_;
}

int64_t DiskFlusher::Wakes() {
    std::lock_guard lock(mutex_);
    return wakes_;
}

std::optional<std::string> DiskFlusher::TakeStalled() {
    std::chrono::milliseconds limit = kSyncStallLimit;
    if (const auto set = g_stall_limit.Get(); set.count() > 0) limit = set;
    std::lock_guard lock(mutex_);
    if (!syncing_.active || syncing_.told || std::chrono::steady_clock::now() - syncing_.since < limit)
        return std::nullopt;
    syncing_.told = true;
    return syncing_.path;
}

std::vector<SyncFailure> DiskFlusher::SyncSet(PendingFiles& files) {
    std::vector<SyncFailure> failures;
    for (auto& [identity, file] : files) {
        {
            std::lock_guard lock(mutex_);
            syncing_ = {file.path, std::chrono::steady_clock::now(), true, false};
        }
        const auto observer = SyncedFileObserver();
        int error = observer ? observer(file.path, identity.first, identity.second) : 0;
        if (error == 0 && ::fsync(file.fd) != 0) error = errno;
        {
            std::lock_guard lock(mutex_);
            syncing_.active = false;
        }
        if (error != 0) failures.push_back({file.path, std::strerror(error)});
        ::close(file.fd);
    }
    files.clear();
    return failures;
}

void DiskFlusher::Loop() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // Nothing to sync: sleep until a file is written (no wake-up at
            // all while the program is idle). Then one period, so that the
            // files of a window close are synced in one round.
            while (!stop_ && pending_.empty()) {
                wake_.wait(lock);
                ++wakes_;
            }
            if (stop_) return;
            const auto due = std::chrono::steady_clock::now() + period_;
            while (!stop_ && wake_.wait_until(lock, due) != std::cv_status::timeout) ++wakes_;
            ++wakes_;
            if (stop_) return;
            ++rounds_;
        }
        SyncRound();
    }
}

std::vector<SyncFailure> DiskFlusher::SyncNow() {
    if (const auto observer = SyncNowObserver()) observer();
    return SyncPending();
}

std::vector<SyncFailure> DiskFlusher::SyncPending() {
    // Waiting for the round lock lets a round that took files before this
    // call finish them first; its failures go to TakeFailures.
    std::lock_guard round(round_);
    PendingFiles files;
    {
        std::lock_guard lock(mutex_);
        files.swap(pending_);
    }
    return SyncSet(files);
}

void DiskFlusher::ReleaseDescriptors() {
    // A round in progress has closed its descriptors when this one runs.
    SyncRound();
}

void DiskFlusher::SyncRound() {
    // The round lock first, then the state lock, as in SyncNow.
    std::lock_guard round(round_);
    PendingFiles files;
    {
        std::lock_guard lock(mutex_);
        files.swap(pending_);
    }
    std::vector<SyncFailure> failures = SyncSet(files);
    std::lock_guard lock(mutex_);
    for (auto& f : failures) failures_.push_back(std::move(f));
}

std::vector<SyncFailure> DiskFlusher::TakeFailures() {
    std::lock_guard lock(mutex_);
    std::vector<SyncFailure> out;
    out.swap(failures_);
    return out;
}

}  // namespace vondrel
