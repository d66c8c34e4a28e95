/*
 * Checks a recording's files for damage the program never writes, and turns what it finds into
 * messages. ReadCountsDamage reads counts.bin in chunks of whole records and passes each one
 * through a single CountsDamage. That object counts the records and keeps only the first
 * out-of-range count; the trailing fragment is set once the read ends. CountsDamageMessage and
 * CountsOpeningMessage render that state, so Trailing must be set before Lines is read.
 * RawFilesDamageMessage works separately and judges each numbered raw file by its size alone.
 */
#include "acquisition/RecordingDamage.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "acquisition/RunDataFiles.h"
#include "platform/Files.h"
#include "platform/ReadBeside.h"
#include "platform/RecordReader.h"
#include "store/Globals.h"

namespace vondrel {

namespace {

constexpr size_t kChunkRecords = 1024;

// Empty text counts as not all digits.
bool AllDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void CountsDamage::Record(const unsigned char* record, uint64_t index) {
    ++records_;
    for (int c = 0; c < kChannels; ++c) {
        const unsigned char* q = record + 4 + 2 * c;
        // Channel c's count is the little-endian signed 16-bit value at byte 4 + 2c, after the
        // record's 4-byte elapsed minutes. For example, bytes F5 01 read 501 and FF FF read -1,
        // both outside 0..kMostWindowCount.
        const int count = static_cast<int16_t>(static_cast<uint16_t>(q[0] | q[1] << 8));
        if (count >= 0 && count <= kMostWindowCount) continue;
        // odd_records_ is still 0 only at the first bad record, so only its place (stored from 1),
        // channel and count are kept. The return below makes each record add at most one, however
        // many channels are bad.
        if (odd_records_++ == 0) {
            first_odd_record_ = index + 1;
            first_odd_channel_ = c;
            first_odd_count_ = count;
        }
        return;
    }
}

std::vector<std::string> CountsDamage::Lines() const {
    std::vector<std::string> lines;
    if (trailing_ > 0)
        lines.push_back("The last record is cut short: " + std::to_string(trailing_) + " of " +
                        std::to_string(kCountsRecordBytes) + " bytes, not read.");
    if (odd_records_ > 0) {
        std::string line = "Record " + std::to_string(first_odd_record_) + " holds a count no window can hold (0 to " +
                           std::to_string(kMostWindowCount) + "): " + std::to_string(first_odd_count_) +
                           " in channel " + std::to_string(first_odd_channel_) + ".";
        if (odd_records_ > 1) line += " " + std::to_string(odd_records_) + " records hold such counts.";
        // The closing sentence agrees in number with how many records hold such counts.
        line += odd_records_ > 1 ? " They are read as they are." : " It is read as it is.";
        lines.push_back(line);
    }
    return lines;
}

std::optional<CountsDamage> ReadCountsDamage(const std::string& path, platform::ReadWatch* watch) {
    auto in = platform::RecordReader::Open(path);
    if (!in) return std::nullopt;
    CountsDamage damage;
    const uint64_t size = in->Size();
    // The chunk is the file's whole record count clamped to 1..kChunkRecords. A 3-record file
    // reads 3 at a time, while an empty file or one shorter than a record still gets a one-record
    // buffer, so the first read can return zero.
    const auto chunkRecords =
        static_cast<size_t>(std::max<uint64_t>(1, std::min<uint64_t>(kChunkRecords, size / kCountsRecordBytes)));
    std::vector<unsigned char> chunk(chunkRecords * kCountsRecordBytes);
    uint64_t index = 0;
    while (const size_t got = in->ReadRecords(chunk.data(), kCountsRecordBytes, chunkRecords)) {
        for (size_t r = 0; r < got; ++r, ++index) damage.Record(chunk.data() + r * kCountsRecordBytes, index);
        // A false Advance abandons the whole result, not just this chunk.
        if (watch && !watch->Advance(got * kCountsRecordBytes)) return std::nullopt;
        // A short chunk means the end of the file was reached, so no further read is tried.
        if (got < chunkRecords) break;
    }
    if (in->Failed()) return std::nullopt;
    // index now counts every whole record read, so the difference is the fragment: a file of 2.5
    // records ends with index 2 and half a record's bytes trailing.
    damage.Trailing(size - index * kCountsRecordBytes);
    return damage;
}

std::string CountsDamageMessage(const std::string& path, const CountsDamage& damage) {
    if (!damage.Any()) return "";
    std::string message = "Damaged file: " + path;
    for (const auto& line : damage.Lines()) message += "\r\n" + line;
    return message;
}

std::string CountsOpeningMessage(const std::string& path, const CountsDamage& damage) {
    std::string message = CountsDamageMessage(path, damage);
    // With no other damage the bare path heads the line, so an empty file still names itself.
    if (damage.NoRecord()) message = (message.empty() ? path : message) + "\r\nThe file holds no record.";
    return message;
}

std::string RawFilesDamageMessage(const std::string& folder, int windowLength) {
    const uint64_t block = RawBlockBytes(windowLength);
    std::vector<std::pair<uint64_t, std::string>> damaged;  // by file number
    for (const auto& name : platform::ListFolder(folder)) {
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".bin") != 0) continue;
        const std::string digits = name.substr(0, name.size() - 4);
        // At most 18 digits keeps std::stoull within uint64, and the sort below numeric.
        if (!AllDigits(digits) || digits.size() > 18) continue;
        uint64_t size = 0;
        const int fd = platform::OpenForRead(platform::JoinPath(folder, name), &size);
        if (fd < 0) continue;  // the raw view says what it cannot open
        ::close(fd);
        // whole is the windows the reader can take; rest is the bytes of an unfinished one.
        const uint64_t whole = size / block, rest = size % block;
        std::string line;
        if (rest != 0)
            line = name + ": " + std::to_string(whole) + (whole == 1 ? " whole window and " : " whole windows and ") +
                   std::to_string(rest) + " bytes of a " + std::to_string(block) + "-byte window, not read.";
        // A file that is both too long and ends in a fragment gets only this line, which replaces
        // the fragment line.
        if (whole > static_cast<uint64_t>(kWindowsPerNumberedFile))
            line = name + ": " + std::to_string(whole) + " windows, more than the " +
                   std::to_string(kWindowsPerNumberedFile) + " a raw file holds; those after the " +
                   std::to_string(kWindowsPerNumberedFile) + "th are not read.";
        if (!line.empty()) damaged.emplace_back(std::stoull(digits), line);
    }
    if (damaged.empty()) return "";
    // Pairs sort by file number first, so 2.bin comes before 10.bin.
    std::sort(damaged.begin(), damaged.end());
    constexpr size_t kShown = 10;
    std::string message = "Damaged raw files in " + folder + ":";
    for (size_t i = 0; i < damaged.size() && i < kShown; ++i) message += "\r\n" + damaged[i].second;
    if (damaged.size() > kShown) message += "\r\n... and " + std::to_string(damaged.size() - kShown) + " more.";
    return message;
}

}  // namespace vondrel
