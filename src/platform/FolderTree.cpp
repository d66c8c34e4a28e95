/*
 * Removes, makes and lists entries relative to an opened folder descriptor, never following a
 * link. RemoveTreeBelow looks at a name without following it and unlinks anything that is not a
 * folder. A folder is opened with O_NOFOLLOW and O_DIRECTORY, its entries (from ListFolderAt,
 * sorted) are removed depth first, and then it is removed itself. The path functions open the
 * parent with OpenFolderForWrite and act on the last name. Fd closes each descriptor on return.
 */
#include "platform/FolderTree.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"

namespace vondrel::platform {

namespace {

// A descriptor closed when it goes out of scope, errno kept.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd < 0) return;
        // Kept because close may overwrite errno, which the callers still report after the
        // descriptor is closed.
        const int e = errno;
        ::close(fd);
        errno = e;
    }
};

// Below this many levels a tree is not descended further (ELOOP): the
// descriptors held on the way down stay bounded.
constexpr int kDeepestLevel = 256;

bool RemoveTreeBelow(int dir, const std::string& name, int level) {
    struct stat st {};
    // A name already gone counts as removed.
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT;
    // The named entry is level 0, so at most 256 nested levels are entered before the removal
    // stops with ELOOP.
    if (level >= kDeepestLevel) {
        errno = ELOOP;
        return false;
    }
    {
        // O_NONBLOCK: whatever stands at the name by now, the open never waits.
        const Fd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (sub.fd < 0) {
            // Swapped for a link or a file since the look: removed as such.
            if (errno == ELOOP || errno == ENOTDIR) return ::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT;
            return errno == ENOENT;
        }
        // The first child that fails stops the removal with its errno and leaves the rest in
        // place.
        for (const std::string& entry : ListFolderAt(sub.fd))
            if (!RemoveTreeBelow(sub.fd, entry, level + 1)) return false;
    }
    // ENOENT here means something else removed it meanwhile, which still leaves nothing at the
    // name.
    return ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

}  // namespace

std::vector<std::string> ListFolderAt(int dir) {
    std::vector<std::string> names;
    // A second descriptor is opened because closedir closes the one it was given, and `dir` must
    // stay open for the caller.
    const int own = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return names;
    DIR* d = ::fdopendir(own);
    if (!d) {
        ::close(own);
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

bool RemoveTreeAt(int dir, const std::string& name) {
    // Only a single name is taken, so the removal can never reach the parent or a path deeper
    // down.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    return RemoveTreeBelow(dir, name, 0);
}

bool RemoveTree(const std::string& path) {
    const Fd dir(OpenFolderForWrite(FolderOf(path)));
    if (dir.fd < 0) return false;
    return RemoveTreeAt(dir.fd, NameOf(path));
}

bool RemoveFile(const std::string& path) {
    const Fd dir(OpenFolderForWrite(FolderOf(path)));
    if (dir.fd < 0) return false;
    return ::unlinkat(dir.fd, NameOf(path).c_str(), 0) == 0;
}

bool MakeFolderBeneath(const std::string& path) {
    const Fd dir(OpenFolderForWrite(FolderOf(path)));
    if (dir.fd < 0) return false;
    const std::string name = NameOf(path);
    if (::mkdirat(dir.fd, name.c_str(), 0777) == 0) return true;
    // Saved because fstatat may overwrite errno.
    const int why = errno;
    struct stat st {};
    if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        errno = why;
        return false;
    }
    // An existing folder counts as made, so mkdirat failing with EEXIST on a folder still returns
    // true.
    if (S_ISDIR(st.st_mode)) return true;
    errno = S_ISLNK(st.st_mode) ? ELOOP : EEXIST;
    return false;
}

}  // namespace vondrel::platform
