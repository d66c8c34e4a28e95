// Removing, making and listing relative to an opened folder: every step is
// taken from a descriptor of the folder it happens in, each folder below
// opened from the one above without following a link, so a name swapped for
// a link (or for a pipe) between a look and the use never leads the step
// outside the folder and never holds it.
#pragma once

#include <string>
#include <vector>

namespace vondrel::platform {

// Names of the entries of the opened folder `dir` ("." and ".." left out),
// sorted by name; empty when it cannot be listed.
std::vector<std::string> ListFolderAt(int dir);

// Removes the entry `name` of the opened folder `dir`: a file, a link (the
// link itself, never what it leads to) or a folder with everything below
// it. Every folder below is opened from the one above with O_NOFOLLOW and
// O_DIRECTORY, so a folder swapped for a link meanwhile is removed as a link
// and never entered. True when nothing is left at the name (also when
// nothing was there); false with errno of the first failure.
bool RemoveTreeAt(int dir, const std::string& name);

// The same for a path: its folder is opened as a write opens it
// (OpenFolderForWrite: a link below a project folder is refused with ELOOP)
// and the last name is removed relative to it.
bool RemoveTree(const std::string& path);

// Removes the file or link `path` (never a folder, never what a link leads
// to) relative to its folder opened as a write opens it. False with errno
// when it could not be removed (ENOENT when nothing was there).
bool RemoveFile(const std::string& path);

// Makes the folder `path` (one level) relative to its folder opened as a
// write opens it. True when a folder, not a link to one, stands at the name
// afterwards; false with errno otherwise (ELOOP for a link at the name).
bool MakeFolderBeneath(const std::string& path);

}  // namespace vondrel::platform
