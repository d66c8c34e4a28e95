// Not a test: prints the time of the per-well export, both kinds, of a
// generated station folder of a 22-day run (42,240 records, one per 45 s) on
// a 96-well plate of four beams, bin 30: the time and the processor time
// (this process, user and system) of each. With a folder given, the files of
// each kind are copied there (into "well" and "channel") to be compared
// between builds.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "LongRunFixture.h"
#include "TempFolder.h"
#include "acquisition/RunDataFiles.h"
#include "platform/Clock.h"
#include "platform/ProgramFolder.h"
#include "reports/PerWellExport.h"

using namespace vondrel;
using namespace vondrel::reports;
using Clock = std::chrono::steady_clock;

namespace {
double CpuMs() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}
}  // namespace

int main(int argc, char** argv) {
    testing::TempFolder program, project;
    const std::string folder = testing::WriteLongRunFolder(program, project);

    namespace fs = std::filesystem;
    std::set<std::string> before;
    for (const auto& e : fs::directory_iterator(folder)) before.insert(e.path().filename().string());
    for (bool withTime : {true, false}) {
        ReportData data;
        PerWellControls c;
        c.folder = folder;
        c.binText = "30";
        c.withTime = withTime;
        const auto a = Clock::now();
        const double cpuBefore = CpuMs();
        const bool ok = ExportPerWellFiles(data, c);
        const double cpu = CpuMs() - cpuBefore;
        const auto b = Clock::now();
        std::printf("per-well export, %s: %s in %.1f ms, cpu %.1f ms\n",
                    withTime ? "one file per well" : "one file per channel", ok ? "written" : "FAILED",
                    std::chrono::duration<double, std::milli>(b - a).count(), cpu);
        if (argc > 1) {
            const fs::path to = fs::path(argv[1]) / (withTime ? "well" : "channel");
            fs::create_directories(to);
            for (const auto& e : fs::directory_iterator(folder))
                if (!before.count(e.path().filename().string())) {
                    fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
                    fs::remove(e.path());
                }
        }
    }
    return 0;
}
