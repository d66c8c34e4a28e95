// The run data files: record layouts, numbering, folders per station and
// what happens when an append fails.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <new>
#include <regex>
#include <set>
#include <span>
#include <thread>

#include "ProcessSignal.h"
#include "AcquisitionTestSupport.h"
#include "ChildProcess.h"
#include "RunWriterWait.h"
#include "TempFolder.h"
#include "acquisition/DiskFlusher.h"
#include "acquisition/RunDataFiles.h"
#include "platform/Files.h"

using namespace vondrel;
using vondrel::testing::AcquisitionTest;
using vondrel::testing::TempFolder;
using vondrel::testing::Ticked;
using vondrel::testing::RecordAndWrite;
using vondrel::testing::WriterIdle;

namespace {

constexpr const char* kStamp = "20261210_1330";

int32_t I32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return static_cast<int32_t>(v);
}
int16_t I16(const std::string& b, size_t at) {
    return static_cast<int16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}
double F64(const std::string& b, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return std::bit_cast<double>(v);
}

// Runs `fn` with the file-size limit at `bytes` (a full disk, for the
// writes that reach it): a write past the limit falls short or fails.
template <typename Fn>
void WithFileSizeLimit(rlim_t bytes, Fn fn) {
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* old_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    fn();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
}

// Holds the run's writer busy (in the end of a run of its own, as a disk
// that stopped answering would) until it goes out of scope; the jobs handed
// over meanwhile wait for it.
class WriterHeld {
public:
    WriterHeld() {
        std::shared_future<void> held = release_.get_future().share();
        SetSyncNowObserverForTest([this, held] {
            if (!in_.exchange(true)) held.wait();
        });
        ending_ = std::thread([this] { SyncRunFiles(other_); });
        // A bound only a writer that never runs reaches.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!in_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(in_) << "the writer never took the end of a run";
    }
    ~WriterHeld() {
        release_.set_value();
        ending_.join();
        SetSyncNowObserverForTest({});
    }

private:
    std::promise<void> release_;
    std::atomic<bool> in_{false};
    AcquisitionState other_{1};
    std::thread ending_;
};

class RunDataFiles : public AcquisitionTest {
protected:
    void SetUp() override {
        AcquisitionTest::SetUp();
        g_project_folder = dir.Path();
    }
    std::string Folder(int station) const { return AcquisitionFolder(dir.Path(), kStamp, station); }
    void MakeFolders(std::initializer_list<int> stations) const {
        for (int n : stations) ASSERT_TRUE(platform::MakeFolder(Folder(n)));
    }
    std::string Read(int station, const std::string& name) const {
        return dir.Read(std::string(kStamp) + "_s" + std::to_string(station) + "/" + name);
    }
    bool Exists(int station, const std::string& name) const {
        return dir.Exists(std::string(kStamp) + "_s" + std::to_string(station) + "/" + name);
    }

    // Raw files of station `station` for `windows` windows: each numbered
    // file there at its full length, window w holding `level(w)` at channel
    // 7, position 0 (0 for a block of zeros, whose every byte is checked).
    void ExpectRawFiles(int station, int windows, const std::function<int(int)>& level) const {
        const size_t block = RawBlockBytes(500);
        for (int w = 0; w < windows; w += kWindowsPerNumberedFile) {
            const int f = w / kWindowsPerNumberedFile;
            SCOPED_TRACE(RawFileName(f));
            const int in_file = std::min<int>(kWindowsPerNumberedFile, windows - w);
            ASSERT_TRUE(Exists(station, RawFileName(f)));
            const std::string raw = Read(station, RawFileName(f));
            ASSERT_EQ(raw.size(), in_file * block);
            for (int i = 0; i < in_file; ++i) {
                const int expected = level(w + i);
                if (expected == 0) {
                    const auto from = raw.begin() + static_cast<std::ptrdiff_t>(i * block);
                    EXPECT_TRUE(std::all_of(from, from + static_cast<std::ptrdiff_t>(block), [](char b) { return b == 0; }))
                        << "window " << w + i;
                } else {
                    EXPECT_EQ(I16(raw, i * block + 2 * 7), expected) << "window " << w + i;
                }
            }
        }
    }

    // The list of windows without a raw block beside station `station`'s raw
    // files names windows first..last-1 once each, in any order: window w is
    // place w mod 11 of file w div 11, a line "<file>.bin,<place>" CR LF.
    void ExpectRawGaps(int station, int first, int last) const {
        std::vector<std::string> expected, listed;
        for (int w = first; w < last; ++w)
            expected.push_back(std::to_string(w / kWindowsPerNumberedFile) + ".bin," +
                               std::to_string(w % kWindowsPerNumberedFile) + "\r\n");
        const std::string list = Read(station, "rawgaps.dat");
        for (size_t at = 0; at < list.size();) {
            const size_t end = std::min(list.find('\n', at), list.size() - 1) + 1;
            listed.push_back(list.substr(at, end - at));
            at = end;
        }
        std::sort(expected.begin(), expected.end());
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, expected);
    }

    TempFolder dir;
};

TEST_F(RunDataFiles, Names) {
    EXPECT_EQ(AcquisitionFolder("/p/proj", "20261210_1330", 3), "/p/proj/20261210_1330_s3");
    EXPECT_EQ(RawFileName(0), "0.bin");
    EXPECT_EQ(RawFileName(12), "12.bin");
    EXPECT_EQ(HistogramFileName(0), "histo0000.bin");
    EXPECT_EQ(HistogramFileName(12), "histo0012.bin");
    EXPECT_EQ(HistogramFileName(10000), "histo10000.bin");
    EXPECT_EQ(RawBlockBytes(500), 385770u);
    EXPECT_EQ(kHistogramRecordBytes, 78556u);
}

TEST_F(RunDataFiles, NumberingStartsAfterTheFilesAlreadyInTheFolders) {
    const std::string s1 = dir / "run_s1", s2 = dir / "run_s2";
    EXPECT_EQ(FirstFreeFileNumber({s1, s2}), 0);
    dir.Write("run_s1/0.bin", "x");
    dir.Write("run_s2/1.bin", "x");
    dir.Write("run_s1/histo0002.bin", "x");
    EXPECT_EQ(FirstFreeFileNumber({s1, s2}), 3);
    EXPECT_EQ(FirstFreeFileNumber({s2}), 0);
}

// 25 windows, raw recording on, stations 1 and 3: counts.bin of 25 x 774 =
// 19,350 bytes each; raw files 0.bin (windows 1-11), 1.bin (12-22) and 2.bin
// (23-25); stations 2 and 4 receive nothing. Every record carries its own
// window's values.
TEST_F(RunDataFiles, TwentyFiveWindowsOnStationsOneAndThree) {
    MakeFolders({1, 2, 3, 4});
    AcquisitionState st(500);
    st.m_acquisition_stamp = kStamp;
    st.SetTickedStations(Ticked({1, 3}));
    for (int w = 0; w < 25; ++w) {
        st.m_elapsed_minutes = w;
        g_temperature = 20.0 + w / 10.0;
        for (int k = 0; k < kStations; ++k) {
            st.m_window_count[k][5] = static_cast<int16_t>(100 * (k + 1) + w);
            st.Sample(k, 7, 0) = static_cast<int16_t>(1000 * (k + 1) + w);
            st.Sample(k, 383, 499) = static_cast<int16_t>(-w);
        }
        const RecordingResult r = RecordAndWrite(st, 0);
        ASSERT_EQ(r.failed, 0);
        ASSERT_EQ(r.written, 4);
    }
    EXPECT_EQ(st.m_raw_file_number, 2);
    EXPECT_EQ(st.m_raw_window_count, 3);

    for (int n : {1, 3}) {
        SCOPED_TRACE(n);
        const std::string counts = Read(n, "counts.bin");
        ASSERT_EQ(counts.size(), 19350u);
        for (int w = 0; w < 25; ++w) {
            const size_t at = static_cast<size_t>(w) * 774;
            EXPECT_EQ(I32(counts, at), w);
            EXPECT_EQ(I16(counts, at + 4 + 2 * 5), 100 * n + w);
            EXPECT_EQ(I16(counts, at + 4 + 2 * 6), 0);
            EXPECT_EQ(I16(counts, at + 772), 200 + w);
        }
        const size_t block = RawBlockBytes(500);
        const int per_file[] = {11, 11, 3};
        int w = 0;
        for (int f = 0; f < 3; ++f) {
            const std::string raw = Read(n, RawFileName(f));
            ASSERT_EQ(raw.size(), per_file[f] * block) << f;
            for (int i = 0; i < per_file[f]; ++i, ++w) {
                EXPECT_EQ(I16(raw, i * block + 2 * 7), 1000 * n + w);
                EXPECT_EQ(I16(raw, i * block + 2 * (499 * 385 + 383)), -w);
                EXPECT_EQ(I16(raw, i * block + block - 2), 0);  // position 500, channel 384
            }
        }
        EXPECT_FALSE(Exists(n, "3.bin"));
        EXPECT_FALSE(Exists(n, "rawgaps.dat"));  // every window has its block
    }
    for (int n : {2, 4}) EXPECT_TRUE(platform::ListFolder(Folder(n)).empty()) << n;
}

// Raw recording off in body-bends mode: no raw files, but the number still
// advances every eleven windows, so the histogram files hold 11, 11 and 3
// records; the records carry the cumulative histogram and the timing.
TEST_F(RunDataFiles, NumberingAdvancesWithRawRecordingOff) {
    g_save_real = 0;
    MakeFolders({1, 2});
    AcquisitionState st(500);
    st.m_acquisition_stamp = kStamp;
    st.SetTickedStations(Ticked({1, 2}));
    for (int w = 0; w < 25; ++w) {
        st.m_elapsed_minutes_exact = w + 0.25;
        st.m_seconds_per_sample = 0.09 + w / 1000.0;
        st.PeakHistogram(3, 7) = w;
        st.PeakHistogram(384, 50) = -w;
        ASSERT_EQ(RecordAndWrite(st, 1).failed, 0);
    }
    EXPECT_EQ(st.m_histogram_record_count, 25);
    EXPECT_NEAR(st.m_seconds_per_sample_total, 25 * 0.09 + 0.3, 1e-9);
    const int per_file[] = {11, 11, 3};
    int w = 0;
    for (int f = 0; f < 3; ++f) {
        const std::string histo = Read(1, HistogramFileName(f));
        ASSERT_EQ(histo.size(), per_file[f] * kHistogramRecordBytes) << f;
        for (int i = 0; i < per_file[f]; ++i, ++w) {
            const size_t at = i * kHistogramRecordBytes;
            EXPECT_DOUBLE_EQ(F64(histo, at), w + 0.25);
            EXPECT_DOUBLE_EQ(F64(histo, at + 8), 0.09 + w / 1000.0);
            EXPECT_EQ(I32(histo, at + 16 + 4 * (7 * 385 + 3)), w);
            EXPECT_EQ(I32(histo, at + 16 + 4 * (50 * 385 + 384)), -w);
        }
    }
    for (const auto& name : platform::ListFolder(Folder(1)))
        EXPECT_TRUE(name == "counts.bin" || name.rfind("histo", 0) == 0) << name;
    EXPECT_EQ(platform::ListFolder(Folder(2)), std::vector<std::string>{"counts.bin"});
}

// Single-station operation with station 3 ticked: station 1's tables go to
// station 3's own folder; no folder of station 1 is needed.
TEST_F(RunDataFiles, SingleStationWritesToItsOwnFolder) {
    MakeFolders({3});
    AcquisitionState st(500);
    st.m_acquisition_stamp = kStamp;
    st.SetTickedStations(Ticked({3}));
    st.m_window_count[0][0] = 42;
    st.m_window_count[2][0] = 99;
    st.Sample(0, 0, 0) = 1234;
    g_temperature = 23.75;
    const RecordingResult r = RecordAndWrite(st, 1);
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(r.written, 3);
    const std::string counts = Read(3, "counts.bin");
    ASSERT_EQ(counts.size(), 774u);
    EXPECT_EQ(I16(counts, 4), 42);
    EXPECT_EQ(I16(counts, 772), 238);
    EXPECT_EQ(I16(Read(3, "0.bin"), 0), 1234);
    EXPECT_EQ(Read(3, "histo0000.bin").size(), kHistogramRecordBytes);
    EXPECT_FALSE(std::filesystem::exists(Folder(1)));
}

TEST_F(RunDataFiles, TemperatureHalvesGoToEven) {
    MakeFolders({1, 2});
    AcquisitionState st(500);
    st.m_acquisition_stamp = kStamp;
    st.SetTickedStations(Ticked({1, 2}));
    g_save_real = 0;
    for (double t : {23.25, 23.75}) {
        g_temperature = t;
        RecordAndWrite(st, 0);
    }
    for (int n : {1, 2}) {
        const std::string counts = Read(n, "counts.bin");
        ASSERT_EQ(counts.size(), 2 * 774u);
        EXPECT_EQ(I16(counts, 772), 232);
        EXPECT_EQ(I16(counts, 774 + 772), 238);
    }
    EXPECT_EQ(st.m_window_count[0][384], 238);
}

// Station 1's folder is missing: its appends fail and are reported once per
// file; station 2's files, the numbering and the next windows go on.
TEST_F(RunDataFiles, FailedAppendIsReportedOnceAndTheRunGoesOn) {
    MakeFolders({2});
    AcquisitionState st(500);
    st.m_acquisition_stamp = kStamp;
    st.SetTickedStations(Ticked({1, 2}));
    RecordingResult first = RecordAndWrite(st, 1);
    EXPECT_EQ(first.written, 2);  // station 2: raw block and counts
    EXPECT_EQ(first.failed, 3);   // station 1: raw block, counts, histogram
    ASSERT_EQ(first.messages.size(), 3u);
    EXPECT_NE(first.messages[0].find(platform::JoinPath(Folder(1), "0.bin")), std::string::npos);
    EXPECT_NE(first.messages[1].find(platform::JoinPath(Folder(1), "counts.bin")), std::string::npos);
    EXPECT_NE(first.messages[2].find(platform::JoinPath(Folder(1), "histo0000.bin")), std::string::npos);

    for (int w = 1; w < 12; ++w) {
        const RecordingResult r = RecordAndWrite(st, 1);
        // The oldest waiting record of each file is tried again; the later
        // ones wait behind it. A new numbered file is a new file: its first
        // record is tried, and its failure reported once.
        if (w == 11) {
            EXPECT_EQ(r.failed, 5);
            EXPECT_EQ(r.messages.size(), 2u);
        } else {
            EXPECT_EQ(r.failed, 3) << w;
            EXPECT_TRUE(r.messages.empty()) << w;
        }
    }
    EXPECT_EQ(RunFileWriterStatus().waiting, 3u * 12);
    EXPECT_FALSE(st.m_unwritten.Any()) << "nothing is lost before the end of the run";
    EXPECT_TRUE(SyncRunFiles(st).empty());
    EXPECT_EQ(RunFinishedMessage(st),
              "Acquisition finished\r\nNot written: 12 counts records, 12 raw sample blocks, 12 histogram records.");
    EXPECT_EQ(RunFileWriterStatus().waiting, 0u);
    EXPECT_EQ(st.m_raw_file_number, 1);
    EXPECT_EQ(st.m_raw_window_count, 1);
    EXPECT_EQ(Read(2, "counts.bin").size(), 12 * 774u);
    EXPECT_EQ(Read(2, "0.bin").size(), 11 * RawBlockBytes(500));
    EXPECT_EQ(Read(2, "1.bin").size(), RawBlockBytes(500));

    // Once the folder is there (another run), reports start afresh after Play.
    st.ResetForPlay();
    MakeFolders({1});
    const RecordingResult after = RecordAndWrite(st, 0);
    EXPECT_EQ(after.failed, 0);
    EXPECT_EQ(Read(1, "counts.bin").size(), 774u);
}

// Window 2 of five cannot be written (the disk is full for a moment): its
// records wait in memory and go to their places at the next close, before
// that close's own records, so every file ends as if nothing had failed and
// the end of the run counts nothing as lost. With the disk still full at the
// end of the run, what waits is counted there and counts.bin keeps no hole:
// it ends before the first record that could not be written (the part of a
// record the full disk took is cut off again).
TEST_F(RunDataFiles, FailedWindowIsWrittenAtItsPlaceWhenTheDiskComesBack) {
    const size_t block = RawBlockBytes(500);
    const struct {
        const char* name;
        int16_t save_real, body_bends;
        rlim_t limit;        // during window 2 (and the end when full_to_the_end)
        bool full_to_the_end;
        const char* message;
    } cases[] = {
        // Room for counts record 2, not for raw block 2.
        {"raw block", 1, 0, 2 * block + 100, false, "Acquisition finished"},
        // Room for nothing of window 2.
        {"counts and histogram", 0, 1, 2 * 774 + 10, false, "Acquisition finished"},
        {"counts, the disk full from window 2 on", 0, 0, 2 * 774 + 10, true,
         "Acquisition finished\r\nNot written: 6 counts records."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder project;
        g_project_folder = project.Path();
        g_save_real = c.save_real;
        for (int n : {1, 2}) ASSERT_TRUE(platform::MakeFolder(AcquisitionFolder(project.Path(), kStamp, n)));
        AcquisitionState st(500);
        st.m_acquisition_stamp = kStamp;
        st.SetTickedStations(Ticked({1, 2}));
        st.ResetForPlay();
        auto window = [&](int w) {
            st.m_elapsed_minutes = w + 1;
            st.m_elapsed_minutes_exact = w + 1.5;
            for (int k = 0; k < 2; ++k) {
                st.m_window_count[k][5] = static_cast<int16_t>(100 * (k + 1) + w);
                st.Sample(k, 7, 0) = static_cast<int16_t>(1000 * (k + 1) + w);
            }
            return RecordAndWrite(st, c.body_bends);
        };
        for (int w = 0; w < 5; ++w) {
            if (w == 2 || (c.full_to_the_end && w > 2))
                WithFileSizeLimit(c.limit, [&] { EXPECT_GT(window(w).failed, 0); });
            else
                ASSERT_EQ(window(w).failed, 0) << w;
        }
        if (c.full_to_the_end)
            WithFileSizeLimit(c.limit, [&] { SyncRunFiles(st); });
        else
            SyncRunFiles(st);
        EXPECT_EQ(RunFinishedMessage(st), c.message);
        EXPECT_EQ(RunFileWriterStatus().waiting, 0u);

        const int written = c.full_to_the_end ? 2 : 5;
        for (int n : {1, 2}) {
            SCOPED_TRACE(n);
            auto read = [&](const std::string& name) {
                return project.Read(std::string(kStamp) + "_s" + std::to_string(n) + "/" + name);
            };
            const std::string counts = read("counts.bin");
            ASSERT_EQ(counts.size(), written * 774u);
            for (int w = 0; w < written; ++w) {
                EXPECT_EQ(I32(counts, w * 774), w + 1) << w;
                EXPECT_EQ(I16(counts, w * 774 + 4 + 2 * 5), 100 * n + w) << w;
            }
            if (c.save_real == 1) {
                const std::string raw = read("0.bin");
                ASSERT_EQ(raw.size(), 5 * block);
                for (int w = 0; w < 5; ++w) EXPECT_EQ(I16(raw, w * block + 2 * 7), 1000 * n + w) << w;
            }
            if (c.body_bends == 1 && n == 1) {
                const std::string histo = read(HistogramFileName(0));
                ASSERT_EQ(histo.size(), 5 * kHistogramRecordBytes);
                for (int w = 0; w < 5; ++w) EXPECT_DOUBLE_EQ(F64(histo, w * kHistogramRecordBytes), w + 1.5) << w;
            }
        }
    }
}

// Raw blocks whose write fails wait only up to their limit: beyond it a
// block is dropped and counted, named in the folder's list of windows
// without raw data, and its place is kept as a block of zeros, so every
// numbered file is there at its full length and the blocks written after a
// dropped one keep their places. Counts records always wait.
TEST_F(RunDataFiles, RawBlocksBeyondTheWaitingLimitAreDropped) {
    const size_t block = RawBlockBytes(500);
    const int fit = static_cast<int>(kPendingRawBytesLimit / block);  // blocks that can wait
    MakeFolders({1});
    AcquisitionState st(500);
    st.m_acquisition_stamp = kStamp;
    st.SetTickedStations(Ticked({1}));
    st.ResetForPlay();
    // The raw files of the failing windows are folders: no write reaches them.
    const int failing = fit + 13;
    const int files = (failing + kWindowsPerNumberedFile - 1) / kWindowsPerNumberedFile;
    for (int f = 0; f < files; ++f)
        ASSERT_TRUE(platform::MakeFolder(platform::JoinPath(Folder(1), RawFileName(f))));
    for (int w = 0; w < failing; ++w) {
        st.m_elapsed_minutes = w;
        st.Sample(0, 7, 0) = static_cast<int16_t>(w + 1);
        RecordAndWrite(st, 0);
    }
    EXPECT_EQ(st.m_unwritten.raw_blocks, failing - fit);
    EXPECT_EQ(RunFileWriterStatus().raw_bytes, static_cast<size_t>(fit) * block);
    EXPECT_EQ(Read(1, "counts.bin").size(), failing * 774u);
    for (int f = 0; f < files; ++f)
        ASSERT_TRUE(std::filesystem::remove(platform::JoinPath(Folder(1), RawFileName(f))));
    SyncRunFiles(st);
    EXPECT_EQ(RunFinishedMessage(st), "Acquisition finished\r\nNot written: " + std::to_string(failing - fit) +
                                          " raw sample blocks.");
    ExpectRawFiles(1, failing, [&](int w) { return w < fit ? w + 1 : 0; });
    ExpectRawGaps(1, fit, failing);
}

// The writer held up (a disk that stopped answering) while the tick hands
// windows over past the raw limit: the blocks beyond it are dropped at the
// hand-over, and every one of them is listed and still leaves its block of
// zeros, whole numbered files included; the blocks handed over keep their
// places.
TEST_F(RunDataFiles, RawBlocksDroppedAtTheHandOverKeepTheirPlaces) {
    const size_t block = RawBlockBytes(500);
    const int fit = static_cast<int>(kPendingRawBytesLimit / block);
    const int windows = fit + 30;  // three whole numbered files and more dropped
    MakeFolders({1});
    AcquisitionState st(500);
    st.m_acquisition_stamp = kStamp;
    st.SetTickedStations(Ticked({1}));
    st.ResetForPlay();
    {
        WriterHeld held;
        for (int w = 0; w < windows; ++w) {
            st.m_elapsed_minutes = w;
            st.Sample(0, 7, 0) = static_cast<int16_t>(w + 1);
            EXPECT_EQ(RecordWindow(st, 0).failed, 0);
        }
    }
    SyncRunFiles(st);
    EXPECT_EQ(st.m_unwritten.raw_blocks, windows - fit);
    EXPECT_EQ(Read(1, "counts.bin").size(), windows * 774u);
    ExpectRawFiles(1, windows, [&](int w) { return w < fit ? w + 1 : 0; });
    ExpectRawGaps(1, fit, windows);
}

// A window dropped while the list of windows without raw data cannot be
// written (a folder stands at its name) keeps no place yet: its place is
// kept as zeros only once the list names it, so no block of zeros is ever
// there unlisted. Once the list can be written, the end of the run lists the
// window and keeps its place.
TEST_F(RunDataFiles, AWindowIsListedBeforeItsPlaceIsKept) {
    const size_t block = RawBlockBytes(500);
    const int fit = static_cast<int>(kPendingRawBytesLimit / block);
    const int windows = fit + 1;  // the last one dropped
    MakeFolders({1});
    const std::string list = platform::JoinPath(Folder(1), kRawGapsFileName);
    ASSERT_TRUE(platform::MakeFolder(list));
    AcquisitionState st(500);
    st.m_acquisition_stamp = kStamp;
    st.SetTickedStations(Ticked({1}));
    st.ResetForPlay();
    {
        WriterHeld held;
        for (int w = 0; w < windows; ++w) {
            st.m_elapsed_minutes = w;
            st.Sample(0, 7, 0) = static_cast<int16_t>(w + 1);
            EXPECT_EQ(RecordWindow(st, 0).failed, 0);
        }
    }
    ASSERT_TRUE(WriterIdle());
    EXPECT_EQ(st.m_unwritten.raw_blocks + TakeRunFileReports(st).unwritten.raw_blocks, 1);
    const int last_file = fit / kWindowsPerNumberedFile, last_place = fit % kWindowsPerNumberedFile;
    EXPECT_EQ(Read(1, RawFileName(last_file)).size(), static_cast<size_t>(last_place) * block)
        << "the dropped window's place was kept before the list named it";
    ASSERT_TRUE(std::filesystem::remove(list));
    SyncRunFiles(st);
    ExpectRawFiles(1, windows, [&](int w) { return w < fit ? w + 1 : 0; });
    ExpectRawGaps(1, fit, windows);
}

// A run appended to a same-minute run (a second Play in the same minute,
// its folders kept) goes on where that run's records end: the raw block of
// each window lies at the place of its counts record, record j at place
// j mod 11 of "<j div 11>.bin", whatever the first run left (a file part
// filled, a full one, no raw files, a station it did not record). Every
// window carries its minute in its counts record and 1000 x station +
// minute in its raw block, so each record is checked against its block.
TEST_F(RunDataFiles, AnAppendedRunsRawBlocksLieAtTheirCountsRecords) {
    const size_t block = RawBlockBytes(500);
    const struct {
        const char* name;
        int first_windows;
        int16_t first_save_real;
        std::initializer_list<int> first_stations;
        int appended_windows;
        std::initializer_list<int> appended_stations;
    } cases[] = {
        {"after two windows", 2, 1, {1}, 20, {1}},
        {"after a full file", 11, 1, {1}, 3, {1}},
        {"after thirteen windows, with a station added", 13, 1, {1}, 12, {1, 2}},
        {"after a run without raw files", 13, 0, {1}, 12, {1}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_project_folder = dir / std::to_string(index++);
        auto run = [&](std::initializer_list<int> stations, int windows, int16_t save_real, int first_minute) {
            g_save_real = save_real;
            for (int n : stations) ASSERT_TRUE(platform::MakeFolder(AcquisitionFolder(g_project_folder, kStamp, n)));
            AcquisitionState st(500);
            st.m_acquisition_stamp = kStamp;
            st.SetTickedStations(Ticked(stations));
            st.ResetForPlay();
            for (int w = 0; w < windows; ++w) {
                st.m_elapsed_minutes = first_minute + w;
                for (int k = 0; k < kStations; ++k) st.Sample(k, 7, 0) = static_cast<int16_t>(1000 * (k + 1) + first_minute + w);
                ASSERT_EQ(RecordAndWrite(st, 0).failed, 0);
            }
            EXPECT_TRUE(SyncRunFiles(st).empty());
        };
        ASSERT_TRUE(platform::MakeFolder(g_project_folder));
        run(c.first_stations, c.first_windows, c.first_save_real, 0);
        run(c.appended_stations, c.appended_windows, 1, 100);
        g_save_real = 1;

        for (int n : {1, 2}) {
            SCOPED_TRACE(n);
            const std::string folder = AcquisitionFolder(g_project_folder, kStamp, n);
            auto in = [](std::initializer_list<int> list, int station) { return std::find(list.begin(), list.end(), station) != list.end(); };
            const int first = in(c.first_stations, n) ? c.first_windows : 0;
            const int records = first + (in(c.appended_stations, n) ? c.appended_windows : 0);
            const std::string counts = platform::ReadBinaryFile(platform::JoinPath(folder, "counts.bin")).value_or("");
            ASSERT_EQ(counts.size(), records * 774u);
            for (int j = 0; j < records; ++j) {
                const int32_t minute = I32(counts, static_cast<size_t>(j) * 774);
                const std::string raw =
                    platform::ReadBinaryFile(platform::JoinPath(folder, std::to_string(j / 11) + ".bin")).value_or("");
                const size_t at = static_cast<size_t>(j % 11) * block;
                const bool levels = j >= first || c.first_save_real == 1;
                if (levels) {
                    ASSERT_GE(raw.size(), at + block) << "record " << j;
                    EXPECT_EQ(I16(raw, at + 2 * 7), 1000 * n + minute) << "record " << j;
                } else if (raw.size() >= at + block) {  // a place before the appended run's first block
                    const auto from = raw.begin() + static_cast<std::ptrdiff_t>(at);
                    EXPECT_TRUE(std::all_of(from, from + static_cast<std::ptrdiff_t>(block), [](char b) { return b == 0; }))
                        << "record " << j;
                }
            }
        }
    }
}

// The output of the independent Python reader for a station folder, without
// white space; "" without Python.
std::string ReadWithPython(const std::string& folder) {
#ifndef VONDREL_RUN_READER
    return "";
#else
    const std::string cmd = std::string(VONDREL_PYTHON3) + " -B " + VONDREL_RUN_READER + " '" + folder + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return "";
    std::string out;
    char buf[4096];
    while (size_t got = fread(buf, 1, sizeof buf, pipe)) out.append(buf, got);
    return pclose(pipe) == 0 ? std::regex_replace(out, std::regex("\\s+"), "") : "exit status != 0: " + out;
#endif
}

// The writer killed (SIGKILL) in the middle of a record, as kill -9 does:
// the file-size limit stops its write part-way and the signal that brings
// kills it there, before it can clean up. Its earlier records are whole; the
// independent reader takes them and reports the fragment. A run appended to
// the same folder (a second Play in the same minute) places its counts after
// the whole records, over the fragment, and its raw blocks at the places of
// those records, the first over the fragment of a torn raw file.
TEST_F(RunDataFiles, WriterKilledInTheMiddleOfARecord) {
    const size_t block = RawBlockBytes(500);
    const struct {
        const char* name;
        int16_t save_real;
        rlim_t limit;
        const char* torn;
        size_t fragment;
    } cases[] = {
        {"raw block", 1, block + 7446, "0.bin", 7446},
        {"counts record", 0, 774 + 300, "counts.bin", 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder project;
        g_project_folder = project.Path();
        g_save_real = c.save_real;
        const std::string folder = AcquisitionFolder(project.Path(), kStamp, 1);
        ASSERT_TRUE(platform::MakeFolder(folder));
        auto size = [&](const char* name) { return project.Read(std::string(kStamp) + "_s1/" + name).size(); };

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, [](int) { raise(SIGKILL); });
            struct rlimit limit {};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = c.limit;
            setrlimit(RLIMIT_FSIZE, &limit);
            AcquisitionState st(500);
            st.m_acquisition_stamp = kStamp;
            st.SetTickedStations(Ticked({1}));
            st.ResetForPlay();
            for (int w = 0; w < 3; ++w) {
                st.m_elapsed_minutes = w;
                st.Sample(0, 7, 0) = static_cast<int16_t>(1000 + w);
                RecordAndWrite(st, 0);
            }
            _exit(3);  // never reached: the second window is killed
        }
        int status = 0;
        ASSERT_EQ(vondrel::testing::WaitForChild(child, &status), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        EXPECT_EQ(size(c.torn), (c.save_real == 1 ? block : 774u) + c.fragment);
        EXPECT_EQ(size("counts.bin") / 774, 1u);

        const std::string json = ReadWithPython(folder);
        if (!json.empty()) {
            EXPECT_NE(json.find("\"counts_records\":1,"), std::string::npos) << json;
            EXPECT_NE(json.find(std::string("\"trailing_bytes\":{\"") + c.torn + "\":" + std::to_string(c.fragment) + "}"),
                      std::string::npos)
                << json;
        }

        // The same-minute run appended to the folder.
        AcquisitionState st(500);
        st.m_acquisition_stamp = kStamp;
        st.SetTickedStations(Ticked({1}));
        st.ResetForPlay();
        st.m_raw_file_number = FirstFreeFileNumber({folder});
        EXPECT_EQ(st.m_raw_file_number, c.save_real == 1 ? 1 : 0);
        for (int w = 0; w < 2; ++w) {
            st.m_elapsed_minutes = 10 + w;
            st.Sample(0, 7, 0) = static_cast<int16_t>(2000 + w);
            ASSERT_EQ(RecordAndWrite(st, 0).failed, 0);
        }
        const std::string counts = project.Read(std::string(kStamp) + "_s1/counts.bin");
        ASSERT_EQ(counts.size(), 3 * 774u);
        EXPECT_EQ(I32(counts, 0), 0);
        EXPECT_EQ(I32(counts, 774), 10);
        EXPECT_EQ(I32(counts, 2 * 774), 11);
        if (c.save_real == 1) {
            // Its raw blocks go with its counts records, records 1 and 2:
            // the first over the fragment of the torn file.
            const std::string raw = project.Read(std::string(kStamp) + "_s1/0.bin");
            ASSERT_EQ(raw.size(), 3 * block);
            EXPECT_EQ(I16(raw, 2 * 7), 1000);
            EXPECT_EQ(I16(raw, block + 2 * 7), 2000);
            EXPECT_EQ(I16(raw, 2 * block + 2 * 7), 2001);
            EXPECT_FALSE(project.Exists(std::string(kStamp) + "_s1/1.bin"));
        }
    }
}

}  // namespace

namespace {

// A run folder holding links at the names of the run's files (a folder of
// that stamp made by someone else): no record goes through one, each is a
// failed write reported as such, and the file the link leads to keeps its
// bytes.
TEST_F(RunDataFiles, NoRecordIsWrittenThroughALinkAtItsName) {
    TempFolder outside;
    for (const char* name : {"counts.bin", "0.bin", "histo0000.bin"}) {
        SCOPED_TRACE(name);
        outside.Write("mine.bin", "the user's own bytes");
        MakeFolders({1});
        const std::string link = platform::JoinPath(Folder(1), name);
        std::filesystem::create_symlink(outside / "mine.bin", link);
        AcquisitionState st(500);
        st.m_acquisition_stamp = kStamp;
        st.SetTickedStations(Ticked({1}));
        const RecordingResult r = RecordAndWrite(st, 1);  // with the histogram file
        EXPECT_EQ(r.failed, 1);
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_NE(r.messages[0].find(link), std::string::npos) << r.messages[0];
        EXPECT_EQ(outside.Read("mine.bin"), "the user's own bytes");
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        std::filesystem::remove_all(Folder(1));
    }
}

}  // namespace

namespace {

// Names made at the run's files between two windows of a run. A file the run
// made stays its own whatever other names it gets (a hard-linked copy of
// the project, a de-duplicating tool): the next window goes on into it. A
// run folder swapped for a link sends no record elsewhere: the run goes on in
// the folder it opened. A name the run did not make (a file with a second
// name, a link) is refused and what it leads to keeps its bytes.
TEST_F(RunDataFiles, TheRunsOwnFilesAreKnownByWhatTheyAreNotByTheirNames) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        bool before_the_first_window;  // else between the first and the second
        void (*change)(const fs::path& folder, const fs::path& outside);
        bool second_written;  // into the run's own folder
    };
    const Case cases[] = {
        {"a second name for counts.bin", false,
         [](const fs::path& f, const fs::path& o) { fs::create_hard_link(f / "counts.bin", o / "copy.bin"); }, true},
        {"the run folder swapped for a link", false,
         [](const fs::path& f, const fs::path& o) {
             fs::rename(f, f.string() + ".moved");
             fs::create_directory_symlink(o, f);
         },
         true},
        {"counts.bin replaced by a second name of a file elsewhere", false,
         [](const fs::path& f, const fs::path& o) {
             fs::remove(f / "counts.bin");
             fs::create_hard_link(o / "mine.bin", f / "counts.bin");
         },
         false},
        {"a second name of a file elsewhere at counts.bin before the run", true,
         [](const fs::path& f, const fs::path& o) { fs::create_hard_link(o / "mine.bin", f / "counts.bin"); }, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        TempFolder outside;
        outside.Write("mine.bin", "the user's own bytes");
        const std::string stamp = "run" + std::to_string(i);
        const fs::path folder = AcquisitionFolder(dir.Path(), stamp, 1);
        ASSERT_TRUE(platform::MakeFolder(folder.string()));
        AcquisitionState st(500);
        st.m_acquisition_stamp = stamp;
        st.SetTickedStations(Ticked({1}));
        if (c.before_the_first_window) c.change(folder, outside.Path());
        st.m_elapsed_minutes = 1;
        const RecordingResult first = RecordAndWrite(st, 0);
        if (!c.before_the_first_window) {
            ASSERT_EQ(first.failed, 0);
            c.change(folder, outside.Path());
        }
        st.m_elapsed_minutes = 2;
        const RecordingResult second = RecordAndWrite(st, 0);
        const std::vector<std::string> at_end = SyncRunFiles(st);

        const fs::path own = fs::is_symlink(folder) ? fs::path(folder.string() + ".moved") : folder;
        std::string counts;
        if (fs::exists(own / "counts.bin") && !fs::equivalent(own / "counts.bin", outside / "mine.bin"))
            counts = *platform::ReadBinaryFile((own / "counts.bin").string());
        EXPECT_EQ(outside.Read("mine.bin"), "the user's own bytes");
        if (c.second_written) {
            EXPECT_EQ(second.failed, 0);
            EXPECT_TRUE(second.messages.empty() && at_end.empty());
            ASSERT_EQ(counts.size(), 2 * kCountsRecordBytes);
            EXPECT_EQ(I32(counts, 0), 1);
            EXPECT_EQ(I32(counts, kCountsRecordBytes), 2);
            for (const auto& e : fs::directory_iterator(outside.Path())) {
                if (e.path().filename() != "mine.bin") {
                    EXPECT_EQ(fs::file_size(e.path()), counts.size()) << "the second name is the same file";
                }
            }
            if (fs::is_symlink(folder)) {
                EXPECT_EQ(std::distance(fs::directory_iterator(outside.Path()), fs::directory_iterator()), 1)
                    << "written outside the run's folder";
            }
        } else {
            EXPECT_GE(second.failed, 1);
            ASSERT_EQ(second.messages.size() + first.messages.size(), 1u);
            const std::string said = first.messages.empty() ? second.messages[0] : first.messages[0];
            EXPECT_NE(said.find("counts.bin: The file has a second name (a hard link) that may be a file elsewhere: it is "
                                "not written into."),
                      std::string::npos)
                << said;
            EXPECT_EQ(st.m_unwritten.counts, c.before_the_first_window ? 2 : 1);
        }
    }
}

}  // namespace


namespace {

// The tick's state freed right after it handed windows over while the
// writer was still busy (a fixture torn down, a window closed): the writer
// works on nothing of it, and writes every window handed over.
TEST_F(RunDataFiles, AStateFreedAfterTheHandOverCostsTheWriterNothing) {
    MakeFolders({1});
    {
        WriterHeld held;
        auto st = std::make_unique<AcquisitionState>(500);
        st->m_acquisition_stamp = kStamp;
        st->SetTickedStations(Ticked({1}));
        st->ResetForPlay();
        for (int w = 0; w < 3; ++w) {
            st->m_elapsed_minutes = w;
            RecordWindow(*st, 0);
        }
        st.reset();
    }
    ASSERT_TRUE(WriterIdle());
    const std::string counts = Read(1, "counts.bin");
    ASSERT_EQ(counts.size(), 3 * 774u);
    for (int w = 0; w < 3; ++w) EXPECT_EQ(I32(counts, w * 774), w);
    EXPECT_EQ(Read(1, "0.bin").size(), 3 * RawBlockBytes(500));
}

// Play opens the run's folders before it returns: a folder swapped for a
// link right after (before the writer reaches the run, a writer held up by
// a slow disk) sends nothing where the link leads; the records go on into
// the real folder under its new name.
TEST_F(RunDataFiles, TheRunHoldsItsFoldersFromTheirOpeningOn) {
    namespace fs = std::filesystem;
    TempFolder outside;
    MakeFolders({1, 2});
    AcquisitionState st(500);
    st.m_acquisition_stamp = kStamp;
    st.SetTickedStations(Ticked({1, 2}));
    st.ResetForPlay();
    {
        WriterHeld held;
        OpenRunFolders(st, {Folder(1), Folder(2), Folder(3), Folder(4)});
        fs::rename(Folder(2), Folder(2) + ".moved");
        fs::create_directory_symlink(outside.Path(), Folder(2));
        for (int w = 0; w < 2; ++w) EXPECT_EQ(RecordWindow(st, 0).failed, 0);
    }
    const std::vector<std::string> said = SyncRunFiles(st);
    EXPECT_TRUE(said.empty()) << said.front();
    EXPECT_FALSE(st.m_unwritten.Any()) << UnwrittenMessage(st);
    EXPECT_TRUE(platform::ListFolder(outside.Path()).empty());
    for (const std::string& folder : {Folder(1), Folder(2) + ".moved"}) {
        const auto counts = platform::ReadBinaryFile(platform::JoinPath(folder, "counts.bin"));
        ASSERT_TRUE(counts) << folder;
        EXPECT_EQ(counts->size(), 2 * 774u) << folder;
    }
}

}  // namespace

namespace {

// A window whose recording fails part way (no memory for a record, a queue
// entry or a message; here a test seam throws std::bad_alloc) is counted in
// the run's "Not written" line, whether the writer has its thread or does its
// jobs on the caller's thread (no thread could be started), and the windows
// after it are written. A failure before the hand-over loses the whole
// window, which then takes no place; a failure in the writer's job loses the
// records the job had not written yet, whose places are left as zeros. Each
// case runs in a process of its own, with a writer of its own.
TEST_F(RunDataFiles, AWindowWhoseRecordingFailsIsCountedWithOrWithoutTheWritersThread) {
    const size_t block = RawBlockBytes(500);
    const struct {
        const char* name;
        bool thread;
        bool in_the_writer;  // else before the hand-over
        const char* said;    // by the child: the writer's thread, windows thrown out of, the end of the run
        std::vector<int> minutes[2];  // of the counts records of stations 1 and 2, 0 for a hole
    } cases[] = {
        {"with its thread, before the hand-over", true, false,
         "thread yes; thrown at 2; Acquisition finished\r\nNot written: 2 counts records, 2 raw sample blocks.",
         {{1, 3}, {1, 3}}},
        {"with its thread, in the writer's job", true, true,
         "thread yes; thrown at none; Acquisition finished\r\nNot written: 1 counts record.",
         {{1, 2, 3}, {1, 0, 3}}},
        {"without a thread, before the hand-over", false, false,
         "thread no; thrown at 2; Acquisition finished\r\nNot written: 2 counts records, 2 raw sample blocks.",
         {{1, 3}, {1, 3}}},
        {"without a thread, in the writer's job", false, true,
         "thread no; thrown at none; Acquisition finished\r\nNot written: 1 counts record.",
         {{1, 2, 3}, {1, 0, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder project;
        g_project_folder = project.Path();
        for (int n : {1, 2}) ASSERT_TRUE(platform::MakeFolder(AcquisitionFolder(project.Path(), kStamp, n)));
        // Without the right to pass the process limit the superuser runs the
        // child as nobody, who must be able to write the run's folders.
        const bool as_nobody = !c.thread && ::geteuid() == 0;
        if (as_nobody) {
            ASSERT_EQ(::chown(project.Path().c_str(), 65534, 65534), 0);
            for (int n : {1, 2})
                ASSERT_EQ(::chown(AcquisitionFolder(project.Path(), kStamp, n).c_str(), 65534, 65534), 0);
        }
        const auto child = vondrel::testing::RunInChild([&]() -> std::string {
            // An end of the run that never comes back ends the child (a
            // bound only a writer stuck for good reaches): it has not exited.
            ::alarm(300);
            if (!c.thread) {
                if (as_nobody && ::setresuid(65534, 65534, 65534) != 0) return "no user to run as";
                const rlimit none{0, 0};
                if (::setrlimit(RLIMIT_NPROC, &none) != 0) return "no limit";
            }
            std::string said = std::string("thread ") + (StartRunFileWriter() ? "yes" : "no") + "; thrown at";
            AcquisitionState st(500);
            st.m_acquisition_stamp = kStamp;
            st.SetTickedStations(Ticked({1, 2}));
            st.ResetForPlay();
            const std::string second_counts =
                platform::JoinPath(AcquisitionFolder(g_project_folder, kStamp, 2), "counts.bin");
            std::atomic<bool> armed{false};
            int prepared = 0;  // records made ready while armed
            if (c.in_the_writer) {
                // Station 2's counts record of the failing window: the
                // window's raw blocks and station 1's record are written.
                SetRecordPutObserverForTest([&](const std::string& path) {
                    if (path == second_counts && armed.exchange(false)) throw std::bad_alloc();
                });
            } else {
                // The third record made ready (station 1's counts record,
                // after both raw blocks).
                SetRecordPreparedObserverForTest([&] {
                    if (!armed) return;
                    if (++prepared == 3) {
                        armed = false;
                        throw std::bad_alloc();
                    }
                });
            }
            bool thrown = false;
            for (int w = 1; w <= 3; ++w) {
                st.m_elapsed_minutes = w;
                for (int k = 0; k < 2; ++k) st.Sample(k, 7, 0) = static_cast<int16_t>(1000 * (k + 1) + w);
                armed = w == 2;
                try {
                    RecordWindow(st, 0);
                } catch (const std::bad_alloc&) {
                    said += " " + std::to_string(w);
                    thrown = true;
                }
                if (!WriterIdle()) return said + "; the writer is stuck";
            }
            if (!thrown) said += " none";
            SyncRunFiles(st);
            SetRecordPutObserverForTest({});
            SetRecordPreparedObserverForTest({});
            return said + "; " + RunFinishedMessage(st);
        });
        EXPECT_TRUE(child.exited);
        EXPECT_EQ(child.said, c.said);
        for (int n : {1, 2}) {
            SCOPED_TRACE(n);
            const auto& minutes = c.minutes[n - 1];
            auto read = [&](const std::string& name) {
                return project.Read(std::string(kStamp) + "_s" + std::to_string(n) + "/" + name);
            };
            const std::string counts = read("counts.bin");
            const std::string raw = read("0.bin");
            EXPECT_EQ(counts.size(), minutes.size() * 774u);
            EXPECT_EQ(raw.size(), minutes.size() * block);
            if (counts.size() != minutes.size() * 774u || raw.size() != minutes.size() * block) continue;
            for (size_t i = 0; i < minutes.size(); ++i) {
                if (minutes[i] == 0) {
                    EXPECT_EQ(counts.substr(i * 774, 774), std::string(774, '\0')) << i;
                } else {
                    EXPECT_EQ(I32(counts, i * 774), minutes[i]) << i;
                }
                // Every raw block written is the window's own.
                const int window = minutes[i] == 0 ? static_cast<int>(i) + 1 : minutes[i];
                EXPECT_EQ(I16(raw, i * block + 2 * 7), 1000 * n + window) << i;
            }
        }
    }
}

}  // namespace

namespace {

// The end of a run whose last chance for the records still waiting fails
// part way (no memory; a test seam throws): what waits is counted as not
// written all the same, and the end comes back with the writer idle and
// nothing left waiting.
TEST_F(RunDataFiles, AnEndOfARunThatFailsPartWayCountsWhatWaits) {
    MakeFolders({1});  // station 2's folder is missing: its records wait
    g_save_real = 0;
    AcquisitionState st(500);
    st.m_acquisition_stamp = kStamp;
    st.SetTickedStations(Ticked({1, 2}));
    st.ResetForPlay();
    for (int w = 0; w < 2; ++w) EXPECT_EQ(RecordAndWrite(st, 0).written, 1) << w;
    ASSERT_EQ(RunFileWriterStatus().waiting, 2u);
    SetRecordPutObserverForTest([](const std::string&) { throw std::bad_alloc(); });
    SyncRunFiles(st);
    SetRecordPutObserverForTest({});
    EXPECT_EQ(RunFinishedMessage(st), "Acquisition finished\r\nNot written: 2 counts records.");
    EXPECT_EQ(RunFileWriterStatus().waiting, 0u);
    EXPECT_EQ(RunFileWriterStatus().jobs, 0u);
    EXPECT_EQ(Read(1, "counts.bin").size(), 2 * 774u);
}

}  // namespace

namespace {

// Sets this process's descriptor limit so that exactly `free` descriptors
// are left below it; false when it cannot.
bool LeaveFreeDescriptors(int free) {
    std::set<int> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const std::string name = entry.path().filename().string();
        if (std::all_of(name.begin(), name.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
            open.insert(std::stoi(name));
    }
    open.erase(*open.rbegin());  // the listing's own, closed by now
    int limit = 0;
    for (int left = free; left > 0; ++limit)
        if (!open.count(limit)) --left;
    struct rlimit r {};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return false;
    r.rlim_cur = static_cast<rlim_t>(limit);
    return setrlimit(RLIMIT_NOFILE, &r) == 0;
}

// A healthy disk and a low descriptor limit: the flusher holds each written
// file's descriptor until it syncs it, about a second later, and the next
// window's files need descriptors of their own. With the flusher's
// descriptors given back when the process has none left, every window of a
// quick run is written and nothing is counted as lost, with one station or
// with two and the body-bends histogram (every file of a window a new
// descriptor). Each case runs in a process of its own, with a writer of its
// own, three descriptors left for the writer's folders and files.
TEST_F(RunDataFiles, NoRecordIsLostAtALowDescriptorLimit) {
    const size_t block = RawBlockBytes(500);
    constexpr int kWindows = 25;
    const struct {
        const char* name;
        std::vector<int> stations;
        int16_t body_bends;
    } cases[] = {
        {"one station", {1}, 0},
        {"two stations and the histogram", {1, 2}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder project;
        g_project_folder = project.Path();
        for (int n : c.stations) ASSERT_TRUE(platform::MakeFolder(AcquisitionFolder(project.Path(), kStamp, n)));
        const auto child = vondrel::testing::RunInChild([&]() -> std::string {
            ::alarm(300);
            AcquisitionState st(500);
            st.m_acquisition_stamp = kStamp;
            std::array<bool, kStations> ticked{};
            for (int n : c.stations) ticked[static_cast<size_t>(n - 1)] = true;
            st.SetTickedStations(ticked);
            st.ResetForPlay();
            if (!StartRunFileWriter()) return "no writer";
            if (!LeaveFreeDescriptors(3)) return "no limit";
            int failed = 0;
            std::string said;
            for (int w = 0; w < kWindows; ++w) {
                st.m_elapsed_minutes = w;
                for (int n : c.stations) st.Sample(n - 1, 7, 0) = static_cast<int16_t>(1000 * n + w);
                const RecordingResult r = RecordAndWrite(st, c.body_bends);
                failed += r.failed;
                if (said.empty() && !r.messages.empty()) said = "; " + r.messages.front();
            }
            SyncRunFiles(st);
            return "failed " + std::to_string(failed) + said + "; " + RunFinishedMessage(st);
        });
        ASSERT_TRUE(child.exited) << child.said;
        EXPECT_EQ(child.said, "failed 0; Acquisition finished");
        for (int n : c.stations) {
            SCOPED_TRACE(n);
            auto read = [&](const std::string& name) {
                return project.Read(std::string(kStamp) + "_s" + std::to_string(n) + "/" + name);
            };
            const std::string counts = read("counts.bin");
            ASSERT_EQ(counts.size(), kWindows * 774u);
            for (int w = 0; w < kWindows; ++w) EXPECT_EQ(I32(counts, static_cast<size_t>(w) * 774), w) << w;
            for (int w = 0; w < kWindows; ++w) {
                const std::string raw = read(RawFileName(w / kWindowsPerNumberedFile));
                ASSERT_GE(raw.size(), static_cast<size_t>(w % kWindowsPerNumberedFile + 1) * block) << w;
                EXPECT_EQ(I16(raw, static_cast<size_t>(w % kWindowsPerNumberedFile) * block + 2 * 7), 1000 * n + w) << w;
            }
        }
        if (c.body_bends == 1) {
            const std::string histo = project.Read(std::string(kStamp) + "_s1/" + HistogramFileName(2));
            EXPECT_EQ(histo.size(), 3 * kHistogramRecordBytes);
        }
    }
}

}  // namespace
