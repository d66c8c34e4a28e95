// Reads arbitrary bytes as a recording's counts.bin through every reader of
// it: the browser's group activity tables (time bins and whole recording) and
// channel totals, the report's duration, loading, resampling and statistics
// (rows and histogram layouts), and the raw re-analysis of a recording with
// three raw windows, with and without Replace. A damaged file may be refused;
// it must never size a table beyond its bound.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "browser/Binning.h"
#include "platform/Files.h"
#include "reports/RawReanalysis.h"
#include "reports/ReportSteps.h"
#include "store/RunFiles.h"

namespace {

using namespace vondrel;

std::string Lines(std::initializer_list<std::string> lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

void Write(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
}

// A recording folder beside the fuzzer's counts.bin, made once: a 2 x 3
// plate of two beams per well (channels 0..11) with groups, setup.dat of
// 500-sample windows, three raw windows in 0.bin, and one histogram record
// in the program folder for the histogram layout.
const std::string& Recording() {
    static const std::string folder = [] {
        const std::string& home = fuzz::FuzzHome();
        std::string plate = Lines({"\"Plate\",\"w6t\"", "2,10,0.5,3,10,0.5", "\"Channels\""});
        for (int ch = 0; ch < 12; ++ch)
            plate += "\"L" + std::to_string(ch) + "\"," + std::to_string(ch / 2) + "," + std::to_string(ch % 2) + "\r\n";
        Write(platform::JoinPath(home, "W6T.dat"), plate);
        std::string histogram(16 + 385 * 51 * 4, '\0');
        const double minute = 1, perSample = 0.1;
        std::memcpy(histogram.data(), &minute, 8);
        std::memcpy(histogram.data() + 8, &perSample, 8);
        for (size_t i = 16; i < histogram.size(); i += 4 * 7) histogram[i] = 3;
        Write(platform::JoinPath(home, "histo0000.bin"), histogram);

        const std::string f = platform::JoinPath(home, "20261210_0900_s1");
        if (!platform::MakeFolder(f)) std::abort();
        Write(platform::JoinPath(f, "setup.dat"),
              Lines({"\"Project\"", "\"name\",\"x\",\"y\",\"w6t\"", "\"Values\"", "0,0,0,500,1,", "\"h5\"", "1",
                     "\"h7\"", "1", "\"Mn1\"", "0,0,0,18,,"}));
        Write(platform::JoinPath(f, "groups.dat"), Lines({"\"Groups\"", "0,\"Control\"", "1,\"Unused\"", "2,\"Drug\""}));
        std::string chgroup = "\"Channel groups\"\r\n";
        for (int ch = 0; ch < 384; ++ch) chgroup += std::to_string(ch) + "," + std::to_string(ch < 12 ? ch % 3 : -1) + "\r\n";
        Write(platform::JoinPath(f, "chgroup.dat"), chgroup);
        WriteSubprojectFile(f, "fuzz", "");
        // Three windows at rest near 2000 with a dip in every channel of the plate.
        std::vector<int16_t> blocks(3 * 501 * 385, 2000);
        for (size_t w = 0; w < 3; ++w)
            for (size_t ch = 0; ch < 12; ++ch)
                for (size_t i = 100 + 20 * w; i < 106 + 20 * w; ++i) blocks[(w * 501 + i) * 385 + ch] = 1300;
        Write(platform::JoinPath(f, "0.bin"),
              std::string(reinterpret_cast<const char*>(blocks.data()), blocks.size() * sizeof(int16_t)));
        return f;
    }();
    return folder;
}

// The raw re-analysis of `counts`, then the folder as it was made.
void Reanalyse(const uint8_t* data, size_t size, bool replace) {
    const std::string& f = Recording();
    Write(platform::JoinPath(f, "counts.bin"), std::string(reinterpret_cast<const char*>(data), size));
    const auto setup = platform::ReadBinaryFile(platform::JoinPath(f, "setup.dat"));
    reports::ReportData report;
    reports::ReanalysisControls c;
    c.report.inputFolder = f;
    c.report.binText = "5";
    c.report.autoReport = true;  // no viewer
    c.replace = replace;
    c.lapseText = "533";
    c.thresholdText = "2.2";
    c.method = 0;
    c.organism = 1;
    reports::RunRawReanalysis(report, c, {});
    for (const auto& name : platform::ListFolder(f))
        if (name != "setup.dat" && name != "groups.dat" && name != "chgroup.dat" && name != "0.bin" &&
            name != "subproj.dat")
            std::filesystem::remove_all(platform::JoinPath(f, name));
    if (setup) Write(platform::JoinPath(f, "setup.dat"), *setup);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vondrel;
    const std::string& home = fuzz::FuzzHome();
    const std::string path = platform::JoinPath(home, "counts.bin");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    std::vector<int16_t> groups(385, -1);
    for (int c = 0; c < 24; ++c) groups[static_cast<size_t>(c)] = static_cast<int16_t>(c % 3);
    // The group tables hold a column per bin up to the largest minute (100 MB
    // at 32767 columns): a bin that gives more than 400 columns is left out
    // for speed (the columns are filled by the same code however many there
    // are), unless there are more columns than a table holds, which is
    // refused before anything is allocated.
    int32_t largest = 0;
    browser::ForEachCountsRecord(path, [&](int32_t m, const int16_t*) { largest = std::max(largest, m); });
    for (int binMinutes : {1, 5, 30}) {
        if (largest / binMinutes > 400 && largest / binMinutes < browser::kMaxBinCount - 1) continue;
        browser::GroupBinTable table;
        try {
            const auto r = browser::BinGroupActivity(path, groups, binMinutes, true, table);
            if (r.found && (table.bin_count < 1 || table.bin_count > browser::kMaxBinCount)) std::abort();
        } catch (const browser::BinCountError&) {
        }
    }
    browser::GroupBinTable whole;
    const auto r = browser::BinGroupActivity(path, groups, 30, false, whole);
    if (r.found && whole.bin_count != 1) std::abort();
    std::array<int64_t, browser::kCountedChannels> totals{};
    browser::SumChannelTotals(path, totals);

    reports::ReportData report;
    if (const auto duration = reports::ReadActivityDuration(path)) {
        if (const auto n = reports::LoadActivityRecords(path, report.m_record)) {
            int32_t T = reports::LargestMinute(report.m_record, *n);
            // The proportional resampling walks the whole span in 0.02-minute
            // steps: long spans are left to the other readers for speed.
            if (T > 500) return 0;
            const reports::ActivityRecords loaded = report.m_record;
            for (int16_t B : {int16_t{1}, int16_t{30}}) {
                for (auto layout : {reports::ReportLayout::Rows, reports::ReportLayout::Histogram}) {
                    // The histogram tables hold 51 classes of every channel,
                    // well and group per bin: bin 1 is left to short spans.
                    if (layout == reports::ReportLayout::Histogram && B == 1 && T > 300) continue;
                    reports::ReportData binned;
                    binned.m_record = loaded;
                    int32_t t = T;
                    if (const auto c = reports::ResampleToBins(t, *n, B, binned.m_record, "counts.bin"); c && *c >= 0)
                        reports::ComputeBinStatistics(reports::LargestMinute(binned.m_record, *c), *c, B, layout,
                                                      home, binned);
                }
            }
            // The re-analysis resamples the records it counts again, whose
            // minutes the ones above bound (days added at most).
            Reanalyse(data, size, size % 2 == 1);
        }
    }
    return 0;
}
