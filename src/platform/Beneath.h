// File operations that never leave the program folder.
//
// The program folder is opened once (the folder the program locked): its
// descriptor, not its name, is what "inside" means. A path names a place
// inside it when its text begins with the program folder's name, or when a
// folder on its way is that same folder (same device and inode), whatever
// link or other name led there. Everything below it is then resolved by the
// kernel relative to that descriptor, a level at a time:
//  - a project folder ("p" and five digits) directly in the program folder
//    may be a link the user made, and is followed;
//  - any other folder on the way is opened without following a link (a
//    link there: ELOOP) and ".." is refused (EXDEV), so nothing reached from
//    the program folder leaves it, whatever its name now leads to;
//  - the file itself is never opened through a link (ELOOP) and never waits
//    (a pipe or a device put at its name: EINVAL).
// A path outside the program folder (a folder the user chose for an export)
// is opened as its name says.
// Every function gives -1 (or false) with errno on failure.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vondrel::platform {

// The descriptor of the program folder (opened at its first use after the
// program folder is set; the folder locked at start when the lock has been
// taken). -1 with errno when it cannot be opened. Not to be closed.
int ProgramFolderFd();

// Whether a name is a project folder's: "p" and five digits.
bool IsProjectFolderName(const std::string& name);
// Makes `fd` (a folder the caller opened, e.g. the one it locked) the
// program folder's descriptor; the function takes it over.
void AdoptProgramFolderFd(int fd);

// True when `path` is inside the program folder (by its name or by device
// and inode of a folder on its way); `below` then gets its names below the
// program folder (empty for the program folder itself).
bool InsideProgramFolder(const std::string& path, std::vector<std::string>* below = nullptr);

// Opens the folder `folder` as above: O_RDONLY | O_DIRECTORY, close-on-exec.
// A descriptor the caller closes.
int OpenFolderBeneath(const std::string& folder);

// Opens the file `path` in its folder opened by OpenFolderBeneath, with
// `flags` of open(2) (O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC are added; with
// O_CREAT a new file gets `mode`, and the owner and group of its folder when
// the process may give them). Anything but a regular file is refused
// (EISDIR, EINVAL); the descriptor is blocking. A descriptor the caller closes.
int OpenFileBeneath(const std::string& path, int flags, mode_t mode = 0644);

// A name whose links the user may have made (a settings file): the links at
// its name and on its way are followed as the kernel follows them, as long
// as each step stays below the program folder (a ".." past it or a link to
// a place outside it: ELOOP). Returns the descriptor of the folder the last
// name is in (the caller closes it) and that name in `name`; the file itself
// may be missing, unless a link was followed (ELOOP then, as for a link to a
// folder or anything but a regular file). With `settings`, a link never ends
// at a recording's data (a file named counts.bin or in a folder that holds
// one: ELOOP). A path outside the program folder gets its folder as named,
// a link at its name refused (ELOOP).
int OpenLinkEndBeneath(const std::string& path, std::string& name, bool settings);

// Whether `path` (inside the program folder) names a regular file, its
// links followed as OpenLinkEndBeneath follows them. A link that leads out
// of the program folder counts as a file: what it leads to is not looked at
// (a disk that does not answer holds nothing up), and reading or writing
// through it is refused.
bool RegularFileBeneath(const std::string& path);

// Makes one folder level (its parent opened by OpenFolderBeneath); true when
// a folder (not a link) of that name is there afterwards. A new folder gets
// the owner and group of its parent when the process may give them.
// `made` (when given) tells whether this call made it.
bool MakeFolderBeneath(const std::string& path, mode_t mode = 0755, bool* made = nullptr);

// Renames within the program folder (both folders opened by
// OpenFolderBeneath); `noReplace`: an existing entry at `to` is never
// replaced (EEXIST).
bool RenameBeneath(const std::string& from, const std::string& to, bool noReplace = false);

// Removes the file (or link, or special file) at `path`, never what a link
// leads to; a folder is refused (EISDIR).
bool RemoveFileBeneath(const std::string& path);
// Removes the folder `path` and everything in it, a level at a time through
// descriptors: a link in it is removed as a link, never followed, and a
// link at `path` itself is refused (ELOOP). False when anything stayed.
bool RemoveTreeBeneath(const std::string& path);

// Names of the entries of the folder opened by OpenFolderBeneath, sorted
// (byte order), "." and ".." left out; empty with errno when it cannot be
// opened.
std::vector<std::string> ListFolderBeneath(const std::string& folder);

// Makes the file's bytes durable: the file at `path` opened as OpenFileBeneath
// (read-only, never waiting) and synced.
bool SyncFileBeneath(const std::string& path);

// A new file or folder `fd` made in the folder `folder` takes the folder's
// owner and group when the process may give them (the superuser's save
// makes no file the user cannot write later); nothing otherwise.
void OwnLikeFolder(int folder, int fd);

// Test seam: when true, the kernel's one-call resolution (openat2) is taken
// as missing and the walk a level at a time is used.
void SetBeneathWalkOnlyForTest(bool walkOnly);

}  // namespace vondrel::platform
