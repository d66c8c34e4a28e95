#include "platform/Files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Beneath.h"
#include "platform/Numbers.h"
#include "platform/ProgramFolder.h"
#include "platform/ScopedFd.h"

namespace fs = std::filesystem;

namespace vondrel::platform {

namespace {

// Code points of bytes 0x80..0x9F in Windows-1252. The five bytes the code
// page leaves undefined map to the C1 control of the same value, as Windows
// itself does, so every byte survives a round trip.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char CodePointToCp1252(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == cp) return static_cast<char>(0x80 + i);
    return '?';
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes) {
        if (b < 0x80) out += static_cast<char>(b);
        else if (b < 0xA0) AppendUtf8(out, kHigh[b - 0x80]);
        else AppendUtf8(out, b);
    }
    return out;
}

std::string Utf8ToCp1252(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        size_t len;
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
        else { out += '?'; ++i; continue; }
        if (i + len > s.size()) { out += '?'; break; }
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) { out += '?'; ++i; continue; }
        out += CodePointToCp1252(cp);
        i += len;
    }
    return out;
}

int OpenForRead(const std::string& path, uint64_t* size) {
    // The type is asked first, so that a device at the name is not even
    // opened; the open itself never waits (a pipe put there between the two
    // looks would otherwise hold it for good) and the open file is asked
    // again, since the name may have changed meanwhile.
    // Inside the program folder the links on the way are followed only as
    // far as they stay below it, and the file is opened relative to the
    // folder they end in.
    auto refusalOf = [](const struct stat& st) { return S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? 0 : EINVAL; };
    std::string name = path;
    const int dir = InsideProgramFolder(path) ? OpenLinkEndBeneath(path, name, false) : AT_FDCWD;
    if (dir < 0 && dir != AT_FDCWD) return -1;
    const int nofollow = dir == AT_FDCWD ? 0 : AT_SYMLINK_NOFOLLOW;
    struct stat st {};
    int fd = -1;
    if (::fstatat(dir, name.c_str(), &st, nofollow) == 0) {
        if (const int refusal = refusalOf(st); refusal != 0) errno = refusal;
        else fd = ::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (nofollow ? O_NOFOLLOW : 0));
    }
    if (dir != AT_FDCWD) {
        const int e = errno;
        ::close(dir);
        errno = e;
    }
    if (fd < 0) {
        if (errno == ENXIO) errno = EINVAL;  // a socket put at the name meanwhile
        return -1;
    }
    int refusal = 0;
    if (::fstat(fd, &st) != 0) refusal = errno;
    else refusal = refusalOf(st);
    if (refusal == 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) refusal = errno;
    }
    if (refusal != 0) {
        ::close(fd);
        errno = refusal;
        return -1;
    }
    if (size) *size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return fd;
}

std::optional<std::string> ReadBinaryFile(const std::string& path) {
    // The size found at the open, and no more: a file that grows meanwhile
    // (or a name swapped for something endless) is not read on.
    uint64_t size = 0;
    const int fd = OpenForRead(path, &size);
    if (fd < 0) return std::nullopt;
    std::string data(static_cast<size_t>(size), '\0');
    size_t got = 0;
    while (got < data.size()) {
        const ssize_t r = ::read(fd, data.data() + got, data.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            const int e = errno;
            ::close(fd);
            errno = e;
            return std::nullopt;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    ::close(fd);
    data.resize(got);
    return data;
}

std::optional<std::string> ReadTextFile(const std::string& path) {
    auto bytes = ReadBinaryFile(path);
    if (!bytes) return std::nullopt;
    return Cp1252ToUtf8(*bytes);
}

namespace {
std::function<bool(std::string_view)>& ReplaceFault() {
    static std::function<bool(std::string_view)> hook;
    return hook;
}
bool StepAllowed(std::string_view step) { return !ReplaceFault() || ReplaceFault()(step); }
}  // namespace

void SetReplaceFaultForTest(std::function<bool(std::string_view step)> hook) { ReplaceFault() = std::move(hook); }

namespace {

// Writes all of `bytes` to `fd`; 0, or the errno of the failure. With
// `seam`, the test seam's "write" step comes once `from` bytes went out (or
// before writing nothing), so a failing step leaves a temporary that is
// partly written.
int WriteAll(int fd, std::string_view bytes, size_t from, bool seam = true) {
    bool seamAsked = !seam;
    size_t done = 0;
    while (done < bytes.size() || (bytes.empty() && !seamAsked)) {
        if (!seamAsked && done >= from) {
            seamAsked = true;
            if (!StepAllowed("write")) return ENOSPC;
            if (bytes.empty()) break;
        }
        const size_t chunk = !seamAsked && from > done ? from - done : bytes.size() - done;
        const ssize_t n = ::write(fd, bytes.data() + done, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        done += static_cast<size_t>(n);
    }
    return 0;
}

constexpr std::string_view kTemporaryPrefix = ".vondrel.tmp-";
constexpr size_t kTemporaryRandom = 6;  // the random characters after the prefix

// Whether an existing file may be written: its mode has a write bit (a file
// made read-only stays so even for the superuser, for whom access() allows
// everything) and this user may write it.
// Whether this user may write the file `name` of the folder `dir` (AT_FDCWD:
// a path) whose status is `st`.
bool MayWriteAt(int dir, const std::string& name, const struct stat& st) {
    return (st.st_mode & 0222) != 0 && ::faccessat(dir, name.c_str(), W_OK, AT_EACCESS) == 0;
}

// Why nothing may be written at a name that exists: 0 when it is a regular
// file that may be written.
int RefusalOf(int dir, const std::string& name, const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return ELOOP;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    return MayWriteAt(dir, name, st) ? 0 : EACCES;
}

// The folder a file is written in, opened once so that every step of the
// write (the checks, the temporary, the rename) happens in that folder even
// when its name is changed meanwhile; inside the program folder it is
// resolved beneath the program folder's descriptor (OpenFolderBeneath: the
// project folder may be the user's link, no other folder on the way).
int OpenWriteFolder(const std::string& folder) { return OpenFolderBeneath(folder); }

// A new temporary in an opened folder, made exclusively (never through a
// link or over another file) under the fixed temporary prefix; -1 with errno
// when none can be made, else its descriptor, its name in `name`.
int MakeTemporaryAt(int dir, std::string& name) {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static thread_local uint64_t state = 0;
    if (state == 0) {
        struct timespec ts {};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        state = (static_cast<uint64_t>(ts.tv_nsec) << 20) ^ static_cast<uint64_t>(::getpid()) ^
                reinterpret_cast<uintptr_t>(&name) ^ 0x9E3779B97F4A7C15ull;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        name.assign(kTemporaryPrefix);
        for (size_t i = 0; i < kTemporaryRandom; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            name += kChars[state % (sizeof kChars - 1)];
        }
        const int fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Copies the bytes [begin, end) of `from` to the same places of `to`; 0, or
// the errno.
int CopyRange(int from, int to, uint64_t begin, uint64_t end) {
    std::string buffer(1 << 16, '\0');
    for (uint64_t done = begin; done < end;) {
        const ssize_t r = ::pread(from, buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), end - done)),
                                  static_cast<off_t>(done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return r < 0 ? errno : EIO;
        for (size_t put = 0; put < static_cast<size_t>(r);) {
            const ssize_t w = ::pwrite(to, buffer.data() + put, static_cast<size_t>(r) - put,
                                       static_cast<off_t>(done + put));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return w < 0 ? errno : ENOSPC;
            put += static_cast<size_t>(w);
        }
        done += static_cast<uint64_t>(r);
    }
    return 0;
}

// Writes the bytes of `from` (a file in memory) over the start of `to` and
// cuts `to` to their length; 0, or the errno. A full disk fails before a
// byte of `to` changes: the whole length is reserved on the disk first.
// Where the file system reserves nothing (no fallocate: FUSE, older NFS,
// ZFS), the part past the old end is written first, and a failure there
// cuts the file back to its old length; only then are the old bytes
// overwritten, which takes no new room.
int CopyInPlace(int from, int to) {
    struct stat st {};
    if (::fstat(from, &st) != 0) return errno;
    const auto length = static_cast<uint64_t>(st.st_size > 0 ? st.st_size : 0);
    if (::fstat(to, &st) != 0) return errno;
    const auto oldLength = static_cast<uint64_t>(st.st_size > 0 ? st.st_size : 0);
    uint64_t head = length;  // the bytes still to be copied, from the start
    if (length > 0 && ::fallocate(to, 0, 0, static_cast<off_t>(length)) != 0) {
        if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
        if (length > oldLength) {
            if (const int e = CopyRange(from, to, oldLength, length); e != 0) {
                if (::ftruncate(to, static_cast<off_t>(oldLength)) != 0) {
                    // The longer file stays; its old bytes are still at its start.
                }
                return e;
            }
            head = oldLength;
        }
    }
    if (const int e = CopyRange(from, to, 0, head); e != 0) return e;
    return ::ftruncate(to, static_cast<off_t>(length)) == 0 ? 0 : errno;
}

struct ReplaceWay {
    AtLink links = AtLink::Refuse;
    bool sync = true;  // the temporary synced before its rename
    bool seam = true;  // the test seam's "sync" and "rename" steps asked
};

// The temporary in the target's folder that `fill` writes (returning 0 or
// an errno), synced and renamed over the target; on any failure the target
// keeps its old bytes, the temporary is removed and errno tells the first
// failure. The temporary is made new (opened with O_EXCL, so never
// through a link) and takes the old file's permission bits. Where no
// temporary can be made beside an existing file, the file is written in place.
bool ReplaceFileWithoutNote(const std::string& given, const std::function<int(int fd)>& fill, ReplaceWay way) {
    // A link the user made at a settings name is followed, as far as it
    // stays below the program folder and leads to no recording's data; the
    // folder it ends in is written in, its descriptor opened once.
    std::string name = NameOf(given);
    const ScopedFd dir(way.links == AtLink::Follow ? OpenLinkEndBeneath(given, name, true)
                                                   : OpenWriteFolder(FolderOf(given)));
    if (dir.fd < 0) return false;
    struct stat old {};
    const bool exists = ::fstatat(dir.fd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return false;
    if (exists) {
        if (const int refusal = RefusalOf(dir.fd, name, old); refusal != 0) {
            errno = refusal;
            return false;
        }
    }
    std::string temp;
    int fd = MakeTemporaryAt(dir.fd, temp);
    const bool inPlace = fd < 0;
    int target = -1;  // in place: the file itself, `fd` holding its new bytes
    if (inPlace) {
        if (!exists || (errno != EACCES && errno != EPERM)) return false;
        // A folder that takes no new file: the file is written where it is,
        // never through a link, only when it is still the file checked, and
        // never when it has a second name (a hard link), which may be a file
        // elsewhere: writing into it would change that file too, where a
        // rename would only have replaced this name.
        target = ::openat(dir.fd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (target < 0) return false;
        struct stat now {};
        errno = 0;
        int refusal = 0;
        if (::fstat(target, &now) != 0 || now.st_dev != old.st_dev || now.st_ino != old.st_ino ||
            (refusal = WriteTargetRefusal(now, false)) != 0) {
            const int e = refusal != 0 ? refusal : errno != 0 ? errno : EIO;
            ::close(target);
            errno = e;
            return false;
        }
        // The new bytes are made in memory first: the file keeps its old
        // bytes until the whole new length is known and reserved on its disk.
        fd = ::memfd_create("vondrel-save", MFD_CLOEXEC);
        if (fd < 0) {
            const int e = errno;
            ::close(target);
            errno = e;
            return false;
        }
    }
    // The first failure's errno is what the caller sees; a step the test seam
    // fails reads as a full disk.
    int error = 0;
    auto fail = [&error](int e) {
        if (error == 0) error = e;
        return false;
    };
    auto allowed = [&way](std::string_view step) { return !way.seam || StepAllowed(step); };
    bool ok = true;
    try {
        if (const int e = fill(fd); e != 0) ok = fail(e);
    } catch (...) {
        ::close(fd);
        if (inPlace) ::close(target);
        else ::unlinkat(dir.fd, temp.c_str(), 0);
        throw;
    }
    if (inPlace) {
        if (ok) {
            if (const int e = CopyInPlace(fd, target); e != 0) ok = fail(e);
        }
        ::close(fd);
        fd = target;
    }
    if (way.sync) {
        if (ok && !allowed("sync")) ok = fail(ENOSPC);
        if (ok && ::fsync(fd) != 0) ok = fail(errno);
    }
    if (ok && !inPlace) {
        // A file replaced keeps its owner and group where this process may
        // give them (the superuser's save leaves the file its user's), then
        // its permission bits: the temporary is made readable by its owner
        // alone, and a change of owner clears the set-id bits. A new file
        // gets the usual mode.
        // A new file takes the owner and group of its folder instead.
        if (exists && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Not permitted to this user: the file is its own then.
        }
        if (!exists) OwnLikeFolder(dir.fd, fd);
        ::fchmod(fd, exists ? (old.st_mode & 07777) : 0644);
    }
    if (::close(fd) != 0 && ok) ok = fail(errno);
    if (!inPlace) {
        if (ok && !allowed("rename")) ok = fail(ENOSPC);
        if (ok && ::renameat(dir.fd, temp.c_str(), dir.fd, name.c_str()) != 0) ok = fail(errno);
        if (!ok) ::unlinkat(dir.fd, temp.c_str(), 0);
    }
    if (!ok) errno = error;
    return ok;
}

bool ReplaceFileBy(const std::string& given, const std::function<int(int fd)>& fill, ReplaceWay way = {}) {
    if (ReplaceFileWithoutNote(given, fill, way)) return true;
    NoteWriteFailure(given, errno);
    return false;
}

// Writes all of `bytes` to `fd` without the test seam; 0, or the errno.
int WritePlain(int fd, std::string_view bytes) { return WriteAll(fd, bytes, 0, false); }

}  // namespace

int OpenFolderForWrite(const std::string& folder) { return OpenWriteFolder(folder); }

int CreateTemporaryIn(int folder, std::string& name) { return MakeTemporaryAt(folder, name); }

bool IsProgramTemporary(std::string_view name) {
    if (name.size() != kTemporaryPrefix.size() + kTemporaryRandom || !name.starts_with(kTemporaryPrefix)) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(kTemporaryPrefix.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

int RemoveProgramTemporaries(const std::string& folder) {
    // The folder is opened once (as a write opens it) and listed, checked and
    // cleaned through that descriptor.
    const ScopedFd dir(OpenWriteFolder(folder));
    if (dir.fd < 0) return 0;
    const int listed = ::openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!d) {
        if (listed >= 0) ::close(listed);
        return 0;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        if (IsProgramTemporary(e->d_name)) names.emplace_back(e->d_name);
    }
    ::closedir(d);
    int removed = 0;
    for (const auto& name : names) {
        struct stat st {};
        if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            ::unlinkat(dir.fd, name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}

bool ReplaceFile(const std::string& path, std::string_view bytes, AtLink links) {
    return ReplaceFileBy(path, [&](int fd) { return WriteAll(fd, bytes, bytes.size() / 2); }, {links});
}

bool WriteBinaryFile(const std::string& path, std::string_view bytes) {
    return ReplaceFileBy(path, [&](int fd) { return WritePlain(fd, bytes); }, {AtLink::Refuse, false, false});
}

bool WriteTextFile(const std::string& path, std::string_view utf8) { return WriteBinaryFile(path, Utf8ToCp1252(utf8)); }

namespace {
bool CreateTextFileWithoutNote(const std::string& path, std::string_view utf8);
}  // namespace

bool CreateTextFile(const std::string& path, std::string_view utf8) {
    if (CreateTextFileWithoutNote(path, utf8)) return true;
    NoteWriteFailure(path, errno);
    return false;
}

namespace {
bool CreateTextFileWithoutNote(const std::string& path, std::string_view utf8) {
    const ScopedFd dir(OpenWriteFolder(FolderOf(path)));
    if (dir.fd < 0) return false;
    const std::string name = NameOf(path);
    const int fd = ::openat(dir.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        // A link at the name is told as a link, whatever it leads to.
        struct stat st {};
        if (errno == EEXIST && ::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            errno = ELOOP;
        return false;
    }
    // The usual mode of a new file, as a replaced one gets, and its folder's owner.
    OwnLikeFolder(dir.fd, fd);
    int error = ::fchmod(fd, 0644) == 0 ? WritePlain(fd, Utf8ToCp1252(utf8)) : errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) return true;
    ::unlinkat(dir.fd, name.c_str(), 0);
    errno = error;
    return false;
}
}  // namespace

bool WriteTextFileInPieces(const std::string& path, const std::function<void(const TextPieces&)>& make) {
    return ReplaceFileBy(
        path,
        [&](int fd) {
            constexpr size_t kWindow = 1 << 16;
            std::string held;
            held.reserve(2 * kWindow);
            int error = 0;
            // The held text is converted up to a place after three ASCII bytes: a
            // character of up to four bytes never reaches past it, so the pieces
            // convert as the whole text would.
            auto convertUpTo = [&](size_t cut) {
                const std::string bytes = Utf8ToCp1252(std::string_view(held).substr(0, cut));
                if (error == 0) error = WritePlain(fd, bytes);
                held.erase(0, cut);
            };
            make([&](std::string_view piece) {
                held.append(piece);
                if (held.size() < kWindow) return;
                size_t cut = held.size();
                while (cut >= 3 && !(static_cast<unsigned char>(held[cut - 1]) < 0x80 &&
                                     static_cast<unsigned char>(held[cut - 2]) < 0x80 &&
                                     static_cast<unsigned char>(held[cut - 3]) < 0x80))
                    --cut;
                if (cut >= 3) convertUpTo(cut);
            });
            convertUpTo(held.size());
            return error;
        },
        {AtLink::Refuse, false, false});
}

namespace {

// What a name can be for a new file renamed over it: Free (nothing of that
// name, in a folder that takes new files), Replaceable (a file that may be
// written), Taken (a folder, or a file that may not be written) or NoFolder
// (nothing of that name, and its folder is missing or takes no new file).
enum class NameUse { Free, Replaceable, Taken, NoFolder };

NameUse UseForReplace(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return NameUse::Taken;  // never through a link
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return NameUse::Taken;
        return S_ISREG(st.st_mode) && MayWriteAt(AT_FDCWD, path, st) ? NameUse::Replaceable : NameUse::Taken;
    }
    const std::string dir = FolderOf(path);
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return NameUse::NoFolder;
    return ::access(dir.c_str(), W_OK | X_OK) == 0 ? NameUse::Free : NameUse::NoFolder;
}

}  // namespace

std::optional<std::string> NumberedNameForReplace(const std::string& folder, const std::string& stem,
                                                  const std::string& extension) {
    for (int n = 0; n <= 32767; ++n) {
        const std::string base = n == 0 ? stem : stem + "_" + std::to_string(n);
        switch (UseForReplace(JoinPath(folder, base + extension))) {
            case NameUse::Free:
            case NameUse::Replaceable: return base;
            case NameUse::NoFolder: return std::nullopt;
            case NameUse::Taken: break;
        }
    }
    return std::nullopt;
}

bool ReplaceFileInPieces(const std::string& path, const std::function<bool(const BytePieces&)>& make, AtLink links) {
    return ReplaceFileBy(path, [&](int fd) {
        int error = 0;
        off_t end = 0;
        bool seamAsked = false;  // the seam's "write" step comes once, after the first piece
        const BytePieces write = [&](std::string_view piece) {
            if (error != 0) return false;
            // A run of zeros is left as a gap; the length is set in full below.
            const bool zeros = std::all_of(piece.begin(), piece.end(), [](char c) { return c == 0; });
            size_t done = 0;
            while (!zeros && done < piece.size()) {
                const ssize_t n =
                    ::pwrite(fd, piece.data() + done, piece.size() - done, end + static_cast<off_t>(done));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    error = n < 0 ? errno : ENOSPC;
                    return false;
                }
                done += static_cast<size_t>(n);
            }
            end += static_cast<off_t>(piece.size());
            if (!seamAsked) {
                seamAsked = true;
                if (!StepAllowed("write")) {
                    error = ENOSPC;
                    return false;
                }
            }
            return true;
        };
        errno = 0;
        if (!make(write) || error != 0) return error != 0 ? error : (errno != 0 ? errno : EIO);
        if (!seamAsked && !StepAllowed("write")) return ENOSPC;
        // Zeros at the end were skipped: the length is set in full.
        if (::ftruncate(fd, end) != 0) return errno;
        return 0;
    }, {links});
}

bool ReplaceFileWithCopy(const std::string& source, const std::string& target, AtLink links) {
    uint64_t left = 0;  // the source's size at the open: the copy ends there
    const int in = OpenForRead(source, &left);
    if (in < 0) return false;
    const bool ok = ReplaceFileInPieces(target, [&](const BytePieces& write) {
        std::string buffer(1 << 16, '\0');
        while (left > 0) {
            const ssize_t r = ::read(in, buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), left)));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return false;
            if (r == 0) return true;
            left -= static_cast<uint64_t>(r);
            if (!write(std::string_view(buffer.data(), static_cast<size_t>(r)))) return false;
        }
        return true;
    }, links);
    const int e = errno;
    ::close(in);
    errno = e;
    return ok;
}

bool RenameFile(const std::string& from, const std::string& to) {
    if (!StepAllowed("rename")) {
        errno = ENOSPC;
        return false;
    }
    // Within one folder, the folder is opened once for both names, as a
    // write opens it.
    if (FolderOf(from) != FolderOf(to)) return RenameBeneath(from, to);
    const ScopedFd dir(OpenWriteFolder(FolderOf(to)));
    if (dir.fd < 0) return false;
    return ::renameat(dir.fd, NameOf(from).c_str(), dir.fd, NameOf(to).c_str()) == 0;
}

bool SyncFolder(const std::string& folder) {
    if (!StepAllowed("sync")) {
        errno = ENOSPC;
        return false;
    }
    const int fd = OpenWriteFolder(folder);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    const int e = errno;
    ::close(fd);
    errno = e;
    return ok;
}

namespace {

// The machine's written bytes not yet on their disks (Dirty and Writeback of
// /proc/meminfo), in kB; -1 when they cannot be read.
long PendingWritesKb() {
    std::FILE* in = std::fopen("/proc/meminfo", "re");
    if (!in) return -1;
    long total = 0;
    int found = 0;
    char line[128];
    while (found < 2 && std::fgets(line, sizeof line, in)) {
        long kb = 0;
        if (std::sscanf(line, "Dirty: %ld kB", &kb) == 1 || std::sscanf(line, "Writeback: %ld kB", &kb) == 1) {
            total += kb;
            ++found;
        }
    }
    std::fclose(in);
    return found == 2 ? total : -1;
}

// Below this much waiting to be written, one sync of the file system costs
// less than a sync of every file: it writes little besides these files.
constexpr long kQuietDiskKb = 1024;

// A file named to be synced, opened below the program folder
// (OpenFileBeneath), so that whatever was put at its name since it was
// written cannot hold the open (a pipe waits for a writer) and is refused
// unless a regular file (EINVAL; ELOOP for a link).
int OpenToSync(const std::string& path) { return OpenFileBeneath(path, O_RDONLY); }

}  // namespace

int SyncFiles(const std::vector<std::string>& paths) {
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!StepAllowed("sync")) {
            errno = ENOSPC;
            return static_cast<int>(i);
        }
    }
    // When little else waits to be written, one sync of each file system
    // that holds the files (syncfs) makes them all durable with a single
    // wait for the disk. Otherwise that sync would wait for everything
    // other programs wrote, and each file is synced on its own.
    const long pending = PendingWritesKb();
    const bool wholeFileSystem = pending >= 0 && pending < kQuietDiskKb;
    if (!wholeFileSystem) {
        // Writing out starts for every file before the first sync waits, so
        // the syncs after the first find their bytes already on the disk.
        for (const std::string& path : paths) {
            const int fd = OpenToSync(path);
            if (fd < 0) continue;  // told by its sync below
            ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
            ::close(fd);
        }
    }
    std::vector<dev_t> synced;  // the file systems synced whole
    for (size_t i = 0; i < paths.size(); ++i) {
        const int fd = OpenToSync(paths[i]);
        if (fd < 0) return static_cast<int>(i);
        bool ok = true;
        if (!wholeFileSystem) {
            ok = ::fsync(fd) == 0;
        } else {
            struct stat st {};
            ok = ::fstat(fd, &st) == 0;
            if (ok && std::find(synced.begin(), synced.end(), st.st_dev) == synced.end()) {
                ok = ::syncfs(fd) == 0;
                synced.push_back(st.st_dev);
            }
        }
        const int e = errno;
        ::close(fd);
        if (!ok) {
            errno = e;
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool ReplaceTextFile(const std::string& path, std::string_view utf8, AtLink links) {
    return ReplaceFile(path, Utf8ToCp1252(utf8), links);
}

bool RenameNoReplace(const std::string& from, const std::string& to) { return RenameBeneath(from, to, true); }

namespace {
// O_NOFOLLOW: a link at the name fails with ELOOP; O_NONBLOCK: a pipe at the
// name fails at once instead of waiting for a reader.
int OpenNoLink(const std::string& path, int flags) {
    const int fd = OpenFileBeneath(path, O_WRONLY | O_CREAT | flags, 0666);
    if (fd < 0) return -1;
    struct stat st {};
    const int refusal = ::fstat(fd, &st) != 0 ? errno : WriteTargetRefusal(st, false);
    if (refusal != 0) {
        ::close(fd);
        errno = refusal;
        return -1;
    }
    return fd;
}

bool AppendBytes(const std::string& path, std::string_view bytes) {
    const int fd = OpenNoLink(path, O_APPEND);
    int error = fd < 0 ? errno : WritePlain(fd, bytes);
    if (fd >= 0 && ::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) NoteWriteFailure(path, error);
    errno = error;
    return error == 0;
}
}  // namespace

std::string LinkedOwnFolder(const std::string& folder) {
    // Walked from the program folder's descriptor, whatever name of it the
    // path gives: the project folder may be the user's link, no other.
    std::vector<std::string> below;
    if (!InsideProgramFolder(folder, &below) || below.empty()) return "";
    const int home = ProgramFolderFd();
    if (home < 0) return "";
    int at = ::openat(home, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string link;
    for (size_t i = 0; i < below.size() && at >= 0 && below[i] != ".."; ++i) {
        const bool users = i == 0 && IsProjectFolderName(below[i]);
        struct stat st {};
        if (!users && ::fstatat(at, below[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            // Its path as given: the folder without the names below the link.
            link = folder;
            while (link.size() > 1 && link.back() == '/') link.pop_back();
            for (size_t k = i + 1; k < below.size(); ++k) link = FolderOf(link);
            break;
        }
        const int next =
            ::openat(at, below[i].c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | (users ? 0 : O_NOFOLLOW));
        ::close(at);
        at = next;
    }
    if (at >= 0) ::close(at);
    return link;
}

std::string LinkedFolderText(const std::string& folder) {
    return "The folder " + folder + " is a link: nothing is written through it.";
}

std::string WriteFailureText(const std::string& path, int error) {
    if (error == EINVAL) return "Something other than a file (a pipe, a device or a socket) is at its name: nothing is written into it.";
    if (error == EMLINK)
        return "The file has a second name (a hard link) that may be a file elsewhere: it is not written into.";
    if (error == ELOOP) {
        const std::string folder = LinkedOwnFolder(FolderOf(path));
        return folder.empty() ? "A link is at its name: nothing is written through it." : LinkedFolderText(folder);
    }
    return std::strerror(error != 0 ? error : EIO);
}

namespace {
thread_local WriteFailure t_last_write_failure;
}  // namespace

WriteFailure LastWriteFailure() { return t_last_write_failure; }

void NoteWriteFailure(const std::string& path, int error) {
    const int e = errno;
    t_last_write_failure = {path, error != 0 ? error : EIO};
    errno = e;
}

int WriteTargetRefusal(const struct stat& file, bool own) {
    if (!S_ISREG(file.st_mode)) return EINVAL;
    if (file.st_nlink > 1 && !own) return EMLINK;  // a second name may lead anywhere
    return 0;
}

bool AppendTextFile(const std::string& path, std::string_view utf8) { return AppendBytes(path, Utf8ToCp1252(utf8)); }

bool AppendBinaryFile(const std::string& path, const void* data, size_t size) {
    return AppendBytes(path, std::string_view(static_cast<const char*>(data), size));
}

std::optional<FileBytes> FileBytes::Open(const std::string& path, size_t window) {
    uint64_t size = 0;
    const int fd = OpenForRead(path, &size);
    if (fd < 0) return std::nullopt;
    return FileBytes(fd, size, window > 0 ? window : 1);
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : fd_(other.fd_), window_(other.window_), size_(other.size_), data_(std::move(other.data_)), start_(other.start_),
      failed_(other.failed_) {
    other.fd_ = -1;
}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        window_ = other.window_;
        size_ = other.size_;
        data_ = std::move(other.data_);
        start_ = other.start_;
        failed_ = other.failed_;
        other.fd_ = -1;
    }
    return *this;
}

FileBytes::~FileBytes() {
    if (fd_ >= 0) ::close(fd_);
}

int FileBytes::Load(uint64_t pos) {
    if (failed_ || fd_ < 0) return -1;
    // Nothing after the size found at the open is read.
    const size_t want = pos < size_ ? static_cast<size_t>(std::min<uint64_t>(window_, size_ - pos)) : 0;
    data_.resize(want);
    // A read may return less than asked before the end of the file (a
    // network file system, a signal): read on until the window is full or
    // the file ends, so that a short read is never taken for the end.
    size_t got = 0;
    while (got < want) {
        const ssize_t r = ::pread(fd_, data_.data() + got, want - got, static_cast<off_t>(pos + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            failed_ = true;
            break;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    data_.resize(failed_ ? 0 : got);
    start_ = pos;
    return data_.empty() ? -1 : static_cast<unsigned char>(data_[0]);
}

std::optional<LineReader> LineReader::Open(const std::string& path, size_t window) {
    auto bytes = FileBytes::Open(path, window);
    if (!bytes) return std::nullopt;
    return LineReader(std::move(*bytes));
}

bool LineReader::Next(std::string& line) {
    line.clear();
    int c = bytes_.At(pos_);
    if (c < 0) return false;
    std::string raw;
    for (; c >= 0 && c != '\r' && c != '\n'; c = bytes_.At(++pos_)) raw += static_cast<char>(c);
    if (c == '\r' && bytes_.At(pos_ + 1) == '\n') ++pos_;
    if (c >= 0) ++pos_;
    if (bytes_.Failed()) return false;
    line = Cp1252ToUtf8(raw);
    return true;
}

std::optional<size_t> CountLines(const std::string& path, size_t limit) {
    auto bytes = FileBytes::Open(path);
    if (!bytes) return std::nullopt;
    size_t lines = 0;
    bool open = false;  // characters after the last line end
    for (uint64_t p = 0;; ++p) {
        const int c = bytes->At(p);
        if (c < 0) break;
        if (c != '\r' && c != '\n') {
            open = true;
            continue;
        }
        if (c == '\r' && bytes->At(p + 1) == '\n') ++p;
        open = false;
        if (++lines > limit) return lines;
    }
    if (bytes->Failed()) return std::nullopt;
    return lines + (open ? 1 : 0);
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0, i = 0;
    while (i < text.size()) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

bool FileExists(const std::string& path) {
    // A name of the program folder is looked at below the program folder
    // alone: a link that leads elsewhere is not followed to see.
    if (InsideProgramFolder(path)) return RegularFileBeneath(path);
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool FolderExists(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool MakeFolder(const std::string& path) { return MakeFolderBeneath(path); }

std::string FolderOf(const std::string& path) {
    const std::string folder = fs::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

std::string NameOf(const std::string& path) { return fs::path(path).filename().string(); }

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    while (!name.empty() && (name.front() == '/' || name.front() == '\\')) name.remove_prefix(1);
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string FindFileNoCase(const std::string& folder, std::string_view name) {
    std::string exact = JoinPath(folder, name);
    if (FileExists(exact)) return exact;
    auto lower = [](std::string_view s) {
        std::string r(s);
        for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return r;
    };
    std::string want = lower(name);
    for (const auto& entry : ListFolder(folder)) {
        if (lower(entry) == want && FileExists(JoinPath(folder, entry))) return JoinPath(folder, entry);
    }
    return "";
}

int32_t FreeDiskMegabytes(const std::string& path) {
    std::error_code ec;
    auto info = fs::space(path, ec);
    if (ec) return 0;
    double mb = RoundHalfEven(static_cast<double>(info.available) / 1024.0 / 1024.0);
    if (mb > 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(mb);
}

}  // namespace vondrel::platform
