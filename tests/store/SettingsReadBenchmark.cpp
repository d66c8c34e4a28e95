// Loads settings files of one long line (no line end) with each reader of
// settings files and prints the time each took. Run it under /usr/bin/time -v for the
// peak memory. Usage: settings_read_benchmark [megabytes] [folder] [loader]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "ScriptedDialogs.h"
#include "browser/AcquisitionConfig.h"
#include "browser/BrowserList.h"
#include "platform/Files.h"
#include "platform/ProgramFolder.h"
#include "store/CalReport.h"
#include "store/ChannelFiles.h"
#include "store/Config.h"
#include "store/Globals.h"
#include "store/PlateMap.h"
#include "store/RunFiles.h"
#include "store/Setup.h"

using namespace vondrel;

namespace {

// Writes `head`, then `fill` in blocks of 1 MiB until head and fill together are exactly `bytes`
// long, then `tail`. No line end is written. For example, head "\"" with 5 MiB: the first four
// blocks are whole, the fifth is 1 MiB less 1 byte, and the file is 5 MiB plus the one-byte tail.
// A head of `bytes` or more writes no fill.
void WriteLine(const std::string& path, const std::string& head, char fill, size_t bytes, const std::string& tail) {
    // Truncating lets each shape replace the file left by the shape before it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << head;
    const std::string block(1 << 20, fill);
    for (size_t n = head.size(); n < bytes; n += block.size()) out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - n)));
    out << tail;
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults to 5 MB. Text that strtoul cannot read gives 0, and then each file holds only its
    // head and tail.
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 5;
    const std::string home = argc > 2 ? argv[2] : "/tmp/settings_read_benchmark";
    // Empty means every loader runs.
    const std::string only = argc > 3 ? argv[3] : "";  // one loader (its name), for its peak memory
    platform::MakeFolder(home);
    const std::string project = platform::JoinPath(home, "p00001");
    platform::MakeFolder(project);
    // Points the program folder and the project globals at `home` and p00001, where the loader
    // table's files are written.
    platform::SetProgramFolderForTest(home);
    g_project_folder = project;
    g_project_number = 1;
    testing::ScriptedDialogs boxes;
    // Accepts whatever boxes a loader raises on a damaged file, so none of them needs scripting.
    boxes.AllowAnyMessages();
    // Megabytes to bytes: 5 << 20 is 5,242,880.
    const size_t bytes = megabytes << 20;

    struct Shape {
        const char* name;
        std::string head;
        char fill;
        std::string tail;
    };
    // Each shape is one unbroken line: quoted or bare text, only blanks, a quote that never
    // closes, or a run of one delimiter character.
    const Shape shapes[] = {
        {"quoted text", "\"", 'x', "\""},
        {"bare text", "", 'x', ""},
        {"blanks", "", ' ', ""},
        {"open quote", "\"", 'x', ""},
        {"digits", "", '1', ""},
        {"commas", "", ',', ""},
        {"quotes", "", '"', ""},
    };
    struct Loader {
        const char* name;
        const char* file;
        std::function<void()> load;
    };
    // Some files are read by more than one loader. "acq setup" and "acq groups" make the same call
    // but oversize different files, and the files of the others are absent during that load.
    const Loader loaders[] = {
        {"config", "config.dat", [] { LoadConfig(); }},
        {"calvalue", "calvalue.dat", [] { ReadCalValues(); }},
        {"repoconf", "repoconf.dat", [] { LoadReportSettings(1); }},
        {"setup", "p00001/setup.dat", [] { LoadSetup(1); }},
        {"status", "p00001/status.dat", [] { LoadChannelStatus(1); }},
        {"threshld", "p00001/threshld.dat", [] { LoadThresholds(1); }},
        {"groups", "p00001/groups.dat", [] { LoadGroupNames(1); }},
        {"chgroup", "p00001/chgroup.dat", [] { LoadChannelGroups(1); }},
        {"subproj name", "p00001/subproj.dat", [&] { ReadSubprojectName(project); }},
        {"subproj comments", "p00001/subproj.dat", [&] { ReadSubprojectComments(project); }},
        {"setup summary", "p00001/setup.dat", [&] { ReadSetupSummary(project); }},
        {"plate map", "w96.dat", [&] { ParsePlateMapFile(platform::JoinPath(home, "w96.dat")); }},
        {"acq setup", "p00001/setup.dat", [&] { browser::ReadAcquisitionConfig(project, home); }},
        {"acq groups", "p00001/groups.dat", [&] { browser::ReadAcquisitionConfig(project, home); }},
        {"tags", "p00001/tags_id.dat", [&] { browser::ReadTagFile(project); }},
        {"foldview", "foldview.dat", [&] { browser::ReadWatchedFolders(home); }},
    };
    // For each shape and loader, the loop writes that loader's file, times the load, prints the
    // time and deletes the file, so the next load never sees it.
    for (const Shape& s : shapes) {
        for (const Loader& l : loaders) {
            if (!only.empty() && only != l.name) continue;
            const std::string path = platform::JoinPath(home, l.file);
            WriteLine(path, s.head, s.fill, bytes, s.tail);
            // The time covers only the load, not the writing of the file.
            const auto t0 = std::chrono::steady_clock::now();
            try {
                l.load();
            } catch (const std::exception&) {
                // a damaged file ends the load as it would in the program
            }
            // The duration in seconds, as a double.
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
            // Shape and loader names are padded to 12 and 17 characters so the columns line up.
            std::printf("%-12s %-17s %zu MB: %.3f s\n", s.name, l.name, megabytes, took.count());
            // Flushes each line as soon as it ends, so the times already taken are shown even if a
            // later load never returns.
            std::fflush(stdout);
            std::remove(path.c_str());
        }
    }
    // The exit status is always 0; the printed times are the result.
    return 0;
}
