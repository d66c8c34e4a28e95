// Files and folders as the program sees them.
//
// Settings and project files are single-byte (Windows-1252) text with CR LF
// line ends; inside the program every text is UTF-8. The conversion happens
// here and nowhere else. Readers accept CR LF and LF alike.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vondrel::platform {

// Windows-1252 bytes to UTF-8 and back. Characters that the code page cannot
// hold are written as "?".
std::string Cp1252ToUtf8(std::string_view bytes);
std::string Utf8ToCp1252(std::string_view utf8);

// Whole text file, decoded to UTF-8; nullopt when it cannot be read.
std::optional<std::string> ReadTextFile(const std::string& path);

// What a writer does where the name it writes is a symbolic link.
enum class AtLink {
    // The write fails (errno ELOOP): the link and the file it leads to are
    // left as they are. Every file made in a recording folder or as a report
    // or export is written so, since such a folder may come from elsewhere.
    Refuse,
    // The file the link leads to is replaced, its temporary beside it: the
    // settings files of the program folder and of the current project
    // folder, which belong to the user. The link is followed as the kernel
    // follows it, a step at a time from the program folder's descriptor
    // (Beneath.h), and only while every step stays below the program
    // folder and it ends at a regular file that is no recording's data (not
    // counts.bin, not in a folder holding one); any other (to a file
    // elsewhere, to a folder, to nothing, into a recording) is refused with
    // ELOOP.
    Follow,
};

// The folders written in: every writer below opens the folder of its file
// once and makes, checks and renames the file relative to it, so a folder
// renamed or swapped meanwhile cannot send the bytes elsewhere. Inside the
// program folder (by its descriptor, whatever path leads there) the folder
// is resolved below the program folder as Beneath.h says: the project
// folders in it ("p" and five digits) may be links the user made and are
// followed; any other folder (a run or recording folder, or one inside it)
// is the program's own, and a link at its name, at any level, is refused
// (ELOOP), as is ".." (EXDEV).
// OpenFolderForWrite opens a folder so (-1 with errno, else a descriptor the
// caller closes); CreateTemporaryIn makes a new temporary in it exclusively
// (".vondrel.tmp-" and six characters, put in `name`), for a writer that
// renames its file into place itself (renameat relative to the folder).
int OpenFolderForWrite(const std::string& folder);
int CreateTemporaryIn(int folder, std::string& name);

// Temporaries: every file the program writes apart before renaming it over
// its name is made in the target's folder under the fixed name
// ".vondrel.tmp-" and six characters chosen by mkstemp, whatever the
// target's name, so that a temporary fits the name limit wherever its target
// does. IsProgramTemporary tells such a name; RemoveProgramTemporaries removes
// the regular files of that name in a folder (those of an interrupted save)
// and returns how many went. Only a folder no other writer is using may be
// cleaned so.
bool IsProgramTemporary(std::string_view name);
int RemoveProgramTemporaries(const std::string& folder);

// Replaces the file with the given UTF-8 text encoded in Windows-1252.
// The text is written as given: callers put the CR LF line ends in. The file
// is made apart and renamed over its name as ReplaceFile does, without its
// syncs; a link at the name is refused.
bool WriteTextFile(const std::string& path, std::string_view utf8);
// The same for bytes written as they are (an image).
bool WriteBinaryFile(const std::string& path, std::string_view bytes);
// A text file that does not exist yet (in a folder just made): created
// exclusively, so never through a link or over another file, and written
// without a sync; a failure removes it. False with errno on a failure.
bool CreateTextFile(const std::string& path, std::string_view utf8);

// The file WriteTextFile writes, its text made a piece at a time: `make`
// calls its argument with each piece of UTF-8 in order (cut anywhere), and
// the file gets the same bytes as WriteTextFile of the pieces joined, while
// no more than a window of the text is held at a time. An exception of
// `make` goes on to the caller, with the file as it was before.
using TextPieces = std::function<void(std::string_view piece)>;
bool WriteTextFileInPieces(const std::string& path, const std::function<void(const TextPieces&)>& make);

// Replaces a file without ever leaving it half-written: the bytes go to a
// temporary file in the same folder, which is flushed, synced and renamed
// over the target. On any failure the target keeps its old bytes, the
// temporary is removed and errno tells the first failure. ReplaceTextFile
// encodes UTF-8 text as WriteTextFile.
// A file that is replaced keeps its permission bits. A file that may not be
// written is refused (EACCES): one whose mode has no write bit at all (so
// even for the superuser), or one this user may not write. A folder, a
// device or a pipe at the name is refused too. Where no temporary can be
// made beside an existing file (a folder this user may not write), the file
// is written in place. `links` says what a symbolic link at the name gets.
bool ReplaceFile(const std::string& path, std::string_view bytes, AtLink links = AtLink::Refuse);
bool ReplaceTextFile(const std::string& path, std::string_view utf8, AtLink links = AtLink::Refuse);
// Copies `source` over `target` the same way: the target ends with the
// source's bytes or keeps its old ones. False when the source cannot be
// read or the target cannot be written.
bool ReplaceFileWithCopy(const std::string& source, const std::string& target, AtLink links = AtLink::Refuse);

// The file ReplaceFile writes, its bytes made a piece at a time, so that a
// file of any size is never held whole: `make` hands each piece in order to
// its argument, which returns false once writing failed; `make` returns
// false on any failure (errno telling why, or EIO when it does not). Pieces
// of zeros are left as gaps of the new file, which read as zeros.
using BytePieces = std::function<bool(std::string_view piece)>;
bool ReplaceFileInPieces(const std::string& path, const std::function<bool(const BytePieces&)>& make,
                         AtLink links = AtLink::Refuse);

// Test seam of ReplaceFile: a hook called at "write" (after part of the bytes
// went out), "sync" and "rename"; returning false makes that step fail (errno
// ENOSPC, a full disk). ReplaceFileWithCopy, RenameFile and SyncFolder go
// through it too. An empty function removes the hook.
void SetReplaceFaultForTest(std::function<bool(std::string_view step)> hook);

// The name for a new file that is made apart and renamed over it once whole:
// the first of `stem`, `stem_1`, ... `stem_32767` (each with `extension`) in
// `folder` that is free or a file that may be written, found without opening
// or creating anything, so an earlier file keeps its bytes until the rename.
// A folder of that name, a symbolic link or a file that may not be written
// moves on to the next number; nullopt when the folder is missing or takes no new file, or
// every name is taken.
std::optional<std::string> NumberedNameForReplace(const std::string& folder, const std::string& stem,
                                                  const std::string& extension);

// rename(2) of a file within its folder (an existing target is replaced);
// errno tells why it failed.
bool RenameFile(const std::string& from, const std::string& to);
// Makes the folder's entries (names created, renamed or removed) durable.
bool SyncFolder(const std::string& folder);
// Makes files written without a sync durable together: when little else
// waits to be written, by one sync of their file system; otherwise the bytes
// of all of them are sent to the disk first, then each file is synced, so the
// disk is waited for about once rather than once a file. The test seam's
// "sync" step is asked once a file, first. Returns the index of the first
// file that failed (errno tells why), or -1 when every file was synced.
int SyncFiles(const std::vector<std::string>& paths);

// Renames a folder or file, never replacing an existing entry (not even an
// empty folder); false when the target exists or the rename fails.
bool RenameNoReplace(const std::string& from, const std::string& to);

// Appends to a text file (created when missing). A symbolic link at the
// name (ELOOP), a file with a second name (EMLINK) or anything but a regular
// file (EINVAL) is refused: the bytes reach no file but the one of that name.
bool AppendTextFile(const std::string& path, std::string_view utf8);

// The first folder on the way to `folder` (itself included) that is the
// program's own and yet a symbolic link, as its path (`folder` cut after
// it); "" when there is none. The way is walked from the program folder's
// descriptor, whatever name of the program folder `folder` begins with.
// Operations on a recording folder refuse such a folder before they start,
// saying so with LinkedFolderText.
std::string LinkedOwnFolder(const std::string& folder);
std::string LinkedFolderText(const std::string& folder);
// Why a write of `path` failed, as said after the file's path: the refusals
// of a second name (EMLINK), of a link (ELOOP, naming the folder when the
// link is at one) and of anything but a regular file (EINVAL) in words of
// their own, any other failure as the system tells it.
std::string WriteFailureText(const std::string& path, int error);

// The last write of a file that failed on the calling thread (a replace, a
// create or an append): its path and errno, for the message that names the
// file to say why. Work done on another thread for this one (RunAside) hands
// its failure back with NoteWriteFailure.
struct WriteFailure {
    std::string path;
    int error = 0;
};
WriteFailure LastWriteFailure();
void NoteWriteFailure(const std::string& path, int error);

// Opens a file for reading that the program did not just write (it may be
// anything a user or another program put at the name): the open never waits
// (a pipe or a device at the name cannot hold it), anything but a regular
// file is refused (EISDIR for a folder, EINVAL for a pipe, device or socket,
// ELOOP past too many links), and `size` gets the size found on the open
// file, beyond which its readers read nothing. The descriptor reads as usual
// (blocking). -1 with errno on failure, else a descriptor the caller closes.
int OpenForRead(const std::string& path, uint64_t* size = nullptr);
// (RecordReader reads such a file by whole records.)

// Raw bytes, no more than the size the file had when it was opened
// (OpenForRead).
std::optional<std::string> ReadBinaryFile(const std::string& path);
bool AppendBinaryFile(const std::string& path, const void* data, size_t size);  // as AppendTextFile

// The program's rule for a file it writes into where it stands (appends and
// a run's data files), on what the open descriptor is: anything but a
// regular file is refused (EINVAL); so is a file with a second name (EMLINK),
// which may be a file elsewhere, unless the writer knows it as its own (a
// file it made, whatever names were made for it later). 0 when it may be
// written. (A link at the name is refused by the open itself: ELOOP.)
int WriteTargetRefusal(const struct stat& file, bool own);

// A file read a piece at a time: any byte by its position, with one window of
// the file in memory (64 KiB unless asked otherwise; tests use tiny windows).
// It is opened as OpenForRead opens, and ends at the size found then.
// Readers of settings files go through it, so a file of any size costs them
// no more memory than the window and what they keep.
class FileBytes {
public:
    static std::optional<FileBytes> Open(const std::string& path, size_t window = 1 << 16);
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();

    // The byte at `pos` (0..255); -1 at or after the end, or when reading failed.
    int At(uint64_t pos) {
        if (pos - start_ < data_.size()) return static_cast<unsigned char>(data_[pos - start_]);
        return Load(pos);
    }
    // The `n` bytes from `pos` (fewer at the end of the file, none after it
    // or when reading failed), valid until the next call. They come from the
    // window when it holds them all, else from a window read from `pos` on;
    // `n` larger than the window is cut to the window.
    std::string_view Bytes(uint64_t pos, size_t n) {
        if (pos - start_ >= data_.size() || data_.size() - (pos - start_) < n) Load(pos);
        if (pos - start_ >= data_.size()) return {};
        const size_t at = static_cast<size_t>(pos - start_);
        return std::string_view(data_).substr(at, n);
    }
    bool Failed() const { return failed_; }

private:
    FileBytes(int fd, uint64_t size, size_t window) : fd_(fd), window_(window), size_(size) {}
    int Load(uint64_t pos);

    int fd_ = -1;
    size_t window_ = 0;
    uint64_t size_ = 0;  // the file's size at the open: nothing after it is read
    std::string data_;
    uint64_t start_ = 0;
    bool failed_ = false;
};

// A text file read line by line (the line ends of SplitLines), one line in
// memory at a time.
class LineReader {
public:
    static std::optional<LineReader> Open(const std::string& path, size_t window = 1 << 16);
    // The next line decoded to UTF-8; false at the end of the file or when
    // reading failed (then Failed() tells).
    bool Next(std::string& line);
    bool Failed() const { return bytes_.Failed(); }

private:
    explicit LineReader(FileBytes bytes) : bytes_(std::move(bytes)) {}
    FileBytes bytes_;
    uint64_t pos_ = 0;
};

// The number of lines of a file as SplitLines counts them, found without
// holding any line; the count stops at `limit` + 1, so a larger file is not
// read to its end. nullopt when the file cannot be read.
std::optional<size_t> CountLines(const std::string& path, size_t limit);

// Splits a text into lines at CR LF, LF or a lone CR. A final line end does not
// make an extra empty line.
std::vector<std::string> SplitLines(std::string_view text);

// A regular file; inside the program folder as RegularFileBeneath tells it
// (a link that leads elsewhere is not followed to see).
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);  // a directory
// Creates one level (MakeFolderBeneath); true when it is a folder afterwards
// (a link there only for a project folder in the program folder).
bool MakeFolder(const std::string& path);

// Joins folder and name with the native separator ("/"); a trailing
// separator on the folder is not doubled.
std::string JoinPath(std::string_view folder, std::string_view name);
// The folder part of `path` ("." when it has none) and its last name.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// Names of the entries of a folder, sorted by name (byte order); empty when
// the folder cannot be listed.
std::vector<std::string> ListFolder(const std::string& folder);

// Looks a file up in a folder without regard to case; returns the real path,
// or "" when there is none.
std::string FindFileNoCase(const std::string& folder, std::string_view name);

// Free space in megabytes of the file system holding `path`, computed in
// 64 bits and rounded to the nearest megabyte (halves to even); 0 when the
// file system cannot be asked. Saturates at INT32_MAX.
int32_t FreeDiskMegabytes(const std::string& path);

}  // namespace vondrel::platform
