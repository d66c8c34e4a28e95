#include "store/Project.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include <cerrno>
#include <sys/stat.h>

#include "platform/Beneath.h"
#include "platform/Files.h"
#include "store/ChannelFiles.h"
#include "store/Globals.h"
#include "store/PlateMap.h"
#include "store/RunFiles.h"
#include "store/SettingsText.h"
#include "store/Setup.h"

namespace vondrel {

using platform::JoinPath;

void LoadProject(int n) {
    g_project_loaded = true;
    LoadSetup(n);
    LoadChannelStatus(n);
    LoadThresholds(n);
    LoadGroupNames(n);
    LoadChannelGroups(n);
    LoadPlateMap(n);
}

bool SaveProject(const std::string& folder, int, int groupSelector, std::string* failedPath) {
    auto step = [&](const std::string& name, auto write) {
        const std::string path = JoinPath(folder, name);
        if (write(path)) return true;
        if (failedPath) *failedPath = path;
        return false;
    };
    TryCopyFile(JoinPath(folder, "setup.dat"), JoinPath(folder, "setup.bak"));
    if (!step("setup.dat", WriteSetupFile)) return false;
    if (!step("status.dat", WriteChannelStatusFile)) return false;
    if (!step("threshld.dat", WriteThresholdFile)) return false;
    auto writeSet = [&](int station, int fileSet) {
        return step(GroupNamesFileName(fileSet),
                    [&](const std::string& p) { return WriteGroupNamesFile(p, StationGroupNames(station)); }) &&
               step(ChannelGroupsFileName(fileSet),
                    [&](const std::string& p) { return WriteChannelGroupsFile(p, StationChannelGroups(station)); });
    };
    if (groupSelector >= 0 && groupSelector < kStations) return writeSet(groupSelector, 0);
    if (groupSelector == -1) {
        for (int s = 0; s < kStations; ++s)
            if (!writeSet(s, s)) return false;
    }
    return true;
}

bool SaveRunFolder(const std::string& folder, int station, const std::string& name, const std::string& comments,
                   std::string* failedPath) {
    // The project folder may be the user's link; the run folder must be a
    // folder of its own: made here, or the real folder of a run started in
    // the same minute. A link at its name is never taken for it (ELOOP),
    // and every file below is written relative to the folder opened
    // without following a link.
    platform::MakeFolder(platform::FolderOf(folder));  // the project folder, when missing
    bool made = false;
    if (!platform::MakeFolderBeneath(folder, 0777, &made)) {
        platform::NoteWriteFailure(folder, errno);
        *failedPath = folder;
        return false;
    }
    std::optional<NewFolderSaves> together;
    if (made) together.emplace();
    if (!SaveProject(folder, g_project_number, station, failedPath)) return false;
    if (!WriteSubprojectFile(folder, name, comments)) {
        *failedPath = JoinPath(folder, "subproj.dat");
        return false;
    }
    return !together || together->Finish(failedPath);
}

}  // namespace vondrel
