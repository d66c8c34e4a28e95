// A project loaded and saved as a whole.
#pragma once

#include <string>

namespace vondrel {

// Loads every file of g_project_folder in order: setup, channel status,
// thresholds, group names, channel groups, plate map. Never fails: each
// loader reports its own problems and falls back to its defaults.
void LoadProject(int n);

// Writes setup.dat (after copying it to setup.bak), status.dat, threshld.dat
// and the group files into `folder`: groupSelector 0..3 writes that station's
// GroupSet as groups.dat + chgroup.dat, -1 writes all four sets, any other
// value none. n is not used (the number written is g_project_number).
// Stops at the first failure and returns false, with the path that failed in
// *failedPath when given; what was written before stays.
bool SaveProject(const std::string& folder, int n, int groupSelector, std::string* failedPath = nullptr);

// Play's settings step for one station's run folder: makes the folder, then
// writes the project's files with station `station`'s groups (SaveProject)
// and subproj.dat with the run's name and comments. A folder made here holds
// no earlier file to keep: its files are written first and synced together
// before this returns (NewFolderSaves); in a folder that was there already
// each file is replaced whole on its own. Returns false on the first
// failure, with the folder or file that failed in *failedPath (and errno
// telling why: ELOOP for a link at the folder's name, which is never used).
bool SaveRunFolder(const std::string& folder, int station, const std::string& name, const std::string& comments,
                   std::string* failedPath);

}  // namespace vondrel
