#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "SpecialFiles.h"
#include "TempFolder.h"
#include "platform/Beneath.h"
#include "platform/Files.h"
#include "platform/ProgramFolder.h"
#include "platform/ProgramLock.h"
#include "platform/RecordReader.h"

using namespace vondrel::platform;
using vondrel::testing::TempFolder;
namespace fs = std::filesystem;

namespace {

struct RestoreProgramFolder {
    ~RestoreProgramFolder() {
        SetBeneathWalkOnlyForTest(false);
        SetReplaceFaultForTest({});
        SetProgramFolderForTest("");
    }
};

// Everything below a folder: each entry's type and, for a file, its bytes;
// a link's target as its text.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> seen;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), folder).string();
        const auto status = fs::symlink_status(it->path());
        if (fs::is_symlink(status)) seen[rel] = "link " + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(status)) seen[rel] = "folder";
        else if (fs::is_regular_file(status)) {
            const auto bytes = ReadBinaryFile(it->path().string());
            seen[rel] = "file " + (bytes ? *bytes : std::string("?"));
        } else seen[rel] = "special";
    }
    return seen;
}

enum class Kind { Write, Read, Remove, Rename, Folder };

struct Operation {
    const char* name;
    Kind kind;
    std::function<bool(const std::string& path)> run;
    bool follows = false;  // a settings writer, which follows the user's link inside
};

bool ByDescriptor(int fd) {
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::vector<Operation> Operations(const std::string& source) {
    return {
        // The settings writers, which follow a link the user made.
        {"ReplaceTextFile (settings)", Kind::Write,
         [](const std::string& p) { return ReplaceTextFile(p, "new\r\n", AtLink::Follow); }, true},
        {"ReplaceFile (settings)", Kind::Write,
         [](const std::string& p) { return ReplaceFile(p, "new", AtLink::Follow); }, true},
        {"ReplaceFileWithCopy (settings)", Kind::Write,
         [source](const std::string& p) { return ReplaceFileWithCopy(source, p, AtLink::Follow); }, true},
        {"ReplaceFileInPieces (settings)", Kind::Write,
         [](const std::string& p) {
             return ReplaceFileInPieces(p, [](const BytePieces& put) { return put("new"); }, AtLink::Follow);
         }, true},
        // Every other writer.
        {"ReplaceFile", Kind::Write, [](const std::string& p) { return ReplaceFile(p, "new"); }},
        {"WriteTextFile", Kind::Write, [](const std::string& p) { return WriteTextFile(p, "new\r\n"); }},
        {"WriteBinaryFile", Kind::Write, [](const std::string& p) { return WriteBinaryFile(p, "new"); }},
        {"WriteTextFileInPieces", Kind::Write,
         [](const std::string& p) { return WriteTextFileInPieces(p, [](const TextPieces& put) { put("new\r\n"); }); }},
        {"CreateTextFile", Kind::Write, [](const std::string& p) { return CreateTextFile(p, "new\r\n"); }},
        {"AppendTextFile", Kind::Write, [](const std::string& p) { return AppendTextFile(p, "new\r\n"); }},
        {"AppendBinaryFile", Kind::Write, [](const std::string& p) { return AppendBinaryFile(p, "new", 3); }},
        {"OpenFileBeneath for writing", Kind::Write,
         [](const std::string& p) { return ByDescriptor(OpenFileBeneath(p, O_WRONLY | O_CREAT)); }},
        {"SyncFileBeneath", Kind::Read, [](const std::string& p) { return SyncFileBeneath(p); }},
        // Readers.
        {"ReadBinaryFile", Kind::Read, [](const std::string& p) { return ReadBinaryFile(p).has_value(); }},
        {"ReadTextFile", Kind::Read, [](const std::string& p) { return ReadTextFile(p).has_value(); }},
        {"OpenForRead", Kind::Read, [](const std::string& p) { return ByDescriptor(OpenForRead(p)); }},
        {"RecordReader", Kind::Read, [](const std::string& p) { return RecordReader::Open(p).has_value(); }},
        {"FileBytes", Kind::Read, [](const std::string& p) { return FileBytes::Open(p).has_value(); }},
        {"LineReader", Kind::Read, [](const std::string& p) { return LineReader::Open(p).has_value(); }},
        {"CountLines", Kind::Read, [](const std::string& p) { return CountLines(p, 10).has_value(); }},
        // Removers and renames: the entry itself goes or moves, never what a
        // link at it leads to.
        {"RemoveFileBeneath", Kind::Remove, [](const std::string& p) { return RemoveFileBeneath(p); }},
        {"RenameFile", Kind::Rename,
         [](const std::string& p) {
             const std::string from = FolderOf(p) + "/part.tmp";
             return WriteTextFile(from, "x") && RenameFile(from, p);
         }},
        {"RenameNoReplace away", Kind::Rename,
         [](const std::string& p) { return RenameNoReplace(p, FolderOf(p) + "/moved.dat"); }},
        // Folder operations, given a folder.
        {"MakeFolder in it", Kind::Folder, [](const std::string& p) { return MakeFolder(p + "/made"); }},
        {"MakeFolderBeneath in it", Kind::Folder, [](const std::string& p) { return MakeFolderBeneath(p + "/made"); }},
        {"OpenFolderBeneath", Kind::Folder, [](const std::string& p) { return ByDescriptor(OpenFolderBeneath(p)); }},
        {"OpenFolderForWrite", Kind::Folder, [](const std::string& p) { return ByDescriptor(OpenFolderForWrite(p)); }},
        {"ListFolderBeneath", Kind::Folder, [](const std::string& p) { return !ListFolderBeneath(p).empty(); }},
        {"SyncFolder", Kind::Folder, [](const std::string& p) { return SyncFolder(p); }},
        {"RemoveProgramTemporaries", Kind::Folder, [](const std::string& p) { return RemoveProgramTemporaries(p) > 0; }},
        {"RemoveTreeBeneath", Kind::Folder, [](const std::string& p) { return RemoveTreeBeneath(p); }},
        {"a file written in it", Kind::Folder, [](const std::string& p) { return WriteTextFile(p + "/made.dat", "x"); }},
    };
}

}  // namespace

// For every writer, reader, remover and folder operation of the program's
// files, each shape a user, a received project or another program may leave
// at a name in the current project folder: a link that climbs with ".."
// through a link of the same folder to a file elsewhere, a recording folder
// that is a link reached through another path to the program folder, a
// dangling link, a settings link into a recording, a file swapped for a
// link to the user's file between the writer's check and its use, and a
// pipe. Nothing
// outside the program folder is created, changed, removed or read; the
// recording keeps its files; nothing hangs; writes and reads are refused. The
// table runs with the kernel's one-call resolution and with the walk a level
// at a time that stands in where the kernel lacks it.
TEST(Beneath, NoOperationReachesOutsideTheProgramFolderWhateverIsPlanted) {
    TempFolder root;
    RestoreProgramFolder restore;
    const std::string home = root / "home";
    const std::string outside = root / "outside";
    const std::string project = home + "/p00001";
    const std::string recording = project + "/20260304_1006_s1";
    const std::string alias = root / "alias";  // the user's other path to the program folder
    // Each case starts from the same files, so that a case that changed
    // them fails alone.
    auto lay = [&] {
        std::error_code ec;
        fs::remove_all(outside, ec);
        fs::remove_all(recording, ec);
        root.Write("outside/mine.txt", "the user's own bytes");
        root.Write("outside/folder/.vondrel.tmp-ABCDEF", "a temporary elsewhere");
        root.Write("outside/run/counts.bin", "someone else's counts");
        root.Write("outside/run/.vondrel.tmp-ABCDEF", "a temporary elsewhere");
        root.Write("home/p00001/20260304_1006_s1/counts.bin", "the recording's counts");
        root.Write("home/p00001/20260304_1006_s1/setup.dat", "the recording's setup");
        root.Write("home/p00001/20260304_1006_s1/.vondrel.tmp-ABCDEF", "the recording's temporary");
    };
    lay();
    root.Write("home/source.dat", "new");
    fs::create_symlink(home, alias);
    SetProgramFolderForTest(home);

    // Climbing through a link of the same folder, two ways. "s" leads three
    // real folders down ("d/d/d"), so "s/../../.." is the project folder
    // again as the kernel resolves it, while the same text read as a path
    // ("s/.." taken back as text) is the folder above the program folder:
    // the link leads to "outside/mine.txt" of the project folder, never to
    // the user's file of that name. And "e" leads to its own folder, so "t"
    // is that folder reached through as many names as its path has, and
    // each ".." after it climbs one real level, to the root and down to the
    // user's file.
    const std::string climbAsText = "s/../../../outside";
    const size_t depth = static_cast<size_t>(std::count(project.begin(), project.end(), '/'));
    std::string deep = "e", up;
    for (size_t i = 1; i < depth; ++i) deep += "/e";
    for (size_t i = 0; i < depth; ++i) up += "../";
    const std::string climbOut = "t/" + up + outside.substr(1);

    struct Shape {
        const char* name;
        std::function<void()> plant;
        std::string file, folder;
        bool readable;  // a reader may read it (it leads to a file inside)
        std::string followedTo = "";  // the file inside a settings writer writes through it, if any
        bool swapped = false;  // the name is swapped for a link to the user's file mid-operation
    };
    auto link = [](const std::string& target, const std::string& at) { fs::create_symlink(target, at); };
    const std::vector<Shape> shapes = {
        {"a link climbing through a link of its folder, inside as the kernel sees it",
         [&] {
             fs::create_directories(project + "/d/d/d");
             root.Write("home/p00001/outside/mine.txt", "the project's own file of that name");
             fs::create_directories(project + "/outside/folder");
             link("d/d/d", project + "/s");
             link(climbAsText + "/mine.txt", project + "/groups.dat");
             link(climbAsText + "/folder", project + "/shelf");
         },
         project + "/groups.dat", project + "/shelf", true, project + "/outside/mine.txt"},
        {"a link climbing out through a link of its folder",
         [&] {
             link(".", project + "/e");
             link(deep, project + "/t");
             link(climbOut + "/mine.txt", project + "/groups.dat");
             link(climbOut + "/folder", project + "/shelf");
         },
         project + "/groups.dat", project + "/shelf", false},
        {"a linked recording folder reached through another path to the program folder",
         [&] { link(outside + "/run", project + "/20260304_1007_s1"); },
         alias + "/p00001/20260304_1007_s1/counts.bin", alias + "/p00001/20260304_1007_s1", false},
        {"a dangling link",
         [&] {
             link(outside + "/nothing.dat", project + "/groups.dat");
             link(outside + "/nofolder", project + "/shelf");
         },
         project + "/groups.dat", project + "/shelf", false},
        {"a settings link into a recording",
         [&] {
             link("20260304_1006_s1/counts.bin", project + "/groups.dat");
             link("20260304_1006_s1", project + "/shelf");
         },
         project + "/groups.dat", project + "/shelf", true},
        {"a file swapped for a link to a file elsewhere between the check and the use",
         [&] { root.Write("home/p00001/groups.dat", "old"); }, project + "/groups.dat", project + "/nofolder", true, "",
         true},
        {"a pipe",
         [&] {
             ASSERT_EQ(::mkfifo((project + "/groups.dat").c_str(), 0644), 0);
             ASSERT_EQ(::mkfifo((project + "/shelf").c_str(), 0644), 0);
         },
         project + "/groups.dat", project + "/shelf", false},
    };
    auto unplant = [&] {
        for (const char* name :
             {"d", "s", "e", "t", "outside", "groups.dat", "shelf", "20260304_1007_s1", "part.tmp", "moved.dat"}) {
            std::error_code ec;
            fs::remove_all(project + "/" + name, ec);
        }
    };
    const auto outsideBefore = Snapshot(outside);
    const auto recordingBefore = Snapshot(recording);
    for (const bool walk : {false, true}) {
        SetBeneathWalkOnlyForTest(walk);
        for (const Shape& shape : shapes) {
            for (const Operation& op : Operations(home + "/source.dat")) {
                const std::string what = std::string(op.name) + " at " + shape.name + (walk ? " (walk)" : "");
                SCOPED_TRACE(what);
                unplant();
                lay();
                shape.plant();
                const std::string path = op.kind == Kind::Folder ? shape.folder : shape.file;
                bool done = false;
                bool swappedNow = false;
                if (shape.swapped) {
                    // Asked by the writers that make a file apart, once part
                    // of it is written: the name they checked is now a link.
                    SetReplaceFaultForTest([&](std::string_view) {
                        if (!swappedNow) {
                            swappedNow = true;
                            fs::remove(path);
                            fs::create_symlink(outside + "/mine.txt", path);
                        }
                        return true;
                    });
                }
                errno = 0;
                {
                    const vondrel::testing::HangWatch watch(what);
                    done = op.run(path);
                }
                const int error = errno;
                SetReplaceFaultForTest({});
                const bool followed = op.follows && !shape.followedTo.empty();
                const bool refused = !shape.swapped && ((op.kind == Kind::Write && !followed) ||
                                                        op.kind == Kind::Folder ||
                                                        (op.kind == Kind::Read && !shape.readable));
                if (followed) {
                    // The user's link is followed where the kernel leads it, inside.
                    EXPECT_TRUE(done) << std::strerror(error);
                    EXPECT_EQ(ReadBinaryFile(shape.followedTo).value_or("").substr(0, 3), "new");
                }
                if (refused) {
                    EXPECT_FALSE(done);
                    // A link is refused as a link, so the message names it.
                    if (std::string_view(shape.name) != "a pipe" && op.kind != Kind::Read) {
                        EXPECT_EQ(error, ELOOP) << std::strerror(error);
                    }
                }
                EXPECT_EQ(Snapshot(outside), outsideBefore);
                EXPECT_EQ(Snapshot(recording), recordingBefore);
            }
        }
    }
    unplant();
}

// "Inside" is decided by the program folder's device and inode, whatever
// path text leads there: a recording folder that is a link, reached through
// the user's other path to the program folder, is found and named by that
// path, so a refusal says which folder it is; a project folder that is the
// user's link is followed; a path elsewhere is not inside.
TEST(Beneath, ALinkedRecordingFolderIsFoundAndNamedByAnyPathToTheProgramFolder) {
    TempFolder root;
    RestoreProgramFolder restore;
    const std::string home = root / "home";
    root.Write("home/p00001/20260304_1006_s1/counts.bin", "counts");
    root.Write("projects/p00002/20260304_1006_s1/counts.bin", "counts");
    root.Write("outside/run/counts.bin", "someone else's");
    fs::create_symlink(home, root / "alias");
    fs::create_symlink(root / "projects/p00002", home + "/p00002");
    fs::create_symlink(root / "outside/run", home + "/p00001/20260304_1007_s1");
    SetProgramFolderForTest(home);

    const std::string linked = root / "alias/p00001/20260304_1007_s1";
    struct Case {
        std::string folder;
        std::string link;  // the linked folder named, "" for none
    };
    const Case cases[] = {
        {linked, linked},
        {linked + "/bmp", linked},
        {home + "/p00001/20260304_1007_s1/", home + "/p00001/20260304_1007_s1"},
        {root / "alias/p00001/20260304_1006_s1", ""},
        {home + "/p00002/20260304_1006_s1", ""},
        {root / "outside/run", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(LinkedOwnFolder(c.folder), c.link);
    }
    EXPECT_EQ(WriteFailureText(linked + "/report.csv", ELOOP), LinkedFolderText(linked));
    errno = 0;
    EXPECT_FALSE(WriteTextFile(linked + "/report.csv", "x"));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(root.Exists("outside/run/report.csv"));
    EXPECT_TRUE(WriteTextFile(root / "alias/p00001/20260304_1006_s1/report.csv", "x"));
    EXPECT_TRUE(root.Exists("home/p00001/20260304_1006_s1/report.csv"));

    std::vector<std::string> below;
    EXPECT_TRUE(InsideProgramFolder(root / "alias/p00001/x.dat", &below));
    EXPECT_EQ(below, (std::vector<std::string>{"p00001", "x.dat"}));
    EXPECT_TRUE(InsideProgramFolder(root / "outside/../home/config.dat", &below));
    EXPECT_EQ(below, (std::vector<std::string>{"config.dat"}));
    EXPECT_FALSE(InsideProgramFolder(root / "outside/run/counts.bin"));
    EXPECT_FALSE(InsideProgramFolder(root / "projects/p00002/x.dat"));
}

// The program folder is the folder the program locked, by its descriptor:
// renamed away while the program runs, with another folder put at its name,
// the files still go to the folder locked, and nothing into the other. Its
// lock ends with the lock, all the same.
TEST(Beneath, FilesGoToTheFolderLockedWhateverItsNameLeadsToLater) {
    TempFolder root;
    RestoreProgramFolder restore;
    const std::string home = root / "home";
    ASSERT_TRUE(fs::create_directory(home));
    SetProgramFolderForTest(home);
    {
        ProgramFolderLock lock(home, 0);
        ASSERT_EQ(lock.state(), ProgramFolderLock::State::Held);
        fs::rename(home, root / "moved");
        ASSERT_TRUE(fs::create_directory(home));
        EXPECT_TRUE(ReplaceTextFile(home + "/config.dat", "new\r\n", AtLink::Follow));
        EXPECT_TRUE(MakeFolder(home + "/p00001"));
        EXPECT_TRUE(WriteTextFile(home + "/p00001/setup.dat", "new\r\n"));
        EXPECT_EQ(root.Read("moved/config.dat"), "new\r\n");
        EXPECT_EQ(root.Read("moved/p00001/setup.dat"), "new\r\n");
        EXPECT_TRUE(fs::is_empty(home));
    }
    // The descriptor kept for the files does not keep the lock.
    ProgramFolderLock again(root / "moved", 0);
    EXPECT_EQ(again.state(), ProgramFolderLock::State::Held);
}

// The folder is found at its first look, which may come from several threads
// at once (the workers of a recount reading a recording before anything else
// named the folder): each gets the one folder, and the finding is made under
// a lock (a race here is what ThreadSanitizer reports).
TEST(ProgramFolderLook, TheFirstLookFromManyThreadsAtOnceFindsOneFolder) {
    TempFolder home;
    RestoreProgramFolder restore;
    const char* before = std::getenv("VONDREL_HOME");
    const std::string kept = before ? before : "";
    ::setenv("VONDREL_HOME", home.Path().c_str(), 1);
    for (int round = 0; round < 20; ++round) {
        SetProgramFolderForTest("");
        std::latch go(8);
        std::vector<std::string> seen(8);
        std::vector<std::thread> lookers;
        for (int i = 0; i < 8; ++i)
            lookers.emplace_back([&, i] {
                go.arrive_and_wait();
                seen[i] = ProgramFolder();
            });
        for (auto& t : lookers) t.join();
        for (const auto& s : seen) EXPECT_EQ(s, home.Path());
    }
    if (before) ::setenv("VONDREL_HOME", kept.c_str(), 1);
    else ::unsetenv("VONDREL_HOME");
}
