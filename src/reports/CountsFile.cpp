/*
 * Walks counts.bin record by record and turns each stored minute into an absolute minute. Whole
 * records are read a piece at a time into one reused buffer. The first four bytes of each record
 * are its minute of day, and a day counter grows whenever that minute drops far below the previous
 * one. Each record then goes to the caller's visitor, which can end the walk early by returning
 * false.
 */
#include "reports/CountsFile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "reports/ReportData.h"

namespace vondrel::reports {

size_t WalkCountsFile(platform::RecordReader& in, const std::string& path,
                      const std::function<bool(const CountsWalkRecord&)>& visit) {
    // 22 × 1440 = 31680 still fits in an int16, while 23 days would give 33120.
    constexpr int kMaxDayChanges = 22;  // the day offset (day x 1440) stays within 16 bits
    // 1024 records at a time, or the whole file when it is shorter.
    const auto pieceRecords =
        static_cast<size_t>(std::max<uint64_t>(1, std::min<uint64_t>(1024, in.Left() / kCountsRecordBytes)));
    std::string piece(pieceRecords * kCountsRecordBytes, '\0');
    // These stay 0 until the first data record, so a hole before any data is handed minutes 0 and
    // 0.
    int32_t raw = 0, absolute = 0;
    int64_t day = 0;
    size_t n = 0;
    CountsHoleRule holes;
    for (bool going = true; going;) {
        const size_t got = in.ReadRecords(piece.data(), kCountsRecordBytes, pieceRecords);
        for (size_t i = 0; i < got && going; ++i) {
            const char* bytes = piece.data() + i * kCountsRecordBytes;
            ++n;
            if (holes.IsHole(bytes)) {
                going = visit({bytes, true, raw, absolute});
                continue;
            }
            int32_t m = 0;
            std::memcpy(&m, bytes, sizeof m);
            int64_t a = day * 1440 + m;
            // For example, if the last absolute minute is 1430 and this record says 5, the drop is
            // 1425, which is over 1000. The day becomes 1 and the absolute minute becomes 1445.
            if (n >= 2 && absolute - a > 1000) {
                if (++day > kMaxDayChanges) throw ReportRecordingTooLong(path, TooManyDaysReason());
                a = day * 1440 + m;
            }
            // Records are counted from 1, holes included, as they lie in the file.
            if (m < 0)
                throw ReportFileUnreadable(path, "Record " + std::to_string(n) + " has a negative minute: " +
                                                     std::to_string(m) + ".");
            // With up to 22 days added, a stored minute near INT32_MAX can pass the 32-bit range,
            // so the sum is checked in 64 bits.
            if (a > INT32_MAX)
                throw ReportFileUnreadable(path, "Record " + std::to_string(n) + " has a minute beyond " +
                                                     std::to_string(INT32_MAX) + " after its day changes: " +
                                                     std::to_string(m) + " + " + std::to_string(day) + " x 1440.");
            raw = m;
            absolute = static_cast<int32_t>(a);
            going = visit({bytes, false, raw, absolute});
        }
        if (got < pieceRecords) break;  // the end, or a trailing fragment that is no record
    }
    // This is checked after the loop, so the visitor has already seen every record read before the
    // failure.
    if (in.Failed()) throw ReportFailure("cannot read " + path);
    // This count includes holes and stops at the record for which the visitor returned false.
    return n;
}

}  // namespace vondrel::reports
