// The histogram report: its text on an ordinary body-bends recording, its
// memory on a short recording whose last minute is far out, and histogram
// files holding records the program could not have written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <span>

#include "ChildProcess.h"
#include "ReportFixture.h"
#include "ScriptedDialogs.h"
#include "TempFolder.h"
#include "acquisition/RunDataFiles.h"
#include "platform/Files.h"
#include "reports/ReportPipeline.h"
#include "reports/ReportSteps.h"

namespace vondrel::reports::testing {
namespace {

using vondrel::testing::ScriptedDialogs;

using vondrel::testing::kAddressSanitizer;

constexpr size_t kValues = 385 * 51;

// A histogram record whose class `cls` of channel `ch` holds value(ch, cls).
template <typename F>
std::string HistRecord(double minute, double secondsPerSample, F value) {
    std::vector<int32_t> h(kValues, 0);
    for (int cls = 0; cls < 51; ++cls)
        for (int ch = 0; ch < 385; ++ch) h[static_cast<size_t>(cls) * 385 + ch] = value(ch, cls);
    const auto bytes = BuildHistogramRecord(minute, secondsPerSample, std::span<const int32_t>(h));
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Runs the histogram report of `run`; `said` is the one box it must show
// ("" for none). True when a report was written.
bool HistogramReportOf(const RecordedRun& run, const std::string& said = "", bool standardDeviation = false) {
    ScriptedDialogs boxes;
    if (!said.empty()) boxes.ExpectMessage(said);
    ReportData d;
    ReportControls k;
    k.inputFolder = run.folder;
    k.layout = ReportLayout::Histogram;
    k.standardDeviation = standardDeviation;
    return GenerateReport(d, k);
}

std::string Report(const RecordedRun& run) { return platform::ReadBinaryFile(run.folder + "/report.csv").value(); }

// The 2 x 3 plate of two beams a well (ReportFixture.h), two 30-minute bins,
// and three histogram records in two files: the second record of bin 1
// replaces the first, and the last file's records give the seconds per sample.
TEST(HistogramReport, OrdinaryRecordingGivesTheSameText) {
    RecordedRun run;
    RecordingOpener opener;
    run.project.Write("20261210_0900_s1/histo0000.bin",
                      HistRecord(12.5, 0.05, [](int ch, int cls) { return 1000 + ch * 100 + cls; }) +
                          HistRecord(25, 0.07, [](int ch, int cls) { return (ch * 7 + cls * 3) % 11; }));
    run.project.Write("20261210_0900_s1/histo0001.bin",
                      HistRecord(55, 0.06, [](int ch, int cls) { return ch % 2 ? cls : 2 * cls + ch; }));
    ASSERT_TRUE(HistogramReportOf(run, "", true));
    // The text as the report wrote it before its tables held only the bins
    // with histograms (Windows-1252, CR LF lines).
    const std::string expected = CrLf({
        "\"DATE:\",\"10/12/2026 09:05:07\"",
        "\"FILE:\",\"" + run.folder + "\"",
        "\"SUBPROJECT:\",\"day 1 test\"",
        "\"SETTING:\",\"Mode1 C.elegans[snr=1.8]\"",
        "",
        "\"<<<<<< Group Histogram: Average Number of Frequency Counts per Data Interval>>>>>>\"",
        "Time[m],Group/Frequency:,0.0,0.1,0.1,0.2,0.2,0.3,0.4,0.4,0.5,0.5,0.6,0.7,0.7,0.8,0.8,0.9,1.0,1.0,1.1,1.1,1.2,1.3,1.3,1.4,1.4,1.5,1.6,1.6,1.7,1.7,1.8",
        "30,\"000_Control\",5,6,5,4,4,5,6,6,5,4,5,5,6,5,4,4,5,6,6,5,4,5,5,6,5,4,4,5,6,6,5",
        "30,\"001_Unused\",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",
        "30,\"002_Drug\",7,4,2,5,8,6,3,6,4,6,4,7,4,2,5,8,6,3,6,4,6,4,7,4,2,5,8,6,3,6,4",
        "60,\"000_Control\",1,3,4,5,7,9,10,11,13,15,16,17,19,21,22,23,25,27,28,29,31,33,34,35,37,39,40,41,43,45,46",
        "60,\"001_Unused\",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",
        "60,\"002_Drug\",3,4,6,8,9,10,12,14,15,16,18,20,21,22,24,26,27,28,30,32,33,34,36,38,39,40,42,44,45,46,48",
        "\"<<<<<< Group Activity: Standard Deviation >>>>>>\"",
        "Group/Time[m],30,60",
        "\"000_Control\",0.0,0.0",
        "\"001_Unused\",0.0,0.0",
        "\"002_Drug\",0.0,0.0",
        "",
        "",
        "\"<<<<<< Average Temperature [\xB0" "C] >>>>>>\"",
        "Time[m],30,60,",
        "Temp[\xB0" "C],25.0,0.0,",
        "",
        "\"<<<<<< Well Histogram: Average Number of Frequency Counts per Data Interval>>>>>>\"",
        "Time[m],Well,Group/Frequency:,0.0,0.1,0.1,0.2,0.2,0.3,0.4,0.4,0.5,0.5,0.6,0.7,0.7,0.8,0.8,0.9,1.0,1.0,1.1,1.1,1.2,1.3,1.3,1.4,1.4,1.5,1.6,1.6,1.7,1.7,1.8",
        "30,A1,\"000_Control\",4,6,4,7,4,2,5,8,6,3,6,4,6,4,7,4,2,5,8,6,3,6,4,6,4,7,4,2,5,8,6",
        "30,B1,\"000_Control\",6,4,7,4,2,5,8,6,3,6,4,6,4,7,4,2,5,8,6,3,6,4,6,4,7,4,2,5,8,6,3",
        "30,A2,\"000_Control\",4,7,4,2,5,8,6,3,6,4,6,4,7,4,2,5,8,6,3,6,4,6,4,7,4,2,5,8,6,3,6",
        "30,B2,\"002_Drug\",7,4,2,5,8,6,3,6,4,6,4,7,4,2,5,8,6,3,6,4,6,4,7,4,2,5,8,6,3,6,4",
        "30,A3,\"999_Free\",4,2,5,8,6,3,6,4,6,4,7,4,2,5,8,6,3,6,4,6,4,7,4,2,5,8,6,3,6,4,6",
        "30,B3,\"999_Free\",2,5,8,6,3,6,4,6,4,7,4,2,5,8,6,3,6,4,6,4,7,4,2,5,8,6,3,6,4,6,4",
        "60,A1,\"000_Control\",0,2,3,4,6,8,9,10,12,14,15,16,18,20,21,22,24,26,27,28,30,32,33,34,36,38,39,40,42,44,45",
        "60,B1,\"000_Control\",1,2,4,6,7,8,10,12,13,14,16,18,19,20,22,24,25,26,28,30,31,32,34,36,37,38,40,42,43,44,46",
        "60,A2,\"000_Control\",2,4,5,6,8,10,11,12,14,16,17,18,20,22,23,24,26,28,29,30,32,34,35,36,38,40,41,42,44,46,47",
        "60,B2,\"002_Drug\",3,4,6,8,9,10,12,14,15,16,18,20,21,22,24,26,27,28,30,32,33,34,36,38,39,40,42,44,45,46,48",
        "60,A3,\"999_Free\",4,6,7,8,10,12,13,14,16,18,19,20,22,24,25,26,28,30,31,32,34,36,37,38,40,42,43,44,46,48,49",
        "60,B3,\"999_Free\",5,6,8,10,11,12,14,16,17,18,20,22,23,24,26,28,29,30,32,34,35,36,38,40,41,42,44,46,47,48,50",
    });
    EXPECT_EQ(Report(run), expected);
}

// What a report run in a child process did: whether it wrote its report, and
// the boxes it showed, one per line.
struct ChildRun {
    bool exited = false;
    bool written = false;
    std::string shown;
};

// Runs the report of `run` in a child process whose address space may grow
// by no more than `limitMb` beyond what it holds at the start.
ChildRun ReportInChild(const RecordedRun& run, ReportLayout layout, const std::string& bin, long limitMb) {
    const auto child = vondrel::testing::RunInChild([&] {
        if (!vondrel::testing::LimitAddressSpaceGrowth(limitMb)) ::_exit(3);
        ScriptedDialogs boxes;
        boxes.AllowAnyMessages();
        RecordingOpener opener;
        ReportData d;
        ReportControls k;
        k.inputFolder = run.folder;
        k.layout = layout;
        k.binText = bin;
        std::string said = GenerateReport(d, k) ? "1" : "0";
        for (const auto& m : boxes.Shown()) said += m + "\n";
        return said;
    });
    ChildRun r;
    r.exited = child.exited && !child.said.empty();
    if (r.exited) {
        r.written = child.said[0] == '1';
        r.shown = child.said.substr(1);
    }
    return r;
}

// Three activity records, the last at minute 32,000 (a 2,322-byte counts.bin),
// and one histogram record: a report of one or two minute bins has 32,000 or
// 16,000 bins, of which one holds a histogram.
TEST(HistogramReport, FarLastMinuteTakesNoMemoryForTheEmptyBins) {
    if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
    RecordedRun run;
    run.project.Write("20261210_0900_s1/counts.bin",
                      FlatRecord(0, 1, 250) + FlatRecord(16000, 1, 250) + FlatRecord(32000, 1, 250));
    ASSERT_EQ(std::filesystem::file_size(run.folder + "/counts.bin"), 2322u);
    run.project.Write("20261210_0900_s1/histo0000.bin",
                      HistRecord(31999.5, 0.05, [](int ch, int cls) { return ch + cls; }));
    for (const char* bin : {"1", "2"}) {
        SCOPED_TRACE(bin);
        const ChildRun r = ReportInChild(run, ReportLayout::Histogram, bin, 300);
        ASSERT_TRUE(r.exited);
        EXPECT_TRUE(r.written);
        EXPECT_EQ(r.shown, "");
    }
    ASSERT_TRUE(platform::FileExists(run.folder + "/report.csv"));
    // The one bin with a histogram is written, with the classes of its record.
    const std::string text = Report(run);
    EXPECT_NE(text.find("\r\n32000,\"000_Control\","), std::string::npos);
    EXPECT_NE(text.find("\r\n32000,A1,\"000_Control\",0,2,2,4,"), std::string::npos) << text.substr(0, 2000);
}

// A recording with a histogram in each of 300 one-minute bins: the channel
// table holds 300 rows of 78,540 bytes (23.6 MB), each taken once. A table
// that moved its rows into a larger block as it grew would hold the old and
// the new block at once (60 MB at its 257th row) and fail within 40 MB.
TEST(HistogramReport, EveryBinWithAHistogramTakesItsRowOnce) {
    if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
    RecordedRun run;
    std::string counts, histograms;
    for (int minute = 0; minute <= 300; ++minute) {
        counts += FlatRecord(minute, 1, 250);
        if (minute > 0) histograms += HistRecord(minute, 0.05, [minute](int ch, int cls) { return (ch + cls + minute) % 9; });
    }
    run.project.Write("20261210_0900_s1/counts.bin", counts);
    run.project.Write("20261210_0900_s1/histo0000.bin", histograms);
    const ChildRun r = ReportInChild(run, ReportLayout::Histogram, "1", 40);
    ASSERT_TRUE(r.exited);
    EXPECT_TRUE(r.written);
    EXPECT_EQ(r.shown, "");
    // The last bin's well A1 (channels 0 and 1, the mean of the two): classes
    // 0, 1, 2 of minute 300 are (0 + 300) % 9 = 3, then 4, 5 for channel 0 and
    // 4, 5, 6 for channel 1; halves round to even.
    EXPECT_NE(Report(run).find("\r\n300,A1,\"000_Control\",4,4,6,"), std::string::npos);
}

// A histogram record the program could not have written (a minute or seconds
// per sample that is not a finite number or is negative, a negative count,
// a minute far beyond the recording) makes the file a damaged one: no report
// is written, as for a file without a whole record.
TEST(HistogramReport, RecordsThatCannotHaveBeenWrittenFailTheReport) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    auto plain = [](int ch, int cls) { return ch + cls; };
    struct Case {
        const char* name;
        std::string record;
        std::string reason;  // said after the file's path
    };
    const std::string times =
        "Record 2 cannot have been written by a run: its minute or its seconds per sample is not a finite number, "
        "or is negative.";
    const std::string negative = "Record 2 cannot have been written by a run: a count is negative.";
    const Case cases[] = {
        {"minute not a number", HistRecord(kNaN, 0.05, plain), times},
        {"minute infinite", HistRecord(kInf, 0.05, plain), times},
        {"minute minus infinite", HistRecord(-kInf, 0.05, plain), times},
        {"minute negative", HistRecord(-1, 0.05, plain), times},
        {"minute beyond the recording", HistRecord(1e18, 0.05, plain),
         "Record 2 is of minute 1E+18, beyond the recording's last bin."},
        {"seconds per sample not a number", HistRecord(40, kNaN, plain), times},
        {"seconds per sample infinite", HistRecord(40, kInf, plain), times},
        {"seconds per sample negative", HistRecord(40, -0.05, plain), times},
        {"negative count of a class printed",
         HistRecord(40, 0.05, [](int ch, int cls) { return ch == 3 && cls == 2 ? -123456789 : ch + cls; }), negative},
        {"negative count of an even channel",
         HistRecord(40, 0.05, [](int ch, int cls) { return ch == 10 && cls == 0 ? -1 : ch + cls; }), negative},
        {"negative count of element 384 of a class",
         HistRecord(40, 0.05, [](int ch, int cls) { return ch == 384 && cls == 7 ? -5 : 0; }), negative},
        {"negative count of class 50",
         HistRecord(40, 0.05, [](int ch, int cls) { return ch == 384 && cls == 50 ? -1 : 0; }), negative},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedRun run;
        RecordingOpener opener;
        run.project.Write("20261210_0900_s1/histo0000.bin", HistRecord(10, 0.05, plain) + c.record);
        EXPECT_FALSE(
            HistogramReportOf(run, "Report Calculation Error\r\n" + run.folder + "/histo0000.bin\r\n" + c.reason));
        EXPECT_FALSE(platform::FileExists(run.folder + "/report.csv"));
    }
}

// The histogram files a report reads come from one listing of the folder:
// the names that are their number's own, in the order of their numbers, with
// nothing looked up between them. The report reads what the listing gives:
// an empty far file beside a valid first one is read at once (and, holding
// no record, fails the report, named, as any empty histogram file does),
// and a file whose name is no number's own is never read.
TEST(HistogramReport, TheFilesReadAreTheFolderListingsOwnNamesInNumberOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::vector<int> numbers;  // {-1}: no histogram file at all
    };
    const Case cases[] = {
        {"a far empty file beside the first", {"histo0000.bin", "histo999999.bin"}, {0, 999999}},
        {"gaps, in number order", {"histo0012.bin", "histo0002.bin", "histo10000.bin", "histo0000.bin"},
         {0, 2, 12, 10000}},
        {"names that are not a number's own",
         {"histo0001.bin", "histo00005.bin", "histo1234567.bin", "histo12.bin", "histoabcd.bin", "histo0003.BIN"},
         {1}},
        {"only names that are not a number's own", {"histo00005.bin"}, {}},
        {"none", {"counts.bin", "histoabcd.bin"}, {-1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vondrel::testing::TempFolder folder;
        for (const auto& f : c.files) folder.Write(f, "");
        const auto numbers = HistogramFileNumbers(folder.Path());
        if (c.numbers == std::vector<int>{-1}) {
            EXPECT_FALSE(numbers.has_value());
            continue;
        }
        ASSERT_TRUE(numbers.has_value());
        EXPECT_EQ(*numbers, c.numbers);
    }

    RecordedRun run;
    RecordingOpener opener;
    run.project.Write("20261210_0900_s1/histo0000.bin", HistRecord(10, 0.05, [](int ch, int cls) { return ch + cls; }));
    run.project.Write("20261210_0900_s1/histo999999.bin", "");
    // Empty too, but not a number's own name: never read.
    run.project.Write("20261210_0900_s1/histo00005.bin", "");
    EXPECT_FALSE(HistogramReportOf(run, "Report Calculation Error\r\n" + run.folder +
                                            "/histo999999.bin\r\nThe file holds no record."));
    EXPECT_FALSE(platform::FileExists(run.folder + "/report.csv"));
    // Without the far file the report is written: the other name is not read.
    std::filesystem::remove(run.folder + "/histo999999.bin");
    EXPECT_TRUE(HistogramReportOf(run));
    EXPECT_TRUE(platform::FileExists(run.folder + "/report.csv"));
}

}  // namespace
}  // namespace vondrel::reports::testing
