/*
 * Keeps file work on paths inside the program folder within that folder: such a path is cut into
 * the names below the program folder and opened from a kept descriptor of it, either in one
 * openat2 call with RESOLVE_BENEATH or one folder at a time with O_NOFOLLOW, so no symbolic link
 * on the way is followed except a top-level project folder, which may be the user's link. Paths
 * outside the program folder are opened as given. Most public calls open the folder part through
 * OpenFolderBeneath and then act on the last name relative to it, checking its type without
 * following it. OpenLinkEnd instead follows links by their text for as long as they stay below the
 * program folder. The kept descriptor is state shared under one mutex and is reopened when
 * ProgramFolder() changes.
 */
#include "platform/Beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>

#include "platform/ProgramFolder.h"
#include "platform/ScopedFd.h"

namespace vondrel::platform {

namespace {

// Guards the kept program-folder descriptor; every read or change of HomeState goes through it.
std::mutex& HomeMutex() {
    static std::mutex m;
    return m;
}
// The kept descriptor (-1: none yet) and the program folder name it belongs to, so a changed name
// forces a reopen.
struct Home {
    int fd = -1;
    std::string folder;  // the program folder's name it was opened for
};
Home& HomeState() {
    static Home home;
    return home;
}
// Test switch: when set, OpenNoLinks skips openat2 and always walks level by level.
std::atomic<bool> g_walkOnly{false};


}  // namespace

// Exactly six characters, 'p' then five digits: "p00123" passes, "p0012" and "q00123" do not.
bool IsProjectFolderName(const std::string& name) {
    return name.size() == 6 && name[0] == 'p' &&
           std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace {

// The names of a path's text, "" and "." left out (".." kept).
std::vector<std::string> NamesOf(const std::string& path) {
    std::vector<std::string> names;
    size_t at = 0;
    // The <= bound lets the text after the last slash be read as a name; "/a//./b/" gives {"a",
    // "b"}, and "" gives none.
    while (at <= path.size()) {
        const size_t end = std::min(path.find('/', at), path.size());
        std::string name = path.substr(at, end - at);
        if (!name.empty() && name != ".") names.push_back(std::move(name));
        at = end + 1;
    }
    return names;
}

// An empty path means the current folder; trailing slashes go but a lone "/" stays: "a/b//"
// becomes "a/b", "///" becomes "/".
std::string Trimmed(std::string path) {
    if (path.empty()) return ".";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// "a/b/" gives "a", "b" gives ".", "/b" gives "/".
std::string FolderPart(const std::string& path) {
    const std::string p = Trimmed(path);
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

// "a/b/" gives "b"; a path without a slash is its own name.
std::string NamePart(const std::string& path) {
    const std::string p = Trimmed(path);
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// A folder below `dir` (a path of names without ".."), no link followed on
// the way: the kernel's one call where it has it, else a level at a time.
int OpenNoLinks(int dir, const std::vector<std::string>& names, size_t from) {
    // No names left: a fresh descriptor of `dir` itself, since the caller keeps and closes `dir`.
    if (from >= names.size()) return ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The rest of the names go to openat2 in one call, which refuses any escape from `dir` and any
    // link; EAGAIN and EINTR are retried up to 100 times, other errors returned as they are, and
    // ENOSYS (no openat2) or exhausted retries fall through to the walk.
    if (!g_walkOnly.load()) {
        std::string rest;
        for (size_t i = from; i < names.size(); ++i) rest += (rest.empty() ? "" : "/") + names[i];
        open_how how{};
        how.flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        for (int tries = 0; tries < 100; ++tries) {
            const long fd = ::syscall(SYS_openat2, dir, rest.c_str(), &how, sizeof how);
            if (fd >= 0) return static_cast<int>(fd);
            if (errno == EAGAIN || errno == EINTR) continue;
            if (errno != ENOSYS) return -1;
            break;
        }
    }
    // The walk starts from a copy of `dir`, so resetting `at` never closes the caller's
    // descriptor.
    ScopedFd at(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (size_t i = from; i < names.size() && at.fd >= 0; ++i) {
        const int next =
            ::openat(at.fd, names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        // errno is saved before fstatat and reassigned after Reset, whose close could change it; a
        // link met with O_NOFOLLOW reports ENOTDIR from openat and is turned into ELOOP, so only a
        // real non-folder reports ENOTDIR.
        int e = errno;
        if (next < 0 && e == ENOTDIR) {
            struct stat st {};
            if (::fstatat(at.fd, names[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) e = ELOOP;
        }
        // A failed open leaves -1 in `at`, which ends the loop and is returned with that step's
        // errno.
        at.Reset(next);
        errno = e;
    }
    return at.Release();
}

// The folder `names` below the program folder: a project folder first in
// them is followed when it is a link, nothing else is.
int OpenBelowHome(const std::vector<std::string>& names) {
    // ".." anywhere is refused with EXDEV before anything is opened, so the walk only goes down.
    if (std::find(names.begin(), names.end(), "..") != names.end()) {
        errno = EXDEV;
        return -1;
    }
    const int home = ProgramFolderFd();
    if (home < 0) return -1;
    // A leading project folder name is opened without O_NOFOLLOW, so the user's link there is
    // followed; every name after it is opened from the project folder with no links.
    if (names.empty() || !IsProjectFolderName(names.front())) return OpenNoLinks(home, names, 0);
    const ScopedFd project(::openat(home, names.front().c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (project.fd < 0) return -1;
    return OpenNoLinks(project.fd, names, 1);
}

// Whether the absolute path `target` names the program folder (the
// descriptor `home`) or a place below it, decided from text alone: the
// program folder's name, or the path the kernel keeps for the open folder
// (where it is now, should it have been moved). Nothing the text leads to is
// looked at. `below` gets the names below the program folder.
bool NamesPlaceBelowHome(const std::string& target, int home, std::vector<std::string>& below) {
    // under() takes an absolute folder whose names are a prefix of the target's: with folder
    // "/opt/prog" and target "/opt/prog/p00001/x", `below` becomes {"p00001", "x"}.
    const std::vector<std::string> names = NamesOf(target);
    auto under = [&](const std::string& folder) {
        if (folder.empty() || folder[0] != '/') return false;
        const std::vector<std::string> top = NamesOf(folder);
        if (top.size() > names.size() || !std::equal(top.begin(), top.end(), names.begin())) return false;
        below.assign(names.begin() + static_cast<std::ptrdiff_t>(top.size()), names.end());
        return true;
    };
    if (under(ProgramFolder())) return true;
    // The kernel's current path of the open folder, read from /proc/self/fd; a result that fills
    // the 4096-byte buffer may be cut short and is refused.
    std::string now(4096, '\0');
    const std::string self = "/proc/self/fd/" + std::to_string(home);
    const ssize_t n = ::readlink(self.c_str(), now.data(), now.size());
    if (n <= 0 || static_cast<size_t>(n) >= now.size()) return false;
    now.resize(static_cast<size_t>(n));
    return under(now);
}

// errno for an entry that is not a regular file: ELOOP for a link, EISDIR for a folder, EINVAL for
// any other type; 0 for a regular file.
int RefusalOfType(mode_t mode) {
    if (S_ISLNK(mode)) return ELOOP;
    if (S_ISDIR(mode)) return EISDIR;
    return S_ISREG(mode) ? 0 : EINVAL;
}

bool RemoveContents(int dir) {
    // fdopendir takes over the descriptor it is given and closedir closes it, so a second
    // descriptor is opened for the listing and `dir` stays usable for the removals.
    const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return false;
    DIR* d = ::fdopendir(listed);
    if (!d) {
        ::close(listed);
        return false;
    }
    // All names are gathered before anything is removed, so removals do not disturb readdir.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    // Removal goes on past a failure; errno ends as the first failure's.
    bool ok = true;
    int error = 0;
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        // Subfolders are opened with O_NOFOLLOW and emptied first; links and files are unlinked
        // themselves, never their targets.
        if (S_ISDIR(st.st_mode)) {
            const ScopedFd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (sub.fd < 0 || !RemoveContents(sub.fd) || ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) {
                if (error == 0) error = errno;
                ok = false;
            }
        } else if (::unlinkat(dir, name.c_str(), 0) != 0) {
            if (error == 0) error = errno;
            ok = false;
        }
    }
    if (!ok) errno = error;
    return ok;
}

}  // namespace

// The returned descriptor stays owned here and must not be closed by callers; being O_PATH it
// serves only as a base for *at calls and fstat.
int ProgramFolderFd() {
    const std::lock_guard<std::mutex> guard(HomeMutex());
    Home& home = HomeState();
    const std::string& folder = ProgramFolder();
    if (home.fd >= 0 && home.folder == folder) return home.fd;
    if (folder.empty()) {
        errno = ENOENT;
        return -1;
    }
    // The new folder is opened before the old descriptor is closed, so a failed reopen keeps the
    // old one.
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (home.fd >= 0) ::close(home.fd);
    home.fd = fd;
    home.folder = folder;
    return fd;
}

// Takes over `fd` and records it under the current ProgramFolder() name, so ProgramFolderFd
// returns it while that name holds.
void AdoptProgramFolderFd(int fd) {
    const std::lock_guard<std::mutex> guard(HomeMutex());
    Home& home = HomeState();
    if (home.fd >= 0) ::close(home.fd);
    home.fd = fd;
    home.folder = ProgramFolder();
}

bool InsideProgramFolder(const std::string& path, std::vector<std::string>* below) {
    const std::string& folder = ProgramFolder();
    if (folder.empty() || path.empty()) return false;
    const std::string home = Trimmed(folder);
    const std::string p = Trimmed(path);
    // By text first: equal, or a prefix followed by '/', so "/opt/prog2" is not inside
    // "/opt/prog"; `below` gets the remaining names.
    if (p == home || (p.size() > home.size() && p.compare(0, home.size(), home) == 0 &&
                      (home == "/" || p[home.size()] == '/'))) {
        if (below) *below = NamesOf(p.substr(home.size()));
        return true;
    }
    // Another name of the program folder: a folder on the way that is it.
    const int homeFd = ProgramFolderFd();
    struct stat self {};
    if (homeFd < 0 || ::fstat(homeFd, &self) != 0) return false;
    std::string absolute = p;
    if (absolute[0] != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) return false;
        absolute = std::string(cwd) + "/" + absolute;
    }
    const std::vector<std::string> names = NamesOf(absolute);
    std::string prefix;
    for (size_t i = 0; i < names.size(); ++i) {
        prefix += "/" + names[i];
        struct stat st {};
        if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (st.st_dev == self.st_dev && st.st_ino == self.st_ino) {
            if (below) below->assign(names.begin() + static_cast<std::ptrdiff_t>(i + 1), names.end());
            return true;
        }
    }
    return false;
}

// Outside the program folder the folder is opened as given, links followed; inside, only below it.
// The caller owns the descriptor.
int OpenFolderBeneath(const std::string& folder) {
    std::vector<std::string> below;
    if (!InsideProgramFolder(folder, &below))
        return ::open(Trimmed(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    return OpenBelowHome(below);
}

int OpenFileBeneath(const std::string& path, int flags, mode_t mode) {
    const std::string name = NamePart(path);
    // A last name of ".." is refused with EXDEV, "." with EISDIR.
    if (name == "." || name == ".." || name == "/") {
        errno = name == ".." ? EXDEV : EISDIR;
        return -1;
    }
    const ScopedFd dir(OpenFolderBeneath(FolderPart(path)));
    if (dir.fd < 0) return -1;
    struct stat st {};
    // Looked at before opening: an existing entry must be a regular file, and a missing one is
    // allowed only with O_CREAT.
    const bool existed = ::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (existed) {
        if (const int refusal = RefusalOfType(st.st_mode); refusal != 0) {
            errno = refusal;
            return -1;
        }
    } else if (errno != ENOENT || (flags & O_CREAT) == 0) {
        return -1;
    }
    // O_NOFOLLOW fails on a link put at the name after the check, and O_NONBLOCK keeps a FIFO
    // there from blocking the open.
    ScopedFd fd(::openat(dir.fd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
    if (fd.fd < 0) {
        if (errno == ENXIO) errno = EINVAL;  // a pipe or socket put at the name meanwhile
        return -1;
    }
    // The type is checked again on the opened file, since the name may have changed between the
    // two looks.
    if (::fstat(fd.fd, &st) != 0) return -1;
    if (const int refusal = RefusalOfType(st.st_mode); refusal != 0) {
        errno = refusal;
        return -1;
    }
    if (!existed) OwnLikeFolder(dir.fd, fd.fd);
    const int now = ::fcntl(fd.fd, F_GETFL);
    // O_NONBLOCK is cleared so reads and writes on the returned file block as usual.
    if (now < 0 || ::fcntl(fd.fd, F_SETFL, now & ~O_NONBLOCK) != 0) return -1;
    return fd.Release();
}

namespace {
// OpenLinkEndBeneath; `outside` (when given) is set when a link on the way
// leads out of the program folder (by its text: nothing there is looked at).
int OpenLinkEnd(const std::string& path, std::string& name, bool settings, bool* outside);
}  // namespace

int OpenLinkEndBeneath(const std::string& path, std::string& name, bool settings) {
    return OpenLinkEnd(path, name, settings, nullptr);
}

// True when the path ends at a regular file; a path refused because a link on the way leads out of
// the program folder also counts as true, any other failure as false.
bool RegularFileBeneath(const std::string& path) {
    bool outside = false;
    std::string name;
    const ScopedFd dir(OpenLinkEnd(path, name, false, &outside));
    if (dir.fd < 0) return outside;
    struct stat st {};
    return ::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

namespace {
// Returns the folder holding the last name, with that name in `name`; the caller owns the
// descriptor.
int OpenLinkEnd(const std::string& path, std::string& name, bool settings, bool* outside) {
    name.clear();
    std::vector<std::string> below;
    // Outside the program folder the folder part is opened as given and the last name is refused
    // with ELOOP only when it is a link.
    if (!InsideProgramFolder(path, &below)) {
        name = NamePart(path);
        ScopedFd dir(::open(FolderPart(path).c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (dir.fd >= 0 && ::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            errno = ELOOP;
            return -1;
        }
        return dir.Release();
    }
    const int home = ProgramFolderFd();
    if (home < 0) return -1;
    // Empty `below` means the path is the program folder itself: EISDIR.
    if (below.empty()) {
        errno = EISDIR;
        return -1;
    }
    if (std::find(below.begin(), below.end(), "..") != below.end()) {
        errno = EXDEV;
        return -1;
    }
    // The folders walked, from the program folder down: ".." goes back one.
    std::vector<int> folders;
    struct Close {
        std::vector<int>& fds;
        ~Close() {
            const int e = errno;
            for (const int fd : fds) ::close(fd);
            errno = e;
        }
    } close{folders};
    // Closes every folder and starts again from the program folder: used at the start and for each
    // absolute link.
    auto restart = [&]() {
        for (const int fd : folders) ::close(fd);
        folders.clear();
        const int fd = ::openat(home, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) folders.push_back(fd);
        return fd >= 0;
    };
    if (!restart()) return -1;
    // A link's target names are put in front of the rest: with {"a", "l", "f"} and l pointing to
    // "b/c", the queue becomes {"b", "c", "f"}.
    std::deque<std::string> todo(below.begin(), below.end());
    int links = 0;
    // Once any link has been followed, every refusal reports ELOOP in place of its own cause.
    auto refuse = [&](int e) {
        errno = links > 0 ? ELOOP : e;
        return -1;
    };
    while (!todo.empty()) {
        const std::string step = todo.front();
        todo.pop_front();
        if (step.empty() || step == ".") continue;
        if (step == "..") {
            // ".." at the program folder would leave it: refused, and `outside` set when a link
            // led there.
            if (folders.size() == 1) {
                if (outside && links > 0) *outside = true;
                return refuse(EXDEV);
            }
            ::close(folders.back());
            folders.pop_back();
            continue;
        }
        const bool last = todo.empty();
        const int at = folders.back();
        struct stat st {};
        if (::fstatat(at, step.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // A missing last name is accepted for creation only when no link was followed.
            if (last && errno == ENOENT && links == 0) {
                name = step;
                break;
            }
            return refuse(errno);
        }
        // A project folder link is kept as a folder only at the top level and not as the last
        // name; any other link is resolved here by its text, up to 40 links.
        const bool projectHere = folders.size() == 1 && IsProjectFolderName(step);
        if (S_ISLNK(st.st_mode) && !(projectHere && !last)) {
            if (++links > 40) return refuse(ELOOP);
            std::string target(4096, '\0');
            const ssize_t n = ::readlinkat(at, step.c_str(), target.data(), target.size());
            // A target filling the 4096-byte buffer may be cut short and is refused with
            // ENAMETOOLONG.
            if (n < 0 || static_cast<size_t>(n) >= target.size()) return refuse(n < 0 ? errno : ENAMETOOLONG);
            target.resize(static_cast<size_t>(n));
            std::vector<std::string> more;
            if (!target.empty() && target[0] == '/') {
                // An absolute link: inside only when its text names a place
                // below the program folder; the walk starts there again.
                // Nothing on its way is looked at to decide it, so a link to
                // a disk that does not answer is refused at once.
                if (!NamesPlaceBelowHome(target, home, more)) {
                    if (outside) *outside = true;
                    return refuse(ELOOP);
                }
                if (!restart()) return -1;
            } else {
                // Relative target names go on from the folder holding the link; a ".." in them
                // pops it.
                more = NamesOf(target);
            }
            todo.insert(todo.begin(), more.begin(), more.end());
            continue;
        }
        if (last) {
            // After a link the end must be a regular file; with no link, any type is accepted
            // here.
            if (links > 0 && !S_ISREG(st.st_mode)) return refuse(EINVAL);
            name = step;
            break;
        }
        // A folder on the way: the user's project folder link is followed,
        // any other is opened as it is (a link swapped in meanwhile: ELOOP).
        const int next = ::openat(at, step.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | (projectHere ? 0 : O_NOFOLLOW));
        if (next < 0) return refuse(errno == ENOTDIR && S_ISLNK(st.st_mode) ? ELOOP : errno);
        folders.push_back(next);
    }
    // The walk ended on a folder, as for "a/..": EISDIR.
    if (name.empty()) return refuse(EISDIR);
    // With settings set and a link followed, refused when the name is counts.bin or counts.bin
    // exists in the end folder.
    if (settings && links > 0) {
        struct stat st {};
        if (name == "counts.bin" || ::fstatat(folders.back(), "counts.bin", &st, AT_SYMLINK_NOFOLLOW) == 0)
            return refuse(ELOOP);
    }
    // Popped so the guard does not close it; the caller now owns it.
    const int end = folders.back();
    folders.pop_back();
    return end;
}
}  // namespace

// `made` tells whether this call created the folder; an existing name succeeds only when it is a
// folder, and a new one is given the parent's owner when running as root.
bool MakeFolderBeneath(const std::string& path, mode_t mode, bool* made) {
    if (made) *made = false;
    const std::string name = NamePart(path);
    const ScopedFd dir(OpenFolderBeneath(FolderPart(path)));
    if (dir.fd < 0) return false;
    if (::mkdirat(dir.fd, name.c_str(), mode) == 0) {
        if (made) *made = true;
        const ScopedFd folder(::openat(dir.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.fd >= 0) OwnLikeFolder(dir.fd, folder.fd);
    } else if (errno != EEXIST) {
        return false;
    }
    // A project folder in the program folder may be the user's link to one.
    std::vector<std::string> below;
    const bool project = InsideProgramFolder(path, &below) && below.size() == 1 && IsProjectFolderName(below.front());
    struct stat st {};
    // Only a project folder directly in the program folder is stat'ed through a link; elsewhere a
    // link reports ELOOP, any other non-folder ENOTDIR.
    if (::fstatat(dir.fd, name.c_str(), &st, project ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISDIR(st.st_mode)) return true;
    errno = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
    return false;
}

// Both folder parts are opened beneath; with noReplace, RENAME_NOREPLACE is tried first.
bool RenameBeneath(const std::string& from, const std::string& to, bool noReplace) {
    const ScopedFd fromDir(OpenFolderBeneath(FolderPart(from)));
    if (fromDir.fd < 0) return false;
    const ScopedFd toDir(OpenFolderBeneath(FolderPart(to)));
    if (toDir.fd < 0) return false;
    const std::string a = NamePart(from), b = NamePart(to);
    if (!noReplace) return ::renameat(fromDir.fd, a.c_str(), toDir.fd, b.c_str()) == 0;
    if (::renameat2(fromDir.fd, a.c_str(), toDir.fd, b.c_str(), RENAME_NOREPLACE) == 0) return true;
    // EINVAL (a file system without the flag) or ENOSYS leads to a check for the target followed
    // by a plain rename; other errors are returned.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace flag: checked first.
    struct stat st {};
    if (::fstatat(toDir.fd, b.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(fromDir.fd, a.c_str(), toDir.fd, b.c_str()) == 0;
}

// A folder is refused with EISDIR; a link is removed itself, not its target.
bool RemoveFileBeneath(const std::string& path) {
    const ScopedFd dir(OpenFolderBeneath(FolderPart(path)));
    if (dir.fd < 0) return false;
    const std::string name = NamePart(path);
    struct stat st {};
    if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return ::unlinkat(dir.fd, name.c_str(), 0) == 0;
}

// The named entry must be a real folder: a link gives ELOOP, anything else ENOTDIR. When emptying
// fails the folder stays, partly emptied.
bool RemoveTreeBeneath(const std::string& path) {
    const ScopedFd dir(OpenFolderBeneath(FolderPart(path)));
    if (dir.fd < 0) return false;
    const std::string name = NamePart(path);
    struct stat st {};
    if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
        return false;
    }
    const ScopedFd tree(::openat(dir.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (tree.fd < 0 || !RemoveContents(tree.fd)) return false;
    return ::unlinkat(dir.fd, name.c_str(), AT_REMOVEDIR) == 0;
}

// Sorted names without "." and ".."; empty on failure, with errno kept across the close.
std::vector<std::string> ListFolderBeneath(const std::string& folder) {
    std::vector<std::string> names;
    const int fd = OpenFolderBeneath(folder);
    if (fd < 0) return names;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return names;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Opened read-only through OpenFileBeneath, so only a regular file reached without links is
// synced.
bool SyncFileBeneath(const std::string& path) {
    const ScopedFd fd(OpenFileBeneath(path, O_RDONLY));
    if (fd.fd < 0) return false;
    return ::fsync(fd.fd) == 0;
}

// Only as root: gives `fd` the owner and group of `folder`; a failing fchown is ignored and errno
// is restored, so the caller's errno is left as it was.
void OwnLikeFolder(int folder, int fd) {
    if (::geteuid() != 0) return;
    struct stat st {};
    const int e = errno;
    if (::fstat(folder, &st) == 0 && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Not permitted here (a file system that keeps no owners): the file stays the writer's.
    }
    errno = e;
}

// Forces the level-by-level walk in OpenNoLinks while set.
void SetBeneathWalkOnlyForTest(bool walkOnly) { g_walkOnly = walkOnly; }

}  // namespace vondrel::platform
