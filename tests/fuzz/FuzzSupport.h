// Shared set-up of the fuzz targets: boxes answered silently, and a program
// folder of the fuzzer's own.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/ProgramFolder.h"

namespace vondrel::fuzz {

class SilentDialogs final : public platform::Dialogs {
public:
    platform::Reply Message(const std::string&, platform::Buttons, const std::string&) override {
        return platform::Reply::Ok;
    }
    std::optional<std::string> Input(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

// Installs the silent boxes and a temporary program folder, removed when the
// target ends; returns its path. The folder is made in VONDREL_FUZZ_SCRATCH
// when that is set (the fuzz script's own folder, which it removes whatever
// way a target ends), else in memory where the system has it (the targets
// that save files sync them, which costs nothing there).
inline const std::string& FuzzHome() {
    static const std::string home = [] {
        static SilentDialogs dialogs;
        platform::SetDialogs(&dialogs);
        const char* scratch = std::getenv("VONDREL_FUZZ_SCRATCH");
        std::string parent = scratch && *scratch                    ? scratch
                             : platform::FolderExists("/dev/shm") ? "/dev/shm"
                                                                  : "/tmp";
        std::string pattern = parent + "/vondrel-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        platform::SetProgramFolderForTest(pattern);
        // Kept apart from `home`, which may be gone when the removal runs.
        static const std::string* made = new std::string(pattern);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*made, ec);
        });
        return pattern;
    }();
    return home;
}

// Writes `size` bytes to `path`, replacing what was there; a target whose
// fixture cannot be written stops at once.
inline void WriteFile(const std::string& path, const void* bytes, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(bytes, 1, size, f) != size) std::abort();
    std::fclose(f);
}

}  // namespace vondrel::fuzz
