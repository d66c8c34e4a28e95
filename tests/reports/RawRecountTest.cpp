#include "reports/RawRecount.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "RawFixture.h"
#include "TempFolder.h"
#include "acquisition/RunDataFiles.h"
#include "detection/EventCounter.h"

namespace vondrel::reports {
namespace {

using testing::AppendRawBlock;
using testing::FixtureDips;
using testing::MakeRawBlock;
using vondrel::testing::TempFolder;

constexpr int kRecords = 14;  // 0.bin full, 1.bin with three blocks

struct RawFolder {
    TempFolder dir;
    std::vector<std::vector<int16_t>> blocks;  // as written, before any counting
    explicit RawFolder(int windowLength = 500, int records = kRecords) {
        for (int r = 0; r < records; ++r) {
            blocks.push_back(MakeRawBlock(windowLength, [r](int ch) { return FixtureDips(r, ch); },
                                          static_cast<uint32_t>(r)));
            AppendRawBlock(dir.Path(), r, blocks.back());
        }
    }
    // The counts CountEvents gives each channel of a record's block.
    std::vector<int16_t> Reference(int record, double threshold, int16_t method) const {
        auto copy = blocks[static_cast<size_t>(record)];
        SampleWindow w(copy, 385);
        std::vector<int16_t> out(384);
        for (int ch = 0; ch < 384; ++ch) out[static_cast<size_t>(ch)] = CountEvents(w, static_cast<int16_t>(ch), threshold, method, 0, "", 0);
        return out;
    }
};

std::vector<uint8_t> AllChannels() { return std::vector<uint8_t>(384, 1); }

TEST(RawRecount, EachRecordCountsItsOwnBlockWithOneOrFourWorkers) {
    RawFolder raw;
    const auto channels = AllChannels();
    std::vector<std::vector<int16_t>> results;
    for (int workers : {1, 4}) {
        RawRecountJob job;
        job.folder = raw.dir.Path();
        job.records = kRecords;
        job.channels = channels;
        job.threshold = 1.8;
        job.method = 1;
        job.workers = workers;
        std::vector<int16_t> counts(kRecords * 384, -7);
        std::vector<int> seen;
        const auto r = RecountRawFiles(job, counts, [&](int k) {
            if (seen.empty() || seen.back() != k) seen.push_back(k);
            return true;
        });
        EXPECT_EQ(r.analysed, kRecords);
        EXPECT_FALSE(r.stopped);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_EQ(seen.back(), kRecords);
        results.push_back(counts);
    }
    EXPECT_EQ(results[0], results[1]);
    // Record 10 is block 10 of 0.bin, record 11 block 0 of 1.bin; the blocks'
    // counts differ, so a block from the wrong place shows.
    std::set<std::vector<int16_t>> distinct;
    for (int rec = 0; rec < kRecords; ++rec) {
        const auto ref = raw.Reference(rec, 1.8, 1);
        distinct.insert(ref);
        EXPECT_EQ(std::vector<int16_t>(results[0].begin() + rec * 384, results[0].begin() + (rec + 1) * 384), ref)
            << "record " << rec;
    }
    EXPECT_GE(distinct.size(), 10u);
    EXPECT_GT(raw.Reference(13, 1.8, 1)[3], 0);
}

TEST(RawRecount, UnselectedChannelsAndSkippedRecordsGetZeros) {
    RawFolder raw(501, 12);
    std::vector<uint8_t> channels(384, 0);
    channels[5] = channels[200] = 1;
    std::vector<uint8_t> counted(12, 1);
    counted[4] = 0;
    RawRecountJob job;
    job.folder = raw.dir.Path();
    job.windowLength = 501;
    job.records = 12;
    job.channels = channels;
    job.recordsCounted = counted;
    job.workers = 3;
    std::vector<int16_t> counts(12 * 384, 9);
    EXPECT_EQ(RecountRawFiles(job, counts).analysed, 12);
    for (int rec = 0; rec < 12; ++rec) {
        const auto ref = raw.Reference(rec, 1.8, 1);
        for (int ch = 0; ch < 384; ++ch) {
            const int16_t want = (rec != 4 && (ch == 5 || ch == 200)) ? ref[static_cast<size_t>(ch)] : 0;
            ASSERT_EQ(counts[static_cast<size_t>(rec * 384 + ch)], want) << rec << " " << ch;
        }
    }
}

TEST(RawRecount, FirstMissingOrShortBlockEndsTheRecords) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> damage;
        int analysed;
    };
    const std::vector<Case> cases = {
        {"1.bin missing", [](const std::string& d) { std::filesystem::remove(d + "/1.bin"); }, 11},
        {"1.bin cut inside its second block",
         [](const std::string& d) { std::filesystem::resize_file(d + "/1.bin", 385 * 501 * 2 + 100); }, 12},
        {"0.bin missing, 1.bin whole", [](const std::string& d) { std::filesystem::remove(d + "/0.bin"); }, 0},
    };
    for (const auto& c : cases) {
        for (int workers : {1, 4}) {
            RawFolder raw;
            c.damage(raw.dir.Path());
            const auto channels = AllChannels();
            RawRecountJob job;
            job.folder = raw.dir.Path();
            job.records = kRecords;
            job.channels = channels;
            job.workers = workers;
            std::vector<int16_t> counts(kRecords * 384, -1);
            const auto r = RecountRawFiles(job, counts);
            EXPECT_EQ(r.analysed, c.analysed) << c.what << " workers " << workers;
            for (int rec = 0; rec < r.analysed; ++rec)
                EXPECT_EQ(counts[static_cast<size_t>(rec * 384 + 3)], raw.Reference(rec, 1.8, 1)[3]) << c.what;
            EXPECT_FALSE(std::filesystem::exists(raw.dir.Path() + "/0.bin") && c.analysed == 0) << "never created";
        }
    }
}

// The stop must come while work is left, however quick the machine: 1.bin is
// a pipe whose opening holds the worker until the test lets it go, which it
// does only once the progress callback has asked to stop. (A pipe is no raw
// file: records 11 on are never counted.) One worker counts in record order,
// so the records counted are exactly those reported.
// The list of windows the run kept no raw block for (their places hold
// zeros) takes those windows out, whatever the files' sizes say. The list is
// read by the program's line rules for text files, as another program may
// have left it: CR LF, LF or a lone CR end a line, a last line without its
// end is a line, blanks around a field and a byte order mark are no part of
// it. Text of another kind and a place beyond a file's eleven name nothing.
TEST(RawRecount, WindowsListedWithoutRawDataAreNotPresent) {
    const struct {
        const char* name;
        std::string list;
        std::set<int> absent;
    } cases[] = {
        {"no list", "", {}},
        {"two windows", "0.bin,3\r\n1.bin,1\r\n", {3, 12}},
        {"the last place of a file", "0.bin,10\r\n", {10}},
        {"line ends of either kind", "0.bin,0\n1.bin,2\r\n", {0, 13}},
        {"lines ended by a lone CR", "0.bin,4\r1.bin,2\r", {4, 13}},
        {"lines ended by CR CR LF", "0.bin,4\r\r\n1.bin,2\r\r\n", {4, 13}},
        {"a last line without its end", "0.bin,4\r\n1.bin,2", {4, 13}},
        {"a byte order mark", "\xEF\xBB\xBF" "0.bin,6\r\n0.bin,7\r\n", {6, 7}},
        {"blanks around the fields and a blank line", " 0.bin , 7 \r\n\t1.bin,0\t\r\n\r\n", {7, 11}},
        {"other text", "\"list\"\r\n0.bin,11\r\n0.txt,5\r\nx.bin,6\r\n0.bin,-1\r\n0.bin,7x\r\n\r\n0.bin,8\r\n", {8}},
        {"beyond the records", "5.bin,0\r\n0.bin,1\r\n", {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawFolder f;
        if (!c.list.empty()) f.dir.Write(kRawGapsFileName, c.list);
        const auto present = RawBlocksPresent(f.dir.Path(), 500, kRecords);
        ASSERT_EQ(present.size(), static_cast<size_t>(kRecords));
        for (int r = 0; r < kRecords; ++r) EXPECT_EQ(present[static_cast<size_t>(r)], c.absent.count(r) ? 0 : 1) << r;
    }
}

// A block of zeros holds no window (a station never reads all zeros), listed
// or not: the re-count gives its record zeros, marks it as no data and, with
// the export, writes no line for it; the other records count their own
// blocks. A block at a file's last place and one in the middle of the next.
TEST(RawRecount, ABlockOfZerosIsNoData) {
    const std::set<int> zero = {10, 12};
    for (bool exporting : {false, true}) {
        for (int workers : {1, 4}) {
            SCOPED_TRACE(std::string(exporting ? "export, " : "") + std::to_string(workers) + " workers");
            TempFolder dir;
            RawFolder raw;
            for (int r : zero) {
                std::fstream f(raw.dir.Path() + "/" + std::to_string(r / 11) + ".bin",
                               std::ios::in | std::ios::out | std::ios::binary);
                f.seekp(static_cast<std::streamoff>(static_cast<size_t>(r % 11) * 501 * 385 * 2));
                const std::string zeros(501 * 385 * 2, '\0');
                f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
            }
            const auto channels = AllChannels();
            std::vector<int32_t> tags(kRecords);
            for (int r = 0; r < kRecords; ++r) tags[static_cast<size_t>(r)] = 100 + r;
            RawRecountJob job;
            job.folder = raw.dir.Path();
            job.records = kRecords;
            job.channels = channels;
            job.workers = workers;
            if (exporting) {
                job.exportFolder = dir.Path();
                job.exportTags = tags;
            }
            std::vector<int16_t> counts(kRecords * 384, -1);
            const auto r = RecountRawFiles(job, counts);
            EXPECT_EQ(r.analysed, kRecords);
            ASSERT_EQ(r.noWindow.size(), static_cast<size_t>(kRecords));
            for (int rec = 0; rec < kRecords; ++rec) {
                EXPECT_EQ(r.noWindow[static_cast<size_t>(rec)], zero.count(rec) ? 1 : 0) << rec;
                EXPECT_EQ(counts[static_cast<size_t>(rec * 384 + 3)], zero.count(rec) ? 0 : raw.Reference(rec, 1.8, 1)[3])
                    << rec;
            }
            if (exporting) {
                const std::string lines = dir.Read("ch3.raw");
                for (int rec = 0; rec < kRecords; ++rec)
                    EXPECT_EQ(lines.find(std::to_string(100 + rec) + " ") != std::string::npos, zero.count(rec) == 0) << rec;
            }
        }
    }
}

TEST(RawRecount, StopEndsTheRunEarly) {
    RawFolder raw(500, 11);  // 0.bin full
    const std::string gate = raw.dir.Path() + "/1.bin";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    constexpr int kWanted = 22;
    const auto channels = AllChannels();
    RawRecountJob job;
    job.folder = raw.dir.Path();
    job.records = kWanted;
    job.channels = channels;
    job.workers = 1;
    std::vector<int16_t> counts(kWanted * 384, -7);
    std::thread release;  // opens the gate's other end: the worker's opening returns
    int seenAtStop = -1, askedAfterStop = 0;
    const auto r = RecountRawFiles(job, counts, [&](int k) {
        if (k < 2) return true;
        if (seenAtStop >= 0) ++askedAfterStop;
        if (seenAtStop < 0) {
            seenAtStop = k;
            release = std::thread([gate] {
                const int fd = ::open(gate.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
            });
        }
        return false;
    });
    // A worker that saw the stop before it reached 1.bin never opened it: the
    // test's own reading end lets the releasing thread go.
    const int reader = ::open(gate.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_TRUE(release.joinable());
    release.join();
    if (reader >= 0) ::close(reader);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(askedAfterStop, 0) << "the stop was not taken: the run went on asking";
    EXPECT_GE(r.analysed, seenAtStop);
    EXPECT_LE(r.analysed, 11);
    for (int rec = 0; rec < kWanted; ++rec) {
        const auto got = std::vector<int16_t>(counts.begin() + rec * 384, counts.begin() + (rec + 1) * 384);
        if (rec < r.analysed) EXPECT_EQ(got, raw.Reference(rec, 1.8, 1)) << "record " << rec;
        else EXPECT_EQ(got, std::vector<int16_t>(384, -7)) << "record " << rec << " counted after the stop";
    }
}

// The export's files, byte for byte, against CountEvents exporting each
// counted channel of each counted record in record order: over several
// stretches of files (one and four workers), with records not counted (no
// line), a stop asked for within a stretch (lines through that record only)
// and records asked for beyond the stored files (lines through the last one).
TEST(RawRecount, ExportWritesTheSingleChannelCountersLinesInRecordOrder) {
    constexpr int kStored = 47;  // five files, the last with two blocks
    RawFolder raw(500, kStored);
    std::vector<uint8_t> channels(384, 0);
    for (int ch : {0, 7, 8, 200, 383}) channels[static_cast<size_t>(ch)] = 1;
    std::vector<uint8_t> recordsCounted(kStored + 3, 1);
    recordsCounted[3] = recordsCounted[30] = 0;
    std::vector<int32_t> tags(kStored + 3);
    for (int i = 0; i < kStored + 3; ++i) tags[static_cast<size_t>(i)] = 100 + 3 * i - 20 * (i == 12);
    struct Case {
        const char* name;
        int workers, records, stopAt, analysed;
    };
    const Case cases[] = {
        {"one worker", 1, kStored, 0, kStored},
        {"four workers", 4, kStored, 0, kStored},
        {"stopped at record 25", 4, kStored, 25, 25},
        {"beyond the stored files", 2, kStored + 3, 0, kStored},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (int16_t method = 0; method <= 3; ++method) {
            SCOPED_TRACE(method);
            TempFolder want, out;
            std::vector<int16_t> wantCounts(static_cast<size_t>(k.records) * 384, 0);
            for (int rec = 0; rec < k.analysed; ++rec) {
                if (!recordsCounted[static_cast<size_t>(rec)]) continue;
                auto copy = raw.blocks[static_cast<size_t>(rec)];
                SampleWindow w(copy, 385);
                for (int ch = 0; ch < 384; ++ch)
                    if (channels[static_cast<size_t>(ch)])
                        wantCounts[static_cast<size_t>(rec) * 384 + ch] =
                            CountEvents(w, static_cast<int16_t>(ch), 2.5, method, 1, want.Path(), tags[static_cast<size_t>(rec)]);
            }
            RawRecountJob job;
            job.folder = raw.dir.Path();
            job.records = k.records;
            job.channels = channels;
            job.recordsCounted = recordsCounted;
            job.threshold = 2.5;
            job.method = method;
            job.workers = k.workers;
            job.exportFolder = out.Path();
            job.exportTags = tags;
            std::vector<int16_t> counts(static_cast<size_t>(k.records) * 384, 0);
            int last = 0;
            const auto r = RecountRawFiles(job, counts, [&](int done) {
                EXPECT_EQ(done, last + 1) << "one call per record, in order";
                last = done;
                return done != k.stopAt;
            });
            EXPECT_EQ(r.analysed, k.analysed);
            EXPECT_EQ(r.stopped, k.stopAt != 0);
            EXPECT_EQ(std::vector<int16_t>(counts.begin(), counts.begin() + k.analysed * 384),
                      std::vector<int16_t>(wantCounts.begin(), wantCounts.begin() + k.analysed * 384));
            for (int ch = 0; ch < 384; ++ch) {
                const std::string name = "ch" + std::to_string(ch) + ".raw";
                ASSERT_EQ(out.Exists(name), channels[static_cast<size_t>(ch)] != 0) << name;
                if (channels[static_cast<size_t>(ch)]) {
                    ASSERT_EQ(out.Read(name), want.Read(name)) << name;
                }
            }
        }
    }
    // The lines carry events, and differ between blocks.
    TempFolder dir;
    auto copy = raw.blocks[13];
    EXPECT_GT(CountEvents(SampleWindow(copy, 385), 7, 2.5, 1, 1, dir.Path(), 0), 0);
}

TEST(RawRecount, ExportFailureIsRaised) {
    RawFolder raw(500, 3);
    std::vector<uint8_t> channels(384, 1);
    std::vector<int32_t> tags(3, 1);
    RawRecountJob job;
    job.folder = raw.dir.Path();
    job.records = 3;
    job.channels = channels;
    job.exportFolder = raw.dir.Path() + "/missing";
    job.exportTags = tags;
    std::vector<int16_t> counts(3 * 384, 0);
    EXPECT_THROW(RecountRawFiles(job, counts), EventFileError);
}

// A recording folder received from elsewhere may hold a link (or a second
// name of a file) where the raw export appends its lines: the export fails as
// when it cannot write, and the file reached through the link keeps its bytes.
TEST(RawRecount, ExportNeverAppendsThroughALinkPlantedInTheFolder) {
    RawFolder raw(500, 3);
    std::vector<int32_t> tags(3, 1);
    const std::vector<uint8_t> channels = AllChannels();
    TempFolder outside;
    outside.Write("mine.txt", "the user's own bytes\r\n");
    struct Case {
        const char* planted;
        bool hardLink;
    };
    for (const auto& k : {Case{"ch0.raw", false}, Case{"ch383.raw", false}, Case{"ch200.raw", true}}) {
        SCOPED_TRACE(k.planted);
        TempFolder out;
        const std::string planted = out / k.planted;
        if (k.hardLink) std::filesystem::create_hard_link(outside / "mine.txt", planted);
        else std::filesystem::create_symlink(outside / "mine.txt", planted);
        RawRecountJob job;
        job.folder = raw.dir.Path();
        job.records = 3;
        job.channels = channels;
        job.exportFolder = out.Path();
        job.exportTags = tags;
        std::vector<int16_t> counts(3 * 384, 0);
        EXPECT_THROW(RecountRawFiles(job, counts), EventFileError);
        // The single-channel counter appends the same way.
        auto copy = raw.blocks[0];
        const int16_t ch = static_cast<int16_t>(std::stoi(std::string(k.planted).substr(2)));
        EXPECT_THROW(CountEvents(SampleWindow(copy, 385), ch, 2.5, 1, 1, out.Path(), 0), EventFileError);
        EXPECT_EQ(outside.Read("mine.txt"), "the user's own bytes\r\n");
    }
}

TEST(RawRecount, WindowLengthOutsideTheStoredRangeIsRefused) {
    for (int len : {499, 503, 0}) {
        try {
            RecountBlockBytes(len);
            ADD_FAILURE() << len;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Raw data analysis needs windows of 500 to 502 samples");
        }
    }
    EXPECT_EQ(RecountBlockBytes(500), 385770u);
}

}  // namespace
}  // namespace vondrel::reports
