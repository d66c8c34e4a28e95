/*
 * Opens a file through OpenForRead and reads it with pread at a position kept in the object, so
 * the descriptor's own offset is never used and never moved. Each reader owns its descriptor: a
 * move hands it on and leaves -1 behind, so only one object ever closes it. Read copies straight
 * into the caller's buffer, and ReadRecords builds on Read to take only whole records.
 */
#include "platform/RecordReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/Files.h"

namespace vondrel::platform {

std::optional<RecordReader> RecordReader::Open(const std::string& path) {
    uint64_t size = 0;
    const int fd = OpenForRead(path, &size);
    if (fd < 0) return std::nullopt;
    return RecordReader(fd, size);
}

RecordReader::RecordReader(RecordReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), position_(other.position_), failed_(other.failed_) {}

// The descriptor held before is closed first, or it would leak once fd_ is overwritten.
RecordReader& RecordReader::operator=(RecordReader&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        position_ = other.position_;
        failed_ = other.failed_;
    }
    return *this;
}

RecordReader::~RecordReader() {
    if (fd_ >= 0) ::close(fd_);
}

size_t RecordReader::Read(void* buffer, size_t bytes) {
    // Capped at the bytes left, so a position at or past the size (after Seek) asks for nothing
    // and returns 0.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(bytes, Left()));
    auto* to = static_cast<char*>(buffer);
    size_t got = 0;
    // pread may return fewer bytes than asked, so it is called again for the rest.
    while (got < want) {
        const ssize_t r = ::pread(fd_, to + got, want - got, static_cast<off_t>(position_ + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            failed_ = true;
            break;
        }
        if (r == 0) break;  // the file is shorter than it was at the open
        got += static_cast<size_t>(r);
    }
    position_ += got;
    return got;
}

size_t RecordReader::ReadRecords(void* buffer, size_t recordBytes, size_t records) {
    if (recordBytes == 0) return 0;
    // With recordBytes 8, 20 bytes left and 5 records asked, whole is 2, so 16 bytes are asked
    // for.
    const size_t whole = static_cast<size_t>(std::min<uint64_t>(records, Left() / recordBytes));
    const uint64_t from = position_;
    const size_t got = Read(buffer, whole * recordBytes) / recordBytes;
    // If Read got 13 of those 16, got is 1 and the position goes back to from + 8, so the 5 stray
    // bytes are read again.
    position_ = from + got * recordBytes;  // a piece of a record read at a short end is read again next time
    return got;
}

}  // namespace vondrel::platform
