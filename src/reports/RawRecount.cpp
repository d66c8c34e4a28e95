#include "reports/RawRecount.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/RunDataFiles.h"
#include "detection/BatchCounter.h"
#include "detection/EventCounter.h"
#include "platform/FaultSignals.h"
#include "platform/Files.h"
#include "reports/ReportData.h"

namespace vondrel::reports {
namespace {

constexpr int kBlocksPerFile = kWindowsPerNumberedFile;

// Reads up to `blocks` whole blocks from the start of raw file `file` into
// `buffer`; returns the number of whole blocks read (0 for a missing file).
// The file is opened for reading only, never created.
int ReadBlocks(const std::string& folder, int file, int blocks, size_t blockBytes, int16_t* buffer) {
    const std::string path = platform::JoinPath(folder, RawFileName(file));
    uint64_t size = 0;
    const int fd = platform::OpenForRead(path, &size);
    if (fd < 0) return 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(blocks) * blockBytes, size));
    auto* out = reinterpret_cast<char*>(buffer);
    size_t got = 0;
    while (got < want) {
        const ssize_t r = ::read(fd, out + got, want - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    ::close(fd);
    return static_cast<int>(got / blockBytes);
}

bool Counted(const RawRecountJob& job, int record) {
    return job.recordsCounted.empty() || job.recordsCounted[static_cast<size_t>(record)] != 0;
}

// The first record of `first`..`first + wanted - 1` past the `got` blocks
// read that is to be counted (a record left out needs no block), or
// `first + wanted` when every counted one has its block.
int FirstCountedWithoutBlock(const RawRecountJob& job, int first, int got, int wanted) {
    for (int rec = first + got; rec < first + wanted; ++rec)
        if (Counted(job, rec)) return rec;
    return first + wanted;
}

// The first record kept in raw file `file`, and the number of records
// 0..records-1 kept in it.
int FirstRecordOf(int file) { return static_cast<int>(RecordOfRawPlace(file, 0)); }
int RecordsIn(int file, int records) { return std::clamp(records - FirstRecordOf(file), 0, kBlocksPerFile); }
int FilesOf(int records) { return records <= 0 ? 0 : static_cast<int>(RawPlaceOfRecord(records - 1).file) + 1; }

// The counts of one stored block into the record's 384 entries; false (and
// zeros) when the block holds no window.
bool CountBlock(const RawRecountJob& job, int16_t* block, size_t blockLevels, std::span<int16_t> out) {
    std::fill(out.begin(), out.end(), int16_t{0});
    if (RawBlockHoldsNoWindow(std::span<const int16_t>(block, blockLevels))) return false;
    SampleWindow window(std::span<int16_t>(block, blockLevels), kChannelSlots);
    CountChannels(window, job.channels.first(kRecountChannels), out, job.threshold, job.method);
    return true;
}

void CheckJob(const RawRecountJob& job, std::span<int16_t> counts) {
    if (job.records < 0 || counts.size() < static_cast<size_t>(job.records) * kRecountChannels)
        throw std::invalid_argument("the count table is too small for the records");
    if (job.channels.size() < static_cast<size_t>(kRecountChannels))
        throw std::invalid_argument("the channel choice needs 384 entries");
    if (!job.recordsCounted.empty() && job.recordsCounted.size() < static_cast<size_t>(job.records))
        throw std::invalid_argument("the record choice is shorter than the records");
    if (!job.exportFolder.empty() && job.exportTags.size() < static_cast<size_t>(job.records))
        throw std::invalid_argument("the export needs a tag per record");
}

// The export path. The workers count a stretch of files (two per worker) with
// the batch counter, which also gives every channel's event flags; then the
// calling thread reports the stretch's records in order and appends each
// channel's lines of the stretch to its file in one write: the lines are
// those CountEvents appends, record after record, one per counted record.
RawRecountResult RecountWithExport(const RawRecountJob& job, std::span<int16_t> counts, size_t blockBytes,
                                   const std::function<bool(int)>& progress) {
    RawRecountResult result;
    result.noWindow.assign(static_cast<size_t>(job.records), 0);
    const size_t blockLevels = blockBytes / sizeof(int16_t);
    const int records = job.records;
    const int files = FilesOf(records);
    const int workers = std::clamp(job.workers, 1, std::max(1, files));
    const int stretch = 2 * workers;  // files counted before their lines are written
    constexpr size_t kRecordFlags = static_cast<size_t>(kRecountChannels) * kWindowSamples;
    // Buffers as large as the records need: a file's blocks at most, and
    // the flags of a stretch (record i x 11 + b of the stretch stays below both).
    const auto fileBlocks = static_cast<size_t>(std::min(kBlocksPerFile, records));
    // Left unset: only the blocks read into them are used.
    std::vector<std::unique_ptr<int16_t[]>> buffers;
    for (int w = 0; w < workers; ++w) buffers.emplace_back(new int16_t[blockLevels * fileBlocks]);
    std::vector<char> flags(static_cast<size_t>(std::min(stretch * kBlocksPerFile, records)) * kRecordFlags);
    std::vector<int> got(static_cast<size_t>(stretch));
    std::string lines;

    for (int f0 = 0; f0 < files; f0 += stretch) {
        const int n = std::min(stretch, files - f0);
        std::atomic<int> next{0};
        std::exception_ptr error;
        std::mutex errorMutex;
        auto work = [&](int w) {
            try {
                for (int i = next.fetch_add(1); i < n; i = next.fetch_add(1)) {
                    const int first = FirstRecordOf(f0 + i);
                    const int wanted = RecordsIn(f0 + i, records);
                    auto& buffer = buffers[static_cast<size_t>(w)];
                    got[static_cast<size_t>(i)] = ReadBlocks(job.folder, f0 + i, wanted, blockBytes, buffer.get());
                    for (int b = 0; b < wanted; ++b) {
                        const int rec = first + b;
                        auto out = counts.subspan(static_cast<size_t>(rec) * kRecountChannels, kRecountChannels);
                        std::fill(out.begin(), out.end(), int16_t{0});
                        if (b >= got[static_cast<size_t>(i)] || !Counted(job, rec)) continue;
                        const std::span<int16_t> levels(buffer.get() + static_cast<size_t>(b) * blockLevels, blockLevels);
                        if (RawBlockHoldsNoWindow(levels)) {
                            result.noWindow[static_cast<size_t>(rec)] = 1;
                            continue;
                        }
                        SampleWindow window(levels, kChannelSlots);
                        const size_t at = (static_cast<size_t>(i) * kBlocksPerFile + b) * kRecordFlags;
                        CountChannels(window, job.channels.first(kRecountChannels), out, job.threshold, job.method,
                                      std::span<char>(flags.data() + at, kRecordFlags));
                    }
                }
            } catch (...) {
                std::lock_guard<std::mutex> lock(errorMutex);
                if (!error) error = std::current_exception();
            }
        };
        std::vector<std::thread> threads;
        // A worker that cannot be started leaves its files to the others.
        for (int w = 1; w < std::min(workers, n); ++w)
            if (std::thread t = platform::StartThread([&work, w] { work(w); }); t.joinable()) threads.push_back(std::move(t));
        work(0);
        for (auto& t : threads) t.join();
        if (error) std::rethrow_exception(error);

        // The stretch's records in order, up to the first one missing and
        // through the one at which the progress callback asks to stop.
        const int begin = FirstRecordOf(f0);
        int end = begin;
        bool missing = false;
        for (int i = 0; i < n && !missing; ++i) {
            const int first = FirstRecordOf(f0 + i);
            const int wanted = RecordsIn(f0 + i, records);
            end = FirstCountedWithoutBlock(job, first, got[static_cast<size_t>(i)], wanted);
            missing = end < first + wanted;
        }
        for (int rec = begin; rec < end; ++rec)
            if (progress && !progress(rec + 1)) {
                end = rec + 1;
                result.stopped = true;
                break;
            }

        for (int ch = 0; ch < kRecountChannels; ++ch) {
            if (job.channels[static_cast<size_t>(ch)] == 0) continue;
            lines.clear();
            for (int rec = begin; rec < end; ++rec) {
                if (!Counted(job, rec) || result.noWindow[static_cast<size_t>(rec)] != 0) continue;
                lines += std::to_string(job.exportTags[static_cast<size_t>(rec)]);
                lines += ' ';
                lines.append(flags.data() + static_cast<size_t>(rec - begin) * kRecordFlags +
                                 static_cast<size_t>(ch) * kWindowSamples,
                             kWindowSamples);
                lines += "\r\n";
            }
            if (lines.empty()) continue;
            const std::string path = platform::JoinPath(job.exportFolder, "ch" + std::to_string(ch) + ".raw");
            if (!platform::AppendBinaryFile(path, lines.data(), lines.size()))
                throw EventFileError("File cannot be written: " + path + "\r\n" + platform::WriteFailureText(path, errno));
        }
        result.analysed = end;
        if (missing || result.stopped) break;
    }
    return result;
}

// Clears the entries of `present` (one per record) of the windows that the
// list in `folder` names; nothing without a list.
void LeaveOutListedGaps(const std::string& folder, std::vector<uint8_t>& present) {
    const auto listed = ListedRawGaps(folder);
    if (!listed) throw ReportFileUnreadable(platform::JoinPath(folder, kRawGapsFileName));
    for (const int64_t record : *listed)
        if (record < static_cast<int64_t>(present.size())) present[static_cast<size_t>(record)] = 0;
}

}  // namespace

int DefaultRecountWorkers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? static_cast<int>(cores) - 1 : 1;
}

size_t RecountBlockBytes(int windowLength) {
    if (windowLength < 500 || windowLength > 502)
        throw std::invalid_argument("Raw data analysis needs windows of 500 to 502 samples");
    return RawBlockBytes(windowLength);
}

std::vector<uint8_t> RawBlocksPresent(const std::string& folder, int windowLength, int64_t records) {
    const size_t blockBytes = RecountBlockBytes(windowLength);
    std::vector<uint8_t> present(static_cast<size_t>(std::max<int64_t>(records, 0)), 0);
    // Every file of the records, not only those before the first missing
    // one: a file or a block missing leaves its records out, not the later ones.
    for (int64_t file = 0, first = 0; first < records; first = RecordOfRawPlace(++file, 0)) {
        // As ReadBlocks finds them: a regular file, its whole blocks.
        struct stat st {};
        const std::string path = platform::JoinPath(folder, RawFileName(file));
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const int64_t blocks = std::min<int64_t>({kBlocksPerFile, records - first,
                                                  static_cast<int64_t>(st.st_size) / static_cast<int64_t>(blockBytes)});
        for (int64_t b = 0; b < blocks; ++b) present[static_cast<size_t>(first + b)] = 1;
    }
    // A window the run kept no block for holds zeros at its place: no data.
    // (The re-count finds any other block of zeros: RawRecountResult::noWindow.)
    LeaveOutListedGaps(folder, present);
    return present;
}

RawRecountResult RecountRawFiles(const RawRecountJob& job, std::span<int16_t> counts,
                                 const std::function<bool(int)>& progress) {
    const size_t blockBytes = RecountBlockBytes(job.windowLength);
    CheckJob(job, counts);
    if (!job.exportFolder.empty()) return RecountWithExport(job, counts, blockBytes, progress);

    const size_t blockLevels = blockBytes / sizeof(int16_t);
    const int records = job.records;
    const int files = FilesOf(records);
    const int workers = std::clamp(job.workers, 1, std::max(1, files));
    // Written by the worker of each record's file, read once they are joined.
    std::vector<uint8_t> noWindow(static_cast<size_t>(records), 0);

    std::atomic<int> nextFile{0}, firstMissing{records}, finished{0};
    std::atomic<bool> stop{false};
    auto done = std::make_unique<std::atomic<uint8_t>[]>(static_cast<size_t>(records));
    for (int i = 0; i < records; ++i) done[static_cast<size_t>(i)].store(0, std::memory_order_relaxed);
    std::mutex mutex;
    std::condition_variable changed;
    std::exception_ptr error;

    auto lowerMissing = [&](int rec) {
        int cur = firstMissing.load();
        while (rec < cur && !firstMissing.compare_exchange_weak(cur, rec)) {
        }
    };
    auto work = [&] {
        try {
            // A file's blocks, or fewer when fewer records are wanted; left
            // unset, as only the blocks read into it are used.
            const std::unique_ptr<int16_t[]> buffer(new int16_t[blockLevels * static_cast<size_t>(std::min(kBlocksPerFile, records))]);
            while (!stop.load(std::memory_order_relaxed)) {
                const int file = nextFile.fetch_add(1);
                if (file >= files) break;
                const int first = FirstRecordOf(file);
                if (first >= firstMissing.load()) break;  // later files lie beyond the end too
                const int wanted = RecordsIn(file, records);
                const int got = ReadBlocks(job.folder, file, wanted, blockBytes, buffer.get());
                const int end = FirstCountedWithoutBlock(job, first, got, wanted);
                if (end < first + wanted) lowerMissing(end);
                for (int b = 0; first + b < end && !stop.load(std::memory_order_relaxed); ++b) {
                    const int rec = first + b;
                    auto out = counts.subspan(static_cast<size_t>(rec) * kRecountChannels, kRecountChannels);
                    if (b < got && Counted(job, rec)) {
                        if (!CountBlock(job, buffer.get() + static_cast<size_t>(b) * blockLevels, blockLevels, out))
                            noWindow[static_cast<size_t>(rec)] = 1;
                    } else {
                        std::fill(out.begin(), out.end(), int16_t{0});
                    }
                    done[static_cast<size_t>(rec)].store(1, std::memory_order_release);
                    std::lock_guard<std::mutex> lock(mutex);
                    changed.notify_one();
                }
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!error) error = std::current_exception();
            stop.store(true);
        }
        std::lock_guard<std::mutex> lock(mutex);
        finished.fetch_add(1);
        changed.notify_one();
    };

    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(workers));
    // The workers that could be started share the files; with none, the
    // files are counted here before the records are taken in order.
    for (int i = 0; i < workers; ++i)
        if (std::thread t = platform::StartThread(work); t.joinable()) threads.push_back(std::move(t));
    const int started = static_cast<int>(threads.size());
    if (started == 0) work();

    RawRecountResult result;
    int inOrder = 0;
    for (;;) {
        bool allFinished = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // A record or a finish that came before the wait began is not waited for.
            changed.wait_for(lock, std::chrono::milliseconds(10), [&] {
                return finished.load() == std::max(started, 1) ||
                       (inOrder < records && done[static_cast<size_t>(inOrder)].load(std::memory_order_acquire) != 0);
            });
            allFinished = finished.load() == std::max(started, 1);
        }
        const int limit = std::min(records, firstMissing.load());
        while (inOrder < limit && done[static_cast<size_t>(inOrder)].load(std::memory_order_acquire) != 0) ++inOrder;
        if (allFinished) break;
        if (progress && !stop.load() && !progress(inOrder)) {
            stop.store(true);
            result.stopped = true;
        }
    }
    for (auto& t : threads) t.join();
    if (error) std::rethrow_exception(error);
    result.analysed = std::min(inOrder, std::min(records, firstMissing.load()));
    result.noWindow = std::move(noWindow);
    // A stop asked for while the last records finished still counts.
    if (!result.stopped && progress && !progress(result.analysed)) result.stopped = true;
    return result;
}

}  // namespace vondrel::reports
