#include "acquisition/RunDataFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "acquisition/AcquisitionGlobals.h"
#include "acquisition/DiskFlusher.h"
#include "acquisition/WindowClose.h"
#include "platform/FaultSignals.h"
#include "platform/Files.h"
#include "platform/Numbers.h"

namespace vondrel {

namespace {

void PutLe(std::byte*& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *out++ = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
}

std::string ErrorText(int err) { return std::strerror(err); }

}  // namespace

size_t RawBlockBytes(int window_length) {
    return static_cast<size_t>(window_length + 1) * kChannelSlots * sizeof(int16_t);
}

std::string AcquisitionFolder(const std::string& project_folder, const std::string& stamp, int station_number) {
    return platform::JoinPath(project_folder, stamp + "_s" + std::to_string(station_number));
}

std::string RawFileName(int file_number) { return std::to_string(file_number) + ".bin"; }

std::string HistogramFileName(int file_number) { return "histo" + FormatPadded(file_number, 4) + ".bin"; }

bool HasHistogramFiles(const std::string& folder) {
    for (const auto& name : platform::ListFolder(folder))
        if (name.rfind("histo", 0) == 0 && name.size() > 9 && name.compare(name.size() - 4, 4, ".bin") == 0) return true;
    return false;
}

std::vector<std::byte> BuildCountsRecord(int32_t elapsed_minutes, const ChannelTable16& counts) {
    std::vector<std::byte> record(kCountsRecordBytes);
    std::byte* out = record.data();
    PutLe(out, static_cast<uint32_t>(elapsed_minutes), 4);
    for (int16_t v : counts) PutLe(out, static_cast<uint16_t>(v), 2);
    return record;
}

std::vector<std::byte> BuildHistogramRecord(double elapsed_minutes, double seconds_per_sample,
                                            std::span<const int32_t> histogram) {
    std::vector<std::byte> record(kHistogramRecordBytes);
    std::byte* out = record.data();
    PutLe(out, std::bit_cast<uint64_t>(elapsed_minutes), 8);
    PutLe(out, std::bit_cast<uint64_t>(seconds_per_sample), 8);
    const size_t values = (kHistogramRecordBytes - 16) / 4;
    for (size_t i = 0; i < values; ++i)
        PutLe(out, static_cast<uint32_t>(i < histogram.size() ? histogram[i] : 0), 4);
    return record;
}

int64_t WholeRecords(const std::string& path, size_t record_bytes) {
    struct stat info {};
    if (record_bytes == 0 || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<int64_t>(info.st_size) / static_cast<int64_t>(record_bytes);
}

namespace {

// Writes `record` at record `index` of the open file `fd` (see WriteRecordAt)
// and closes it.
std::string WriteRecordToFile(int fd, const std::string& path, std::span<const std::byte> record, int64_t index,
                              SyncTiming sync) {
    std::string failure;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        failure = ErrorText(errno);
        ::close(fd);
        return failure;
    }
    const off_t old_size = info.st_size;
    const off_t at = static_cast<off_t>(index) * static_cast<off_t>(record.size());

    size_t done = 0;
    while (done < record.size()) {
        const ssize_t n = ::pwrite(fd, record.data() + done, record.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failure = n < 0 ? ErrorText(errno) : "nothing was written";
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (failure.empty() && sync == SyncTiming::kNow && ::fsync(fd) != 0) failure = ErrorText(errno);
    if (!failure.empty()) {
        // Cut off what this write left past the whole records: the file ends
        // where it ended before, or at this record's place when a fragment
        // stood there. A record written over whole records cannot be undone.
        const off_t end = static_cast<off_t>(record.size()) + at;
        if (old_size < end && ::ftruncate(fd, std::min(old_size, at)) == 0) ::fsync(fd);
        ::close(fd);
        return failure;
    }
    if (::close(fd) != 0) return ErrorText(errno);
    if (sync == SyncTiming::kBackground) RunFileFlusher().Written(path);
    return {};
}

}  // namespace

std::string WriteRecordAt(const std::string& path, std::span<const std::byte> record, int64_t index,
                          SyncTiming sync) {
    if (index < 0) return "negative record index";
    // Never through a link or a second name planted in the folder.
    const int fd = platform::OpenRecordingFileForWrite(path);
    if (fd < 0) return ErrorText(errno);
    return WriteRecordToFile(fd, path, record, index, sync);
}

std::string AppendRecord(const std::string& path, std::span<const std::byte> record) {
    return WriteRecordAt(path, record, WholeRecords(path, record.size()));
}

std::string UnwrittenMessage(const AcquisitionState& st) {
    const AcquisitionState::Unwritten& u = st.m_unwritten;
    if (!u.Any()) return "";
    std::vector<std::string> parts;
    auto part = [&](int32_t n, const char* one, const char* many) {
        if (n > 0) parts.push_back(std::to_string(n) + " " + (n == 1 ? one : many));
    };
    part(u.counts, "counts record", "counts records");
    part(u.raw_blocks, "raw sample block", "raw sample blocks");
    part(u.histogram, "histogram record", "histogram records");
    part(u.unsynced, "file synced to disk", "files synced to disk");
    std::string text = "Not written: ";
    for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : ", ") + parts[i];
    return text + ".";
}

std::string RunFinishedMessage(const AcquisitionState& st) {
    const std::string unwritten = UnwrittenMessage(st);
    return unwritten.empty() ? "Acquisition finished" : "Acquisition finished\r\n" + unwritten;
}

namespace {

// The run's folders and files as the writer thread holds them for one run.
// Each run folder is opened once, without following a link at its name, and
// every file of the run is opened relative to that descriptor: a folder
// renamed, removed or swapped for a link meanwhile cannot send a record
// anywhere else. The files the run made, or took over with a single name, are
// known by device and inode: a second name made for one of them later (a
// hard-linked copy of the project, a de-duplicating tool) does not make it
// any less the run's own. A file the run does not know that has a second
// name, a link or anything but a regular file at a file's name is refused.
class RunFolders {
public:
    ~RunFolders() { Forget(); }

    // Starts over for `run` when the files held belong to another run.
    void For(uint64_t run) {
        if (run == run_) return;
        Forget();
        run_ = run;
    }

    void Forget() {
        for (const auto& [path, fd] : folders_) ::close(fd);
        folders_.clear();
        own_.clear();
        run_ = 0;
    }

    // The descriptor of `folder`, opened at its first use in the run; -1 with
    // errno when it cannot be opened (tried again at the next use).
    int Folder(const std::string& folder) {
        const auto it = folders_.find(folder);
        if (it != folders_.end()) return it->second;
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return -1;
        folders_.emplace(folder, fd);
        return fd;
    }

    // Opens the file at `path` for writing at any place (created when
    // missing, never emptied); -1 with errno when refused.
    int Open(const std::string& path) {
        const int dir = Folder(platform::FolderOf(path));
        if (dir < 0) return -1;
        const std::string name = platform::NameOf(path);
        constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        bool made = false;
        int fd = ::openat(dir, name.c_str(), kFlags);
        if (fd < 0 && errno == ENOENT) {
            fd = ::openat(dir, name.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
            made = fd >= 0;
            if (fd < 0 && errno == EEXIST) fd = ::openat(dir, name.c_str(), kFlags);
        }
        if (fd < 0) return -1;
        struct stat info {};
        int refusal = 0;
        if (::fstat(fd, &info) != 0) {
            refusal = errno;
        } else if (!S_ISREG(info.st_mode)) {
            refusal = EINVAL;
        } else {
            const std::pair<dev_t, ino_t> identity{info.st_dev, info.st_ino};
            const auto known = own_.find(path);
            if (made || (known != own_.end() && known->second == identity)) {
                own_[path] = identity;
            } else if (info.st_nlink > 1) {
                refusal = EMLINK;  // not made by the run, and its other name may lead anywhere
            } else {
                own_[path] = identity;  // a run of the same minute's file, taken over
            }
        }
        if (refusal != 0) {
            ::close(fd);
            errno = refusal;
            return -1;
        }
        return fd;
    }

    // Whole records of `record_bytes` in the file at `path`, as WholeRecords.
    int64_t Records(const std::string& path, size_t record_bytes) {
        const int dir = Folder(platform::FolderOf(path));
        struct stat info {};
        if (record_bytes == 0 || dir < 0 || ::fstatat(dir, platform::NameOf(path).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode))
            return 0;
        return static_cast<int64_t>(info.st_size) / static_cast<int64_t>(record_bytes);
    }

private:
    uint64_t run_ = 0;
    std::map<std::string, int> folders_;
    std::map<std::string, std::pair<dev_t, ino_t>> own_;
};

struct Recorder {
    using Kind = int32_t AcquisitionState::Unwritten::*;
    AcquisitionState& st;
    RunFolders& folders;
    RecordingResult result;
    std::set<std::string> blocked;  // files with a record waiting in the queue

    void Failed(const std::string& path, const std::string& failure) {
        ++result.failed;
        if (st.m_failed_files.insert(path).second)
            result.messages.push_back("Cannot write " + path + ": " + failure);
    }

    std::string WriteAt(const std::string& path, std::span<const std::byte> record, int64_t index) {
        if (index < 0) return "negative record index";
        const int fd = folders.Open(path);
        if (fd < 0) return ErrorText(errno);
        return WriteRecordToFile(fd, path, record, index, SyncTiming::kBackground);
    }

    // Writes what waits in the queue, oldest first; a file whose oldest
    // record fails again keeps it and every later one.
    void WritePending() {
        auto& queue = st.m_pending_writes;
        for (auto it = queue.begin(); it != queue.end();) {
            if (blocked.count(it->path)) {
                ++it;
                continue;
            }
            const std::string failure = WriteAt(it->path, it->bytes, it->index);
            if (!failure.empty()) {
                Failed(it->path, failure);
                blocked.insert(it->path);
                ++it;
                continue;
            }
            ++result.written;
            if (it->kind == &AcquisitionState::Unwritten::raw_blocks) st.m_pending_raw_bytes -= it->bytes.size();
            it = queue.erase(it);
        }
    }

    // Writes `record` as record `index` of this run in `path`, after the
    // whole records the file held when the run first wrote to it. A record
    // that cannot be written now, or whose file has an older one waiting,
    // joins the queue; a raw block beyond the queue's share for raw blocks
    // is dropped and counted (a block written later past it leaves zeros).
    void Write(const std::string& path, std::vector<std::byte>&& record, int64_t index,
               std::map<std::string, int64_t>& bases, Kind kind) {
        auto base = bases.find(path);
        if (base == bases.end()) base = bases.emplace(path, folders.Records(path, record.size())).first;
        const int64_t at = base->second + index;
        if (!blocked.count(path)) {
            const std::string failure = WriteAt(path, record, at);
            if (failure.empty()) {
                ++result.written;
                return;
            }
            Failed(path, failure);
            blocked.insert(path);
        }
        const bool raw = kind == &AcquisitionState::Unwritten::raw_blocks;
        if (raw && st.m_pending_raw_bytes + record.size() > kPendingRawBytesLimit) {
            ++(st.m_unwritten.*kind);
            return;
        }
        const size_t bytes = record.size();
        st.m_pending_writes.push_back({path, at, std::move(record), kind});
        if (raw) st.m_pending_raw_bytes += bytes;
    }
};

// Reports the sync failures of the run's files: counted, and told once per file.
void ReportSyncFailures(AcquisitionState& st, const std::vector<SyncFailure>& failures,
                        std::vector<std::string>& messages) {
    for (const SyncFailure& f : failures) {
        ++st.m_unwritten.unsynced;
        if (st.m_failed_files.insert(f.path).second) messages.push_back("Cannot write " + f.path + ": " + f.reason);
    }
}

std::vector<std::byte> RawBlock(const std::vector<int16_t>& window) {
    std::vector<std::byte> block(window.size() * 2);
    std::byte* out = block.data();
    for (int16_t v : window) PutLe(out, static_cast<uint16_t>(v), 2);
    return block;
}

// One record of a window close as the tick hands it over.
struct Handed {
    std::string path;
    std::vector<std::byte> bytes;
    int64_t index = 0;      // in this run (counts) or in the numbered file
    bool numbered = false;  // placed after m_numbered_file_base, else m_counts_file_base
    Recorder::Kind kind = nullptr;
    bool dropped = false;   // a raw block the waiting limit left out: counted only
};

struct WriterJob {
    enum class Type { kOpenFolders, kWindow, kFinish } type = Type::kWindow;
    AcquisitionState* st = nullptr;
    uint64_t run = 0;
    std::vector<std::string> folders;  // kOpenFolders
    std::vector<Handed> records;       // kWindow
    bool numbering_advances = false;   // kWindow: the numbered files' places start over after it
    size_t raw_bytes = 0;              // of the raw blocks handed over in this job
};

// The run's writer: one thread that writes the records the tick hands over,
// in the order they came, so that no disk operation of the recording ever
// runs on the tick. While a job runs, the recording members of its state
// (the queue of waiting records, the places, the failed files, the counts of
// what stays unwritten) are the writer's; the tick touches them only when
// the writer has nothing in hand (after Wait). What a job reports (records
// written, failures, messages) is kept until the tick takes it.
class RunFileWriter {
public:
    RunFileWriter() {
        RunFileFlusher();  // made first, so that it outlives every write
        Start();
    }

    // Starts the thread unless it runs; false when it cannot be started
    // (errno says why). Only from the thread that submits.
    bool Start() {
        if (!thread_.joinable()) thread_ = platform::StartThread([this] { Loop(); });
        return thread_.joinable();
    }

    // Without its thread (it could not be started) the job is done here, on
    // the caller's thread: nothing waits for a thread that does not exist.
    void Submit(WriterJob job) {
        {
            std::lock_guard lock(mutex_);
            inbox_raw_ += job.raw_bytes;
            if (!thread_.joinable()) busy_ = true;
            else jobs_.push_back(std::move(job));
        }
        if (!thread_.joinable()) {
            Done(job, Run(job));
            return;
        }
        wake_.notify_all();
    }

    // Waits until every job handed over has been done.
    void Wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return jobs_.empty() && !busy_; });
    }

    RecordingResult Take() {
        std::lock_guard lock(mutex_);
        RecordingResult out = std::move(reported_);
        reported_ = {};
        return out;
    }

    // Whether a raw block of `bytes` handed over now would take the raw
    // blocks held in memory (handed over and not written yet, or waiting
    // for the disk) past kPendingRawBytesLimit. While the writer keeps up,
    // the block goes over and the queue's own limit applies.
    bool RawBlockExceedsLimit(size_t bytes) {
        std::lock_guard lock(mutex_);
        if (jobs_.empty() && !busy_) return false;
        return inbox_raw_ + held_raw_ + bytes > kPendingRawBytesLimit;
    }

private:
    void Loop() {
        for (;;) {
            WriterJob job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
                busy_ = true;
            }
            Done(job, Run(job));
        }
    }

    // What a job reported is kept for the tick.
    void Done(const WriterJob& job, RecordingResult result) {
        {
            std::lock_guard lock(mutex_);
            inbox_raw_ -= job.raw_bytes;
            held_raw_ = job.type == WriterJob::Type::kFinish ? 0 : job.st->m_pending_raw_bytes;
            reported_.written += result.written;
            reported_.failed += result.failed;
            for (auto& m : result.messages) reported_.messages.push_back(std::move(m));
            busy_ = false;
        }
        done_.notify_all();
    }

    RecordingResult Run(WriterJob& job) {
        AcquisitionState& st = *job.st;
        folders_.For(job.run);
        Recorder rec{st, folders_, {}, {}};
        switch (job.type) {
            case WriterJob::Type::kOpenFolders:
                for (const auto& f : job.folders) folders_.Folder(f);
                break;
            case WriterJob::Type::kWindow:
                rec.WritePending();
                for (Handed& h : job.records) {
                    if (h.dropped) {
                        ++(st.m_unwritten.*h.kind);
                        continue;
                    }
                    rec.Write(h.path, std::move(h.bytes), h.index,
                              h.numbered ? st.m_numbered_file_base : st.m_counts_file_base, h.kind);
                }
                ReportSyncFailures(st, RunFileFlusher().TakeFailures(), rec.result.messages);
                if (job.numbering_advances) st.m_numbered_file_base.clear();
                break;
            case WriterJob::Type::kFinish:
                // The last chance of what waits: written now, or counted as
                // never written.
                rec.WritePending();
                for (const auto& pending : st.m_pending_writes) ++(st.m_unwritten.*pending.kind);
                st.m_pending_writes.clear();
                st.m_pending_raw_bytes = 0;
                ReportSyncFailures(st, RunFileFlusher().TakeFailures(), rec.result.messages);
                ReportSyncFailures(st, RunFileFlusher().SyncNow(), rec.result.messages);
                folders_.Forget();
                break;
        }
        return std::move(rec.result);
    }

    std::mutex mutex_;  // jobs_, busy_, inbox_raw_, held_raw_, reported_
    std::condition_variable wake_, done_;
    std::deque<WriterJob> jobs_;
    bool busy_ = false;
    size_t inbox_raw_ = 0;  // raw bytes of the jobs not done yet
    size_t held_raw_ = 0;   // raw bytes waiting for the disk after the last job
    RecordingResult reported_;
    RunFolders folders_;  // the writer thread's own
    std::thread thread_;
};

// Made at the first use and never destroyed: a thread stuck in a write to a
// disk that stopped answering must not hold up the end of the program, and
// every ending of a run has waited for it before (SyncRunFiles).
// A process forked from one that had a writer has the object but not its
// thread: it makes a writer of its own.
RunFileWriter& Writer() {
    static std::mutex made;
    static RunFileWriter* writer = nullptr;
    static pid_t owner = 0;
    std::lock_guard lock(made);
    if (writer == nullptr || owner != ::getpid()) {
        writer = new RunFileWriter;
        owner = ::getpid();
    }
    return *writer;
}

}  // namespace

int16_t FirstFreeFileNumber(const std::vector<std::string>& folders) {
    int16_t n = 0;
    auto used = [&](int16_t number) {
        for (const auto& f : folders)
            if (platform::FileExists(platform::JoinPath(f, RawFileName(number))) ||
                platform::FileExists(platform::JoinPath(f, HistogramFileName(number))))
                return true;
        return false;
    };
    while (n < INT16_MAX && used(n)) ++n;
    return n;
}

void OpenRunFolders(const AcquisitionState& st, const std::vector<std::string>& folders) {
    WriterJob job;
    job.type = WriterJob::Type::kOpenFolders;
    job.st = const_cast<AcquisitionState*>(&st);
    job.run = st.m_files_run;
    job.folders = folders;
    Writer().Submit(std::move(job));
}

RecordingResult RecordWindow(AcquisitionState& st, int16_t body_bends_mode, RecordHandover handover) {
    WriterJob job;
    job.st = &st;
    job.run = st.m_files_run;
    const bool single = st.SingleStation();
    // In single-station operation station 1's tables are written to the
    // folder of the station actually ticked.
    auto folder = [&](int k) {
        const int station = single ? st.SingleStationIndex() : k;
        return AcquisitionFolder(g_project_folder, st.m_acquisition_stamp, station + 1);
    };
    auto written = [&](int k) { return single ? k == 0 : st.StationTicked(k); };

    const int64_t in_file = st.m_raw_window_count;  // the window's place in the numbered files
    if (g_save_real == 1) {
        const std::string name = RawFileName(st.m_raw_file_number);
        for (int k = 0; k < kStations; ++k) {
            if (!written(k)) continue;
            Handed h{platform::JoinPath(folder(k), name), {}, in_file, true, &AcquisitionState::Unwritten::raw_blocks};
            const size_t bytes = st.m_sample_window[k].size() * sizeof(int16_t);
            if (Writer().RawBlockExceedsLimit(job.raw_bytes + bytes)) {
                h.dropped = true;
            } else {
                h.bytes = RawBlock(st.m_sample_window[k]);
                job.raw_bytes += bytes;
            }
            job.records.push_back(std::move(h));
        }
    }

    const int16_t tenths = TemperatureTenths(g_temperature);
    for (int k = 0; k < kStations; ++k) {
        if (!written(k)) continue;
        st.m_window_count[k][kChannels] = tenths;
        job.records.push_back({platform::JoinPath(folder(k), "counts.bin"),
                               BuildCountsRecord(st.m_elapsed_minutes, st.m_window_count[k]), st.m_windows_recorded,
                               false, &AcquisitionState::Unwritten::counts});
    }

    if (body_bends_mode == 1) {
        job.records.push_back(
            {platform::JoinPath(folder(0), HistogramFileName(st.m_raw_file_number)),
             BuildHistogramRecord(st.m_elapsed_minutes_exact, st.m_seconds_per_sample, st.m_peak_histogram), in_file,
             true, &AcquisitionState::Unwritten::histogram});
        st.m_seconds_per_sample_total += st.m_seconds_per_sample;
        st.m_histogram_record_count += 1;
    }

    ++st.m_windows_recorded;
    if (st.m_raw_window_count >= kWindowsPerNumberedFile - 1) {
        st.m_raw_window_count = 0;
        if (st.m_raw_file_number < INT16_MAX) st.m_raw_file_number = static_cast<int16_t>(st.m_raw_file_number + 1);
        job.numbering_advances = true;
    } else {
        st.m_raw_window_count = static_cast<int16_t>(st.m_raw_window_count + 1);
    }
    Writer().Submit(std::move(job));
    if (handover == RecordHandover::kWaitForTheWriter) Writer().Wait();
    return Writer().Take();
}

void WaitForRunFileWriter() { Writer().Wait(); }

bool StartRunFileWriter() { return RunFileFlusher().Start() && Writer().Start(); }

RecordingResult TakeRunFileReports() { return Writer().Take(); }

std::vector<std::string> SyncRunFiles(AcquisitionState& st) {
    WriterJob job;
    job.type = WriterJob::Type::kFinish;
    job.st = &st;
    job.run = st.m_files_run;
    Writer().Submit(std::move(job));
    Writer().Wait();
    return Writer().Take().messages;
}

}  // namespace vondrel
