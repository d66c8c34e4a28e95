// The removals and the folder making of the program's own files (a failed
// Play's run folders, a report's part file, an old archive, an undone
// groups.dat, Track's frames folder) below the program folder's descriptor:
// links met at any level are removed as links or refused, never followed,
// so nothing outside the program folder is removed or made; a pipe met on
// the way never holds a removal.
#include "platform/Beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "TempFolder.h"
#include "platform/Files.h"
#include "platform/ProgramFolder.h"

namespace vondrel::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Every entry below `folder` (links as links) with the bytes of its files.
std::map<std::string, std::string> Contents(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), folder).string();
        if (it->is_symlink()) out[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) out[rel + "/"] = "";
        else {
            std::ifstream in(it->path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            out[rel] = bytes.str();
        }
    }
    return out;
}

class RemovalBeneath : public ::testing::Test {
protected:
    RemovalBeneath() {
        SetProgramFolderForTest(home.Path());
        outside.Write("data/counts.bin", "somebody else's recording");
        outside.Write("data/deep/notes.txt", "kept");
        outside.Write("file.txt", "kept too");
        home.Write("p00001/20261212_1000_s1/counts.bin", "run");
        before = Contents(outside.Path());
    }
    ~RemovalBeneath() override { SetProgramFolderForTest(""); }

    std::string Run() const { return home / "p00001/20261212_1000_s1"; }

    TempFolder home, outside;
    std::map<std::string, std::string> before;
};

// A run folder holding links (to a folder and a file elsewhere, dangling),
// a pipe and a folder of its own is removed whole; only its own entries go.
TEST_F(RemovalBeneath, ATreeIsRemovedWithItsLinksAsLinksAndNothingTheyLeadTo) {
    const std::string run = Run();
    fs::create_directory_symlink(outside / "data", run + "/bmp");
    fs::create_symlink(outside / "file.txt", run + "/setup.dat");
    fs::create_symlink(outside / "missing", run + "/dangling");
    fs::create_directories(run + "/inner/deeper");
    fs::create_directory_symlink(outside.Path(), run + "/inner/deeper/up");
    ASSERT_EQ(::mkfifo((run + "/inner/pipe").c_str(), 0644), 0);
    EXPECT_TRUE(RemoveTreeBeneath(run));
    EXPECT_FALSE(fs::exists(fs::symlink_status(run)));
    EXPECT_EQ(Contents(outside.Path()), before);
    errno = 0;
    EXPECT_FALSE(RemoveTreeBeneath(run));
    EXPECT_EQ(errno, ENOENT);
}

// Where a removal, a file's removal or a folder's making is asked, each shape
// of link on the way: a link at a file's name goes as a link; a link at a
// tree's or a new folder's name, or at a folder on the way below the project
// folder, is refused (ELOOP) and stays; nothing outside is removed or made.
TEST_F(RemovalBeneath, LinksOnTheWayAreNeverFollowed) {
    struct Case {
        const char* name;
        std::function<void(const std::string& run)> plant;
        std::function<bool(const std::string& run)> operation;
        bool ok;
        int error;
        std::string linkLeft;  // below the project folder: a link that must still be there
    };
    const std::string data = outside / "data";
    const Case cases[] = {
        {"run folder a link, tree removed", [&](const std::string& run) { fs::create_directory_symlink(data, run); },
         [](const std::string& run) { return RemoveTreeBeneath(run); }, false, ELOOP, "20261212_1000_s1"},
        {"run folder a link, a file in it removed",
         [&](const std::string& run) { fs::create_directory_symlink(data, run); },
         [](const std::string& run) { return RemoveFileBeneath(run + "/counts.bin"); }, false, ELOOP, "20261212_1000_s1"},
        {"run folder a link, a tree in it removed",
         [&](const std::string& run) { fs::create_directory_symlink(outside.Path(), run); },
         [](const std::string& run) { return RemoveTreeBeneath(run + "/data"); }, false, ELOOP, "20261212_1000_s1"},
        {"file a link to a file elsewhere",
         [&](const std::string& run) { fs::create_symlink(outside / "file.txt", run + "/groups.dat"); },
         [](const std::string& run) { return RemoveFileBeneath(run + "/groups.dat"); }, true, 0, ""},
        {"a folder is no file", [&](const std::string& run) { fs::create_directory(run + "/bmp"); },
         [](const std::string& run) { return RemoveFileBeneath(run + "/bmp"); }, false, EISDIR, ""},
        {"run folder a link, a folder made in it",
         [&](const std::string& run) { fs::create_directory_symlink(data, run); },
         [](const std::string& run) { return MakeFolderBeneath(run + "/bmp"); }, false, ELOOP, "20261212_1000_s1"},
        {"the folder's name a link to a folder",
         [&](const std::string& run) { fs::create_directory_symlink(data, run + "/bmp"); },
         [](const std::string& run) { return MakeFolderBeneath(run + "/bmp"); }, false, ELOOP,
         "20261212_1000_s1/bmp"},
        {"the folder's name a dangling link",
         [&](const std::string& run) { fs::create_symlink(outside / "made", run + "/bmp"); },
         [](const std::string& run) { return MakeFolderBeneath(run + "/bmp"); }, false, ELOOP,
         "20261212_1000_s1/bmp"},
        {"a link climbing out through the project folder's parent",
         [&](const std::string& run) { fs::create_directory_symlink("../../../" + fs::path(outside.Path()).filename().string(), run + "/up"); },
         [](const std::string& run) { return RemoveTreeBeneath(run + "/up/data"); }, false, ELOOP, "20261212_1000_s1/up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string run = Run();
        fs::remove_all(run);
        if (std::string(c.name).find("run folder a link") == std::string::npos) home.Write("p00001/20261212_1000_s1/counts.bin", "run");
        c.plant(run);
        errno = 0;
        EXPECT_EQ(c.operation(run), c.ok);
        if (!c.ok) {
            EXPECT_EQ(errno, c.error) << std::strerror(errno);
        }
        EXPECT_EQ(Contents(outside.Path()), before);
        if (!c.linkLeft.empty()) {
            EXPECT_TRUE(fs::is_symlink(home / ("p00001/" + c.linkLeft)));
        }
        fs::remove_all(run);
    }
}

// Making a folder: a new one is made, one that is there is taken as it is.
TEST_F(RemovalBeneath, AFolderIsMadeOnceAndAFileAtItsNameIsNoFolder) {
    const std::string bmp = Run() + "/bmp";
    EXPECT_TRUE(MakeFolderBeneath(bmp));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(bmp)));
    EXPECT_TRUE(MakeFolderBeneath(bmp));
    home.Write("p00001/20261212_1000_s1/file", "x");
    errno = 0;
    EXPECT_FALSE(MakeFolderBeneath(Run() + "/file"));
    EXPECT_EQ(errno, ENOTDIR);
}

}  // namespace
}  // namespace vondrel::platform
