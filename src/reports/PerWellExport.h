// "1 file/well Report" without the window: the binned activity of one
// acquisition as small text files in its folder, either one file per well
// with a date and time on each line ("000_A1.txt" ...), or one line of values
// per channel ("ch000000.txt" ...) and the bin ends in seconds ("time.txt").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "reports/ReportData.h"

namespace vondrel::reports {

struct PerWellControls {
    std::string folder;           // Txt_inputfile
    std::string binText = "30";   // Cmb_binsize; rewritten when the bin is fitted
    bool withTime = true;         // "Include time field?": per-well files, else per-channel
    // The browser's selected entry, read as DDMMYYYY_HHMM when the folder's
    // own name gives no start.
    std::string listSelection;
    std::string dateSeparator = "/";
    std::string timeSeparator = ":";
};

// The start of an acquisition from its folder's name: "yyyymmdd_hhmm" with
// an optional "_s<n>", or the older "DDMMYYYY_HHMM"; nullopt for any other.
std::optional<platform::LocalTime> StartFromName(const std::string& name);

// The export's reader of counts.bin: reads the file a piece at a time and
// calls `record` with each data record's raw minute, absolute minute (a drop
// of more than 1000 minutes is a new day), counts and temperature, holes
// skipped; returns the number of records. Minutes are formed in 64 bits: too
// many day changes, a negative minute or one beyond a 32-bit minute throw
// ReportFailure, as does a file that cannot be read.
using CountsRecordVisit = std::function<void(int32_t raw, int32_t absolute, const int16_t* counts, int16_t temperature)>;
size_t StreamCountsRecords(const std::string& path, const CountsRecordVisit& record);

// What the export says when the per-well files (with their times) are asked
// for and neither the folder's name `name` nor the browser's entry gives a
// start: their lines would have no date, and none is made up.
std::string NoDateInNameText(const std::string& name);

// The whole export. Every check runs before the first file is written; a
// failure shows its message and writes nothing. Wells without a beam-0
// channel are left out. Returns true when the files were written.
bool ExportPerWellFiles(ReportData& data, PerWellControls& controls);

}  // namespace vondrel::reports
