// Which writes go through a symbolic link at their file's name.
#pragma once

#include <string>
#include <vector>

#include "platform/Beneath.h"
#include "platform/Files.h"
#include "platform/ProgramFolder.h"
#include "store/Globals.h"

namespace vondrel::store {

// The settings files directly in the program folder and in the current
// project folder belong to the user, who may have made one a link (to share
// it within the program folder): a save there replaces the file the link
// leads to when that is a regular file inside the program folder, and
// refuses any other link. Any other folder (a run folder, a recording folder
// received from elsewhere) may hold links planted where the program writes:
// a write there refuses a link.
inline platform::AtLink LinksFor(const std::string& path) {
    // Folders told apart as the program folder's descriptor sees them, not by
    // their names' text: the program folder itself, or the current project
    // folder in it.
    std::vector<std::string> where;
    if (!platform::InsideProgramFolder(platform::FolderOf(path), &where)) return platform::AtLink::Refuse;
    std::vector<std::string> project;
    const bool inProject = !g_project_folder.empty() &&
                           platform::InsideProgramFolder(g_project_folder, &project) && project == where;
    return where.empty() || inProject ? platform::AtLink::Follow : platform::AtLink::Refuse;
}

}  // namespace vondrel::store
