// Which writes go through a symbolic link at their file's name.
#pragma once

#include <filesystem>
#include <string>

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
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(path).parent_path().lexically_normal();
    auto same = [&folder](const std::string& other) {
        if (other.empty()) return false;
        const fs::path p = (fs::path(other) / "").lexically_normal();
        return (folder / "").lexically_normal() == p;
    };
    return same(platform::ProgramFolder()) || same(g_project_folder) ? platform::AtLink::Follow
                                                                      : platform::AtLink::Refuse;
}

}  // namespace vondrel::store
