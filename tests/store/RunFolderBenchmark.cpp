// Benchmark of Play's settings step (not a test): the run folders of four
// stations made below <dir>, each with the project's files and subproj.dat,
// as Play makes them; prints the time of each step of four folders, on the
// disk <dir> is on.
//
//   run_folder_benchmark <dir> <steps>
//
// Built against an earlier version of the program with
// -DVONDREL_RUN_FOLDER_STEPS_INLINE, it makes the folders with the steps that
// version's Play took one by one (it had no SaveRunFolder), so both versions
// can be run alternated on the same disk (tests/store/run_folder_benchmark.sh).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "platform/Files.h"
#include "store/Project.h"
#include "store/RunFiles.h"

using namespace vondrel;
namespace fs = std::filesystem;

namespace {

bool MakeRunFolder(const std::string& folder, int station, std::string* failed) {
#ifdef VONDREL_RUN_FOLDER_STEPS_INLINE
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!platform::FolderExists(folder)) return false;
    if (!SaveProject(folder, 0, station, failed)) return false;
    return WriteSubprojectFile(folder, "Run", "comments");
#else
    return SaveRunFolder(folder, station, "Run", "comments", failed);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: run_folder_benchmark <dir> <steps>\n");
        return 2;
    }
    const fs::path dir = fs::path(argv[1]) / ("p" + std::to_string(::getpid()));
    const int steps = std::atoi(argv[2]);
    fs::create_directories(dir);
    for (int s = 0; s < steps; ++s) {
        const auto start = std::chrono::steady_clock::now();
        for (int n = 1; n <= 4; ++n) {
            std::string failed;
            const std::string folder = (dir / ("2026121" + std::to_string(s) + "_0900_s" + std::to_string(n))).string();
            if (!MakeRunFolder(folder, n - 1, &failed)) {
                std::printf("FAILED: %s\n", failed.c_str());
                return 1;
            }
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("four run folders: %.2f ms\n", ms);
    }
    fs::remove_all(dir);
    return 0;
}
