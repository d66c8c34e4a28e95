// Benchmark of the histogram report (not a test). One process per figure,
// since a process's peak memory only grows:
//
//   histogram_benchmark make <dir> <days>
//       writes a body-bends station folder below <dir>: a 96-well plate of
//       four beams, 12 groups, one window every 45 s for <days> days (1,920
//       windows a day): counts.bin and the histo*.bin files of eleven
//       records each, with random class totals.
//   histogram_benchmark run <dir> <bin> <copy>
//       makes the histogram report of that folder at bin <bin> (minutes),
//       copies the report's text to <copy>, and prints the processor time
//       (user and system) and the peak resident memory of the process.
//
// The program uses only the report's entry point and the record builders,
// so the same source builds against an earlier version of the program, for
// runs of both alternated on the same folder (tests/reports/histogram_benchmark.sh).
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "acquisition/RunDataFiles.h"
#include "platform/Clock.h"
#include "platform/ProgramFolder.h"
#include "reports/ReportPipeline.h"

using namespace vondrel;
using namespace vondrel::reports;
namespace fs = std::filesystem;

namespace {

constexpr const char* kStation = "20261210_0900_s1";

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// A small fast generator: the figures need varied counts, not good randomness.
struct XorShift {
    uint64_t s = 88172645463325252ull;
    uint32_t Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 32);
    }
};

int Make(const fs::path& dir, int days) {
    const fs::path program = dir / "program", folder = dir / "project" / kStation;
    fs::create_directories(program);
    fs::create_directories(folder);
    std::string plate = "\"Plate\",\"w96\"\r\n8,9,0,12,9,0\r\n\"Channels\"\r\n";
    for (int ch = 0; ch < 384; ++ch)
        plate += "\"L\"," + std::to_string(ch / 4) + "," + std::to_string(ch % 4) + "\r\n";
    Write(program / "w96.dat", plate);
    Write(folder / "setup.dat",
          "\"P\"\r\n\"n\",\"x\",\"y\",\"w96\"\r\n\"V\"\r\n0,0,0,0,1,0\r\n\"a\"\r\n1\r\n\"b\"\r\n1\r\n\"c\"\r\n0,0,0,18,0,0\r\n");
    std::string groups = "\"G\"\r\n", chgroup = "\"C\"\r\n";
    for (int g = 0; g < 12; ++g) groups += std::to_string(g) + ",\"Group " + std::to_string(g) + "\"\r\n";
    for (int ch = 0; ch < 384; ++ch) chgroup += std::to_string(ch) + "," + std::to_string((ch / 4) % 12) + "\r\n";
    Write(folder / "groups.dat", groups);
    Write(folder / "chgroup.dat", chgroup);

    const int windows = days * 1920;
    XorShift rng;
    std::string counts;
    counts.reserve(static_cast<size_t>(windows) * kCountsRecordBytes);
    ChannelTable16 table{};
    std::vector<int32_t> histogram(static_cast<size_t>(kChannelSlots) * kHistogramSlots);
    std::string file;
    for (int i = 0; i < windows; ++i) {
        for (int c = 0; c < 384; ++c) table[static_cast<size_t>(c)] = static_cast<int16_t>(rng.Next() % 300);
        table[384] = 250;
        const auto rec = BuildCountsRecord(i * 3 / 4, table);
        counts.append(reinterpret_cast<const char*>(rec.data()), rec.size());
        for (auto& v : histogram) v = static_cast<int32_t>(rng.Next() % 40);
        const auto h = BuildHistogramRecord(i * 0.75, 0.05 + (i % 7) * 0.001, std::span<const int32_t>(histogram));
        file.append(reinterpret_cast<const char*>(h.data()), h.size());
        if ((i + 1) % kWindowsPerNumberedFile == 0 || i + 1 == windows) {
            Write(folder / HistogramFileName(i / kWindowsPerNumberedFile), file);
            file.clear();
        }
    }
    Write(folder / "counts.bin", counts);
    std::printf("%s: %d windows, %d histogram files\n", folder.c_str(), windows,
                (windows + kWindowsPerNumberedFile - 1) / kWindowsPerNumberedFile);
    return 0;
}

double Ms(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

int Run(const fs::path& dir, const std::string& bin, const fs::path& copy) {
    const fs::path folder = dir / "project" / kStation;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("report", 0) == 0) fs::remove(e.path());
    platform::SetProgramFolderForTest((dir / "program").string());
    // A fixed clock: the report's date line is the same in every run.
    platform::SetClockForTest([] { return platform::FromLocal({2026, 12, 10, 9, 5, 7}); });
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    {
        ReportData data;
        ReportControls k;
        k.inputFolder = folder.string();
        k.layout = ReportLayout::Histogram;
        k.binText = bin;
        k.autoReport = true;
        if (!GenerateReport(data, k)) {
            std::printf("Generate FAILED\n");
            return 1;
        }
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    int reports = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("report", 0) == 0) {
            fs::copy_file(e.path(), copy, fs::copy_options::overwrite_existing);
            ++reports;
        }
    if (reports != 1) {
        std::printf("%d report files\n", reports);
        return 1;
    }
    const double cpu = Ms(after.ru_utime) - Ms(before.ru_utime) + Ms(after.ru_stime) - Ms(before.ru_stime);
    std::printf("bin %s: cpu %.0f ms, peak memory %.1f MB, page faults %ld, report %ju bytes\n", bin.c_str(), cpu,
                static_cast<double>(after.ru_maxrss) / 1024.0, after.ru_minflt - before.ru_minflt,
                static_cast<uintmax_t>(fs::file_size(copy)));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 4) return Make(argv[2], std::atoi(argv[3]));
    if (mode == "run" && argc == 5) return Run(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: histogram_benchmark make <dir> <days> | run <dir> <bin> <copy>\n");
    return 2;
}
