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
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "acquisition/AcquisitionGlobals.h"
#include "acquisition/DiskFlusher.h"
#include "acquisition/TestSeam.h"
#include "acquisition/WindowClose.h"
#include "platform/Beneath.h"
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

std::string RawFileName(int64_t file_number) { return std::to_string(file_number) + ".bin"; }

std::string HistogramFileName(int file_number) { return "histo" + FormatPadded(file_number, 4) + ".bin"; }

bool HasHistogramFiles(const std::string& folder) {
    for (const auto& name : platform::ListFolder(folder))
        if (name.rfind("histo", 0) == 0 && name.size() > 9 && name.compare(name.size() - 4, 4, ".bin") == 0) return true;
    return false;
}

std::string RawGapLine(const std::string& raw_file_name, int64_t place) {
    return raw_file_name + "," + std::to_string(place) + "\r\n";
}

RawBlockPlace RawPlaceOfRecord(int64_t record) {
    return {record / kWindowsPerNumberedFile, static_cast<int>(record % kWindowsPerNumberedFile)};
}

int64_t RecordOfRawPlace(int64_t file, int place) { return file * kWindowsPerNumberedFile + place; }

bool RawBlockHoldsNoWindow(std::span<const int16_t> levels) {
    return std::all_of(levels.begin(), levels.end(), [](int16_t v) { return v == 0; });
}

bool ParseRawGapLine(std::string_view line, int64_t& file_number, int& place) {
    auto trimmed = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        return s;
    };
    const size_t comma = line.find(',');
    if (comma == std::string_view::npos) return false;
    std::string_view name = trimmed(line.substr(0, comma)), at = trimmed(line.substr(comma + 1));
    constexpr std::string_view kExt = ".bin";
    if (name.size() <= kExt.size() || name.substr(name.size() - kExt.size()) != kExt) return false;
    name.remove_suffix(kExt.size());
    auto number = [](std::string_view digits, int64_t most, int64_t& out) {
        if (digits.empty() || digits.size() > 12) return false;
        int64_t v = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        if (v > most) return false;
        out = v;
        return true;
    };
    int64_t file = 0, in_file = 0;
    if (!number(name, INT32_MAX / kWindowsPerNumberedFile, file) || !number(at, kWindowsPerNumberedFile - 1, in_file))
        return false;
    file_number = file;
    place = static_cast<int>(in_file);
    return true;
}

std::optional<std::vector<int64_t>> ListedRawGaps(const std::string& folder) {
    std::vector<int64_t> records;
    auto list = platform::LineReader::Open(platform::JoinPath(folder, kRawGapsFileName));
    if (!list) {
        if (errno == ENOENT) return records;  // the run kept every window it recorded
        return std::nullopt;
    }
    std::string line;
    for (bool first = true; list->Next(line); first = false) {
        // A byte order mark, as the line reader decodes it (or left as it was).
        for (std::string_view mark : {"\xC3\xAF\xC2\xBB\xC2\xBF", "\xEF\xBB\xBF"})
            if (first && line.compare(0, mark.size(), mark) == 0) line.erase(0, mark.size());
        int64_t file = 0;
        int place = 0;
        if (ParseRawGapLine(line, file, place)) records.push_back(RecordOfRawPlace(file, place));
    }
    if (list->Failed()) return std::nullopt;
    return records;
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

std::string RunEndLine(const AcquisitionState& st, const std::string& ending) {
    const std::string unwritten = UnwrittenMessage(st);
    return ending + ". " + (unwritten.empty() ? "Every record was written." : unwritten);
}

namespace {
// The test seams, set from a test's thread and called on the tick's and the
// writer's.
TestSeam<std::function<void()>> g_record_prepared_observer;
TestSeam<std::function<void(const std::string&)>> g_record_put_observer;

std::function<void()> RecordPreparedObserver() { return g_record_prepared_observer.Get(); }
std::function<void(const std::string&)> RecordPutObserver() { return g_record_put_observer.Get(); }
}  // namespace

void SetRecordPreparedObserverForTest(std::function<void()> observer) {
    g_record_prepared_observer.Set(std::move(observer));
}
void SetRecordPutObserverForTest(std::function<void(const std::string&)> observer) {
    g_record_put_observer.Set(std::move(observer));
}

namespace {

enum class Kind { kCounts, kRaw, kHistogram };

// A sync of the file at `path` that has not come back (the disk does not
// answer), said like a failed write.
std::string StalledSyncText(const std::string& path) { return "Cannot write " + path + ": the disk does not answer"; }

void CountUnwritten(AcquisitionState::Unwritten& u, Kind kind) {
    switch (kind) {
        case Kind::kCounts: ++u.counts; break;
        case Kind::kRaw: ++u.raw_blocks; break;
        case Kind::kHistogram: ++u.histogram; break;
    }
}

// Writes `record` at byte `at` of the open file `fd`. The record goes out in
// one write; when the write falls short, the file is cut back to where it
// ended before (to this record's place when a fragment stood there), so a
// failure never leaves part of its record behind. On success the descriptor
// goes to `flusher`, which syncs the file through it; else it is closed.
// Returns "" on success, otherwise the reason.
std::string WriteRecordToFile(int fd, const std::string& path, std::span<const std::byte> record, off_t at,
                              DiskFlusher& flusher) {
    std::string failure;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        failure = ErrorText(errno);
        ::close(fd);
        return failure;
    }
    const off_t old_size = info.st_size;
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
    if (!failure.empty()) {
        // Cut off what this write left past the whole records: the file ends
        // where it ended before, or at this record's place when a fragment
        // stood there. A record written over whole records cannot be undone.
        const off_t end = static_cast<off_t>(record.size()) + at;
        if (old_size < end && ::ftruncate(fd, std::min(old_size, at)) == 0) ::fsync(fd);
        ::close(fd);
        return failure;
    }
    flusher.Written(fd, path);
    return {};
}

// Keeps the place of a dropped block: the file reaches at least `end` bytes,
// the missing ones reading as zeros; bytes already there stay as they are.
std::string KeepPlace(int fd, const std::string& path, off_t end, DiskFlusher& flusher) {
    struct stat info {};
    std::string failure;
    if (::fstat(fd, &info) != 0) failure = ErrorText(errno);
    else if (info.st_size < end && ::ftruncate(fd, end) != 0) failure = ErrorText(errno);
    if (!failure.empty()) {
        ::close(fd);
        return failure;
    }
    flusher.Written(fd, path);
    return {};
}

// The run's folders and files as the writer thread holds them for one run.
// Each run folder is opened once, without following a link at its name
// (by Play, before it returns, or at the folder's first record), and every
// file of the run is opened relative to that descriptor: a folder renamed,
// removed or swapped for a link meanwhile cannot send a record anywhere
// else. The files the run made, or took over with a single name, are known
// by device and inode: a second name made for one of them later (a
// hard-linked copy of the project, a de-duplicating tool) does not make it
// any less the run's own. Any other file is refused by the program's rule
// for the files it writes into (a second name, anything but a regular file,
// a link at the name).
class RunFolders {
public:
    RunFolders() = default;
    RunFolders(const RunFolders&) = delete;
    RunFolders& operator=(const RunFolders&) = delete;
    ~RunFolders() { Forget(); }

    void Forget() {
        for (const auto& [path, fd] : folders_) ::close(fd);
        folders_.clear();
        own_.clear();
    }

    // Takes `fd`, the folder `folder` opened by Play.
    void Adopt(const std::string& folder, int fd) {
        if (!folders_.emplace(folder, fd).second) ::close(fd);
    }

    // What frees descriptors when the process has none left: the flusher's,
    // which hold the files written in the last second until they are synced.
    void WhenOutOfDescriptors(std::function<void()> release) { release_ = std::move(release); }

    // The descriptor of `folder`, opened at its first use in the run; -1 with
    // errno when it cannot be opened (tried again at the next use).
    int Folder(const std::string& folder) {
        const auto it = folders_.find(folder);
        if (it != folders_.end()) return it->second;
        const int fd = Opened([&] { return platform::OpenFolderBeneath(folder); });
        if (fd < 0) return -1;
        folders_.emplace(folder, fd);
        return fd;
    }

    // Opens the file at `path` for writing at any place (created when
    // missing, never emptied), with `access` O_WRONLY or O_RDWR; -1 with
    // errno when refused.
    int Open(const std::string& path, int access = O_WRONLY) {
        const int dir = Folder(platform::FolderOf(path));
        if (dir < 0) return -1;
        const std::string name = platform::NameOf(path);
        const int flags = access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        bool made = false;
        int fd = Opened([&] { return ::openat(dir, name.c_str(), flags); });
        if (fd < 0 && errno == ENOENT) {
            fd = Opened([&] { return ::openat(dir, name.c_str(), flags | O_CREAT | O_EXCL, 0666); });
            made = fd >= 0;
            if (made) platform::OwnLikeFolder(dir, fd);
            if (fd < 0 && errno == EEXIST) fd = Opened([&] { return ::openat(dir, name.c_str(), flags); });
        }
        if (fd < 0) return -1;
        struct stat info {};
        int refusal = ::fstat(fd, &info) != 0 ? errno : 0;
        if (refusal == 0) {
            const std::pair<dev_t, ino_t> identity{info.st_dev, info.st_ino};
            const auto known = own_.find(path);
            const bool own = made || (known != own_.end() && known->second == identity);
            refusal = platform::WriteTargetRefusal(info, own);
            if (refusal == 0) own_[path] = identity;  // made, known, or a single-named file taken over
        }
        if (refusal != 0) {
            ::close(fd);
            errno = refusal;
            return -1;
        }
        return fd;
    }

    // Whole records of `record_bytes` in the file at `path`: 0 when it is
    // missing or not a regular file; a trailing fragment does not count.
    int64_t Records(const std::string& path, size_t record_bytes) {
        const int dir = Folder(platform::FolderOf(path));
        struct stat info {};
        if (record_bytes == 0 || dir < 0 ||
            ::fstatat(dir, platform::NameOf(path).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            return 0;
        return static_cast<int64_t>(info.st_size) / static_cast<int64_t>(record_bytes);
    }

private:
    // Runs `open`; when the process is out of descriptors, lets the flusher
    // give back those it holds and runs it once more. A window is given up
    // only for want of descriptors nobody in the writer holds.
    template <typename Open>
    int Opened(Open open) {
        int fd = open();
        if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || !release_) return fd;
        release_();
        fd = open();
        return fd;
    }

    std::map<std::string, int> folders_;
    std::map<std::string, std::pair<dev_t, ino_t>> own_;
    std::function<void()> release_;
};

// A record on its way to its place. `bytes` empty: a dropped raw block whose
// place (of `hole_bytes`) is kept as zeros, once the folder's list of windows
// without raw data names it (`listed`).
struct Placed {
    std::string path;
    int64_t at = 0;  // the record's place in the file, in records
    std::vector<std::byte> bytes;
    size_t hole_bytes = 0;
    Kind kind = Kind::kCounts;
    bool listed = false;
    bool Hole() const { return bytes.empty(); }
    size_t Size() const { return Hole() ? hole_bytes : bytes.size(); }
};

// One record of a window close as the tick hands it over.
struct Handed {
    // The file; for a raw block the station folder, whose raw file the
    // writer finds from the block's record (RawPlaceOfRecord).
    std::string path;
    std::vector<std::byte> bytes;
    int64_t index = 0;         // the window in this run (counts, raw) or in the numbered file (histogram)
    bool numbered = false;     // placed after the numbered file's base, else after the folder's records
    Kind kind = Kind::kCounts;
    size_t dropped_bytes = 0;  // a raw block the waiting limit left out: counted, its place kept
};

struct WriterJob {
    enum class Type { kOpenFolders, kWindow, kFinish } type = Type::kWindow;
    uint64_t run = 0;
    std::vector<std::pair<std::string, int>> folders;  // kOpenFolders: opened by Play
    std::vector<Handed> records;                       // kWindow
    bool numbering_advances = false;  // kWindow: the numbered files' places start over after it
    size_t raw_bytes = 0;             // of the raw blocks handed over in this job
};

// The run's writer: one thread that writes the records the tick hands over,
// in the order they came, so that no disk operation of the recording ever
// runs on the tick. Everything it works on is its own: the jobs it is handed
// (records built by the tick and moved in), and the run's records state
// below, which only its thread touches. The tick gets results (records
// written, failures, messages, counts of what was given up), kept until it
// takes them, and a status snapshot, both under the writer's lock.
class RunFileWriter {
public:
    RunFileWriter() {
        run_.folders.WhenOutOfDescriptors([this] { flusher_.ReleaseDescriptors(); });
        Start();
    }

    // Starts the thread and the flusher's unless they run; false when one
    // cannot be started (errno says why). Only from the thread that submits.
    bool Start() {
        if (!flusher_.Start()) return false;
        if (!thread_.joinable()) thread_ = platform::StartThread([this] { Loop(); });
        return thread_.joinable();
    }

    // Without its thread (it could not be started) the job is done here, on
    // the caller's thread: nothing waits for a thread that does not exist.
    // A job that cannot be queued (no memory) throws and was not handed over.
    void Submit(WriterJob job) {
        const bool inline_job = !thread_.joinable();
        const size_t raw_bytes = job.raw_bytes;
        {
            std::lock_guard lock(mutex_);
            if (inline_job) busy_ = true;
            else jobs_.push_back(std::move(job));
            inbox_raw_ += raw_bytes;
        }
        if (inline_job) {
            Done(job, Run(job));
            return;
        }
        wake_.notify_all();
    }

    // Waits until every job handed over has been done.
    // Waits until every job handed over has been done, telling `stalled`
    // each sync that stalls meanwhile.
    void Wait(const std::function<void(const std::string&)>& stalled) {
        std::unique_lock lock(mutex_);
        while (!done_.wait_for(lock, std::chrono::milliseconds(100), [this] { return jobs_.empty() && !busy_; })) {
            lock.unlock();
            if (auto path = flusher_.TakeStalled()) stalled(StalledSyncText(*path));
            lock.lock();
        }
    }

    // What was reported for `run` since the last call, with a sync that
    // stalls now; nothing for another run.
    RecordingResult Take(uint64_t run) {
        RecordingResult out;
        {
            std::lock_guard lock(mutex_);
            if (reported_run_ != run) return {};
            out = std::move(reported_);
            reported_ = {};
        }
        try {
            if (auto path = flusher_.TakeStalled()) out.messages.push_back(StalledSyncText(*path));
        } catch (...) {
            // No memory for the message: the counts taken are handed back all the same.
        }
        return out;
    }

    RunWriterStatus Status() {
        std::lock_guard lock(mutex_);
        return {jobs_.size() + (busy_ ? 1u : 0u), waiting_, held_raw_};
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

    // A buffer of `bytes` for a raw block: one the writer is done with when
    // there is one, so the hand-over costs no allocation.
    std::vector<std::byte> RawBuffer(size_t bytes) {
        std::vector<std::byte> buffer;
        {
            std::lock_guard lock(spare_mutex_);
            if (!spare_.empty()) {
                buffer = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        if (buffer.size() != bytes) buffer.resize(bytes);
        return buffer;
    }

private:
    // The writer thread's own state of the run it writes.
    struct RunRecords {
        uint64_t run = 0;
        RunFolders folders;
        std::deque<Placed> waiting;  // oldest first
        size_t waiting_raw = 0;      // bytes of the raw blocks among them
        // The whole records of a folder's counts.bin when this run first
        // wrote to the folder: the run's counts records and raw blocks go
        // after them (RawPlaceOfRecord). The whole records a histogram file
        // held when this run first wrote to it, dropped when the number
        // advances.
        std::map<std::string, int64_t> folder_base, numbered_base;
        std::set<std::string> told;  // files whose failure has been told in this run
    };

    // What one job did.
    struct Step {
        RecordingResult result;
        std::set<std::string> blocked;  // files with a record waiting in the queue
    };

    // Never throws: a buffer that cannot be kept is freed.
    void Recycle(std::vector<std::byte>&& buffer) noexcept {
        try {
            std::lock_guard lock(spare_mutex_);
            if (spare_.size() < 8) spare_.push_back(std::move(buffer));
        } catch (...) {
        }
    }

    void Begin(uint64_t run) {
        if (run == run_.run) return;
        run_.folders.Forget();
        run_.waiting.clear();
        run_.waiting_raw = 0;
        run_.folder_base.clear();
        run_.numbered_base.clear();
        run_.told.clear();
        run_.run = run;
    }

    void Failed(Step& step, const std::string& path, const std::string& failure) {
        ++step.result.failed;
        if (run_.told.insert(path).second) step.result.messages.push_back("Cannot write " + path + ": " + failure);
    }

    // Names the dropped block `p` in the list beside its raw file: one whole
    // line appended, or nothing (a line cut short is cut off again). A line
    // left without its end by a program stopped while it wrote is ended
    // first, so this one stands on its own.
    std::string ListGap(const Placed& p) {
        const std::string list = platform::JoinPath(platform::FolderOf(p.path), kRawGapsFileName);
        const int fd = run_.folders.Open(list, O_RDWR);
        if (fd < 0) return platform::WriteFailureText(list, errno);
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            const std::string failure = ErrorText(errno);
            ::close(fd);
            return failure;
        }
        std::string line;
        char last = '\n';
        if (info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) != 1) last = '\n';
        if (last != '\n') line = "\r\n";
        line += RawGapLine(platform::NameOf(p.path), p.at);
        return WriteRecordToFile(fd, list, std::as_bytes(std::span(line.data(), line.size())), info.st_size, flusher_);
    }

    std::string Put(Placed& p) {
        if (const auto observer = RecordPutObserver()) observer(p.path);
        if (p.at < 0) return "negative record index";
        if (p.Hole() && !p.listed) {
            const std::string failure = ListGap(p);
            if (!failure.empty()) return failure;
            p.listed = true;
        }
        const int fd = run_.folders.Open(p.path);
        if (fd < 0) return platform::WriteFailureText(p.path, errno);
        const off_t size = static_cast<off_t>(p.Size());
        if (p.Hole()) return KeepPlace(fd, p.path, (static_cast<off_t>(p.at) + 1) * size, flusher_);
        return WriteRecordToFile(fd, p.path, p.bytes, static_cast<off_t>(p.at) * size, flusher_);
    }

    // Writes what waits in the queue, oldest first; a file whose oldest
    // record fails again keeps it and every later one.
    void WritePending(Step& step) {
        auto& queue = run_.waiting;
        for (auto it = queue.begin(); it != queue.end();) {
            if (step.blocked.count(it->path)) {
                ++it;
                continue;
            }
            const std::string failure = Put(*it);
            if (!failure.empty()) {
                Failed(step, it->path, failure);
                step.blocked.insert(it->path);
                ++it;
                continue;
            }
            if (!it->Hole()) {
                ++step.result.written;
                if (it->kind == Kind::kRaw) {
                    run_.waiting_raw -= it->bytes.size();
                    Recycle(std::move(it->bytes));
                }
            }
            it = queue.erase(it);
        }
    }

    // Writes a handed record as record `index` of this run: a counts record
    // and a raw block after the records of the folder's counts.bin when the
    // run first wrote to the folder, a histogram record after the whole
    // records its file held when the run first wrote to it.
    // A record that cannot be written now, or whose file has an older one
    // waiting, joins the queue; a raw block beyond the queue's share for raw
    // blocks is dropped and counted, its place kept as zeros. The record is
    // accounted for (written, waiting, or counted as not written) by the
    // last step that can fail: when this throws, it is none of them.
    void Write(Step& step, Handed&& h) {
        Placed p{std::move(h.path), h.index, std::move(h.bytes), h.dropped_bytes, h.kind};
        if (h.numbered) {
            auto base = run_.numbered_base.find(p.path);
            if (base == run_.numbered_base.end())
                base = run_.numbered_base.emplace(p.path, run_.folders.Records(p.path, p.Size())).first;
            p.at += base->second;
        } else {
            const std::string folder = p.kind == Kind::kRaw ? p.path : platform::FolderOf(p.path);
            auto base = run_.folder_base.find(folder);
            if (base == run_.folder_base.end())
                base = run_.folder_base
                           .emplace(folder, run_.folders.Records(platform::JoinPath(folder, "counts.bin"), kCountsRecordBytes))
                           .first;
            p.at += base->second;
            if (p.kind == Kind::kRaw) {
                const RawBlockPlace place = RawPlaceOfRecord(p.at);
                p.path = platform::JoinPath(folder, RawFileName(place.file));
                p.at = place.place;
            }
        }
        if (!step.blocked.count(p.path)) {
            const std::string failure = Put(p);
            if (failure.empty()) {
                if (p.Hole()) CountUnwritten(step.result.unwritten, p.kind);
                else ++step.result.written;
                if (p.kind == Kind::kRaw && !p.Hole()) Recycle(std::move(p.bytes));
                return;
            }
            Failed(step, p.path, failure);
            step.blocked.insert(p.path);
        }
        bool lost = p.Hole();  // dropped at the hand-over, or now for want of room
        if (p.kind == Kind::kRaw && !lost && run_.waiting_raw + p.bytes.size() > kPendingRawBytesLimit) {
            p.hole_bytes = p.bytes.size();
            Recycle(std::move(p.bytes));
            p.bytes.clear();
            lost = true;
        }
        const Kind kind = p.kind;
        const size_t raw = kind == Kind::kRaw ? p.bytes.size() : 0;
        run_.waiting.push_back(std::move(p));
        if (lost) CountUnwritten(step.result.unwritten, kind);
        run_.waiting_raw += raw;
    }

    // Sync failures of the run's files: counted, and told once per file.
    void ReportSyncFailures(Step& step, const std::vector<SyncFailure>& failures) {
        for (const SyncFailure& f : failures) {
            ++step.result.unwritten.unsynced;
            if (run_.told.insert(f.path).second) step.result.messages.push_back("Cannot write " + f.path + ": " + f.reason);
        }
    }

    // Does a job, wherever it runs (the writer's thread, or the caller's when
    // the writer has none), and never throws: a job that fails part way (no
    // memory for a place, a queue entry or a message) keeps what it reported
    // so far, and the records it had not accounted for are counted as not
    // written, here where the job ran. Their places are not taken again: the
    // later records go to theirs, and a place left behind reads as zeros.
    RecordingResult Run(WriterJob& job) noexcept {
        Step step;
        size_t next = 0;  // kWindow: the first handed record not accounted for
        try {
            RunJob(job, step, next);
        } catch (...) {
            for (; next < job.records.size(); ++next) CountUnwritten(step.result.unwritten, job.records[next].kind);
            if (job.type == WriterJob::Type::kFinish) {
                // The end's last chance is gone for what still waits.
                for (const Placed& p : run_.waiting)
                    if (!p.Hole()) CountUnwritten(step.result.unwritten, p.kind);
                run_.waiting.clear();
                run_.waiting_raw = 0;
                run_.folders.Forget();
            }
        }
        if (job.type == WriterJob::Type::kWindow && job.numbering_advances) run_.numbered_base.clear();
        return std::move(step.result);
    }

    void RunJob(WriterJob& job, Step& step, size_t& next) {
        Begin(job.run);
        switch (job.type) {
            case WriterJob::Type::kOpenFolders:
                for (const auto& [path, fd] : job.folders) run_.folders.Adopt(path, fd);
                break;
            case WriterJob::Type::kWindow:
                WritePending(step);
                for (; next < job.records.size(); ++next) Write(step, std::move(job.records[next]));
                ReportSyncFailures(step, flusher_.TakeFailures());
                break;
            case WriterJob::Type::kFinish:
                // The last chance of what waits: written now, or counted as
                // never written (a dropped block's place was counted when
                // it was dropped).
                WritePending(step);
                for (const Placed& p : run_.waiting)
                    if (!p.Hole()) CountUnwritten(step.result.unwritten, p.kind);
                run_.waiting.clear();
                run_.waiting_raw = 0;
                // The sync first: it waits for a round in progress, whose
                // failures are then taken with the others.
                ReportSyncFailures(step, flusher_.SyncNow());
                ReportSyncFailures(step, flusher_.TakeFailures());
                // The folders are let go; the places and the failures told
                // stay with the run, which a failed restart may resume.
                run_.folders.Forget();
                break;
        }
    }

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

    // What a job reported is kept for the tick; the job is done even when
    // there is no memory left for its messages (its counts are kept).
    void Done(const WriterJob& job, RecordingResult result) noexcept {
        {
            std::lock_guard lock(mutex_);
            inbox_raw_ -= job.raw_bytes;
            held_raw_ = run_.waiting_raw;
            waiting_ = run_.waiting.size();
            if (reported_run_ != job.run) {
                reported_ = {};
                reported_run_ = job.run;
            }
            reported_.written += result.written;
            reported_.failed += result.failed;
            reported_.unwritten += result.unwritten;
            busy_ = false;
            try {
                for (auto& m : result.messages) reported_.messages.push_back(std::move(m));
            } catch (...) {
            }
        }
        done_.notify_all();
    }

    // Made first, so that it outlives every write: it lives as long as the
    // writer (for the rest of the process).
    DiskFlusher flusher_;
    std::mutex mutex_;  // jobs_, busy_, inbox_raw_, held_raw_, waiting_, reported_, reported_run_
    std::condition_variable wake_, done_;
    std::deque<WriterJob> jobs_;
    bool busy_ = false;
    size_t inbox_raw_ = 0;  // raw bytes of the jobs not done yet
    size_t held_raw_ = 0;   // raw bytes waiting for the disk after the last job
    size_t waiting_ = 0;    // records waiting for the disk after the last job
    RecordingResult reported_;
    uint64_t reported_run_ = 0;
    std::mutex spare_mutex_;
    std::vector<std::vector<std::byte>> spare_;  // raw block buffers written, for the next hand-over
    RunRecords run_;  // the writer thread's own
    std::thread thread_;
};

// Made at the first use and never destroyed (nor its flusher): a thread
// stuck in a write to a disk that stopped answering must not hold up the end
// of the program, and the end of a run may come from an exit handler after
// every static object is gone (SyncRunFiles).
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

// The raw block of a sample window as the file holds it (little-endian
// 16-bit levels): one copy into a buffer the writer handed back.
std::vector<std::byte> RawBlock(const std::vector<int16_t>& window) {
    std::vector<std::byte> block = Writer().RawBuffer(window.size() * sizeof(int16_t));
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(block.data(), window.data(), block.size());
    } else {
        std::byte* out = block.data();
        for (int16_t v : window) PutLe(out, static_cast<uint16_t>(v), 2);
    }
    return block;
}

RecordingResult Taken(AcquisitionState& st) {
    RecordingResult r = Writer().Take(st.m_files_run);
    st.m_unwritten += r.unwritten;
    return r;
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
    job.run = st.m_files_run;
    for (const std::string& folder : folders) {
        const int fd = platform::OpenFolderBeneath(folder);
        if (fd >= 0) job.folders.emplace_back(folder, fd);
    }
    Writer().Submit(std::move(job));
}

namespace {

// Whether station k's tables make records: station 1's alone in
// single-station operation, every ticked station's otherwise.
bool StationRecorded(const AcquisitionState& st, int k) { return st.SingleStation() ? k == 0 : st.StationTicked(k); }

}  // namespace

void CountWindowNotRecorded(AcquisitionState& st, int16_t body_bends_mode) {
    for (int k = 0; k < kStations; ++k) {
        if (!StationRecorded(st, k)) continue;
        if (g_save_real == 1) CountUnwritten(st.m_unwritten, Kind::kRaw);
        CountUnwritten(st.m_unwritten, Kind::kCounts);
    }
    if (body_bends_mode == 1) CountUnwritten(st.m_unwritten, Kind::kHistogram);
}

RecordingResult RecordWindow(AcquisitionState& st, int16_t body_bends_mode) {
    WriterJob job;
    job.run = st.m_files_run;
    const bool single = st.SingleStation();
    // In single-station operation station 1's tables are written to the
    // folder of the station actually ticked.
    auto folder = [&](int k) {
        const int station = single ? st.SingleStationIndex() : k;
        return AcquisitionFolder(g_project_folder, st.m_acquisition_stamp, station + 1);
    };
    auto written = [&](int k) { return StationRecorded(st, k); };

    const int64_t in_file = st.m_raw_window_count;  // the window's place in the histogram file
    // A failure before the records are handed over loses the window: its
    // records are counted as not written, and it takes no place.
    const auto prepared = RecordPreparedObserver();
    auto prepare = [&] {
        if (prepared) prepared();
    };
    try {
        if (g_save_real == 1) {
            // The block goes with the window's counts record (RawPlaceOfRecord).
            for (int k = 0; k < kStations; ++k) {
                if (!written(k)) continue;
                prepare();
                Handed h{folder(k), {}, st.m_windows_recorded, false, Kind::kRaw};
                const size_t bytes = st.m_sample_window[k].size() * sizeof(int16_t);
                if (Writer().RawBlockExceedsLimit(job.raw_bytes + bytes)) {
                    h.dropped_bytes = bytes;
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
            prepare();
            st.m_window_count[k][kChannels] = tenths;
            job.records.push_back({platform::JoinPath(folder(k), "counts.bin"),
                                   BuildCountsRecord(st.m_elapsed_minutes, st.m_window_count[k]), st.m_windows_recorded,
                                   false, Kind::kCounts});
        }

        if (body_bends_mode == 1) {
            prepare();
            job.records.push_back(
                {platform::JoinPath(folder(0), HistogramFileName(st.m_raw_file_number)),
                 BuildHistogramRecord(st.m_elapsed_minutes_exact, st.m_seconds_per_sample, st.m_peak_histogram),
                 in_file, true, Kind::kHistogram});
        }
        job.numbering_advances = st.m_raw_window_count >= kWindowsPerNumberedFile - 1;
        Writer().Submit(std::move(job));
    } catch (...) {
        CountWindowNotRecorded(st, body_bends_mode);
        throw;
    }

    if (body_bends_mode == 1) {
        st.m_seconds_per_sample_total += st.m_seconds_per_sample;
        st.m_histogram_record_count += 1;
    }
    ++st.m_windows_recorded;
    if (st.m_raw_window_count >= kWindowsPerNumberedFile - 1) {
        st.m_raw_window_count = 0;
        if (st.m_raw_file_number < INT16_MAX) st.m_raw_file_number = static_cast<int16_t>(st.m_raw_file_number + 1);
    } else {
        st.m_raw_window_count = static_cast<int16_t>(st.m_raw_window_count + 1);
    }
    return Taken(st);
}

RecordingResult TakeRunFileReports(AcquisitionState& st) { return Taken(st); }

RunWriterStatus RunFileWriterStatus() { return Writer().Status(); }

bool StartRunFileWriter() { return Writer().Start(); }

std::vector<std::string> SyncRunFiles(AcquisitionState& st, const std::function<void(const std::string&)>& stalled) {
    WriterJob job;
    job.type = WriterJob::Type::kFinish;
    job.run = st.m_files_run;
    Writer().Submit(std::move(job));
    std::vector<std::string> said;
    Writer().Wait([&](const std::string& m) {
        if (stalled) stalled(m);
        else said.push_back(m);
    });
    for (std::string& m : Taken(st).messages) said.push_back(std::move(m));
    return said;
}

}  // namespace vondrel
