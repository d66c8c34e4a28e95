/*
 * Packs every regular file under a folder into an uncompressed ZIP archive, written in one pass
 * under a temporary name and renamed to the final name only once it is whole. ZipFolderStored
 * lists the files and checks that counts, names and sizes fit the format. For each file it writes
 * a local header with blank CRC and sizes, streams the data through ArchiveFile while computing
 * the CRC, then patches the header. The central directory and end record follow. ArchiveFile
 * buffers up to 1 MiB and lets earlier bytes be patched in the buffer or on disk, while a test
 * hook can fail the "entry" and "rename" steps.
 */
#include "reports/Zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/Files.h"
#include "platform/Beneath.h"

namespace fs = std::filesystem;

namespace vondrel::reports {
namespace {

// A single process-wide hook. It is empty by default, so StepAllowed lets every step through.
std::function<bool(std::string_view)>& ZipFault() {
    static std::function<bool(std::string_view)> hook;
    return hook;
}
// A hook that returns false makes the caller fail that step with EIO.
bool StepAllowed(std::string_view step) { return !ZipFault() || ZipFault()(step); }

// Fields are written little-endian, as ZIP requires: Put16 of 0x0800 gives the bytes 00 08.
void Put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// The archive under its temporary name: written through a buffer, removed
// unless Commit renamed it to the final name.
class ArchiveFile {
public:
    // Failures raise an error with the final path. When the temporary cannot be made, the folder
    // descriptor is closed here, since the destructor does not run after a throwing constructor.
    explicit ArchiveFile(const std::string& finalPath) : final_(finalPath) {
        const fs::path p(finalPath);
        const std::string dir = p.has_parent_path() ? p.parent_path().string() : std::string(".");
        // The folder is opened once: the temporary is made and renamed in
        // it, never through a link at a recording folder's name.
        dir_ = platform::OpenFolderForWrite(dir);
        if (dir_ < 0) ThrowFileError(errno, finalPath);
        name_ = p.filename().string();
        fd_ = platform::CreateTemporaryIn(dir_, temp_);
        if (fd_ < 0) {
            const int e = errno;
            ::close(dir_);
            ThrowFileError(e, finalPath);
        }
        buffer_.reserve(kFlushAt + 4096);
    }
    // Without a Commit the temporary is removed, so a throw at any step leaves no partial archive
    // under the folder.
    ~ArchiveFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_ && !temp_.empty()) ::unlinkat(dir_, temp_.c_str(), 0);
        if (dir_ >= 0) ::close(dir_);
    }
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    // The file offset that the next appended byte will have.
    uint64_t Length() const { return written_ + buffer_.size(); }
    // Callers write header fields straight into the buffer. Those bytes count in Length and reach
    // the file at the next Flush.
    std::string& Buffer() { return buffer_; }
    // A piece of 1 MiB or more first flushes the buffer, keeping byte order, then goes straight to
    // the file. Smaller pieces wait in the buffer until it reaches 1 MiB.
    void Append(std::string_view bytes) {
        if (bytes.size() >= kFlushAt) {
            Flush();
            WriteAll(bytes);
            return;
        }
        buffer_.append(bytes);
        if (buffer_.size() >= kFlushAt) Flush();
    }
    void Flush() {
        WriteAll(buffer_);
        buffer_.clear();
    }
    // Rewrites four bytes already appended at `pos`.
    void Patch32(uint64_t pos, uint32_t v) {
        // Bytes at or past written_ are still in the buffer and are replaced there. Earlier ones
        // are rewritten in the file with pwrite, which leaves the file offset for later writes
        // where it was.
        std::string b;
        Put32(b, v);
        if (pos >= written_) {
            buffer_.replace(pos - written_, 4, b);
            return;
        }
        if (::pwrite(fd_, b.data(), 4, static_cast<off_t>(pos)) != 4) ThrowFileError(errno ? errno : EIO, final_);
    }
    // The data is flushed, synced and closed before the rename, so the final name appears only for
    // a complete archive. Any failure leaves committed_ false, and the destructor then removes the
    // temporary.
    void Commit() {
        Flush();
        if (::fsync(fd_) != 0) ThrowFileError(errno, final_);
        // The temporary is made readable by its owner alone; give it the usual mode.
        ::fchmod(fd_, 0644);
        const int rc = ::close(fd_);
        fd_ = -1;
        if (rc != 0) ThrowFileError(errno, final_);
        if (!StepAllowed("rename")) ThrowFileError(EIO, final_);
        if (::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0) ThrowFileError(errno, final_);
        committed_ = true;
    }

private:
    static constexpr size_t kFlushAt = 1 << 20;
    // Retries on EINTR and carries on after short writes. A write that returns 0 bytes is reported
    // as EIO.
    void WriteAll(std::string_view bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ThrowFileError(n < 0 ? errno : EIO, final_);
            done += static_cast<size_t>(n);
        }
        written_ += bytes.size();
    }

    std::string final_, temp_, name_;
    int dir_ = -1;
    int fd_ = -1;
    std::string buffer_;
    uint64_t written_ = 0;
    bool committed_ = false;
};

// One archive member: its name relative to the folder, its CRC, and its size, which serves as both
// compressed and uncompressed size because data is stored. The offset of its local header is kept
// for the central directory.
struct Entry {
    std::string name;
    uint32_t crc = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
};

// Fields shared by the local and the central header, from "version needed" to
// the name length.
void PutCommonFields(std::string& out, const Entry& e, uint16_t dosTime, uint16_t dosDate) {
    Put16(out, 20);      // version needed to extract
    Put16(out, 0x0800);  // names are UTF-8
    Put16(out, 0);       // stored
    Put16(out, dosTime);
    Put16(out, dosDate);
    // With the 4-byte signature in front, the CRC lands at offset 14 of a local header and the
    // sizes at 18 and 22, which is where ZipFolderStored patches them.
    Put32(out, e.crc);
    Put32(out, e.size);  // compressed size
    Put32(out, e.size);  // uncompressed size
    Put16(out, static_cast<uint32_t>(e.name.size()));
}

// Fails before anything is written when the files cannot fit the format.
void CheckLimits(const std::vector<std::string>& files, size_t folderPrefix, const std::string& archivePath) {
    if (files.size() > kZipMaxEntries)
        throw WorkbookError(EFBIG, std::to_string(files.size()) + " files are more than an archive holds (" +
                                       std::to_string(kZipMaxEntries) + "): " + archivePath);
    // Starts from the 22-byte end record. Each file adds a 30-byte local header, a 46-byte central
    // entry, its name twice and its data: a 100-byte file with an 8-byte name adds 192.
    uint64_t total = 22;
    for (const auto& f : files) {
        std::error_code ec;
        const uint64_t size = fs::file_size(f, ec);
        if (ec) ThrowFileError(ec.value(), f);
        // Names are counted in bytes after the folder prefix, as they are stored.
        const uint64_t name = f.size() - folderPrefix;
        if (name > 0xFFFF) throw WorkbookError(ENAMETOOLONG, "name too long for an archive: " + f);
        total += 30 + name + size + 46 + name;
    }
    if (total > kZipMaxBytes)
        throw WorkbookError(EFBIG, "the archive would exceed 4 GiB: " + archivePath);
}

}  // namespace

// The message is the system text for `err` followed by the path.
void ThrowFileError(int err, const std::string& path, const std::string& source) {
    throw WorkbookError(err, std::generic_category().message(err) + ": " + path, source);
}

void SetZipFaultForTest(std::function<bool(std::string_view step)> hook) { ZipFault() = std::move(hook); }

// Drops one trailing '/', so "out/" and "out" give the same prefix length.
std::string StripTrailingBackslash(std::string path) {
    if (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

// True for anything that exists and is not a folder. A failed status check counts as absent.
bool XlsxFileExists(const std::string& path) {
    std::error_code ec;
    const auto st = fs::status(path, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

// A file that shrinks meanwhile ends the loop at the first read that returns 0 bytes.
std::string ReadFileBytes(const std::string& path) {
    uint64_t left = 0;  // the size found at the open: nothing after it is read
    const int fd = platform::OpenForRead(path, &left);
    if (fd < 0) ThrowFileError(errno, path);
    std::string bytes;
    bytes.reserve(static_cast<size_t>(left));
    char chunk[1 << 16];
    while (left > 0) {
        const ssize_t n = ::read(fd, chunk, static_cast<size_t>(std::min<uint64_t>(sizeof chunk, left)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            ThrowFileError(err, path);
        }
        if (n == 0) break;
        left -= static_cast<uint64_t>(n);
        bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// Names pass through byte for byte; the headers flag them as UTF-8.
std::string EncodeUtf8(std::string_view text) { return std::string(text); }

// Seconds are kept at two-second resolution: 13:45:30 packs to (13 << 11) | (45 << 5) | 15 =
// 28079.
uint16_t PackDosTime(const platform::LocalTime& t) {
    return static_cast<uint16_t>(((t.hour & 0x1F) << 11) | ((t.minute & 0x3F) << 5) | ((t.second / 2) & 0x1F));
}

uint16_t PackDosDate(const platform::LocalTime& t) {
    // Years outside 1980 to 2107 are clamped so that year - 1980 fits the 7-bit field.
    const int year = std::clamp(t.year, 1980, 2107);
    return static_cast<uint16_t>(((year - 1980) << 9) | ((t.month & 0x0F) << 5) | (t.day & 0x1F));
}

// zlib's crc32_z is this very CRC with its own tables; the program keeps no table.
uint32_t ComputeCrc32(std::string_view bytes) {
    // Empty input gives 0 without calling zlib.
    if (bytes.empty()) return 0;
    return static_cast<uint32_t>(
        crc32_z(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<z_size_t>(bytes.size())));
}

// symlink_status does not follow links, so a link is neither a file nor a folder and is left out.
// A folder's own files are listed before those of its subfolders.
void CollectFilesRecursive(const std::string& folder, std::vector<std::string>& files) {
    std::vector<std::string> folders;
    for (const auto& name : platform::ListFolder(folder)) {
        const std::string path = platform::JoinPath(folder, name);
        std::error_code ec;
        const auto st = fs::symlink_status(path, ec);
        if (ec) continue;  // an entry that cannot be asked about is skipped
        if (fs::is_regular_file(st)) files.push_back(path);
        else if (fs::is_directory(st)) folders.push_back(path);
    }
    for (const auto& sub : folders) CollectFilesRecursive(sub, files);
}

std::vector<std::string> ListFilesRecursive(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    // A missing path, a plain file, a link to a folder or a failed status check gives an empty
    // list.
    if (!fs::is_directory(fs::symlink_status(folder, ec)) || ec) return files;
    CollectFilesRecursive(folder, files);
    return files;
}

void ZipFolderStored(const std::string& folderPath, const std::string& archivePath) {
    const std::string folder = StripTrailingBackslash(folderPath);
    const std::vector<std::string> files = ListFilesRecursive(folder);
    // The prefix covers the folder and the '/' after it, so the stored names are relative to the
    // folder.
    const size_t prefix = folder.size() + 1;
    CheckLimits(files, prefix, archivePath);
    // An old archive goes (a read-only one too: removing needs no write permission on it).
    if (XlsxFileExists(archivePath)) platform::RemoveFileBeneath(archivePath);
    // An empty folder leaves no archive at all, neither old nor new.
    if (files.empty()) return;

    const platform::LocalTime now = platform::ToLocal(platform::Now());
    const uint16_t dosTime = PackDosTime(now), dosDate = PackDosDate(now);
    ArchiveFile out(archivePath);
    std::vector<Entry> entries;
    entries.reserve(files.size());
    // The read buffer matches the flush size, so each full read goes straight to the file.
    std::string chunk(1 << 20, '\0');
    for (const auto& file : files) {
        Entry e;
        e.name = EncodeUtf8(std::string_view(file).substr(prefix));
        // The header goes out first; its CRC and sizes are filled in once the
        // data has passed through, a piece at a time.
        const uint64_t offset = out.Length();
        e.offset = static_cast<uint32_t>(offset);
        // The CRC and sizes are still 0 from the fresh Entry and are patched once the data has
        // been read.
        std::string& h = out.Buffer();
        Put32(h, 0x04034B50);
        PutCommonFields(h, e, dosTime, dosDate);
        Put16(h, 0);  // extra field length
        out.Append(e.name);
        const int fd = platform::OpenForRead(file);
        if (fd < 0) ThrowFileError(errno, file);
        uint64_t size = 0;
        // crc32_z with a null buffer gives the initial CRC value.
        uLong crc = crc32_z(0L, Z_NULL, 0);
        for (;;) {
            const ssize_t n = ::read(fd, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int err = errno;
                ::close(fd);
                ThrowFileError(err, file);
            }
            if (n == 0) break;
            size += static_cast<uint64_t>(n);
            // A file that grew since the limits were checked must not wrap a field.
            if (out.Length() + static_cast<uint64_t>(n) > kZipMaxBytes) {
                ::close(fd);
                throw WorkbookError(EFBIG, "the archive would exceed 4 GiB: " + archivePath);
            }
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<z_size_t>(n));
            out.Append(std::string_view(chunk.data(), static_cast<size_t>(n)));
        }
        ::close(fd);
        e.crc = static_cast<uint32_t>(crc);
        e.size = static_cast<uint32_t>(size);
        // These are local-header offsets 14, 18 and 22: the CRC, then the compressed and
        // uncompressed sizes.
        out.Patch32(offset + 14, e.crc);
        out.Patch32(offset + 18, e.size);
        out.Patch32(offset + 22, e.size);
        // A failing hook here aborts after a complete entry, and the destructor then removes the
        // temporary.
        if (!StepAllowed("entry")) ThrowFileError(EIO, archivePath);
        entries.push_back(std::move(e));
    }
    // The central directory starts here; its offset and size go into the end record.
    const uint64_t directory = out.Length();
    for (const auto& e : entries) {
        std::string& h = out.Buffer();
        Put32(h, 0x02014B50);
        Put16(h, 20);  // version made by
        PutCommonFields(h, e, dosTime, dosDate);
        Put16(h, 0);  // extra field length
        Put16(h, 0);  // comment length
        Put16(h, 0);  // disk number start
        Put16(h, 0);  // internal attributes
        Put32(h, 0);  // external attributes
        Put32(h, e.offset);
        out.Append(e.name);
    }
    const uint64_t end = out.Length();
    // The 22-byte end record must fit within the limit too.
    if (end + 22 > kZipMaxBytes) throw WorkbookError(EFBIG, "the archive would exceed 4 GiB: " + archivePath);
    std::string& h = out.Buffer();
    Put32(h, 0x06054B50);
    // Both disk numbers are 0, since the archive is a single part.
    Put16(h, 0);
    Put16(h, 0);
    // The entry count on this disk and in total. CheckLimits has kept it within kZipMaxEntries.
    Put16(h, static_cast<uint32_t>(entries.size()));
    Put16(h, static_cast<uint32_t>(entries.size()));
    Put32(h, static_cast<uint32_t>(end - directory));
    Put32(h, static_cast<uint32_t>(directory));
    Put16(h, 0);  // comment length
    out.Commit();
}

}  // namespace vondrel::reports
