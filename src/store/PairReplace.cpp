#include "store/PairReplace.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/Beneath.h"

namespace vondrel::store {
namespace {

using platform::JoinPath;

std::string Staged(const std::string& name) { return name + ".new"; }

// Removes a file or a link below the program folder's descriptor (never
// what a link leads to); true when nothing is left at the name.
bool Remove(const std::string& path) { return platform::RemoveFileBeneath(path) || errno == ENOENT; }

std::string ErrorText(int error) { return std::strerror(error != 0 ? error : EIO); }

// Temporaries of interrupted replacements of the given files: "<name>.tmp-"
// and the six characters of mkstemp.
int RemoveTemporaries(const std::string& folder, const std::vector<std::string>& names) {
    int removed = 0;
    for (const auto& entry : platform::ListFolder(folder)) {
        for (const auto& name : names) {
            const std::string prefix = name + ".tmp-";
            if (entry.size() == prefix.size() + 6 && entry.compare(0, prefix.size(), prefix) == 0) {
                if (Remove(JoinPath(folder, entry))) ++removed;
                break;
            }
        }
    }
    return removed;
}

}  // namespace

namespace {

// Names of the entries of the opened folder, "." and ".." left out.
std::vector<std::string> NamesIn(int dir) {
    std::vector<std::string> names;
    const int own = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = own < 0 ? nullptr : ::fdopendir(own);
    if (!d) {
        if (own >= 0) ::close(own);
        return names;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    return names;
}

// A regular file (not a link, not a folder) of the opened folder.
bool FileAt(int dir, const std::string& name) {
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Removes a file or a link of the opened folder (never what a link leads to).
bool RemoveAt(int dir, const std::string& name) { return ::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT; }

// The recovery of one opened folder: every look, removal and rename is made
// relative to it, so none of them reaches a file elsewhere, whatever is
// swapped in at the folder's name meanwhile.
PairSaveResult RecoverPairAt(int dir, const std::string& first, const std::string& second, const std::string& extra,
                             bool programTemporaries) {
    std::vector<std::string> names = {first, second, Staged(first), Staged(second), kPairJournal};
    if (!extra.empty()) names.push_back(extra);
    for (const auto& entry : NamesIn(dir)) {
        bool stale = programTemporaries && platform::IsProgramTemporary(entry) && FileAt(dir, entry);
        for (const auto& name : names) {
            const std::string prefix = name + ".tmp-";
            stale = stale || (entry.size() == prefix.size() + 6 && entry.compare(0, prefix.size(), prefix) == 0);
        }
        if (stale) RemoveAt(dir, entry);
    }
    if (!FileAt(dir, kPairJournal)) {
        // No switch was decided: staged files of an unfinished save go, and
        // so does a link at the journal's name (no journal of the program's).
        RemoveAt(dir, Staged(first));
        RemoveAt(dir, Staged(second));
        RemoveAt(dir, kPairJournal);
        return {};
    }
    // The switch was decided: both new files were complete and synced before
    // the journal was written. A staged file that is gone was switched already.
    for (const auto& name : {first, second}) {
        if (FileAt(dir, Staged(name)) && ::renameat(dir, Staged(name).c_str(), dir, name.c_str()) != 0)
            return {false, name, ErrorText(errno)};
    }
    if (::fsync(dir) != 0 || ::unlinkat(dir, kPairJournal, 0) != 0) return {false, second, ErrorText(errno)};
    ::fsync(dir);
    return {};
}

// Opens the folder below the program folder's descriptor (a link below a
// project folder is never followed) and recovers it. A folder that cannot be opened so (gone,
// or a link) has nothing recovered: nothing is written through it either.
PairSaveResult RecoverFolder(const std::string& folder, const std::string& first, const std::string& second,
                             const std::string& extra, bool programTemporaries) {
    const int dir = platform::OpenFolderBeneath(folder);
    if (dir < 0) return {};
    PairSaveResult result = RecoverPairAt(dir, first, second, extra, programTemporaries);
    ::close(dir);
    return result;
}

}  // namespace

PairSaveResult RecoverPair(const std::string& folder, const std::string& first, const std::string& second,
                           const std::string& extra) {
    return RecoverFolder(folder, first, second, extra, false);
}

PairSaveResult RecoverRecordingFolder(const std::string& folder) {
    // Whatever else an interrupted save of this folder left goes too.
    return RecoverFolder(folder, kRecordingCounts, kRecordingSetup, "setup.bak", true);
}

int RemoveInterruptedSaves(const std::string& folder) {
    return platform::RemoveProgramTemporaries(folder) +
           RemoveTemporaries(folder, {"config.dat", "calvalue.dat", "repoconf.dat", "foldview.dat", "multitsk.dat",
                               "setup.dat", "setup.bak", "status.dat", "threshld.dat", "tags_id.dat", "groups.dat",
                               "groups1.dat", "groups2.dat", "groups3.dat", "chgroup.dat", "chgroup1.dat",
                                      "chgroup2.dat", "chgroup3.dat"});
}

std::string PairErrorMessage(const PairSaveResult& result) {
    return "error Updating " + result.failedName + ": " + result.detail;
}

PairSaveResult ReplacePair(const std::string& folder, const PairFile& first, const PairFile& second) {
    if (auto recovered = RecoverPair(folder, first.name, second.name); !recovered.ok) return recovered;
    const std::string journal = JoinPath(folder, kPairJournal);
    const std::string stagedFirst = JoinPath(folder, Staged(first.name));
    const std::string stagedSecond = JoinPath(folder, Staged(second.name));
    // Before the switch is decided a failure only removes what was staged.
    auto fail = [&](const std::string& name) {
        const std::string detail = ErrorText(errno);
        Remove(stagedFirst);
        Remove(stagedSecond);
        return PairSaveResult{false, name, detail};
    };
    auto stage = [](const std::string& path, const PairFile& file) {
        return file.pieces ? platform::ReplaceFileInPieces(path, file.pieces) : platform::ReplaceFile(path, file.bytes);
    };
    if (!stage(stagedFirst, first)) return fail(first.name);
    if (!stage(stagedSecond, second)) return fail(second.name);
    if (!platform::SyncFolder(folder)) return fail(first.name);
    if (!platform::ReplaceFile(journal, first.name + "\r\n" + second.name + "\r\n")) return fail(first.name);
    // Undoing the decision: the journal goes first; while it cannot be
    // removed the staged files stay, and the recovery completes the switch.
    auto undo = [&](const std::string& name) {
        const std::string detail = ErrorText(errno);
        if (Remove(journal)) {
            Remove(stagedFirst);
            Remove(stagedSecond);
            platform::SyncFolder(folder);
        }
        return PairSaveResult{false, name, detail};
    };
    if (!platform::SyncFolder(folder)) return undo(first.name);
    if (!platform::RenameFile(stagedFirst, JoinPath(folder, first.name))) return undo(first.name);
    // From here on only forward: the first file is new.
    if (!platform::RenameFile(stagedSecond, JoinPath(folder, second.name))) return {false, second.name, ErrorText(errno)};
    // The journal goes once the switch is durable; a journal left over names
    // no staged file, and the recovery only removes it.
    if (platform::SyncFolder(folder) && Remove(journal)) platform::SyncFolder(folder);
    return {};
}

}  // namespace vondrel::store
