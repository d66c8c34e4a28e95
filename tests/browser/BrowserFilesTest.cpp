/*
 * Tests the browser's file writes: the tags file, whole-file replacement, archiving recordings,
 * the watched-folder list, the subproject file, and refusing to write through symbolic links. Most
 * tests build files in a TempFolder, call one browser function, then compare the file's bytes and
 * the folder's entry count. platform::SetReplaceFaultForTest makes chosen named steps of a file
 * replacement fail. Each test that sets it clears it with an empty function before it checks the
 * files, so later calls replace normally. Tests that set the program folder or the clock reset
 * them the same way.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "BrowserFixture.h"
#include "ScriptedDialogs.h"
#include "browser/BrowserExports.h"
#include "browser/BrowserList.h"
#include "browser/GroupEditor.h"
#include "browser/Tracking.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/ProgramFolder.h"
#include "store/RunFiles.h"

namespace vondrel::browser {
namespace {

using testing::BrowserHome;
using testing::TempFolder;

// A count of 1 after a write shows that no temporary or backup file was left beside the target.
size_t EntryCount(const std::string& folder) { return platform::ListFolder(folder).size(); }

TEST(BrowserTags, AddRepeatAndClear) {
    TempFolder home;
    const std::string p = home.Path();
    ASSERT_EQ(WriteAcquisitionTag(p, "20230512_1030_s2", "[K2]"), TagWrite::Done);
    // A line holds the key, a space, its tags and CRLF.
    EXPECT_EQ(home.Read("tags_id.dat"), "20230512_1030_s2 [K2]\r\n");
    // A second tag goes after the first rather than replacing it.
    ASSERT_EQ(WriteAcquisitionTag(p, "20230512_1030_s2", "[K4]"), TagWrite::Done);
    EXPECT_EQ(home.Read("tags_id.dat"), "20230512_1030_s2 [K2] [K4]\r\n");
    // An empty tag clears the line's tags but keeps its key.
    ASSERT_EQ(WriteAcquisitionTag(p, "20230512_1030_s2", ""), TagWrite::Done);
    EXPECT_EQ(home.Read("tags_id.dat"), "20230512_1030_s2\r\n");
    EXPECT_EQ(GetSubprojectTags(p, "20230512_1030_s2"), "");
    ASSERT_EQ(WriteAcquisitionTag(p, "20230512_1030", ""), TagWrite::Done);  // clearing an untagged run writes nothing
    EXPECT_EQ(home.Read("tags_id.dat"), "20230512_1030_s2\r\n");
    // Only the tags file is in the folder.
    EXPECT_EQ(EntryCount(p), 1u);
}

// A key is matched whole: the bare stamp is no prefix of its stations' keys,
// and a station's key is not the bare stamp.
TEST(BrowserTags, KeyIsMatchedExactlyNotAsAPrefix) {
    TempFolder home;
    const std::string p = home.Path();
    home.Write("tags_id.dat", "20230512_1030_s1 [K1]\r\n20230512_1030_s2 [K2]\r\n");
    EXPECT_EQ(GetSubprojectTags(p, "20230512_1030"), "");
    EXPECT_EQ(GetSubprojectTags(p, "20230512_1030_s"), "");
    // A key with no line of its own gets a new last line, and the lines before it keep their
    // bytes.
    ASSERT_EQ(WriteAcquisitionTag(p, "20230512_1030", "[K3]"), TagWrite::Done);
    EXPECT_EQ(home.Read("tags_id.dat"), "20230512_1030_s1 [K1]\r\n20230512_1030_s2 [K2]\r\n20230512_1030 [K3]\r\n");
    EXPECT_EQ(GetSubprojectTags(p, "20230512_1030"), "[K3]");
    EXPECT_EQ(GetSubprojectTags(p, "20230512_1030_s1"), "[K1]");
    // Clearing one key leaves every other line in its place and unchanged.
    ASSERT_EQ(WriteAcquisitionTag(p, "20230512_1030_s1", ""), TagWrite::Done);
    EXPECT_EQ(home.Read("tags_id.dat"), "20230512_1030_s1\r\n20230512_1030_s2 [K2]\r\n20230512_1030 [K3]\r\n");
    // The bare stamp's tag finds only the bare stamp, not its stations.
    EXPECT_EQ(FindTaggedSubprojects(p, "[K3]"), "20230512_1030");
    EXPECT_EQ(FindTaggedSubprojects(p, "[K2]"), "20230512_1030_s2");
}

TEST(BrowserTags, SameTagLeavesAnLfFileByteForByte) {
    TempFolder home;
    home.Write("tags_id.dat", "a [K1]\nb [K2]\n");
    // Adding a tag the line already holds changes nothing, so the LF endings survive.
    ASSERT_EQ(WriteAcquisitionTag(home.Path(), "b", "[K2]"), TagWrite::Done);
    EXPECT_EQ(home.Read("tags_id.dat"), "a [K1]\nb [K2]\n");
    // Any real change rewrites the whole file with CRLF endings.
    ASSERT_EQ(WriteAcquisitionTag(home.Path(), "a", "[K3]"), TagWrite::Done);
    EXPECT_EQ(home.Read("tags_id.dat"), "a [K1] [K3]\r\nb [K2]\r\n");
}

// A file of 1000 lines, the most it may hold, is still rewritten, every
// line of the key treated.
TEST(BrowserTags, EveryDuplicateKeyTreatedUpToTheLineLimit) {
    TempFolder home;
    std::string text;
    for (int i = 0; i < 999; ++i) text += "r" + std::to_string(i) + " [K1]\r\n";
    // 999 tagged lines plus a second r7 line make exactly 1000 lines, the limit.
    text += "r7\r\n";
    home.Write("tags_id.dat", text);
    ASSERT_EQ(WriteAcquisitionTag(home.Path(), "r7", "[K2]"), TagWrite::Done);
    auto lines = platform::SplitLines(home.Read("tags_id.dat"));
    ASSERT_EQ(lines.size(), 1000u);
    // Both r7 lines get the tag: the first keeps K1 and adds K2, and the last becomes "r7 [K2]".
    EXPECT_EQ(lines[7], "r7 [K1] [K2]");
    EXPECT_EQ(lines[999], "r7 [K2]");
}

// A tag that would need more than 1000 lines (a longer file, or a new line
// after the thousandth) writes nothing; clearing a key that has no line
// needs none.
TEST(BrowserTags, AFileBeyondTheLineLimitIsLeftUnchanged) {
    struct Case {
        const char* what;
        int lines;  // r0 [K1], r1 [K1], ...
        const char* key;
        const char* tag;
        TagWrite result;
    };
    // Every case must leave the text byte-equal and alone in its folder. Only a clear of an absent
    // key counts as Done.
    const Case cases[] = {
        {"a tag on a file of 1001 lines", 1001, "r7", "[K2]", TagWrite::TooManyLines},
        {"a clear on a file of 1001 lines", 1001, "r7", "", TagWrite::TooManyLines},
        {"a tag already there, 1001 lines", 1001, "r7", "[K1]", TagWrite::TooManyLines},
        {"a tag on the last of 5000 lines", 5000, "r4999", "[K3]", TagWrite::TooManyLines},
        {"a new line after 1000", 1000, "new", "[K2]", TagWrite::TooManyLines},
        {"a clear of a key without a line, 1000 lines", 1000, "new", "", TagWrite::Done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder home;
        std::string text;
        // Lines are named r0 up to r(lines-1), so "r7" and "r4999" have lines and "new" has none.
        for (int i = 0; i < c.lines; ++i) text += "r" + std::to_string(i) + " [K1]\r\n";
        home.Write("tags_id.dat", text);
        EXPECT_EQ(WriteAcquisitionTag(home.Path(), c.key, c.tag), c.result);
        // EXPECT_TRUE with == prints no values, so a mismatch does not dump thousands of lines.
        EXPECT_TRUE(home.Read("tags_id.dat") == text);
        EXPECT_EQ(EntryCount(home.Path()), 1u);
    }
}

TEST(BrowserTags, FailedWriteKeepsTheFileAndSaysSo) {
    TempFolder home;
    home.Write("tags_id.dat", "a [K1]\r\n");
    // The hook answers false only for the "rename" step, so the write and sync succeed and the
    // final rename fails.
    platform::SetReplaceFaultForTest([](std::string_view step) { return step != "rename"; });
    EXPECT_EQ(WriteAcquisitionTag(home.Path(), "a", "[K2]"), TagWrite::Failed);
    // An empty function removes the hook again.
    platform::SetReplaceFaultForTest({});
    EXPECT_EQ(home.Read("tags_id.dat"), "a [K1]\r\n");
    EXPECT_EQ(EntryCount(home.Path()), 1u);
}

TEST(BrowserFiles, ReplaceFileKeepsOldBytesOnEveryFailure) {
    TempFolder home;
    const std::string target = home / "x.dat";
    home.Write("x.dat", "old bytes");
    // Each step fails in turn; every time, the old bytes stay and no temporary file remains.
    for (const char* failing : {"write", "sync", "rename"}) {
        platform::SetReplaceFaultForTest([failing](std::string_view step) { return step != failing; });
        EXPECT_FALSE(platform::ReplaceFile(target, "new bytes, longer than before")) << failing;
        platform::SetReplaceFaultForTest({});
        EXPECT_EQ(home.Read("x.dat"), "old bytes") << failing;
        EXPECT_EQ(EntryCount(home.Path()), 1u) << failing;  // no temporary left
    }
    EXPECT_TRUE(platform::ReplaceFile(target, "new"));
    EXPECT_EQ(home.Read("x.dat"), "new");
    // A target whose folder is missing cannot be replaced.
    EXPECT_FALSE(platform::ReplaceFile(home / "missing/x.dat", "new"));
}

TEST(BrowserArchive, StampHasHourAndSecondNoMinutes) {
    // At 12:47:30 the suffix is "removed" + 20240315 + hour 12 + second 30 = 202403151230; the
    // minutes 47 do not appear.
    platform::LocalTime t{2024, 3, 15, 12, 47, 30};
    EXPECT_EQ(ArchivePath("/x/p00001/20240315_1200_s2", platform::FromLocal(t)),
              "/x/p00001/20240315_1200_s2removed202403151230");
    EXPECT_EQ(ArchivePath("/x/p00001/20240315_1200", platform::FromLocal(t)),
              "/x/p00001/20240315_1200removed202403151230");
}

TEST(BrowserArchive, RenamesNeverReplacesRefusesRunningAndNonRecordings) {
    BrowserHome h;
    h.Project("p00001", "A");
    h.Run("p00001", "20240315_1200_s2", "run");
    h.Run("p00001", "20240315_1300", "other");
    const auto when = platform::FromLocal({2024, 3, 15, 12, 47, 30});
    const std::string run = h.home / "p00001/20240315_1200_s2";

    // An empty folder already holding the archive name is not replaced.
    std::filesystem::create_directory(run + "removed202403151230");
    // A taken archive name makes the archive fail, and the recording's data stays where it was.
    EXPECT_EQ(ArchiveAcquisition(run, "", when), ArchiveResult::Failed);
    EXPECT_TRUE(h.home.Exists("p00001/20240315_1200_s2/counts.bin"));
    std::filesystem::remove(run + "removed202403151230");

    // The second argument names the running recording. "20240315_1200" shares the folder's stamp,
    // so the archive is refused. With "20240315_1300_s1" below, it proceeds.
    EXPECT_EQ(ArchiveAcquisition(run, "20240315_1200", when), ArchiveResult::RunInProgress);
    // A missing folder and the project folder itself both fail.
    EXPECT_EQ(ArchiveAcquisition(h.home / "p00001/20240315_1400", "", when), ArchiveResult::Failed);  // missing
    EXPECT_EQ(ArchiveAcquisition(h.home / "p00001", "", when), ArchiveResult::Failed);  // not a recording

    std::string moved;
    // The optional out-parameter receives the folder's new path.
    EXPECT_EQ(ArchiveAcquisition(run, "20240315_1300_s1", when, &moved), ArchiveResult::Done);
    EXPECT_EQ(moved, run + "removed202403151230");
    EXPECT_TRUE(h.home.Exists("p00001/20240315_1200_s2removed202403151230/counts.bin"));
    // The archived folder, with its suffix, is no longer listed as a recording.
    EXPECT_EQ(ListAcquisitionFolders(h.home / "p00001", true), (std::vector<std::string>{"20240315_1300"}));
}

TEST(BrowserWatched, StaleAndEmptyLinesKeepTheirCaptions) {
    TempFolder home;
    home.Write("data/a/x", "");
    // Five lines: an existing relative folder, an existing absolute one, a missing path, an empty
    // line and "*".
    home.Write("foldview.dat", "data\r\n" + home / "data/a" + "\r\n/no/such\r\n\r\n*\r\n");
    auto folders = ReadWatchedFolders(home.Path());
    // Each line that fails keeps the caption of its position, _folderN counted from 1; the
    // existing folders are kept as written.
    EXPECT_EQ(folders, (WatchedFolders{"data", home / "data/a", "_folder3", "_folder4", "_folder5"}));

    TempFolder fresh;
    // With no file, the design captions are returned.
    EXPECT_EQ(ReadWatchedFolders(fresh.Path()), DesignWatchedFolders());
    auto changed = DesignWatchedFolders();
    changed[2] = "/tmp";
    ASSERT_TRUE(WriteWatchedFolders(fresh.Path(), changed));
    // All five entries are written with CRLF, defaults included.
    EXPECT_EQ(fresh.Read("foldview.dat"), "_folder1\r\n_folder2\r\n/tmp\r\n_folder4\r\n_folder5\r\n");
    EXPECT_EQ(ReadWatchedFolders(fresh.Path())[2], "/tmp");
    // An empty name and a wildcard never count. A file name present in the folder passed does.
    EXPECT_FALSE(WatchedFolderExists(fresh.Path(), ""));
    EXPECT_FALSE(WatchedFolderExists(fresh.Path(), "/tm?"));
    EXPECT_TRUE(WatchedFolderExists(fresh.Path(), "foldview.dat"));
}

}  // namespace
}  // namespace vondrel::browser

namespace vondrel::browser {
namespace {

TEST(BrowserFiles, RenamesAndCommentsNeverHalfWriteTheirFiles) {
    TempFolder home;
    ASSERT_TRUE(WriteSubprojectFile(home.Path(), "old name", "line 1\r\nline 2"));
    const std::string before = home.Read("subproj.dat");
    // Failing the write step makes both the rename and the comment save fail.
    platform::SetReplaceFaultForTest([](std::string_view step) { return step != "write"; });
    // Failure is reported by an empty result, and subproj.dat keeps its bytes.
    EXPECT_EQ(RenameSubproject(home.Path(), "new"), "");
    EXPECT_EQ(SaveSubprojectComments(home.Path(), "other"), "");
    platform::SetReplaceFaultForTest({});
    EXPECT_EQ(home.Read("subproj.dat"), before);
    // Double quotes in the name become single quotes; the result is the name as stored.
    EXPECT_EQ(RenameSubproject(home.Path(), "new \"one\""), "new 'one'");
    EXPECT_EQ(ReadSubprojectName(home.Path()), "new 'one'");
    EXPECT_EQ(ReadSubprojectComments(home.Path()), "line 1\r\nline 2");
    // A successful rename leaves the previous file as subproj.bak.
    EXPECT_EQ(home.Read("subproj.bak"), before);
}

}  // namespace
}  // namespace vondrel::browser

namespace vondrel::browser {
namespace {

// A recording folder in a project folder that is a link to a folder
// elsewhere: the group save writes nothing there, neither the pair nor a
// backup, and fails as when the files cannot be written; the same recording
// reached through the user's link at the project folder is saved.
TEST(BrowserLinks, TheGroupSaveNeverWritesThroughALinkAtTheRecordingFolder) {
    TempFolder home, outside;
    platform::SetProgramFolderForTest(home.Path());
    // The destructor resets the program folder even when an ASSERT leaves the test early.
    struct Restore {
        ~Restore() { platform::SetProgramFolderForTest(""); }
    } restore;
    outside.Write("rec/groups.dat", "old\r\n");
    outside.Write("rec/chgroup.dat", "old\r\n");
    std::filesystem::create_directories(home / "p00001");
    const std::string linked = home / "p00001/20230512_1030_s2";
    // The recording folder itself is a link to a folder outside the program folder.
    std::filesystem::create_directory_symlink(outside / "rec", linked);
    GroupNames names;
    names.fill("Free");
    ChannelTable16 groups;
    groups.fill(-1);
    // 0 means nothing was saved; the outside folder gains no backup and keeps its old bytes.
    EXPECT_EQ(SaveGroupFiles(linked, names, groups, platform::Now()), 0);
    EXPECT_EQ(platform::ListFolder(outside / "rec"), (std::vector<std::string>{"chgroup.dat", "groups.dat"}));
    EXPECT_EQ(outside.Read("rec/groups.dat"), "old\r\n");
    EXPECT_EQ(outside.Read("rec/chgroup.dat"), "old\r\n");

    // The link is moved up to the project folder, with the recording a real folder behind it.
    std::filesystem::remove(linked);
    std::filesystem::remove(home / "p00001");
    std::filesystem::create_directories(outside / "p00001");
    std::filesystem::rename(outside / "rec", outside / "p00001/20230512_1030_s2");
    std::filesystem::create_directory_symlink(outside / "p00001", home / "p00001");
    // Reached through the user's project link, the same path is saved (1) and its groups file is
    // rewritten.
    EXPECT_EQ(SaveGroupFiles(linked, names, groups, platform::Now()), 1);
    EXPECT_NE(outside.Read("p00001/20230512_1030_s2/groups.dat"), "old\r\n");
}

// A project or recording folder copied from elsewhere (neither the program
// folder nor the current project's) may hold links where the browser writes:
// the tags file, the group editor's files and their backups, the joint
// report, the travel report. None is written through; a file that must be
// written fails as when it cannot be, a backup is simply not made, a report
// name held by a link is passed over. The file a link points at keeps its bytes.
TEST(BrowserLinks, NoBrowserFileIsWrittenThroughALinkPlantedInAFolder) {
    TempFolder outside;
    outside.Write("mine.txt", "the user's own bytes\r\n");
    const std::string mine = outside / "mine.txt";
    auto unchanged = [&] { return outside.Read("mine.txt") == "the user's own bytes\r\n"; };

    TempFolder project;
    // A linked tags file makes the tag write fail without touching the target.
    std::filesystem::create_symlink(mine, project / "tags_id.dat");
    EXPECT_EQ(WriteAcquisitionTag(project.Path(), "20230512_1030_s2", "[K2]"), TagWrite::Failed);
    EXPECT_TRUE(unchanged());

    GroupNames names;
    names.fill("Free");
    ChannelTable16 groups;
    groups.fill(-1);
    struct Case {
        const char* planted;
        int saved;
    };
    // A link at a .dat file fails the save (0). A link at a .bak only prevents that backup, and
    // the save succeeds (1).
    for (const auto& k : {Case{"groups.dat", 0}, Case{"chgroup.dat", 0}, Case{"groups.bak", 1}, Case{"chgroup.bak", 1}}) {
        SCOPED_TRACE(k.planted);
        TempFolder run;
        run.Write("groups.dat", "old\r\n");
        run.Write("chgroup.dat", "old\r\n");
        std::filesystem::remove(run / k.planted);
        std::filesystem::create_symlink(mine, run / k.planted);
        EXPECT_EQ(SaveGroupFiles(run.Path(), names, groups, platform::Now()), k.saved);
        EXPECT_TRUE(unchanged());
        // The planted link is neither replaced nor removed.
        EXPECT_TRUE(std::filesystem::is_symlink(run / k.planted));
    }

    // A fixed clock lets JointReportName give the exact name on which to plant the link.
    platform::SetClockForTest([] { return platform::FromLocal({2026, 12, 12, 10, 0, 0}); });
    const std::string joint = project / JointReportName(platform::Now());
    std::filesystem::create_symlink(mine, joint);
    {
        // The dialog script must see the error box; it is checked before the clock is reset.
        vondrel::testing::ScriptedDialogs boxes;
        boxes.ExpectMessage("Error writing " + joint);
        EXPECT_EQ(WriteJointReport(project.Path(), "line", "rows\r\n"), "");
    }
    platform::SetClockForTest({});
    EXPECT_TRUE(unchanged());

    std::filesystem::create_symlink(mine, project / "travel_report.csv");
    // A link at the plain report name makes the next free name, with "_1", be chosen.
    EXPECT_EQ(FindTrackReportName(project.Path(), ".csv"), "travel_report_1");
}

}  // namespace
}  // namespace vondrel::browser
