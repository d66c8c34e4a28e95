/*
 * Loads, checks and applies plate maps, fills the three built-in maps, and names the wells and
 * channels of the current plate. A map file is parsed into a PlateMapValue that starts from the
 * current channel tables. It is checked so that the well-beam index will build, and only then
 * copied into the globals by ApplyPlateMap, which rebuilds g_well_beam_channel; a failed parse
 * leaves the globals as they were. LoadPlateMap wraps this reader and, on a SettingsError, reports
 * the stage reached and falls back to SetBuiltInPlateMap followed by BuildWellBeamIndex. The
 * naming and run-coverage helpers read the current globals, so they follow whichever map was
 * applied last.
 */
#include "store/PlateMap.h"

#include <algorithm>

#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/ProgramFolder.h"
#include "store/Globals.h"
#include "store/SettingsText.h"

namespace vondrel {

namespace {

// The stage is written through the reference as the parse advances, so a caller that catches the
// SettingsError still knows how far it got; only "<code>.dat" is looked up here, never a .bak.
void ReadPlateMapStaged(int& stage) {
    stage = 0;
    std::string path = FindPlateMapFile(platform::ProgramFolder(), g_plate_format);
    if (path.empty()) throw SettingsError("File not found");
    ApplyPlateMap(ParsePlateMapFile(path, &stage));
}

}  // namespace

bool IsPlateCodeUsable(std::string_view code) {
    return !code.empty() && code != "." && code != ".." && code.find_first_of("/\\") == std::string_view::npos;
}

std::string FindPlateMapFile(const std::string& folder, std::string_view code, bool orBak) {
    if (!IsPlateCodeUsable(code)) return "";
    std::string path = platform::FindFileNoCase(folder, std::string(code) + ".dat");
    if (path.empty() && orBak) path = platform::FindFileNoCase(folder, std::string(code) + ".bak");
    return path;
}

// Stages run 0 before the file opens, 1 for the header, 2 for the channel records and 3 for the
// final index check; setStage keeps the local value and the out-parameter in step.
PlateMapValue ParsePlateMapFile(const std::string& path, int* stageOut) {
    int stage = 0;
    auto setStage = [&](int s) {
        stage = s;
        if (stageOut) *stageOut = s;
    };
    setStage(0);
    PlateMapValue m;
    // Starting from the live tables means a file with fewer records than kChannelSlots leaves the
    // remaining channels with their current well and beam.
    m.channelWell = g_channel_well;
    m.channelBeam = g_channel_beam;
    auto in = SettingsReader::Open(path);
    if (!in) throw SettingsError("File not found");
    setStage(1);
    in->SkipText();
    in->SkipText();
    m.rows = in->ReadInt16();
    m.rowPitch = in->ReadDouble();
    m.rowOffset = in->ReadDouble();
    m.cols = in->ReadInt16();
    m.colPitch = in->ReadDouble();
    m.colOffset = in->ReadDouble();
    in->SkipText();
    setStage(2);
    for (int k = 0; k < kChannelSlots && !in->AtEnd(); ++k) {
        in->SkipText();  // label
        int16_t well = in->ReadInt16();
        int16_t beam = in->ReadInt16();
        // Only the upper bound is checked: a negative well marks a channel off the plate, and
        // maxWell and maxBeam start at 0, so they never go negative.
        if (well > kMaxPlateIndex || beam > kMaxPlateIndex) throw SettingsError("Subscript out of range");
        m.channelWell[k] = well;
        m.channelBeam[k] = beam;
        if (well > m.maxWell) m.maxWell = well;
        if (beam > m.maxBeam) m.maxBeam = beam;
    }
    setStage(3);
    // The index table must build with every channel, those a short file
    // leaves as they were included.
    for (int c = 0; c < kChannels; ++c) {
        const int well = m.channelWell[c], beam = m.channelBeam[c];
        // This repeats BuildWellBeamIndex's test so that ApplyPlateMap cannot throw after changing
        // the globals; records with wells only up to 95, while a kept channel still says well 300,
        // give maxWell 95 and a throw here.
        if (well >= 0 && (well > m.maxWell || beam < 0 || beam > m.maxBeam))
            throw SettingsError("Subscript out of range");
    }
    return m;
}

void ApplyPlateMap(const PlateMapValue& m) {
    g_plate_rows = m.rows;
    g_plate_row_pitch = m.rowPitch;
    g_plate_row_offset = m.rowOffset;
    g_plate_cols = m.cols;
    g_plate_col_pitch = m.colPitch;
    g_plate_col_offset = m.colOffset;
    g_channel_well = m.channelWell;
    g_channel_beam = m.channelBeam;
    g_max_well = m.maxWell;
    g_max_beam = m.maxBeam;
    BuildWellBeamIndex();
}

// The table is sized from g_max_well and g_max_beam, which must already cover every mapped
// channel; when two channels map to the same well and beam, the higher channel number wins.
void BuildWellBeamIndex() {
    g_well_beam_channel.Resize(g_max_well + 1, g_max_beam + 1);
    for (int c = 0; c < kChannels; ++c) {
        int well = g_channel_well[c], beam = g_channel_beam[c];
        if (well < 0) continue;
        if (well > g_max_well || beam < 0 || beam > g_max_beam) throw SettingsError("Subscript out of range");
        g_well_beam_channel.At(well, beam) = static_cast<int16_t>(c);
    }
}

void ReadPlateMap() {
    int stage = 0;
    ReadPlateMapStaged(stage);
}

// Any code other than "w384" and "w96f" gets the one-beam 96-well layout below.
void SetBuiltInPlateMap(const std::string& code) {
    if (code == "w384") {
        g_plate_rows = 16;
        g_plate_cols = 24;
        g_plate_row_pitch = g_plate_col_pitch = 1.0;
        g_plate_row_offset = g_plate_col_offset = 0.0;
        for (int c = 0; c < kChannels; ++c) {
            g_channel_well[c] = static_cast<int16_t>(c);
            g_channel_beam[c] = 0;
        }
        g_max_well = 383;
        g_max_beam = 0;
        return;
    }
    // The 96-well maps use the even positions of the 16-channel blocks: even
    // blocks give the wells in order, odd blocks either nothing ("w96u") or
    // the second beam of the well of the channel 16 before ("w96f").
    const bool twoBeams = code == "w96f";
    g_plate_rows = 8;
    g_plate_cols = 12;
    g_plate_row_pitch = g_plate_col_pitch = 2.0;
    g_plate_row_offset = -0.5;
    g_plate_col_offset = twoBeams ? 0.0 : -0.5;
    int16_t well = 0;
    for (int b = 0; b < 24; ++b) {
        for (int j = 0; j < 16; j += 2) {
            // Even blocks hand out wells in order: block 0 gives channels 0, 2, …, 14 wells 0..7,
            // and block 2 gives channels 32..46 wells 8..15, so the twelve even blocks give 96
            // wells. With "w96f", block 1's channels 16..30 repeat wells 0..7 as beam 1.
            int c = 16 * b + j;
            if (b % 2 == 0) {
                g_channel_well[c] = well++;
                g_channel_beam[c] = 0;
            } else if (twoBeams) {
                g_channel_well[c] = g_channel_well[c - 16];
                g_channel_beam[c] = 1;
            } else {
                g_channel_well[c] = -1;
                g_channel_beam[c] = 0;
            }
            g_channel_well[c + 1] = -1;
            g_channel_beam[c + 1] = 0;
        }
    }
    g_max_well = 95;
    g_max_beam = twoBeams ? 1 : 0;
}

std::string WellName(int well) {
    // Clamped to 1 so an unset row count cannot divide by zero; with 8 rows, well 9 is row 9 % 8 =
    // 1 ("B") and column 9 / 8 + 1 = 2, giving "B2".
    const int rows = std::max<int>(g_plate_rows, 1);
    return std::string(1, static_cast<char>('A' + well % rows)) + std::to_string(well / rows + 1);
}

std::string ChannelLabel(int channel) {
    if (g_channel_well[channel] < 0) return "-";
    return WellName(g_channel_well[channel]) + "." + std::to_string(g_channel_beam[channel]);
}

std::vector<int> WellsARunNeverReads() {
    // Sized by kMaxPlateIndex, not g_max_well, and out-of-range wells are skipped, so a stray
    // table value cannot index past the vector.
    std::vector<bool> read(static_cast<size_t>(kMaxPlateIndex) + 1, false);
    for (int ch = 0; ch < kChannels; ++ch) {
        const int well = g_channel_well[static_cast<size_t>(ch)];
        if (well >= 0 && well <= kMaxPlateIndex && RunReadsChannel(ch)) read[static_cast<size_t>(well)] = true;
    }
    std::vector<int> wells;
    for (int well = 0; well <= g_max_well && well <= kMaxPlateIndex; ++well)
        if (!read[static_cast<size_t>(well)]) wells.push_back(well);
    return wells;
}

std::string WellsARunReadsNote() {
    const std::vector<int> unread = WellsARunNeverReads();
    if (unread.empty()) return "";
    const int wells = g_max_well + 1;
    const int rows = std::max<int>(g_plate_rows, 1);
    std::vector<bool> isRead(static_cast<size_t>(wells), true);
    for (int w : unread) isRead[static_cast<size_t>(w)] = false;
    std::vector<int> readWells, readRows, readCols;
    for (int w = 0; w < wells; ++w) {
        if (!isRead[static_cast<size_t>(w)]) continue;
        readWells.push_back(w);
        if (std::find(readRows.begin(), readRows.end(), w % rows) == readRows.end()) readRows.push_back(w % rows);
        if (std::find(readCols.begin(), readCols.end(), w / rows) == readCols.end()) readCols.push_back(w / rows);
    }
    std::sort(readRows.begin(), readRows.end());
    std::string which;
    // Every read well's row and column is in the two lists, so equal counts mean the read wells
    // fill the whole rows-by-columns grid. For "w384" this gives rows A, C, …, O of columns 1, 3,
    // …, 23: 8 × 12 = 96 wells. Columns come out ascending because w rises, so only the rows need
    // sorting.
    if (!readWells.empty() && readWells.size() == readRows.size() * readCols.size()) {
        which = readRows.size() == 1 ? "row " : "rows ";
        for (size_t i = 0; i < readRows.size(); ++i)
            which += (i ? ", " : "") + std::string(1, static_cast<char>('A' + readRows[i]));
        which += readCols.size() == 1 ? " of column " : " of columns ";
        for (size_t i = 0; i < readCols.size(); ++i) which += (i ? ", " : "") + std::to_string(readCols[i] + 1);
    } else {
        for (size_t i = 0; i < readWells.size(); ++i) which += (i ? ", " : "") + WellName(readWells[i]);
    }
    std::string note = "A run of plate " + g_plate_format + " reads " + std::to_string(readWells.size()) +
                       " of its " + std::to_string(wells) + " wells";
    if (!which.empty()) note += ": " + which;
    return note + "; the other " + std::to_string(unread.size()) + (unread.size() == 1 ? " is" : " are") +
           " recorded as 0.";
}

void LoadPlateMap(int) {
    int stage = 0;
    // Only SettingsError is caught here; the message shows the stage the reader had reached when
    // it threw.
    try {
        ReadPlateMapStaged(stage);
    } catch (const SettingsError&) {
        platform::MsgBox("Error [/" + g_plate_format + ".dat] ID#" + std::to_string(stage) +
                         " => Loading plate format from default: 384,96f or 96u...");
        // Only these three codes have built-in maps; any other code is switched to "w96f" so that
        // g_plate_format names the map now in use.
        if (g_plate_format != "w384" && g_plate_format != "w96u" && g_plate_format != "w96f") g_plate_format = "w96f";
        SetBuiltInPlateMap(g_plate_format);
        // SetBuiltInPlateMap builds no index, so the index is rebuilt here.
        BuildWellBeamIndex();
    }
}

}  // namespace vondrel
