/*
 * Finds and keeps the program folder. It is VONDREL_HOME when that is set and not empty, made
 * absolute and normalized, or else the folder of the executable. InitProgramFolder finds it,
 * ProgramFolder finds it on first use if it is still empty, and the test setter overrides it. One
 * mutex guards every access.
 */
#include "platform/ProgramFolder.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace vondrel::platform {

namespace {
std::string& Folder() {
    static std::string folder;
    return folder;
}

// Guards the folder's first finding: the workers of a recount may be the
// first to ask, several at once.
std::mutex& FolderLock() {
    static std::mutex lock;
    return lock;
}

std::string Trimmed(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string ExecutableFolder(const char* argv0) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) {
        // With no argv0, the current folder is returned as it is, not its parent.
        if (!argv0) return fs::current_path(ec).string();
        exe = fs::absolute(argv0, ec);
    }
    return exe.parent_path().string();
}

void FindProgramFolder(const char* argv0) {
    const char* home = std::getenv("VONDREL_HOME");
    if (home && *home) {
        std::error_code ec;
        fs::path p = fs::absolute(home, ec);
        // If absolute fails, the raw value is kept.
        Folder() = Trimmed(ec ? std::string(home) : p.lexically_normal().string());
    } else {
        Folder() = Trimmed(ExecutableFolder(argv0));
    }
}
}  // namespace

void InitProgramFolder(const char* argv0) {
    std::lock_guard lock(FolderLock());
    FindProgramFolder(argv0);
}

const std::string& ProgramFolder() {
    std::lock_guard lock(FolderLock());
    if (Folder().empty()) FindProgramFolder(nullptr);
    return Folder();
}

void SetProgramFolderForTest(const std::string& folder) {
    std::lock_guard lock(FolderLock());
    Folder() = Trimmed(folder);
}

}  // namespace vondrel::platform
