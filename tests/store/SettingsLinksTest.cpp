#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include <filesystem>
#include <string>
#include <vector>

#include "StallingDisk.h"
#include "StoreFixture.h"
#include "platform/Files.h"
#include "store/Config.h"
#include "store/FreshFolder.h"
#include "store/Project.h"
#include "store/Setup.h"

using namespace vondrel;
namespace fs = std::filesystem;

class SettingsLinksTest : public vondrel::testing::StoreTest {
protected:
    SettingsLinksTest() { PrepareProgramFolder(); }

    // A link at `name` of `folder` that climbs through "s", a link of the
    // same folder `levels` real folders deep: as the kernel resolves it, it
    // leads back into `folder` (to a file of the outside folder's name kept
    // there), while the same text read as a path leads to the user's file
    // outside the program folder.
    void PlantClimb(const std::string& folder, const std::string& name, int levels) {
        std::string deep = "d", up;
        for (int i = 1; i < levels; ++i) deep += "/d";
        for (int i = 0; i <= levels; ++i) up += "../";
        fs::create_directories(folder + "/" + deep);
        fs::create_symlink(deep, folder + "/s");
        fs::remove(folder + "/" + name);
        const std::string other = fs::path(outside.Path()).filename().string();
        fs::create_directories(folder + "/" + other);
        std::FILE* f = std::fopen((folder + "/" + other + "/mine.txt").c_str(), "wb");
        std::fclose(f);
        // "s" and `levels` times "..": the kernel is back in `folder`; the
        // text, "s/.." taken away, climbs `levels` - 1 folders above it.
        fs::create_symlink("s/" + up.substr(3) + other + "/mine.txt", folder + "/" + name);
    }

    vondrel::testing::TempFolder outside;
};

// Exit's "Update values ... before Exit?" Yes (the project's settings) and
// the program folder's config.dat, each with a link at its name that climbs
// with ".." through a link of the same folder: the file outside the program
// folder keeps its bytes, whatever the save does inside.
TEST_F(SettingsLinksTest, AClimbingLinkAtASettingsFileNeverWritesOutside) {
    outside.Write("mine.txt", "the user's own bytes");
    const std::string project = UseProject(1);
    for (const char* name : {"setup.dat", "status.dat", "threshld.dat", "groups.dat", "chgroup.dat", "config.dat"}) {
        SCOPED_TRACE(name);
        const bool config = std::string(name) == "config.dat";
        const std::string folder = config ? home.Path() : project;
        // The folder is two names below the temporary folders' parent for
        // the program folder, three for the project folder.
        PlantClimb(folder, name, config ? 2 : 3);
        if (config) {
            SaveConfig();
        } else {
            std::string failed;
            SaveProject(project, 1, -1, &failed);
        }
        EXPECT_EQ(outside.Read("mine.txt"), "the user's own bytes");
        EXPECT_EQ(fs::directory_iterator(outside.Path())->path().filename(), "mine.txt");
        for (const char* planted : {"s", "d", name})
            fs::remove_all(folder + "/" + planted);
        fs::remove_all(folder + "/" + fs::path(outside.Path()).filename().string());
    }
    EXPECT_TRUE(boxes.Done());
}

// A settings link of a received project that leads into a recording of the
// project: the save refuses it, names the file, and the recording keeps its
// data.
TEST_F(SettingsLinksTest, ASettingsLinkIntoARecordingIsRefusedAndNamed) {
    const std::string project = UseProject(1);
    home.Write("p00001/20260304_1006_s1/counts.bin", "the recording's counts");
    home.Write("p00001/20260304_1006_s1/setup.dat", "the recording's setup");
    for (const char* name : {"setup.dat", "status.dat", "threshld.dat", "groups.dat", "chgroup.dat"}) {
        for (const char* target : {"20260304_1006_s1/counts.bin", "20260304_1006_s1/setup.dat"}) {
            SCOPED_TRACE(std::string(name) + " -> " + target);
            ASSERT_TRUE(SaveProject(project, 1, -1));
            fs::remove(project + "/" + name);
            fs::create_symlink(target, project + "/" + name);
            std::string failed;
            errno = 0;
            EXPECT_FALSE(SaveProject(project, 1, -1, &failed));
            EXPECT_EQ(failed, project + "/" + name);
            EXPECT_EQ(errno, ELOOP);
            EXPECT_EQ(home.Read("p00001/20260304_1006_s1/counts.bin"), "the recording's counts");
            EXPECT_EQ(home.Read("p00001/20260304_1006_s1/setup.dat"), "the recording's setup");
            EXPECT_TRUE(fs::is_symlink(project + "/" + name));
            fs::remove(project + "/" + name);
        }
    }
}

// The superuser's save of a user's project: the backup made at the first
// save and the group files that were missing are the user's, like the
// folder, so the user's own saves later replace them.
TEST_F(SettingsLinksTest, TheSuperusersFirstSaveMakesTheUsersFiles) {
    ASSERT_EQ(::geteuid(), 0u) << "only the superuser can give a file to another user";
    const std::string project = UseProject(1);
    home.Write("p00001/setup.dat", "the user's setup\r\n");
    ASSERT_EQ(::chown(project.c_str(), 4321, 8765), 0);
    ASSERT_EQ(::chown((project + "/setup.dat").c_str(), 4321, 8765), 0);
    ASSERT_TRUE(SaveProject(project, 1, -1));
    for (const char* name : {"setup.bak", "setup.dat", "status.dat", "groups.dat", "groups3.dat", "chgroup3.dat"}) {
        SCOPED_TRACE(name);
        struct stat st {};
        ASSERT_EQ(::stat((project + "/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 8765u);
    }
}

// A settings file that is the user's link to a disk that has stopped
// answering, outside the program folder: nothing the program does with the
// name looks at that disk (the program folder's own descriptor and the
// link's text decide that it leads elsewhere), so nothing waits for it. The
// link is refused as a link, as it would be on a disk that answers.
TEST_F(SettingsLinksTest, ALinkToADiskThatDoesNotAnswerHoldsNothingUp) {
    vondrel::testing::TempFolder disk;
    disk.Write("backing/calvalue.dat", "the disk's own bytes\r\n");
    std::filesystem::create_directory(disk / "mounted");
    vondrel::testing::StallingDisk stopping(disk / "backing", disk / "mounted", disk / "hold");
    ASSERT_TRUE(stopping.Mounted()) << "the stalling file system could not be mounted (needs /dev/fuse and "
                                       "fusermount3): "
                                    << stopping.Said();
    const std::string target = disk / "mounted/calvalue.dat";
    const std::string name = home / "calvalue.dat";
    std::filesystem::remove(name);
    std::filesystem::create_symlink(target, name);
    // The disk does hold a look that reaches it.
    ASSERT_TRUE(stopping.Reached([&] {
        struct stat st {};
        ::stat(target.c_str(), &st);
    }));

    struct Look {
        const char* what;
        std::function<bool()> run;  // what the program makes of the name
        bool result;
    };
    const std::vector<Look> looks = {
        {"whether the file is there", [&] { return platform::FileExists(name); }, true},
        {"a read of it", [&] { return platform::ReadTextFile(name).has_value(); }, false},
        {"a settings save through it",
         [&] { return platform::ReplaceTextFile(name, "new\r\n", platform::AtLink::Follow); }, false},
        {"a copy of it", [&] { return TryCopyFile(name, home / "calvalue.bak") == 1; }, false},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.what);
        bool result = !look.result;
        EXPECT_FALSE(stopping.Reached([&] { result = look.run(); })) << stopping.Said();
        EXPECT_EQ(result, look.result);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(name));
    EXPECT_FALSE(home.Exists("calvalue.bak"));
    EXPECT_EQ(disk.Read("backing/calvalue.dat"), "the disk's own bytes\r\n");
}
