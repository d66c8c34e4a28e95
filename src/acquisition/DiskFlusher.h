// Durability of the run's files off the acquisition tick. A record is written
// whole at once (from then on the kernel keeps it, even if the program is
// killed); bringing it onto the disk itself (fsync) is left to a background
// thread that syncs, about a second after a file is written, every file
// written since its last round; with nothing written it sleeps. The end of a
// run syncs everything before it is told.
//
// A file is synced through the descriptor it was written through, which the
// writer hands over: after its folder is renamed, removed or swapped for a
// link, the file the records went to is still the one synced, and nothing a
// path leads to by then is opened.
//
// A sync that has not come back after kSyncStallLimit (the disk does not
// answer) is a stall: TakeStalled gives its file once per stall, for the
// writer to tell; the sync itself goes on waiting for the disk.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vondrel {

// As long as the watchdog lets the tick go without running: a sync still
// not back after it waits for a disk that does not answer.
inline constexpr std::chrono::milliseconds kSyncStallLimit{3000};

struct SyncFailure {
    std::string path;
    std::string reason;
};

class DiskFlusher {
public:
    explicit DiskFlusher(std::chrono::milliseconds period = std::chrono::milliseconds(1000));
    ~DiskFlusher();  // syncs what is still pending
    DiskFlusher(const DiskFlusher&) = delete;
    DiskFlusher& operator=(const DiskFlusher&) = delete;

    // Starts the thread unless it runs; false when it cannot be started
    // (errno says why). Without it nothing is synced before SyncNow.
    bool Start();

    // The file at `path` has just been written through `fd`; the flusher
    // takes the descriptor (closes it once synced) and syncs the file within
    // a period. A second descriptor of a file still pending is closed at once.
    void Written(int fd, const std::string& path);

    // Syncs every file written before the call (waiting for a round in
    // progress) and returns the failures of this call.
    std::vector<SyncFailure> SyncNow();

    // Failures of the background rounds not taken yet.
    std::vector<SyncFailure> TakeFailures();

    // For a writer short of descriptors: syncs and closes every descriptor
    // the flusher holds now (after a round in progress, which closes its
    // own); the failures go to TakeFailures.
    void ReleaseDescriptors();

    // The file of the sync in progress (on either thread) when it has gone
    // on for kSyncStallLimit or longer and was not given before: each stall
    // is given once. Never waits for the disk.
    std::optional<std::string> TakeStalled();

    // Background rounds run so far, and the times the thread woke from a
    // wait (for a written file, the end of a period, or spuriously).
    int64_t Rounds();
    int64_t Wakes();

private:
    struct Pending {
        std::string path;
        int fd = -1;
    };
    using PendingFiles = std::map<std::pair<dev_t, ino_t>, Pending>;

    // The sync in progress, if any: its file and since when.
    struct Syncing {
        std::string path;
        std::chrono::steady_clock::time_point since;
        bool active = false;
        bool told = false;
    };

    void Loop();
    // Syncs and closes every file pending now; the failures go to failures_.
    void SyncRound();
    std::vector<SyncFailure> SyncPending();  // SyncNow without its test observer
    std::vector<SyncFailure> SyncSet(PendingFiles& files);

    std::mutex mutex_;       // pending_, failures_, syncing_, stop_
    std::mutex round_;       // held while a set of files is synced
    std::mutex start_;       // held while the thread is started
    std::condition_variable wake_;
    PendingFiles pending_;   // by the file's device and inode
    std::vector<SyncFailure> failures_;
    Syncing syncing_;
    bool stop_ = false;
    int64_t rounds_ = 0, wakes_ = 0;
    const std::chrono::milliseconds period_;
    std::thread thread_;
};

// Test seams, run on the syncing thread: at the start of every SyncNow,
// before any file is touched; and for every file about to be synced, with
// the device and inode of the descriptor synced, returning 0 to sync it or
// an error the sync then fails with (a disk that refuses it). An empty
// function removes one.
void SetSyncNowObserverForTest(std::function<void()> observer);
void SetSyncedFileObserverForTest(std::function<int(const std::string& path, dev_t, ino_t)> observer);
// Replaces kSyncStallLimit (a zero duration restores it).
void SetSyncStallLimitForTest(std::chrono::milliseconds limit);

}  // namespace vondrel
