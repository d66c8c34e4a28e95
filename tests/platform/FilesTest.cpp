#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <stdexcept>

#include "ChildProcess.h"
#include "SpecialFiles.h"
#include "TempFolder.h"
#include "platform/Beneath.h"
#include "platform/Files.h"
#include "platform/Locale.h"
#include "platform/OpenFiles.h"
#include "platform/ProgramFolder.h"
#include "platform/RecordReader.h"

using namespace vondrel::platform;
using vondrel::testing::TempFolder;

TEST(Files, Cp1252RoundTripsEveryByte) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string utf8 = Cp1252ToUtf8(all);
    EXPECT_EQ(Utf8ToCp1252(utf8), all);
    EXPECT_EQ(Cp1252ToUtf8("ni\xF1o \x80"), "ni\xC3\xB1o \xE2\x82\xAC");
    EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD"), "?");  // not in the code page
}

TEST(Files, SplitLinesAcceptsCrLfLfAndCr) {
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (V{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitLines("a\r\n"), (V{"a"}));
    EXPECT_EQ(SplitLines("a\r\n\r\nb"), (V{"a", "", "b"}));
    EXPECT_EQ(SplitLines(""), V{});
}

TEST(Files, TextFilesAreWrittenInTheSingleByteCodePage) {
    TempFolder dir;
    ASSERT_TRUE(WriteTextFile(dir / "t.dat", "\"Ni\xC3\xB1o\"\r\n"));
    EXPECT_EQ(dir.Read("t.dat"), "\"Ni\xF1o\"\r\n");
    EXPECT_EQ(*ReadTextFile(dir / "t.dat"), "\"Ni\xC3\xB1o\"\r\n");
    EXPECT_FALSE(ReadTextFile(dir / "missing.dat").has_value());
    EXPECT_FALSE(WriteTextFile(dir / "no/such/folder.dat", "x"));
}

// Every byte value, valid and broken UTF-8, a sequence cut short at the end:
// written in pieces cut anywhere, the file is the text written whole.
TEST(Files, TextWrittenInPiecesIsTheTextWrittenWhole) {
    TempFolder dir;
    std::string text;
    uint32_t x = 12345;
    while (text.size() < 300'000) {
        x = x * 1103515245u + 12345u;
        const int kind = static_cast<int>(x >> 28);
        if (kind < 8) text += static_cast<char>('a' + (x >> 8) % 26);
        else if (kind < 10) text += "\r\n";
        else if (kind < 12) text += "\xC3\xB1\xE2\x82\xAC";  // n tilde, euro
        else text += static_cast<char>(x >> 16);                 // any byte, often broken UTF-8
    }
    text += "\xF0\x9F";
    ASSERT_TRUE(WriteTextFile(dir / "whole.txt", text));
    for (size_t cut : {size_t{1}, size_t{3}, size_t{7}, size_t{65537}, text.size()}) {
        ASSERT_TRUE(WriteTextFileInPieces(dir / "pieces.txt", [&](const TextPieces& piece) {
            for (size_t at = 0; at < text.size(); at += cut) piece(std::string_view(text).substr(at, cut));
        }));
        // Compared whole: a diff of two long texts would take minutes.
        EXPECT_TRUE(dir.Read("pieces.txt") == dir.Read("whole.txt")) << "pieces of " << cut;
    }
    EXPECT_THROW(WriteTextFileInPieces(dir / "pieces.txt", [](const TextPieces&) { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_FALSE(WriteTextFileInPieces(dir / "no/such/folder.txt", [](const TextPieces& piece) { piece("x"); }));
}

// A file replaced a piece at a time holds the pieces joined, pieces of
// zeros (left as gaps) and a run of zeros at the end included; a make that
// fails leaves the old file and no temporary, with its errno.
TEST(Files, FileReplacedInPiecesHoldsThePiecesJoined) {
    TempFolder dir;
    const std::string path = dir / "data.bin";
    const std::string zeros(70'000, '\0');
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
    };
    for (const auto& k : std::vector<Case>{{"nothing", {}},
                                           {"bytes", {"ab", "c"}},
                                           {"zeros between", {"head", zeros, std::string(3, '\0'), "tail"}},
                                           {"zeros at the end", {"head", zeros}},
                                           {"only zeros", {zeros}},
                                           {"zeros inside a piece", {"a" + zeros + "b"}}}) {
        SCOPED_TRACE(k.what);
        dir.Write("data.bin", "old bytes that are longer than some of the new files");
        std::string joined;
        for (const auto& p : k.pieces) joined += p;
        ASSERT_TRUE(ReplaceFileInPieces(path, [&](const BytePieces& write) {
            for (const auto& p : k.pieces)
                if (!write(p)) return false;
            return true;
        }));
        EXPECT_TRUE(dir.Read("data.bin") == joined);
    }
    dir.Write("data.bin", "old");
    errno = 0;
    EXPECT_FALSE(ReplaceFileInPieces(path, [](const BytePieces& write) {
        write("new");
        errno = EIO;
        return false;
    }));
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(dir.Read("data.bin"), "old");
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"data.bin"});
}

TEST(Files, FileBytesGivesTheBytesAskedForAcrossWindows) {
    TempFolder dir;
    std::string data(1000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13);
    dir.Write("d.bin", data);
    for (size_t window : {4, 7, 64, 4096}) {
        auto file = FileBytes::Open(dir / "d.bin", window);
        ASSERT_TRUE(file.has_value());
        for (size_t n : {1, 3, 4}) {
            for (uint64_t pos = 0; pos <= data.size() + 2; pos += n) {
                const size_t expected = pos < data.size() ? std::min(n, data.size() - pos) : 0;
                EXPECT_EQ(file->Bytes(pos, n), std::string_view(data).substr(std::min<size_t>(pos, data.size()), expected))
                    << "window " << window << " pos " << pos << " n " << n;
            }
            // Back to the start after the end.
            EXPECT_EQ(file->Bytes(0, n), data.substr(0, n));
        }
        EXPECT_FALSE(file->Failed());
    }
}

TEST(Files, BinaryFilesAreReadWholeAndNothingElseIs) {
    TempFolder dir;
    std::string big(200'000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    dir.Write("big.bin", big);
    dir.Write("empty.bin", "");
    EXPECT_EQ(ReadBinaryFile(dir / "big.bin"), big);
    EXPECT_EQ(ReadBinaryFile(dir / "empty.bin"), "");
    EXPECT_FALSE(ReadBinaryFile(dir / "missing.bin").has_value());
    EXPECT_FALSE(ReadBinaryFile(dir.Path()).has_value());  // a folder
    EXPECT_FALSE(ReadBinaryFile("/proc/self").has_value());
}

// Every reader of a file the program did not just write returns at once
// with a failure when anything but a regular file is at the name: a pipe
// nobody writes to, a device that never ends, a socket, a folder. None
// waits, none reads on for ever, and the opener tells which it was.
TEST(Files, ReadersRefuseAnythingButARegularFileWithoutWaiting) {
    using vondrel::testing::SpecialKind;
    struct Reader {
        const char* name;
        std::function<bool(const std::string&)> reads;  // true when it read something
    };
    const std::vector<Reader> readers{
        {"ReadBinaryFile", [](const std::string& p) { return ReadBinaryFile(p).has_value(); }},
        {"ReadTextFile", [](const std::string& p) { return ReadTextFile(p).has_value(); }},
        {"FileBytes", [](const std::string& p) { return FileBytes::Open(p).has_value(); }},
        {"LineReader", [](const std::string& p) { return LineReader::Open(p).has_value(); }},
        {"CountLines", [](const std::string& p) { return CountLines(p, 1000).has_value(); }},
        {"OpenForRead",
         [](const std::string& p) {
             const int fd = OpenForRead(p);
             if (fd >= 0) ::close(fd);
             return fd >= 0;
         }},
        {"RecordReader", [](const std::string& p) { return RecordReader::Open(p).has_value(); }},
        {"ReplaceFileWithCopy (its source)",
         [](const std::string& p) { return ReplaceFileWithCopy(p, p + ".copy"); }},
    };
    TempFolder dir;
    const std::string path = dir / "setup.dat";
    for (const SpecialKind kind : vondrel::testing::SpecialKinds()) {
        for (const Reader& reader : readers) {
            const std::string what = std::string(reader.name) + " of " + vondrel::testing::KindName(kind);
            ASSERT_EQ(vondrel::testing::PlaceSpecial(path, kind), "") << what;
            vondrel::testing::HangWatch watch(what);
            EXPECT_FALSE(reader.reads(path)) << what;
            EXPECT_FALSE(dir.Exists("setup.dat.copy")) << what;
        }
        const int fd = OpenForRead(path);
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(errno, kind == SpecialKind::Folder ? EISDIR : EINVAL) << vondrel::testing::KindName(kind);
    }
    // A regular file behind a link is read as usual.
    dir.Write("real.dat", "a\r\nb\r\n");
    std::filesystem::remove_all(path);
    std::filesystem::create_symlink(dir / "real.dat", path);
    for (const Reader& reader : readers) EXPECT_TRUE(reader.reads(path)) << reader.name;
}

// A reader ends at the size its file had when it was opened: bytes appended
// meanwhile (a file that grows without end) are not read.
TEST(Files, ReadersEndAtTheSizeFoundAtTheOpen) {
    TempFolder dir;
    const std::string path = dir / "counts.bin";
    dir.Write("counts.bin", "0123456789");
    auto appendMore = [&] {
        std::FILE* out = std::fopen(path.c_str(), "ab");
        ASSERT_NE(out, nullptr);
        std::fputs("MORE BYTES", out);
        std::fclose(out);
    };
    {
        auto bytes = FileBytes::Open(path, 4);
        ASSERT_TRUE(bytes.has_value());
        appendMore();
        std::string seen;
        for (uint64_t p = 0; bytes->At(p) >= 0; ++p) seen += static_cast<char>(bytes->At(p));
        EXPECT_EQ(seen, "0123456789");
        EXPECT_EQ(bytes->Bytes(8, 100), "89");
    }
    dir.Write("counts.bin", "0123456789");
    {
        auto in = RecordReader::Open(path);
        ASSERT_TRUE(in.has_value());
        EXPECT_EQ(in->Size(), 10u);
        appendMore();
        char buffer[64];
        EXPECT_EQ(in->Read(buffer, sizeof buffer), 10u);
        EXPECT_EQ(std::string(buffer, 10), "0123456789");
        EXPECT_EQ(in->Read(buffer, sizeof buffer), 0u);
        in->Seek(7);
        EXPECT_EQ(in->Read(buffer, sizeof buffer), 3u);
        EXPECT_EQ(std::string(buffer, 3), "789");
        EXPECT_FALSE(in->Failed());
    }
    dir.Write("counts.bin", "0123456789");
    {
        // Whole records only, up to the size found: records of 3 bytes give
        // 3 records and leave the trailing fragment "9" unread, whatever was
        // appended.
        auto in = RecordReader::Open(path);
        ASSERT_TRUE(in.has_value());
        appendMore();
        char buffer[64];
        EXPECT_EQ(in->ReadRecords(buffer, 3, 2), 2u);
        EXPECT_EQ(std::string(buffer, 6), "012345");
        EXPECT_EQ(in->ReadRecords(buffer, 3, 20), 1u);
        EXPECT_EQ(std::string(buffer, 3), "678");
        EXPECT_EQ(in->ReadRecords(buffer, 3, 20), 0u);
        EXPECT_EQ(in->Left(), 1u);
    }
}

TEST(Files, PathsAndCaseInsensitiveLookup) {
    TempFolder dir;
    EXPECT_EQ(JoinPath("/a/b", "c.dat"), "/a/b/c.dat");
    EXPECT_EQ(JoinPath("/a/b/", "/c.dat"), "/a/b/c.dat");
    dir.Write("W96F.dat", "x");
    EXPECT_EQ(FindFileNoCase(dir.Path(), "w96f.dat"), dir / "W96F.dat");
    EXPECT_EQ(FindFileNoCase(dir.Path(), "w48.dat"), "");
    EXPECT_GT(FreeDiskMegabytes(dir.Path()), 0);
    EXPECT_EQ(FreeDiskMegabytes(dir / "missing"), 0);
}

TEST(Files, ProgramFolderComesFromTheEnvironment) {
    TempFolder dir;
    setenv("VONDREL_HOME", (dir.Path() + "/").c_str(), 1);
    InitProgramFolder("/usr/bin/vondrel");
    EXPECT_EQ(ProgramFolder(), dir.Path());
    unsetenv("VONDREL_HOME");
    InitProgramFolder("/usr/bin/vondrel");
    EXPECT_NE(ProgramFolder(), dir.Path());  // the executable's folder, not the variable's
}

TEST(Files, ListSeparatorFollowsTheDecimalSeparator) {
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(LocaleListSeparator(), ",");
    SetListSeparatorForTest(";");
    EXPECT_EQ(LocaleListSeparator(), ";");
    SetListSeparatorForTest("");
    unsetenv("LC_ALL");
}

// Line by line through windows of one byte and up, and counted without
// holding a line: the lines SplitLines makes of the whole decoded text.
TEST(Files, StreamedLinesAndTheirCountMatchSplitLines) {
    TempFolder dir;
    const std::string texts[] = {"a\r\nb\nc\rd", "a\r\n", "a\r\n\r\nb", "", "\r", "\r\r\n\n", "x\r", "Ni\xF1o\r\n\x80"};
    for (const auto& text : texts) {
        dir.Write("t.dat", text);
        const auto expected = SplitLines(Cp1252ToUtf8(text));
        for (size_t window : {1, 2, 3, 65536}) {
            auto in = LineReader::Open(dir / "t.dat", window);
            ASSERT_TRUE(in.has_value());
            std::vector<std::string> lines;
            for (std::string line; in->Next(line);) lines.push_back(line);
            EXPECT_FALSE(in->Failed());
            EXPECT_EQ(lines, expected) << '"' << text << "\" window " << window;
        }
        EXPECT_EQ(CountLines(dir / "t.dat", 100), expected.size()) << '"' << text << '"';
    }
    // Counting stops one line past the limit.
    dir.Write("t.dat", "1\r\n2\r\n3\r\n4\r\n");
    EXPECT_EQ(CountLines(dir / "t.dat", 2), 3u);
    EXPECT_EQ(CountLines(dir / "t.dat", 4), 4u);
    EXPECT_FALSE(CountLines(dir / "missing.dat", 4).has_value());
    EXPECT_FALSE(LineReader::Open(dir / "missing.dat").has_value());
}

// A replace or a copy that fails at any step (the disk full while writing,
// syncing or renaming) leaves the target as it was and no temporary behind;
// one that succeeds leaves exactly the new bytes, however many pieces they
// took.
TEST(Files, AReplacedFileIsWholeOrUntouched) {
    TempFolder dir;
    const std::string big(200000, 'n');  // more than one piece of a copy
    for (const std::string& fresh : {std::string("new\r\n"), big, std::string()}) {
        dir.Write("source.dat", fresh);
        struct Way {
            const char* name;
            std::function<bool()> replace;
        };
        const Way ways[] = {
            {"bytes", [&] { return ReplaceFile(dir / "target.dat", fresh); }},
            {"copy", [&] { return ReplaceFileWithCopy(dir / "source.dat", dir / "target.dat"); }},
        };
        for (const Way& way : ways) {
            for (const char* failing : {"write", "sync", "rename"}) {
                SCOPED_TRACE(std::string(way.name) + " failing at " + failing + ", " + std::to_string(fresh.size()) +
                             " bytes");
                dir.Write("target.dat", "old\r\n");
                const auto before = ListFolder(dir.Path());
                SetReplaceFaultForTest([&](std::string_view step) { return step != failing; });
                errno = 0;
                EXPECT_FALSE(way.replace());
                EXPECT_EQ(errno, ENOSPC);
                SetReplaceFaultForTest({});
                EXPECT_EQ(dir.Read("target.dat"), "old\r\n");
                EXPECT_EQ(ListFolder(dir.Path()), before);
            }
            SCOPED_TRACE(way.name);
            ASSERT_TRUE(way.replace());
            EXPECT_TRUE(dir.Read("target.dat") == fresh);
        }
    }
    // A copy from nothing fails before touching the target.
    dir.Write("target.dat", "old\r\n");
    EXPECT_FALSE(ReplaceFileWithCopy(dir / "missing.dat", dir / "target.dat"));
    EXPECT_EQ(dir.Read("target.dat"), "old\r\n");
}

namespace {

struct Writer {
    const char* name;
    std::function<bool(const std::string& path)> write;
};

// Every way the program writes a file of a recording, a report or an export.
std::vector<Writer> RecordingWriters(const TempFolder& dir) {
    return {
        {"WriteTextFile", [](const std::string& p) { return WriteTextFile(p, "new\r\n"); }},
        {"WriteBinaryFile", [](const std::string& p) { return WriteBinaryFile(p, "new"); }},
        {"WriteTextFileInPieces",
         [](const std::string& p) { return WriteTextFileInPieces(p, [](const TextPieces& put) { put("new\r\n"); }); }},
        {"AppendTextFile", [](const std::string& p) { return AppendTextFile(p, "new\r\n"); }},
        {"AppendBinaryFile", [](const std::string& p) { return AppendBinaryFile(p, "new", 3); }},
        {"ReplaceFile", [](const std::string& p) { return ReplaceFile(p, "new"); }},
        {"ReplaceTextFile", [](const std::string& p) { return ReplaceTextFile(p, "new\r\n"); }},
        {"ReplaceFileWithCopy", [&dir](const std::string& p) { return ReplaceFileWithCopy(dir / "source.dat", p); }},
        {"ReplaceFileInPieces",
         [](const std::string& p) { return ReplaceFileInPieces(p, [](const BytePieces& put) { return put("new"); }); }},
    };
}

}  // namespace

// A folder received from elsewhere may hold a link at the name a writer
// uses: no writer goes through it, whether it leads to a file (whose bytes
// stay) or to nothing (which stays nothing), and each fails with ELOOP. A
// second name of a file elsewhere (a hard link) is refused by the writers
// that write into a file (EMLINK) and replaced as a name by the others.
TEST(Files, NoWriterGoesThroughALinkAtItsName) {
    TempFolder dir, outside;
    dir.Write("source.dat", "new");
    for (const Writer& w : RecordingWriters(dir)) {
        SCOPED_TRACE(w.name);
        outside.Write("mine.txt", "the user's own bytes");
        const std::string link = dir / "planted.txt";
        std::filesystem::create_symlink(outside / "mine.txt", link);
        errno = 0;
        EXPECT_FALSE(w.write(link));
        EXPECT_EQ(errno, ELOOP);
        EXPECT_EQ(outside.Read("mine.txt"), "the user's own bytes");
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        std::filesystem::remove(link);

        std::filesystem::create_symlink(outside / "nothing.txt", link);
        EXPECT_FALSE(w.write(link));
        EXPECT_FALSE(outside.Exists("nothing.txt"));
        std::filesystem::remove(link);

        std::filesystem::create_hard_link(outside / "mine.txt", link);
        const bool intoTheFile = std::string_view(w.name).starts_with("Append");
        errno = 0;
        EXPECT_EQ(w.write(link), !intoTheFile);
        if (intoTheFile) {
            EXPECT_EQ(errno, EMLINK);
        }
        EXPECT_EQ(outside.Read("mine.txt"), "the user's own bytes");
        std::filesystem::remove(link);

        for (const auto& entry : ListFolder(dir.Path())) EXPECT_FALSE(IsProgramTemporary(entry)) << entry;
    }
}

// A file made in a folder just made is created only where nothing is: a
// link, a dangling link or a file at its name is refused and keeps what it
// leads to (a link told as a link, ELOOP, so the refusal says what is there);
// a new file gets its text in the file's code page and the usual mode.
TEST(Files, ANewFileIsCreatedOnlyWhereNothingIs) {
    TempFolder dir, outside;
    outside.Write("mine.txt", "the user's own bytes");
    std::filesystem::create_symlink(outside / "mine.txt", dir / "link.dat");
    std::filesystem::create_symlink(outside / "nothing.txt", dir / "dangling.dat");
    dir.Write("there.dat", "old");
    for (const char* name : {"link.dat", "dangling.dat", "there.dat"}) {
        SCOPED_TRACE(name);
        errno = 0;
        EXPECT_FALSE(CreateTextFile(dir / name, "new"));
        EXPECT_EQ(errno, std::string_view(name) == "there.dat" ? EEXIST : ELOOP);
    }
    EXPECT_EQ(outside.Read("mine.txt"), "the user's own bytes");
    EXPECT_FALSE(outside.Exists("nothing.txt"));
    EXPECT_EQ(dir.Read("there.dat"), "old");

    ASSERT_TRUE(CreateTextFile(dir / "setup.dat", "caf\xC3\xA9\r\n"));
    EXPECT_EQ(dir.Read("setup.dat"), "caf\xE9\r\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "setup.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A replaced settings file keeps what the user set on it: its permission
// bits; a file made read-only is refused (by its mode, so also for the
// superuser) and keeps its bytes; a link the user made is followed and the
// file it leads to replaced, the link staying a link.
TEST(Files, AReplacedFileKeepsItsModeAndItsLinkAndARefusedOneItsBytes) {
    // The folder written in and the one the user's links lead to are both
    // inside the program folder.
    TempFolder home;
    SetProgramFolderForTest(home.Path());
    struct Restore {
        ~Restore() { SetProgramFolderForTest(""); }
    } restore;
    std::filesystem::create_directories(home / "p00001");
    struct Dir {
        std::string path;
        std::string operator/(std::string_view name) const { return path + "/" + std::string(name); }
        void Write(std::string_view name, std::string_view bytes) const {
            std::filesystem::create_directories(std::filesystem::path(*this / name).parent_path());
            std::FILE* f = std::fopen((*this / name).c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        std::string Read(std::string_view name) const {
            auto bytes = ReadBinaryFile(*this / name);
            return bytes ? *bytes : "";
        }
        const std::string& Path() const { return path; }
    };
    const Dir dir{home / "p00001"};
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0664}, mode_t{0755}}) {
        SCOPED_TRACE(mode);
        dir.Write("config.dat", "old\r\n");
        ASSERT_EQ(::chmod((dir / "config.dat").c_str(), mode), 0);
        ASSERT_TRUE(ReplaceTextFile(dir / "config.dat", "new\r\n", AtLink::Follow));
        struct stat st {};
        ASSERT_EQ(::stat((dir / "config.dat").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(dir.Read("config.dat"), "new\r\n");
    }
    // A new file gets the usual mode.
    ASSERT_TRUE(ReplaceTextFile(dir / "new.dat", "new\r\n"));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "new.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    for (const AtLink links : {AtLink::Refuse, AtLink::Follow}) {
        dir.Write("readonly.dat", "old\r\n");
        ASSERT_EQ(::chmod((dir / "readonly.dat").c_str(), 0444), 0);
        errno = 0;
        EXPECT_FALSE(ReplaceTextFile(dir / "readonly.dat", "new\r\n", links));
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(dir.Read("readonly.dat"), "old\r\n");
        ::chmod((dir / "readonly.dat").c_str(), 0644);
    }

    // The user's link, relative and through a second link, to a file
    // elsewhere in the program folder.
    const Dir elsewhere{home / "shared"};
    elsewhere.Write("kept/config.dat", "old\r\n");
    ASSERT_EQ(::chmod((elsewhere / "kept/config.dat").c_str(), 0600), 0);
    std::filesystem::create_symlink(elsewhere / "kept/config.dat", elsewhere / "hop.dat");
    std::filesystem::create_symlink(std::filesystem::relative(elsewhere / "hop.dat", dir.Path()), dir / "linked.dat");
    ASSERT_TRUE(ReplaceTextFile(dir / "linked.dat", "new\r\n", AtLink::Follow));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "linked.dat"));
    EXPECT_TRUE(std::filesystem::is_symlink(elsewhere / "hop.dat"));
    EXPECT_EQ(elsewhere.Read("kept/config.dat"), "new\r\n");
    ASSERT_EQ(::stat((elsewhere / "kept/config.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    for (const auto& entry : ListFolder(elsewhere / "kept")) EXPECT_FALSE(IsProgramTemporary(entry)) << entry;
    // Copies follow the same way.
    elsewhere.Write("source.dat", "copied\r\n");
    ASSERT_TRUE(ReplaceFileWithCopy(elsewhere / "source.dat", dir / "linked.dat", AtLink::Follow));
    EXPECT_EQ(elsewhere.Read("kept/config.dat"), "copied\r\n");
}

// A link at a settings name is followed only to a regular file inside the
// program folder (the program folder itself reached through the user's
// link too); a link to a file outside it, to nothing or to a folder is
// refused (ELOOP) by every writer that follows links, and what it leads to
// stays as it was.
TEST(Files, ASettingsLinkIsFollowedOnlyToAFileInsideTheProgramFolder) {
    TempFolder real, outside;
    const std::string home = real / "home";
    std::filesystem::create_directories(real / "data/p00001");
    std::filesystem::create_directories(real / "data/shared/folder");
    std::filesystem::create_symlink(real / "data", home);  // the user's program folder link
    SetProgramFolderForTest(home);
    struct Restore {
        ~Restore() { SetProgramFolderForTest(""); }
    } restore;
    outside.Write("mine.txt", "the user's own bytes");
    real.Write("data/shared/setup.dat", "old\r\n");
    real.Write("source.dat", "new\r\n");
    const std::vector<Writer> writers = {
        {"ReplaceTextFile", [](const std::string& p) { return ReplaceTextFile(p, "new\r\n", AtLink::Follow); }},
        {"ReplaceFile", [](const std::string& p) { return ReplaceFile(p, "new\r\n", AtLink::Follow); }},
        {"ReplaceFileWithCopy",
         [&](const std::string& p) { return ReplaceFileWithCopy(real / "source.dat", p, AtLink::Follow); }},
    };
    struct Link {
        const char* leadsTo;
        std::string target;
        bool followed;
    };
    const Link links[] = {
        {"a file outside the program folder", outside / "mine.txt", false},
        {"nothing outside", outside / "nothing.txt", false},
        {"nothing inside", home + "/shared/nothing.dat", false},
        {"a folder inside", home + "/shared/folder", false},
        {"a file inside, by the link's name of the program folder", home + "/shared/setup.dat", true},
        {"a file inside, by its real name", real / "data/shared/setup.dat", true},
        {"a file inside, relatively", "../shared/setup.dat", true},
    };
    for (const Writer& w : writers) {
        for (const Link& l : links) {
            SCOPED_TRACE(std::string(w.name) + " through a link to " + l.leadsTo);
            real.Write("data/shared/setup.dat", "old\r\n");
            const std::string at = home + "/p00001/setup.dat";
            std::filesystem::create_symlink(l.target, at);
            errno = 0;
            EXPECT_EQ(w.write(at), l.followed);
            if (!l.followed) {
                EXPECT_EQ(errno, ELOOP);
            }
            EXPECT_TRUE(std::filesystem::is_symlink(at));
            EXPECT_EQ(real.Read("data/shared/setup.dat"), l.followed ? "new\r\n" : "old\r\n");
            EXPECT_EQ(outside.Read("mine.txt"), "the user's own bytes");
            EXPECT_FALSE(outside.Exists("nothing.txt"));
            EXPECT_FALSE(real.Exists("data/shared/nothing.dat"));
            std::filesystem::remove(at);
        }
    }
}

// The program folder and a project folder may be links the user made: files
// are written through them. A folder below a project folder (a run or
// recording folder, a folder in one, a run folder of project 0 directly in
// the program folder) is the program's own: no writer goes through a link
// at its name, at any depth, and nothing is written where it leads.
TEST(Files, NoWriterGoesThroughALinkAtARecordingFolder) {
    TempFolder real, outside;
    const std::string home = real / "home";
    std::filesystem::create_directories(real / "data");
    std::filesystem::create_directories(real / "projects/p00002/20260304_1006_s1");
    std::filesystem::create_symlink(real / "data", home);
    std::filesystem::create_symlink(real / "projects/p00002", real / "data/p00002");
    std::filesystem::create_directories(real / "data/p00001/20260304_1006_s1");
    std::filesystem::create_directories(outside / "run");
    std::filesystem::create_symlink(outside / "run", real / "data/p00001/20260304_1007_s1");
    std::filesystem::create_symlink(outside / "run", real / "data/p00001/20260304_1006_s1/bmp");
    std::filesystem::create_symlink(outside / "run", real / "data/20260304_1007_s1");
    std::filesystem::create_symlink(outside / "run", real / "data/p00001/elsewhere");
    SetProgramFolderForTest(home);
    struct Restore {
        ~Restore() { SetProgramFolderForTest(""); }
    } restore;
    real.Write("source.dat", "new");
    std::vector<Writer> writers = RecordingWriters(real);
    writers.push_back({"CreateTextFile", [](const std::string& p) { return CreateTextFile(p, "new\r\n"); }});
    writers.push_back({"RenameFile", [&](const std::string& p) {
                           const std::string from = std::filesystem::path(p).parent_path() / "part.tmp";
                           return RenameFile(from, p);
                       }});
    for (const Writer& w : writers) {
        for (const char* folder : {"p00001/20260304_1007_s1", "p00001/20260304_1006_s1/bmp", "20260304_1007_s1",
                                   "p00001/elsewhere", "p00001/20260304_1007_s1/bmp"}) {
            SCOPED_TRACE(std::string(w.name) + " in " + folder);
            errno = 0;
            EXPECT_FALSE(w.write(home + "/" + folder + "/counts.bin"));
            EXPECT_EQ(errno, ELOOP);
            EXPECT_TRUE(ListFolder(outside / "run").empty());
        }
        for (const char* folder : {"", "p00001", "p00001/20260304_1006_s1", "p00002/20260304_1006_s1"}) {
            SCOPED_TRACE(std::string(w.name) + " in the real folder " + folder);
            const std::string path = home + "/" + folder + "/made.dat";
            if (std::string_view(w.name) == "RenameFile") {
                ASSERT_TRUE(WriteTextFile(home + "/" + folder + "/part.tmp", "x"));
            }
            EXPECT_TRUE(w.write(path));
            EXPECT_TRUE(FileExists(path));
            std::filesystem::remove(path);
        }
    }
}

// A recording folder swapped for a link while a file is written in it: the
// write was made relative to the folder opened before, so the file lands in
// the real folder (now under its new name) and nothing goes where the link
// leads.
TEST(Files, ARecordingFolderSwappedForALinkMidWriteSendsNothingElsewhere) {
    TempFolder home, outside;
    SetProgramFolderForTest(home.Path());
    struct Restore {
        ~Restore() {
            SetReplaceFaultForTest({});
            SetProgramFolderForTest("");
        }
    } restore;
    home.Write("source.dat", "new");
    const std::vector<Writer> writers = {
        {"ReplaceFile", [](const std::string& p) { return ReplaceFile(p, "new"); }},
        {"ReplaceFileWithCopy", [&](const std::string& p) { return ReplaceFileWithCopy(home / "source.dat", p); }},
        {"ReplaceFileInPieces",
         [](const std::string& p) { return ReplaceFileInPieces(p, [](const BytePieces& put) { return put("new"); }); }},
    };
    int round = 0;
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        const std::string run = home / "p00001/20260304_1006_s1";
        const std::string moved = home / ("p00001/moved" + std::to_string(++round));
        home.Write("p00001/20260304_1006_s1/setup.dat", "old");
        SetReplaceFaultForTest([&](std::string_view step) {
            if (step == "write") {
                std::filesystem::rename(run, moved);
                std::filesystem::create_symlink(outside.Path(), run);
            }
            return true;
        });
        EXPECT_TRUE(w.write(run + "/setup.dat"));
        SetReplaceFaultForTest({});
        EXPECT_EQ(*ReadBinaryFile(moved + "/setup.dat"), "new");
        EXPECT_TRUE(ListFolder(outside.Path()).empty());
        EXPECT_EQ(ListFolder(moved), std::vector<std::string>{"setup.dat"});
        // The next write finds the link and refuses it.
        errno = 0;
        EXPECT_FALSE(w.write(run + "/setup.dat"));
        EXPECT_EQ(errno, ELOOP);
        EXPECT_TRUE(ListFolder(outside.Path()).empty());
        std::filesystem::remove(run);
    }
}

// Runs `work` in a child process, as another user (nobody) when the tests
// run as the superuser, for whom every folder is writable; what it returns
// ("" when all went as it should) comes back, or why the child could not
// run it.
static std::string AsAnotherUser(const std::function<std::string()>& work) {
    const auto result = vondrel::testing::RunInChild([&]() -> std::string {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return "no other user to run as";
        return work();
    });
    return result.exited ? result.said : "the child did not end: " + result.said;
}

// A writable file in a folder this user may not write is written in place
// (no temporary can be made beside it), as the plain writers did. The write
// runs in a child process as another user when the tests run as the
// superuser, for whom every folder is writable.
TEST(Files, AFileInAFolderThatTakesNoNewFileIsWrittenInPlace) {
    TempFolder dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_TRUE(std::filesystem::create_directory(dir / "locked"));
    dir.Write("locked/config.dat", "old\r\n");
    dir.Write("locked/readonly.dat", "old\r\n");
    ASSERT_EQ(::chmod((dir / "locked/config.dat").c_str(), 0666), 0);
    ASSERT_EQ(::chmod((dir / "locked/readonly.dat").c_str(), 0444), 0);
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
    const std::string said = AsAnotherUser([&]() -> std::string {
        if (!ReplaceTextFile(dir / "locked/config.dat", "new, and longer\r\n", AtLink::Follow))
            return "the text writer failed";
        if (!ReplaceFile(dir / "locked/config.dat", "new\r\n")) return "the byte writer failed";
        if (ReplaceTextFile(dir / "locked/readonly.dat", "new\r\n", AtLink::Follow)) return "a read-only file was written";
        if (ReplaceTextFile(dir / "locked/missing.dat", "new\r\n", AtLink::Follow)) return "a new file was made";
        return "";
    });
    ::chmod((dir / "locked").c_str(), 0755);
    EXPECT_EQ(said, "");
    EXPECT_EQ(dir.Read("locked/config.dat"), "new\r\n");
    EXPECT_EQ(dir.Read("locked/readonly.dat"), "old\r\n");
    EXPECT_FALSE(dir.Exists("locked/missing.dat"));
}

// A file in a folder that takes no new file is written in place, and so
// through every name it has: one with a second name (a hard link, here to a
// file outside that folder) is refused by every writer (EMLINK) and the file elsewhere keeps its bytes. As above,
// the writes run as another user when the tests run as the superuser.
TEST(Files, AFileWithASecondNameIsNotWrittenInPlace) {
    TempFolder dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_TRUE(std::filesystem::create_directory(dir / "locked"));
    dir.Write("source.dat", "new");
    dir.Write("recording.bin", "the recording's own bytes");
    ASSERT_EQ(::chmod((dir / "recording.bin").c_str(), 0666), 0);
    std::filesystem::create_hard_link(dir / "recording.bin", dir / "locked/groups.dat");
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
    std::vector<Writer> writers = RecordingWriters(dir);
    writers.push_back({"ReplaceTextFile following links",
                       [](const std::string& p) { return ReplaceTextFile(p, "new\r\n", AtLink::Follow); }});
    writers.push_back({"ReplaceFile following links",
                       [](const std::string& p) { return ReplaceFile(p, "new", AtLink::Follow); }});
    for (size_t i = 0; i < writers.size(); ++i) {
        SCOPED_TRACE(writers[i].name);
        EXPECT_EQ(AsAnotherUser([&]() -> std::string {
                      errno = 0;
                      if (writers[i].write(dir / "locked/groups.dat")) return "written";
                      return errno == EMLINK ? "" : std::string("refused with ") + std::strerror(errno);
                  }),
                  "");
        EXPECT_EQ(dir.Read("recording.bin"), "the recording's own bytes");
    }
    ::chmod((dir / "locked").c_str(), 0755);
}

// On a full disk a file written in place (its folder takes no new file)
// keeps its old bytes: the new length is reserved before a byte changes,
// so the save fails with ENOSPC instead of leaving the file cut. The disk is
// a small file system of the test's own, mounted in a mount namespace of a
// child process (gone with the child), filled to the last block; the save
// runs as another user, for whom the folder is closed.
TEST(Files, AnInPlaceWriteOnAFullDiskFailsWithTheOldBytesKept) {
    ASSERT_EQ(::geteuid(), 0u) << "a file system of the test's own can be mounted only by the superuser";
    TempFolder dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string disk = dir / "disk";
    ASSERT_TRUE(std::filesystem::create_directory(disk));
    const std::string oldText = std::string(4000, 'o') + "\r\n";
    const std::string newText = std::string(6000, 'n') + "\r\n";
    const auto result = vondrel::testing::RunInChild([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("mount --make-rprivate /: ") + std::strerror(errno);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
            return std::string("mount tmpfs: ") + std::strerror(errno);
        const std::string folder = disk + "/project";
        const std::string path = folder + "/groups.dat";
        if (::mkdir(folder.c_str(), 0755) != 0 || !ReplaceFile(path, oldText) || ::chmod(path.c_str(), 0666) != 0 ||
            ::chmod(folder.c_str(), 0555) != 0)
            return "the project could not be made";
        // Every block of the disk taken.
        const int filler = ::open((disk + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string block(4096, 'f');
        while (::write(filler, block.data(), block.size()) > 0) {
        }
        while (::write(filler, block.data(), 1) > 0) {
        }
        ::close(filler);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return "setuid failed";
        std::string said;
        errno = 0;
        if (ReplaceTextFile(path, newText, AtLink::Follow)) said += "the save reported success; ";
        else if (errno != ENOSPC) said += std::string("the save failed with ") + std::strerror(errno) + "; ";
        const auto now = ReadBinaryFile(path);
        if (!now) said += "the file cannot be read";
        else if (*now != oldText)
            said += "the file holds " + std::to_string(now->size()) + " bytes, not its old " +
                    std::to_string(oldText.size());
        return said.empty() ? "kept" : said;
    });
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.said, "kept");
}

// Where the file system reserves no room (FUSE, NFS before 4.2, ZFS: the
// project's own pass-through file system stands in), the in-place write of
// a file whose folder takes no new file still works: a re-save of the same
// bytes and a longer one succeed, and on a full disk the longer one fails
// with ENOSPC and the file keeps its old bytes, at its old length. The disk
// is a small file system of the test's own under the pass-through one, in a
// mount namespace of a child process; the saves run as another user.
TEST(Files, AnInPlaceWriteWithoutFallocateSucceedsAndKeepsTheOldBytesWhenTheDiskIsFull) {
    ASSERT_EQ(::geteuid(), 0u) << "a file system of the test's own can be mounted only by the superuser";
    TempFolder dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string disk = dir / "disk";
    const std::string mounted = dir / "mounted";
    ASSERT_TRUE(std::filesystem::create_directory(disk));
    ASSERT_TRUE(std::filesystem::create_directory(mounted));
    const std::string oldText = std::string(4000, 'o') + "\r\n";
    const std::string longer = std::string(6000, 'n') + "\r\n";
    const std::string longest = std::string(9000, 'l') + "\r\n";
    const vondrel::testing::HangWatch watch("the in-place write on the pass-through file system", 120);
    const auto result = vondrel::testing::RunInChild([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("mount --make-rprivate /: ") + std::strerror(errno);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
            return std::string("mount tmpfs: ") + std::strerror(errno);
        const std::string backing = disk + "/project";
        if (::mkdir(backing.c_str(), 0755) != 0 || !ReplaceFile(backing + "/groups.dat", oldText) ||
            ::chmod((backing + "/groups.dat").c_str(), 0666) != 0 || ::chmod(backing.c_str(), 0555) != 0)
            return "the project could not be made";
        int out[2];
        if (::pipe(out) != 0) return "pipe";
        const pid_t fs = ::fork();
        if (fs < 0) return std::string("fork: ") + std::strerror(errno);
        if (fs == 0) {
            ::dup2(out[1], 1);
            ::execl(VONDREL_STALLFS, "vondrel-stallfs", backing.c_str(), mounted.c_str(), (dir / "hold").c_str(),
                    "shared", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string said;
        auto unmount = [&] {
            ::umount2(mounted.c_str(), MNT_DETACH);
            ::kill(fs, SIGTERM);
            ::waitpid(fs, nullptr, 0);
        };
        // Mounted once it says so and the folder is on another device.
        std::string printed;
        char c = 0;
        while (printed.find("mounted\n") == std::string::npos && ::read(out[0], &c, 1) == 1) printed += c;
        struct stat at {}, above {};
        for (int tries = 0; tries < 3000; ++tries) {
            if (::stat(mounted.c_str(), &at) == 0 && ::stat(dir.Path().c_str(), &above) == 0 &&
                at.st_dev != above.st_dev)
                break;
            ::usleep(10000);
        }
        if (at.st_dev == above.st_dev) {
            unmount();
            return "the pass-through file system was not mounted: " + printed;
        }
        const std::string path = mounted + "/groups.dat";
        // It reserves no room, as such file systems do.
        const int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (::fallocate(probe, 0, 0, 1) == 0 || errno != EOPNOTSUPP)
            said += std::string("fallocate on the mount: ") + std::strerror(errno) + "; ";
        ::close(probe);
        // The saves, as a user for whom the folder takes no new file.
        if (::seteuid(65534) != 0) return "seteuid failed";
        if (!ReplaceTextFile(path, oldText, AtLink::Follow))
            said += std::string("the re-save of the same bytes failed: ") + std::strerror(errno) + "; ";
        if (!ReplaceTextFile(path, longer, AtLink::Follow))
            said += std::string("the longer save failed: ") + std::strerror(errno) + "; ";
        if (ReadBinaryFile(path).value_or("") != longer) said += "the longer save did not leave its bytes; ";
        if (::seteuid(0) != 0) return "seteuid back failed";
        // Every block of the disk taken.
        const int filler = ::open((disk + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const std::string block(4096, 'f');
        while (::write(filler, block.data(), block.size()) > 0) {
        }
        while (::write(filler, block.data(), 1) > 0) {
        }
        ::close(filler);
        if (::seteuid(65534) != 0) return "seteuid failed";
        errno = 0;
        if (ReplaceTextFile(path, longest, AtLink::Follow)) said += "the save on the full disk reported success; ";
        else if (errno != ENOSPC) said += std::string("the save failed with ") + std::strerror(errno) + "; ";
        const auto now = ReadBinaryFile(path);
        if (!now) said += "the file cannot be read";
        else if (*now != longer)
            said += "the file holds " + std::to_string(now->size()) + " bytes, not its old " +
                    std::to_string(longer.size());
        if (::seteuid(0) != 0) return "seteuid back failed";
        unmount();
        return said.empty() ? "kept" : said;
    });
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.said, "kept");
}

// A file the superuser replaces keeps its owner and group, so the user whose
// file it is can still save it afterwards; a new file is the writer's own.
TEST(Files, AFileReplacedByTheSuperuserKeepsItsOwner) {
    ASSERT_EQ(::geteuid(), 0u) << "only the superuser can give a file to another user";
    TempFolder dir;
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> write;
    };
    const std::vector<Case> cases{
        {"ReplaceTextFile", [](const std::string& p) { return ReplaceTextFile(p, "new\r\n", AtLink::Follow); }},
        {"WriteTextFile", [](const std::string& p) { return WriteTextFile(p, "new\r\n"); }},
        {"ReplaceFileInPieces",
         [](const std::string& p) {
             return ReplaceFileInPieces(p, [](const BytePieces& write) { return write("new\r\n"); });
         }},
        {"ReplaceFileWithCopy",
         [&dir](const std::string& p) {
             dir.Write("source.dat", "new\r\n");
             return ReplaceFileWithCopy(dir / "source.dat", p);
         }},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "config.dat";
        dir.Write("config.dat", "old\r\n");
        ASSERT_EQ(::chown(path.c_str(), 4321, 8765), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        ASSERT_TRUE(c.write(path)) << c.name;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(dir.Read("config.dat"), "new\r\n") << c.name;
        EXPECT_EQ(st.st_uid, 4321u) << c.name;
        EXPECT_EQ(st.st_gid, 8765u) << c.name;
        EXPECT_EQ(st.st_mode & 07777, 0640u) << c.name;
    }
}

// A file or folder the superuser makes new (a backup at the first save, a
// settings file that was missing, a recording's file) takes the owner and
// group of the folder it is made in, so the user whose folder it is can
// save it again later; in the superuser's own folder it stays the
// superuser's. Every way a new file is made is asked.
TEST(Files, ANewFileTheSuperuserMakesTakesTheOwnerOfItsFolder) {
    ASSERT_EQ(::geteuid(), 0u) << "only the superuser can give a file to another user";
    TempFolder dir;
    dir.Write("source.dat", "new\r\n");
    struct Maker {
        const char* name;
        std::function<bool(const std::string&)> make;
    };
    const std::vector<Maker> makers{
        {"ReplaceTextFile", [](const std::string& p) { return ReplaceTextFile(p, "new\r\n", AtLink::Follow); }},
        {"ReplaceFileWithCopy", [&dir](const std::string& p) { return ReplaceFileWithCopy(dir / "source.dat", p); }},
        {"ReplaceFileInPieces",
         [](const std::string& p) { return ReplaceFileInPieces(p, [](const BytePieces& put) { return put("new"); }); }},
        {"WriteTextFile", [](const std::string& p) { return WriteTextFile(p, "new\r\n"); }},
        {"WriteTextFileInPieces",
         [](const std::string& p) { return WriteTextFileInPieces(p, [](const TextPieces& put) { put("new\r\n"); }); }},
        {"CreateTextFile", [](const std::string& p) { return CreateTextFile(p, "new\r\n"); }},
        {"AppendTextFile", [](const std::string& p) { return AppendTextFile(p, "new\r\n"); }},
        {"OpenFileBeneath",
         [](const std::string& p) {
             const int fd = OpenFileBeneath(p, O_WRONLY | O_CREAT);
             if (fd >= 0) ::close(fd);
             return fd >= 0;
         }},
        {"MakeFolder", [](const std::string& p) { return MakeFolder(p); }},
    };
    struct Owner {
        uid_t uid;
        gid_t gid;
    };
    for (const Owner folder : {Owner{4321, 8765}, Owner{0, 0}}) {
        const std::string users = dir / ("folder" + std::to_string(folder.uid));
        ASSERT_TRUE(std::filesystem::create_directory(users));
        ASSERT_EQ(::chown(users.c_str(), folder.uid, folder.gid), 0);
        for (const Maker& m : makers) {
            SCOPED_TRACE(std::string(m.name) + " in a folder of user " + std::to_string(folder.uid));
            const std::string path = users + "/" + m.name;
            ASSERT_TRUE(m.make(path));
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, folder.uid);
            EXPECT_EQ(st.st_gid, folder.gid);
        }
    }
}

// Every temporary has one short name whatever its target's, so a target of
// the longest name the file system takes is replaced; only such names are
// taken for the program's temporaries, and only regular files of that name
// are removed.
TEST(Files, TemporariesHaveOneShortNameThatNothingElseMatches) {
    TempFolder dir;
    const std::string longest(255, 'n');
    ASSERT_TRUE(ReplaceTextFile(dir / longest, "new\r\n"));
    ASSERT_TRUE(ReplaceFileWithCopy(dir / longest, dir / (std::string(251, 'c') + ".csv")));
    EXPECT_EQ(dir.Read(std::string(251, 'c') + ".csv"), "new\r\n");

    struct Name {
        const char* name;
        bool temporary;
    };
    const Name names[] = {{".vondrel.tmp-Ab3xYz", true},      {".vondrel.tmp-000000", true},
                          {".vondrel.tmp-Ab3xY", false},       {".vondrel.tmp-Ab3xYz0", false},
                          {".vondrel.tmp-Ab3x.z", false},      {"vondrel.tmp-Ab3xYz", false},
                          {"setup.dat.tmp-Ab3xYz", false},     {"notes.vondrel.tmp-Ab3xYz", false}};
    for (const Name& n : names) {
        EXPECT_EQ(IsProgramTemporary(n.name), n.temporary) << n.name;
        dir.Write(n.name, "x");
    }
    {
        // The temporaries the writers make are of that form.
        const int folder = OpenFolderForWrite(dir.Path());
        ASSERT_GE(folder, 0);
        std::string made;
        const int fd = CreateTemporaryIn(folder, made);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ::close(folder);
        EXPECT_TRUE(IsProgramTemporary(made)) << made;
    }
    std::filesystem::create_directory(dir / ".vondrel.tmp-Folder");
    TempFolder outside;
    outside.Write("mine.txt", "mine");
    std::filesystem::create_symlink(outside / "mine.txt", dir / ".vondrel.tmp-Linked");
    EXPECT_EQ(RemoveProgramTemporaries(dir.Path()), 3);  // the two named above and the one made
    for (const Name& n : names) EXPECT_EQ(dir.Exists(n.name), !n.temporary) << n.name;
    EXPECT_TRUE(std::filesystem::is_directory(dir / ".vondrel.tmp-Folder"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / ".vondrel.tmp-Linked"));
    EXPECT_EQ(outside.Read("mine.txt"), "mine");
}

// The figure a run is refused with is the limit that lets it start the next
// time: counted from what the program took at its start, not from what the
// window system happens to hold at that moment (a connection made earlier
// or later from one start to the next).
TEST(Files, TheOpenFilesFigureIsTheStartsNotTheMoments) {
    long start = 0;
    ASSERT_TRUE(RoomToStart(10, start));
    EXPECT_EQ(start, OpenDescriptors() + 10L);
    long before = 0;
    RoomForDescriptors(6, before);
    EXPECT_EQ(before, start + 6);
    // A few more held for a moment, still within what the start counted.
    int held[2][2];
    ASSERT_EQ(::pipe(held[0]), 0);
    ASSERT_EQ(::pipe(held[1]), 0);
    long during = 0;
    RoomForDescriptors(6, during);
    EXPECT_EQ(during, before);
    // Beyond it, the moment's count holds: the room is there or not.
    std::vector<int> more;
    for (int i = 0; i < 12; ++i) more.push_back(::dup(0));
    long beyond = 0;
    RoomForDescriptors(6, beyond);
    EXPECT_EQ(beyond, OpenDescriptors() + 6L);
    EXPECT_GT(beyond, before);
    for (int fd : more) ::close(fd);
    for (auto& pair : held) ::close(pair[0]), ::close(pair[1]);
}
