/*
 * Loads one page of raw recorded windows from numbered ".bin" files in a folder into one flat
 * buffer of per-slot sample levels, and converts between pages, slots, records and file places.
 * Load works through the page's files, reads each whole block into the slot of its record, skips
 * listed gaps and all-zero blocks, swaps bytes on big-endian hosts and marks which slots got data.
 * Slot, LastFilledSlot and Clear then serve or release that buffer. Further helpers parse channel
 * labels such as "C12.3", name wells and find the channel of a plate position and beam.
 */
#include "browser/RawPage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/Files.h"

namespace vondrel::browser {

namespace {

bool AllDigits(std::string_view s) {
    // An empty string counts as not all digits, so "A" or "A12." is rejected by ParseChannelLabel.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads exactly `bytes` at `offset`; false when the file ends before or a read fails.
bool ReadAt(int fd, void* into, size_t bytes, uint64_t offset) {
    auto* p = static_cast<char*>(into);
    while (bytes > 0) {
        // pread may return fewer bytes than asked, so the loop carries on from where it stopped; 0
        // (end of file) or a negative result (an error) gives false.
        const ssize_t n = ::pread(fd, p, bytes, static_cast<off_t>(offset));
        if (n <= 0) return false;
        p += n;
        bytes -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace

bool IsRawFileName(std::string_view name) {
    constexpr std::string_view ext = ".bin";
    // The name must be longer than ".bin", so "7.bin" passes but ".bin" alone does not; the stem
    // must be all digits.
    if (name.size() <= ext.size() || name.substr(name.size() - ext.size()) != ext) return false;
    return AllDigits(name.substr(0, name.size() - ext.size()));
}

int CountRawFiles(const std::string& folder) {
    int n = 0;
    for (const auto& name : platform::ListFolder(folder))
        if (IsRawFileName(name) && platform::FileExists(platform::JoinPath(folder, name))) ++n;
    return n;
}

// Ceiling division: one file more than a multiple of kRawFilesPerPage opens one more page.
int RawPageCount(int fileCount) { return fileCount <= 0 ? 0 : (fileCount + kRawFilesPerPage - 1) / kRawFilesPerPage; }

RawSlotSource SlotSource(int page, int slot) {
    const RawBlockPlace at = RawPlaceOfRecord(SlotRecord(page, slot));
    return {static_cast<int>(at.file), at.place};
}

// Pages count from 1, so page 1 slot s is record s and page 2 starts at record kRawSlotsPerPage.
int64_t SlotRecord(int page, int slot) { return static_cast<int64_t>(kRawSlotsPerPage) * (page - 1) + slot; }

// The inverse of SlotRecord; a record on another page gives -1.
int RecordSlot(int page, int64_t record) {
    const int64_t s = record - static_cast<int64_t>(kRawSlotsPerPage) * (page - 1);
    return s >= 0 && s < kRawSlotsPerPage ? static_cast<int>(s) : -1;
}

int RawPage::Load(const std::string& folder, int page, int windowLength,
                  const std::function<void(double percent)>& progress) {
    constexpr size_t slotLevels = static_cast<size_t>(kRawSlotSamples) * kRawChannelSlots;
    constexpr size_t shownBytes = static_cast<size_t>(kRawShownSamples) * kRawChannelSlots * sizeof(int16_t);
    // Resizing keeps levels left from an earlier page; slots that stay unfilled are zeroed after
    // the loop.
    levels_.resize(slotLevels * kRawSlotsPerPage);
    filled_.fill(false);
    page_ = page;
    const size_t blockBytes = RawBlockBytes(windowLength);
    // The windows listed without raw data are not shown (a list that cannot
    // be read lists none: their blocks of zeros are left out below).
    const std::vector<int64_t> gaps = ListedRawGaps(folder).value_or(std::vector<int64_t>{});
    int filled = 0;
    for (int k = 0; k < kRawFilesPerPage; ++k) {
        if (progress) progress(k * 100.0 / (kRawFilesPerPage - 1));
        // The page's k-th file is found through its first slot, k times kWindowsPerNumberedFile.
        const int file = SlotSource(page, k * kWindowsPerNumberedFile).file;
        const std::string path = platform::JoinPath(folder, RawFileName(file));
        uint64_t size = 0;
        const int fd = platform::OpenForRead(path, &size);
        if (fd < 0) continue;
        // A partial block at the file's end is not read, and no more than kWindowsPerNumberedFile
        // blocks count.
        const auto whole = std::min<uint64_t>(size / blockBytes, kWindowsPerNumberedFile);
        for (uint64_t b = 0; b < whole; ++b) {
            const int slot = RecordSlot(page, RecordOfRawPlace(file, static_cast<int>(b)));
            if (std::find(gaps.begin(), gaps.end(), SlotRecord(page, slot)) != gaps.end()) continue;
            int16_t* dst = levels_.data() + slotLevels * static_cast<size_t>(slot);
            // Samples 0..499 lie at the start of the block (sample-major).
            if (!ReadAt(fd, dst, shownBytes, b * blockBytes)) break;
            // The file's samples are little-endian, so on a big-endian host each one's two bytes
            // are swapped.
            if constexpr (std::endian::native == std::endian::big)
                for (size_t i = 0; i < shownBytes / 2; ++i) {
                    const auto u = static_cast<uint16_t>(dst[i]);
                    dst[i] = static_cast<int16_t>(static_cast<uint16_t>(u >> 8 | u << 8));
                }
            // A block of zeros holds no window (RawBlockHoldsNoWindow): the
            // slot stays empty, as a window not stored.
            if (RawBlockHoldsNoWindow(std::span<const int16_t>(dst, shownBytes / sizeof(int16_t)))) continue;
            // The last shown sample's channel levels are copied into the sample after it, so the
            // slot's extra sample repeats the last one.
            std::memcpy(dst + static_cast<size_t>(kRawShownSamples) * kRawChannelSlots,
                        dst + static_cast<size_t>(kRawShownSamples - 1) * kRawChannelSlots,
                        kRawChannelSlots * sizeof(int16_t));
            filled_[static_cast<size_t>(slot)] = true;
            ++filled;
        }
        ::close(fd);
    }
    // A slot never filled, whether its file was missing, its window a gap, its block all zeros or
    // its read failed, is set to zero.
    for (int s = 0; s < kRawSlotsPerPage; ++s)
        if (!filled_[static_cast<size_t>(s)])
            std::fill_n(levels_.begin() + static_cast<std::ptrdiff_t>(slotLevels * static_cast<size_t>(s)), slotLevels,
                        int16_t{0});
    return filled;
}

void RawPage::Clear() {
    // Swapping with an empty vector releases the buffer's memory, which clear() alone would keep.
    std::vector<int16_t>().swap(levels_);
    filled_.fill(false);
    page_ = 0;
}

int RawPage::LastFilledSlot() const {
    for (int s = kRawSlotsPerPage - 1; s >= 0; --s)
        if (filled_[static_cast<size_t>(s)]) return s;
    return -1;
}

std::span<const int16_t> RawPage::Slot(int slot) const {
    // An empty span comes back before any Load, after Clear, and for a slot out of range.
    if (levels_.empty() || slot < 0 || slot >= kRawSlotsPerPage) return {};
    constexpr size_t slotLevels = static_cast<size_t>(kRawSlotSamples) * kRawChannelSlots;
    return {levels_.data() + slotLevels * static_cast<size_t>(slot), slotLevels};
}

std::optional<int> PickedChannel(int row, int column, int beam, int plateRows, int plateCols,
                                 const std::vector<std::vector<int16_t>>& wellBeamChannel) {
    if (row < 0 || row >= plateRows || column < 1 || column > plateCols || beam < 0) return std::nullopt;
    // Wells are numbered column by column: on 8 rows, row 1 in column 3 is well 2*8+1 = 17.
    const size_t well = static_cast<size_t>(column - 1) * static_cast<size_t>(plateRows) + static_cast<size_t>(row);
    if (well >= wellBeamChannel.size() || static_cast<size_t>(beam) >= wellBeamChannel[well].size())
        return std::nullopt;
    const int ch = wellBeamChannel[well][static_cast<size_t>(beam)];
    if (ch < 0) return std::nullopt;
    return ch;
}

std::optional<ChannelLabel> ParseChannelLabel(std::string_view label) {
    // For "C12.3" the row is 2, the column 12 and the beam 3; "C12" gives beam 0.
    if (label.size() < 2 || label[0] < 'A' || label[0] > 'Z') return std::nullopt;
    const std::string_view rest = label.substr(1);
    const size_t dot = rest.find('.');
    const std::string_view col = rest.substr(0, dot);
    const std::string_view beam = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
    // At most 4 digits each keeps stoi within int; a dot with no beam digits fails because
    // AllDigits rejects an empty string.
    if (!AllDigits(col) || col.size() > 4 || (dot != std::string_view::npos && (!AllDigits(beam) || beam.size() > 4)))
        return std::nullopt;
    ChannelLabel l;
    l.row = label[0] - 'A';
    l.column = std::stoi(std::string(col));
    l.beam = beam.empty() ? 0 : std::stoi(std::string(beam));
    // "A0" parses as digits but names no column, so it is rejected.
    if (l.column < 1) return std::nullopt;
    return l;
}

std::string WellLabel(int well, int plateRows) {
    if (plateRows <= 0 || well < 0) return "";
    // This inverts the column-major numbering: on 8 rows well 17 gives 'A'+1 = "B" and column
    // 17/8+1 = 3, so "B3".
    return std::string(1, static_cast<char>('A' + well % plateRows)) + std::to_string(well / plateRows + 1);
}

}  // namespace vondrel::browser
