// What a recording's files hold that the program never writes: a counts.bin
// whose last record is cut short (a kill or a power cut during its write), a
// count that no window can hold, a raw file that is not a whole number of
// windows. The readers keep reading as they always did (whole records only,
// counts as they are, the whole windows of a raw file); these words say what
// they read past or took as it is, so that a damaged file is never read
// without a word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vondrel {

namespace platform {
class ReadWatch;
}

// The most events a window counts on a channel: one a sample analysed.
inline constexpr int kMostWindowCount = 500;

// The damage of one counts.bin, gathered as its records are read in file
// order.
class CountsDamage {
public:
    // A whole record (kCountsRecordBytes bytes) at `index` (from 0, holes
    // included); its counts of channels 0..383 are checked.
    void Record(const unsigned char* record, uint64_t index);
    // The bytes after the last whole record.
    void Trailing(uint64_t bytes) { trailing_ = bytes; }

    bool Any() const { return trailing_ > 0 || odd_records_ > 0; }
    // No whole record was read: the recording has nothing to show.
    bool NoRecord() const { return records_ == 0; }
    // One sentence per kind of damage; empty when there is none.
    std::vector<std::string> Lines() const;

private:
    uint64_t records_ = 0;
    uint64_t trailing_ = 0;
    uint64_t odd_records_ = 0;
    uint64_t first_odd_record_ = 0;  // counted from 1
    int first_odd_channel_ = 0;
    int first_odd_count_ = 0;
};

// Reads the counts.bin at `path` for its damage; nullopt when it cannot be
// read (its readers say so themselves), or when `watch` (told the bytes as
// they are read) asks the read to stop. The watch's total is its caller's:
// this read may be one of several passes through the file.
std::optional<CountsDamage> ReadCountsDamage(const std::string& path, platform::ReadWatch* watch = nullptr);

// "Damaged file: <path>" and the damage's sentences, one a line; "" when the
// file is whole.
std::string CountsDamageMessage(const std::string& path, const CountsDamage& damage);

// What opening the recording says of its counts.bin: the damage, and where no
// whole record was read "The file holds no record." (after the path when the
// file is otherwise whole, as an empty file is); "" for a whole file with
// records.
std::string CountsOpeningMessage(const std::string& path, const CountsDamage& damage);

// The raw files of `folder` ("0.bin", "1.bin", ...) that are not a whole
// number of windows of `windowLength` + 1 samples, or hold more windows than
// a numbered file takes: "Damaged raw files in <folder>:" and one line a file
// (the first ten, then how many more); "" when every raw file is whole.
std::string RawFilesDamageMessage(const std::string& folder, int windowLength);

}  // namespace vondrel
