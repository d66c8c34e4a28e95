#include <sys/resource.h>
#include <sys/stat.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

#include "StoreFixture.h"
#include "platform/Files.h"
#include "store/CalReport.h"
#include "store/ChannelFiles.h"
#include "store/Config.h"
#include "store/FreshFolder.h"
#include "store/PairReplace.h"
#include "store/Project.h"
#include "store/RunFiles.h"
#include "store/SettingsText.h"
#include "store/Setup.h"

using namespace vondrel;

// Why a settings file behind a link that leads out of the program folder
// is not written.
const std::string kLinkOutside =
    "A link is at its name that leads outside the program folder, to no file or to a recording's data: a settings "
    "file is written through a link only to a file inside the program folder.";

class ProjectTest : public vondrel::testing::StoreTest {
protected:
    ProjectTest() { PrepareProgramFolder(); }
};

TEST_F(ProjectTest, SavingTwiceKeepsTheFirstSaveInTheBackup) {
    std::string folder = UseProject(2);
    g_acq_lapse = 60;
    ASSERT_TRUE(SaveProject(folder, 2, -1));
    std::string first = home.Read("p00002/setup.dat");
    g_acq_lapse = 90;
    ASSERT_TRUE(SaveProject(folder, 2, -1));
    EXPECT_EQ(home.Read("p00002/setup.bak"), first);
}

TEST_F(ProjectTest, GroupSelectorChoosesTheGroupFiles) {
    g_group_name_s3[0] = "Station three";
    g_channel_group_s3[0] = 9;
    home.Write("run2/.keep", "");
    home.Write("run7/.keep", "");
    ASSERT_TRUE(SaveProject(home / "run2", 0, 2));
    ASSERT_TRUE(SaveProject(home / "run7", 0, 7));
    using V = std::vector<std::string>;
    EXPECT_EQ(platform::ListFolder(home / "run2"),
              (V{".keep", "chgroup.dat", "groups.dat", "setup.dat", "status.dat", "threshld.dat"}));
    EXPECT_EQ(platform::ListFolder(home / "run7"), (V{".keep", "setup.dat", "status.dat", "threshld.dat"}));
    EXPECT_NE(home.Read("run2/groups.dat").find("\r\n0,\"Station three\"\r\n"), std::string::npos);
    EXPECT_NE(home.Read("run2/chgroup.dat").find("\r\n0,9\r\n"), std::string::npos);
}

TEST_F(ProjectTest, SaveAndLoadReproduceTheProject) {
    std::string folder = UseProject(4);
    g_project_name = "Round trip";
    g_plate_format = "w96u";
    g_acq_lapse = 1440;
    g_save_real = 0;
    g_tool_param[3][1] = 255;
    g_channel_enabled[40] = 0;
    g_channel_threshold[40][0] = 1.8;
    g_group_name_s4[2] = "Last station";
    g_channel_group_s4[200] = -1;
    ASSERT_TRUE(SaveProject(folder, 4, -1));

    g_project_name = "other";
    g_plate_format = "w384";
    g_acq_lapse = 1;
    g_save_real = 1;
    g_tool_param[3][1] = 0;
    g_channel_enabled[40] = -1;
    g_channel_threshold[40][0] = 0;
    g_group_name_s4[2] = "x";
    g_channel_group_s4[200] = 0;
    LoadProject(4);
    EXPECT_EQ(g_project_name, "Round trip");
    EXPECT_EQ(g_plate_format, "w96u");
    EXPECT_EQ(g_acq_lapse, 1440);
    EXPECT_EQ(g_save_real, 0);
    EXPECT_EQ(g_tool_param[3][1], 255);
    EXPECT_EQ(g_channel_enabled[40], 0);
    EXPECT_EQ(g_channel_threshold[40][0], 1.8);
    EXPECT_EQ(g_group_name_s4[2], "Last station");
    EXPECT_EQ(g_channel_group_s4[200], -1);
    EXPECT_EQ(g_channel_well[16], -1);  // the w96u map was loaded
}

TEST_F(ProjectTest, AFailedSaveStopsAndNamesTheFile) {
    std::string failed;
    EXPECT_FALSE(SaveProject(home / "missing-folder", 1, -1, &failed));
    EXPECT_EQ(failed, home / "missing-folder/setup.dat");

    std::string folder = UseProject(6);
    home.Write("p00006/threshld.dat/blocker", "");  // a folder where the file goes
    EXPECT_FALSE(SaveProject(folder, 6, -1, &failed));
    EXPECT_EQ(failed, folder + "/threshld.dat");
    EXPECT_TRUE(home.Exists("p00006/status.dat"));
    EXPECT_FALSE(home.Exists("p00006/groups.dat"));
}

// A disk that fills up while a settings file is written: the file-size limit
// stops every write past its first bytes. Each writer fails as it says, and
// the file it rewrites keeps its old bytes, with no temporary left behind.
TEST_F(ProjectTest, UnderAFullDiskEverySettingsFileKeepsItsOldBytes) {
    const std::string folder = UseProject(3);
    home.Write("p00003/source.dat", std::string(3000, 's'));
    struct Case {
        std::string file;                // below the program folder
        std::function<bool()> write;     // false when the writer says it failed
        std::string message;             // the box it shows, if any
    };
    auto path = [&](const std::string& file) { return home / file; };
    const Case cases[] = {
        {"p00003/setup.dat", [&] { return WriteSetupFile(path("p00003/setup.dat")); }, ""},
        {"p00003/status.dat", [&] { return WriteChannelStatusFile(path("p00003/status.dat")); }, ""},
        {"p00003/threshld.dat", [&] { return WriteThresholdFile(path("p00003/threshld.dat")); }, ""},
        {"p00003/groups2.dat",
         [&] { return WriteGroupNamesFile(path("p00003/groups2.dat"), StationGroupNames(2)); }, ""},
        {"p00003/chgroup2.dat",
         [&] { return WriteChannelGroupsFile(path("p00003/chgroup2.dat"), StationChannelGroups(2)); }, ""},
        {"p00003/setup.bak", [&] { return TryCopyFile(path("p00003/source.dat"), path("p00003/setup.bak")) == 1; }, ""},
        {"p00003/subproj.dat", [&] { return WriteSubprojectFile(folder, std::string(200, 'n'), "comments"); }, ""},
        {"w96.dat", [&] { return WritePlateMapFile(path("w96.dat"), "w96"); }, ""},
        {"calvalue.dat", [] { return WriteCalValues(); }, ""},
        {"config.dat", [] { SaveConfig(); return true; }, "<Error Saving Config File>\r\n" + path("config.dat") + ": File too large"},
        {"repoconf.dat", [] { SaveReportSettings(0); return true; },
         "Error Writing Report Configuration (repoconf.dat)\r\n" + path("repoconf.dat") + ": File too large"},
    };
    std::string old;
    while (old.size() < 2500) old += "\"old line\",1,2\r\n";
    boxes.AllowAnyMessages();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        home.Write(c.file, old);
        const auto before = platform::ListFolder(std::filesystem::path(path(c.file)).parent_path().string());
        const size_t shown = boxes.Shown().size();

        struct rlimit saved {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit full = saved;
        full.rlim_cur = 40;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
        const bool wrote = c.write();
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        const std::string now = home.Read(c.file);
        EXPECT_TRUE(now == old) << "now " << now.size() << " bytes: " << now.substr(0, 60);
        EXPECT_EQ(platform::ListFolder(std::filesystem::path(path(c.file)).parent_path().string()), before);
        if (c.message.empty()) {
            EXPECT_FALSE(wrote);
        } else {
            ASSERT_EQ(boxes.Shown().size(), shown + 1);
            EXPECT_EQ(boxes.Shown().back(), c.message);
        }
    }
}

TEST_F(ProjectTest, DamagedFilesNeverStopALoad) {
    std::string folder = UseProject(8);
    const std::string junk[] = {std::string("\0\x01\x02\xff\r\n\"", 7), std::string(5000, ','), "\"\r\n\"\r\n",
                                std::string(2000, '9') + "\r\n"};
    for (const auto& bytes : junk) {
        for (auto name : {"setup.dat", "status.dat", "threshld.dat", "groups.dat", "groups1.dat", "chgroup.dat",
                          "chgroup3.dat"})
            home.Write(std::string("p00008/") + name, bytes);
        home.Write("w96f.dat", bytes);
        boxes.AllowAnyMessages();
        LoadProject(8);
        // Whatever the files held, the tables in force are usable.
        EXPECT_GE(g_max_well, 0);
        EXPECT_EQ(g_well_beam_channel.wells, g_max_well + 1);
        for (int c = 0; c < kChannels; ++c) {
            EXPECT_TRUE(g_channel_enabled[c] == 0 || g_channel_enabled[c] == -1);
            EXPECT_LE(g_channel_well[c], g_max_well);
        }
    }
}

// The settings files of the program folder and of the current project folder
// are the user's: a link the user made there to a file of the program folder
// is followed, and the file it leads to replaced. A run folder may hold links
// planted by whoever made it: a save there refuses each one, fails as when
// the file cannot be written, and the file the link leads to keeps its bytes.
TEST_F(ProjectTest, SettingsSavesFollowTheUsersLinksAndRunFoldersRefuseThem) {
    struct Shared {
        const vondrel::testing::TempFolder& home;
        std::string operator/(const std::string& name) const { return home / ("shared/" + name); }
        void Write(const std::string& name, std::string_view bytes) const { home.Write("shared/" + name, bytes); }
        std::string Read(const std::string& name) const { return home.Read("shared/" + name); }
    } elsewhere{home};
    vondrel::testing::TempFolder outside;
    const std::string folder = UseProject(3);
    for (const char* name : {"config.dat", "repoconf.dat", "calvalue.dat"}) {
        elsewhere.Write(name, "old\r\n");
        std::filesystem::remove(home / name);
        std::filesystem::create_symlink(elsewhere / name, home / name);
    }
    for (const char* name : {"setup.dat", "groups.dat", "chgroup3.dat"}) {
        elsewhere.Write(std::string("p3-") + name, "old\r\n");
        std::filesystem::create_symlink(elsewhere / (std::string("p3-") + name), folder + "/" + name);
    }
    SaveConfig();
    SaveReportSettings(1);
    ASSERT_TRUE(WriteCalValues());
    ASSERT_TRUE(SaveProject(folder, 3, -1));
    for (const char* name : {"config.dat", "repoconf.dat", "calvalue.dat"}) {
        EXPECT_TRUE(std::filesystem::is_symlink(home / name)) << name;
        EXPECT_NE(elsewhere.Read(name), "old\r\n") << name;
    }
    for (const char* name : {"setup.dat", "groups.dat", "chgroup3.dat"}) {
        EXPECT_TRUE(std::filesystem::is_symlink(folder + "/" + name)) << name;
        EXPECT_EQ(elsewhere.Read(std::string("p3-") + name), home.Read(std::string("p00003/") + name)) << name;
        EXPECT_NE(elsewhere.Read(std::string("p3-") + name), "old\r\n") << name;
    }

    // Every name a save writes in a run folder, and the run's own file.
    outside.Write("mine.txt", "the user's own bytes\r\n");
    struct Case {
        const char* planted;
        bool saved;  // the backup copy's failure is not the save's
    };
    for (const auto& k : {Case{"setup.bak", true}, Case{"setup.dat", false}, Case{"status.dat", false},
                          Case{"threshld.dat", false}, Case{"groups.dat", false}, Case{"chgroup.dat", false}}) {
        SCOPED_TRACE(k.planted);
        const std::string run = folder + "/20261212_1000_s1_" + std::string(k.planted);
        home.Write(run.substr(home.Path().size() + 1) + "/setup.dat", "old\r\n");
        if (std::string_view(k.planted) == "setup.dat") std::filesystem::remove(run + "/setup.dat");
        std::filesystem::create_symlink(outside / "mine.txt", run + "/" + k.planted);
        std::string failed;
        EXPECT_EQ(SaveProject(run, 3, 0, &failed), k.saved);
        if (!k.saved) {
            EXPECT_EQ(failed, run + "/" + k.planted);
        }
        EXPECT_EQ(outside.Read("mine.txt"), "the user's own bytes\r\n");
        EXPECT_TRUE(std::filesystem::is_symlink(run + "/" + k.planted));
    }
    const std::string run = folder + "/20261212_1100_s1";
    home.Write("p00003/20261212_1100_s1/.keep", "");
    std::filesystem::create_symlink(outside / "mine.txt", run + "/subproj.dat");
    EXPECT_FALSE(WriteSubprojectFile(run, "day 1", ""));
    EXPECT_EQ(outside.Read("mine.txt"), "the user's own bytes\r\n");
}

// A settings file received as a link leading out of the program folder (a
// project folder from a colleague): each save refuses it with its own
// failure naming the link and writes nothing where it leads; a backup the
// program makes never follows a link, whatever it leads to.
TEST_F(ProjectTest, ASettingsLinkLeadingOutOfTheProgramFolderIsNeverWrittenThrough) {
    vondrel::testing::TempFolder outside;
    const std::string folder = UseProject(3);
    ASSERT_TRUE(SaveProject(folder, 3, 0));
    home.Write("shared/kept.dat", "the shared bytes\r\n");
    struct Case {
        const char* name;
        bool saved;  // the backup's failure is not the save's
    };
    for (const auto& k : {Case{"setup.bak", true}, Case{"setup.dat", false}, Case{"status.dat", false},
                          Case{"threshld.dat", false}, Case{"groups.dat", false}, Case{"chgroup.dat", false}}) {
        for (const std::string& target : {outside / "mine.txt", home / "shared/kept.dat"}) {
            const bool inside = target == home / "shared/kept.dat";
            SCOPED_TRACE(std::string(k.name) + (inside ? " to a file inside" : " to a file outside"));
            outside.Write("mine.txt", "the user's own bytes\r\n");
            home.Write("shared/kept.dat", "the shared bytes\r\n");
            const std::string at = folder + "/" + k.name;
            std::filesystem::remove(at);
            std::filesystem::create_symlink(target, at);
            std::string failed;
            errno = 0;
            const bool followed = inside && std::string_view(k.name) != "setup.bak";
            EXPECT_EQ(SaveProject(folder, 3, 0, &failed), k.saved || followed);
            if (!k.saved && !followed) {
                EXPECT_EQ(failed, at);
                EXPECT_EQ(errno, ELOOP);
            }
            EXPECT_TRUE(std::filesystem::is_symlink(at));
            EXPECT_EQ(outside.Read("mine.txt"), "the user's own bytes\r\n");
            if (followed) {
                EXPECT_NE(home.Read("shared/kept.dat"), "the shared bytes\r\n");
            } else {
                EXPECT_EQ(home.Read("shared/kept.dat"), "the shared bytes\r\n");
            }
            std::filesystem::remove(at);
            ASSERT_TRUE(SaveProject(folder, 3, 0));
        }
    }
    // The program folder's own settings: the same refusal, with each save's message.
    for (const char* name : {"config.dat", "repoconf.dat", "calvalue.dat"}) {
        std::filesystem::remove(home / name);
        std::filesystem::create_symlink(outside / "mine.txt", home / name);
    }
    boxes.ExpectMessage("<Error Saving Config File>\r\n" + home / "config.dat" + ": " + kLinkOutside);
    SaveConfig();
    boxes.ExpectMessage("Error Writing Report Configuration (repoconf.dat)\r\n" + home / "repoconf.dat" + ": " +
                        kLinkOutside);
    SaveReportSettings(1);
    EXPECT_FALSE(WriteCalValues());
    EXPECT_EQ(outside.Read("mine.txt"), "the user's own bytes\r\n");
}

// A settings file the user made read-only is refused with the file's
// message and keeps its bytes (by its mode, so also for the superuser).
TEST_F(ProjectTest, AReadOnlySettingsFileIsRefusedWithItsMessage) {
    home.Write("config.dat", "old\r\n");
    home.Write("repoconf.dat", "old\r\n");
    ::chmod((home / "config.dat").c_str(), 0444);
    ::chmod((home / "repoconf.dat").c_str(), 0444);
    boxes.ExpectMessage("<Error Saving Config File>\r\n" + home / "config.dat" + ": Permission denied");
    SaveConfig();
    boxes.ExpectMessage("Error Writing Report Configuration (repoconf.dat)\r\n" + home / "repoconf.dat" +
                        ": Permission denied");
    SaveReportSettings(1);
    EXPECT_EQ(home.Read("config.dat"), "old\r\n");
    EXPECT_EQ(home.Read("repoconf.dat"), "old\r\n");
}

// A kill during a save leaves its temporary beside the file. The next start
// removes those of the program folder and of the current project folder, and
// the opening of a recording those of its folder; files of the user's that
// only look alike stay.
TEST_F(ProjectTest, TemporariesOfInterruptedSavesGoAtTheNextStartOrOpening) {
    const std::string folder = UseProject(4);
    const std::string run = folder + "/20261212_1000_s1";
    const char* left[] = {".vondrel.tmp-Ab3xYz", ".vondrel.tmp-q1W2e3", "config.dat.tmp-Ab3xYz", "setup.dat.tmp-9zZ9zZ"};
    const char* kept[] = {"notes.txt.tmp-Ab3xYz", ".vondrel.tmp-Ab3xYz.txt", "setup.dat.tmp-Ab3", "mine.vondrel.tmp-Ab3xYz"};
    for (const std::string& dir : {std::string(""), std::string("p00004/"), std::string("p00004/20261212_1000_s1/")}) {
        for (const char* name : left) home.Write(dir + name, "half a save");
        for (const char* name : kept) home.Write(dir + name, "the user's");
    }
    EXPECT_EQ(store::RemoveInterruptedSaves(home.Path()), 4);
    EXPECT_EQ(store::RemoveInterruptedSaves(folder), 4);
    EXPECT_TRUE(store::RecoverRecordingFolder(run).ok);
    for (const std::string& dir : {std::string(""), std::string("p00004/")}) {
        for (const char* name : left) EXPECT_FALSE(home.Exists(dir + name)) << dir << name;
        for (const char* name : kept) EXPECT_EQ(home.Read(dir + name), "the user's") << dir << name;
    }
    // A recording folder loses the program's own temporaries and those of its pair.
    for (const char* name : {".vondrel.tmp-Ab3xYz", ".vondrel.tmp-q1W2e3", "setup.dat.tmp-9zZ9zZ"})
        EXPECT_FALSE(home.Exists(std::string("p00004/20261212_1000_s1/") + name)) << name;
    for (const char* name : kept) EXPECT_EQ(home.Read(std::string("p00004/20261212_1000_s1/") + name), "the user's");
}

// Every settings save that fails says why, below the message the program
// has always shown: the system's reason (a file this user may not write, the
// file-size limit), or the program's own refusal (a file with a second name
// where it would have to be written in place, a link that leads out of the
// program folder). Each writer is run in a child of its own, under the
// failure of its case, and the message it shows (or its caller shows from
// the failed path) is handed back.
TEST_F(ProjectTest, EverySettingsSaveThatFailsSaysWhy) {
    vondrel::testing::TempFolder outside;
    outside.Write("mine.txt", "the user's own bytes\r\n");
    const std::string folder = UseProject(3);
    ASSERT_TRUE(SaveProject(folder, 3, 0));
    ASSERT_EQ(::chmod(home.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    struct Writer {
        std::string file;                      // below the program folder
        std::function<std::string()> message;  // the message shown for the failed save ("" when it saved)
    };
    const auto shown = [this]() { return boxes.Shown().empty() ? std::string() : boxes.Shown().back(); };
    const Writer writers[] = {
        {"config.dat", [&] { SaveConfig(); return shown(); }},
        {"repoconf.dat", [&] { SaveReportSettings(1); return shown(); }},
        {"calvalue.dat",
         [&] {
             const std::string path = home / "calvalue.dat";
             return WriteCalValues() ? "" : SaveFailedMessage("The calibration values could not be saved in " + path + ".", path);
         }},
        {"p00003/groups.dat",
         [&] {
             std::string failed;
             return SaveProject(folder, 3, 0, &failed) ? "" : SaveFailedMessage("Error saving project: " + failed, failed);
         }},
    };
    struct Kind {
        const char* name;
        std::function<void(const std::string& path)> prepare;  // in the test, before the child
        std::function<void()> inChild;                         // in the child, before the save
        std::string reason;
    };
    const Kind kinds[] = {
        {"a file this user may not write", [](const std::string& p) { ::chmod(p.c_str(), 0444); }, [] {},
         std::strerror(EACCES)},
        {"the file-size limit", [](const std::string&) {},
         [] {
             std::signal(SIGXFSZ, SIG_IGN);
             const rlimit small{20, 20};
             ::setrlimit(RLIMIT_FSIZE, &small);
         },
         std::strerror(EFBIG)},
        {"a second name, in a folder that takes no new file",
         [&](const std::string& p) {
             // Every file of the folder may be written by the other user;
             // the folder itself takes no new file from it.
             for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(p).parent_path()))
                 if (e.is_regular_file()) ::chmod(e.path().c_str(), 0666);
             std::filesystem::create_hard_link(p, outside / "second-name.dat");
         },
         [] {
             if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
         },
         "The file has a second name (a hard link) that may be a file elsewhere: it is not written into."},
        {"a link that leads out of the program folder",
         [&](const std::string& p) {
             std::filesystem::remove(p);
             std::filesystem::create_symlink(outside / "mine.txt", p);
         },
         [] {}, kLinkOutside},
    };
    boxes.AllowAnyMessages();
    for (const Writer& w : writers) {
        for (const Kind& k : kinds) {
            SCOPED_TRACE(w.file + ", " + k.name);
            const std::string path = home / w.file;
            ASSERT_EQ(::access(path.c_str(), F_OK), 0);
            const std::string before = home.Read(w.file);
            k.prepare(path);
            int pipeFds[2];
            ASSERT_EQ(::pipe(pipeFds), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(pipeFds[0]);
                k.inChild();
                const std::string message = w.message();
                const bool whole = ::write(pipeFds[1], message.data(), message.size()) == static_cast<ssize_t>(message.size());
                ::_exit(whole ? 0 : 4);
            }
            ::close(pipeFds[1]);
            std::string message;
            char buffer[512];
            for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<size_t>(n));
            ::close(pipeFds[0]);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "3: no other user; 4: message not handed back";
            // The designed message first, then the file and why (the file
            // that failed first when every write fails).
            const size_t cut = message.find("\r\n");
            ASSERT_NE(cut, std::string::npos) << message;
            EXPECT_TRUE(message.ends_with(": " + k.reason) || message.ends_with("\r\n" + k.reason)) << message;
            EXPECT_NE(message.find(home.Path()), std::string::npos) << message;
            // Put back for the next case.
            std::filesystem::remove(path);
            std::filesystem::remove(outside / "second-name.dat");
            home.Write(w.file, before);
        }
    }
    EXPECT_EQ(outside.Read("mine.txt"), "the user's own bytes\r\n");
}
