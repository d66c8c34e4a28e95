// The records of a counts.bin as the reports' streaming readers walk them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "acquisition/RunDataFiles.h"
#include "platform/RecordReader.h"

namespace vondrel::reports {

// A whole record of counts.bin as WalkCountsFile hands it on: its bytes,
// whether it is a hole (see CountsHoleRule), its raw minute and its absolute
// minute (a drop of more than 1000 minutes starts a new day); a hole has the
// minutes of the last record that is data.
struct CountsWalkRecord {
    const char* bytes;
    bool hole;
    int32_t raw;
    int32_t absolute;
};

// Reads counts.bin from `in` (opened from `path`) from its position a piece
// of whole records at a time, each read straight into one buffer no larger
// than the file, and hands each whole record in order to `visit` until
// it returns false; a trailing fragment is no record. Returns the number of
// records handed on. Minutes are formed in 64 bits: more than 22 day changes
// throw ReportRecordingTooLong; a negative minute or one beyond a 32-bit
// minute (a damaged record) ReportFileUnreadable naming the record; a read
// that fails ReportFailure.
size_t WalkCountsFile(platform::RecordReader& in, const std::string& path,
                      const std::function<bool(const CountsWalkRecord&)>& visit);

}  // namespace vondrel::reports
