// The plate of an acquisition as it was recorded, and its setting text.
#include <algorithm>

#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/Locale.h"
#include "platform/Numbers.h"
#include "platform/ProgramFolder.h"
#include "reports/ReportSteps.h"
#include "store/ChannelFiles.h"
#include "store/PlateMap.h"
#include "store/SettingsText.h"

namespace vondrel::reports {
namespace {

// This bounds the layout loop to the 385 slots assigned below, so r never indexes past them.
constexpr int kMaxRecords = 385;

SettingsReader OpenOrFail(const std::string& path) {
    // A missing file and an unreadable one are reported with different errors.
    if (!platform::FileExists(path)) throw ReportFileMissing(path);
    auto r = SettingsReader::Open(path);
    if (!r) throw ReportFileUnreadable(path);
    return std::move(*r);
}

// A group file read by `read`; a missing one or one that cannot be read
// fails the report with a message naming it.
template <typename Read>
auto ReadListOrFail(const std::string& path, Read read) {
    if (!platform::FileExists(path)) throw ReportFileMissing(path);
    // Only SettingsError becomes ReportFileUnreadable, and any other exception passes through
    // unchanged.
    try {
        return read(path);
    } catch (const SettingsError&) {
        throw ReportFileUnreadable(path);
    }
}

}  // namespace

void LoadPlateConfiguration(const std::string& folder, ReportData& data) {
    const std::string setupPath = platform::JoinPath(folder, "setup.dat");
    if (!platform::FileExists(setupPath)) throw ReportFileMissing(setupPath);
    // This is reassigned before the layout file is read, so the catch names whichever file failed.
    std::string reading = setupPath;  // the file being read, named when it cannot be
    try {
        SettingsReader setup = OpenOrFail(setupPath);
        setup.ReadLine();
        setup.ReadText();
        setup.ReadText();
        setup.ReadText();
        // The fifth value of setup.dat, after one skipped line and three texts, is the plate code
        // that names the map.
        const std::string plate = setup.ReadText();

        // The group files are read as every window reads them.
        data.m_report_group_names =
            ReadListOrFail(platform::JoinPath(folder, "groups.dat"), ReadRecordingGroupNames);
        const auto groups = ReadListOrFail(platform::JoinPath(folder, "chgroup.dat"), ReadRecordingChannelGroups);
        // -1 marks a channel with no group. Channels past the end of the list keep it.
        data.m_report_channel_group.assign(385, -1);
        std::copy(groups.begin(), groups.end(), data.m_report_channel_group.begin());

        data.m_report_row_offset = 0;
        data.m_report_col_offset = 0;
        // A code that names another folder ("../x") has no map.
        const std::string layoutPath = FindPlateMapFile(platform::ProgramFolder(), plate, true);
        // An empty path means no map was found. A message is shown and ReportStopped is thrown,
        // and callers stop quietly on it.
        if (layoutPath.empty()) {
            platform::MsgBox("Multiwell Configuration File " + plate + ".dat or .bak not found");
            throw ReportStopped();
        }
        reading = layoutPath;
        SettingsReader layout = OpenOrFail(layoutPath);
        layout.ReadText();
        layout.ReadText();
        // The map's header holds two texts, then rows, row pitch and row offset, then columns,
        // column pitch and column offset, then one text.
        data.m_report_plate_rows = layout.ReadInt16();
        data.m_report_row_pitch = layout.ReadInt16();
        data.m_report_row_offset = layout.ReadDouble();
        data.m_report_plate_cols = layout.ReadInt16();
        data.m_report_col_pitch = layout.ReadInt16();
        data.m_report_col_offset = layout.ReadDouble();
        layout.ReadText();
        data.m_report_max_well = 0;
        data.m_report_max_beam = 0;
        data.m_report_channel_well.assign(385, -1);
        data.m_report_channel_beam.assign(385, 0);
        for (int r = 0; r < kMaxRecords && !layout.AtEnd(); ++r) {
            layout.ReadText();
            const int16_t well = layout.ReadInt16();
            const int16_t beam = layout.ReadInt16();
            // A well of -1 marks an unused channel. Any well or beam above 384 is rejected, and so
            // is a negative beam on a channel that has a well.
            if (well > 384 || beam > 384 || (well >= 0 && beam < 0))
                throw ReportFileUnreadable(layoutPath);
            data.m_report_channel_well[r] = well;
            data.m_report_channel_beam[r] = beam;
            data.m_report_max_well = std::max(data.m_report_max_well, well);
            data.m_report_max_beam = std::max(data.m_report_max_beam, beam);
        }
        // The table is indexed by well + 1, so max_well + 2 rows are needed. For example, wells up
        // to 95 with beams up to 1 give a 97 × 2 table.
        data.m_report_well_beam_channel.Assign(static_cast<size_t>(data.m_report_max_well) + 2,
                                               static_cast<size_t>(data.m_report_max_beam) + 1);
        std::fill(data.m_report_well_beam_channel.v.begin(), data.m_report_well_beam_channel.v.end(), int16_t{-1});
        for (int i = 0; i < kChannels; ++i) {
            const int well = data.m_report_channel_well[i];
            // If two channels name the same well and beam, the later channel wins.
            if (well >= 0) data.m_report_well_beam_channel.At(well + 1, data.m_report_channel_beam[i]) = int16_t(i);
        }
    } catch (const SettingsError&) {
        throw ReportFileUnreadable(reading);
    }
}

std::string DescribeSetting(const std::string& folder) {
    const std::string setupPath = platform::JoinPath(folder, "setup.dat");
    try {
        SettingsReader setup = OpenOrFail(setupPath);
        // Method is the fifth value after three skipped lines, and organism and threshold are the
        // first and fourth values five lines later. This matches the positions rewritten on the
        // fourth and tenth lines of setup.dat.
        for (int i = 0; i < 3; ++i) setup.ReadLine();
        int16_t method = 0;
        for (int i = 0; i < 6; ++i) {
            if (i == 4) method = setup.ReadInt16();
            else setup.ReadText();
        }
        for (int i = 0; i < 5; ++i) setup.ReadLine();
        int16_t organism = 0, s = 0;
        for (int i = 0; i < 6; ++i) {
            if (i == 0) organism = setup.ReadInt16();
            else if (i == 3) s = setup.ReadInt16();
            else setup.ReadText();
        }
        // A stored threshold below 5 tenths reads as 18. For example, 25 gives "2.5", which
        // becomes "2,5" where the locale uses a comma.
        if (s < 5) s = 18;
        std::string snr = FormatReal(RoundDecimals(s / 10.0, 1));
        const std::string sign = platform::LocaleDecimalSeparator();
        // Only the first character of the locale's separator is used.
        if (sign != ".") std::replace(snr.begin(), snr.end(), '.', sign.empty() ? '.' : sign[0]);
        static const char* const kNames[] = {"C.elegans", "Zebrafish", "Echinococcus"};
        // An organism outside 0..2 gives an empty name, as in "Mode2 [snr=1.8]".
        const std::string name = (organism >= 0 && organism <= 2) ? kNames[organism] : "";
        return "Mode" + std::to_string(method) + " " + name + "[snr=" + snr + "]";
    } catch (const SettingsError&) {
        throw ReportFileUnreadable(setupPath);
    }
}

}  // namespace vondrel::reports
