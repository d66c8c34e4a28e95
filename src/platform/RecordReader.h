// A file read by whole records straight into the caller's buffer: no stream
// buffer between the file and the reader, so each byte is copied once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vondrel::platform {

// Opened as OpenForRead opens (a pipe, device or folder at the name is
// refused without waiting), it ends at the size found at the open: bytes
// appended later are not read. Reads go at the reader's position, which
// Seek moves; each read asks the system for all that is wanted at once.
class RecordReader {
public:
    // nullopt with errno when the file cannot be opened.
    static std::optional<RecordReader> Open(const std::string& path);
    RecordReader(RecordReader&& other) noexcept;
    RecordReader& operator=(RecordReader&& other) noexcept;
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;
    ~RecordReader();

    // The size found at the open.
    uint64_t Size() const { return size_; }
    // The bytes left from the position to that size.
    uint64_t Left() const { return position_ < size_ ? size_ - position_ : 0; }
    void Seek(uint64_t position) { position_ = position; }

    // Reads up to `bytes` bytes at the position into `buffer` and moves past
    // them; fewer only at the end (or the file shrank) or when reading
    // failed (then Failed() holds, with errno).
    size_t Read(void* buffer, size_t bytes);
    // Reads whole records of `recordBytes` bytes, at most `records` of them;
    // the number read. A trailing piece of a record is not read.
    size_t ReadRecords(void* buffer, size_t recordBytes, size_t records);
    bool Failed() const { return failed_; }

private:
    RecordReader(int fd, uint64_t size) : fd_(fd), size_(size) {}
    int fd_ = -1;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
    bool failed_ = false;
};

}  // namespace vondrel::platform
