/*
 * Writes the binned activity of a recording folder as small text files. It first checks the bin
 * text, the counts file and, for dated files, a start time taken from the folder name. It then
 * streams counts.bin once to find its last minute and fits the bin to it. A replay that streams
 * the file again feeds ComputeBinStatistics. Every file's text is built in memory, and writing
 * starts only after that. The small helpers read fixed-width digit names and do calendar
 * arithmetic with std::chrono.
 */
#include "reports/PerWellExport.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/RecordReader.h"
#include "platform/Numbers.h"
#include "reports/CountsFile.h"
#include "reports/ReportPipeline.h"
#include "reports/ReportSteps.h"

namespace vondrel::reports {
namespace {


bool Digits(const std::string& s, size_t from, size_t count) {
    // A range that runs past the end is rejected before anything is indexed.
    if (from + count > s.size()) return false;
    for (size_t i = from; i < from + count; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// This is only called on ranges Digits has accepted, so stoi sees nothing but digits.
int Number(const std::string& s, size_t from, size_t count) { return std::stoi(s.substr(from, count)); }

bool ValidMoment(const platform::LocalTime& t) {
    using namespace std::chrono;
    // ok() rejects a month above 12 and a day the month does not have, such as day 31 of a 30-day
    // month.
    const year_month_day ymd{year{t.year}, month{static_cast<unsigned>(t.month)}, day{static_cast<unsigned>(t.day)}};
    return ymd.ok() && t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60;
}

// The moment `minutes` after `start`, on the calendar (no clock changes).
platform::LocalTime AddMinutes(const platform::LocalTime& start, int64_t minutes) {
    using namespace std::chrono;
    const sys_days base{year{start.year} / month{static_cast<unsigned>(start.month)} / day{static_cast<unsigned>(start.day)}};
    // All the minutes are added to midnight of the start day, so the sum may cross any number of
    // days. For example, a start at 23:50 plus 20 minutes gives 1450 minutes, which floors to the
    // next day with 10 minutes left, so 00:10.
    const auto at = base + std::chrono::minutes(start.hour * 60 + start.minute + minutes);
    const auto d = floor<days>(at);
    const year_month_day ymd{d};
    const auto m = duration_cast<std::chrono::minutes>(at - d).count();
    platform::LocalTime t;
    t.year = static_cast<int>(ymd.year());
    t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    t.hour = static_cast<int>(m / 60);
    t.minute = static_cast<int>(m % 60);
    return t;
}

// At least two digits, as "%02d" writes them; written by hand for the
// parts of a date and time (0..99), which every line of a file has.
std::string Two(int v) {
    // Values outside 0..99, such as -5, go to snprintf, which writes "-5".
    if (v >= 0 && v <= 99) return {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

std::string FolderName(const std::string& folder) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    return std::filesystem::path(f).filename().string();
}

}  // namespace

size_t StreamCountsRecords(const std::string& path, const CountsRecordVisit& record) {
    auto in = platform::RecordReader::Open(path);
    if (!in) throw ReportFailure("cannot read " + path);
    // One buffer is reused for every record, and the visitor must not keep the pointer.
    std::vector<int16_t> counts(kRecordWidth);
    size_t data = 0;
    WalkCountsFile(*in, path, [&](const CountsWalkRecord& r) {
        // A hole (a window the writer could not store) is no data: skipped.
        if (r.hole) return true;
        ++data;
        // Counts start after the 4-byte minute. The int16 at index 384 is passed on as the
        // temperature.
        std::memcpy(counts.data(), r.bytes + 4, kRecordWidth * 2);
        record(r.raw, r.absolute, counts.data(), counts[384]);
        return true;
    });
    // Only data records are counted, while WalkCountsFile's own count also includes holes.
    return data;
}

std::optional<platform::LocalTime> StartFromName(const std::string& name) {
    // yyyymmdd_hhmm, optionally followed by _s<n>.
    if (name.size() >= 13 && Digits(name, 0, 8) && name[8] == '_' && Digits(name, 9, 4) &&
        (name.size() == 13 || (name.size() > 15 && name.compare(13, 2, "_s") == 0 && Digits(name, 15, name.size() - 15)))) {
        platform::LocalTime t{Number(name, 0, 4), Number(name, 4, 2), Number(name, 6, 2), Number(name, 9, 2),
                              Number(name, 11, 2), 0};
        if (ValidMoment(t)) return t;
    }
    // DDMMYYYY_HHMM.
    if (name.size() == 13 && Digits(name, 0, 8) && name[8] == '_' && Digits(name, 9, 4)) {
        platform::LocalTime t{Number(name, 4, 4), Number(name, 2, 2), Number(name, 0, 2), Number(name, 9, 2),
                              Number(name, 11, 2), 0};
        if (ValidMoment(t)) return t;
    }
    return std::nullopt;
}

std::string NoDateInNameText(const std::string& name) {
    return "The folder's name holds no date: " + name +
           "\r\nThe lines of the per-well files are dated from the start the name gives (yyyymmdd_hhmm); no date "
           "is made up, and no file was written.";
}

bool ExportPerWellFiles(ReportData& data, PerWellControls& c) {
    if (RefuseLinkedRecordingFolder(c.folder)) return false;
    const std::string countsPath = platform::JoinPath(c.folder, "counts.bin");
    double binValue = 0;
    // The negated comparisons also reject a NaN, since every comparison with NaN is false.
    if (!ParseNumber(c.binText, binValue) || !(RoundHalfEven(binValue) <= 32767) || !(RoundHalfEven(binValue) >= -32768)) {
        platform::MsgBox("Invalid value: bin size must be a whole number of minutes");
        return false;
    }
    if (!platform::FileExists(countsPath)) {
        platform::MsgBox("Activity file not Found");
        return false;
    }
    // The per-well lines are dated from the start the folder's name gives
    // (or the browser's entry of that form); a name without a valid date
    // gives none, and no date is made up for it.
    std::optional<platform::LocalTime> start;
    if (c.withTime) {
        start = StartFromName(FolderName(c.folder));
        // Only a 13-character entry is tried, which leaves out the "_s<n>" form.
        if (!start && c.listSelection.size() == 13) start = StartFromName(c.listSelection);
        if (!start) {
            platform::MsgBox(NoDateInNameText(FolderName(c.folder)));
            return false;
        }
    }
    try {
        data.ClearComputed();
        LoadPlateConfiguration(c.folder, data);
        // counts.bin is streamed twice, a piece at a time, and never held:
        // once for its length and its checks, once into the bins.
        // T: the largest raw minute, or the last record's absolute minute when later.
        int64_t T = 0, lastAbsolute = 0;
        const size_t n = StreamCountsRecords(countsPath, [&](int32_t raw, int32_t absolute, const int16_t*, int16_t) {
            T = std::max<int64_t>(T, raw);
            lastAbsolute = absolute;
        });
        // A file holding only holes counts as having no record.
        if (n == 0) throw ReportFailure("no record");
        // For example, raw minutes of 1400 and then 10 after a day change leave T at 1400 and
        // lastAbsolute at 1450, so T becomes 1450.
        T = std::max(T, lastAbsolute);
        // Each call opens and walks counts.bin again. The captured path outlives every call,
        // because the replay is used only inside this try block.
        const RecordReplay replay = [&countsPath](const RecordVisit& visit) {
            StreamCountsRecords(countsPath, [&](int32_t, int32_t absolute, const int16_t* counts, int16_t temperature) {
                visit(absolute, counts, temperature);
            });
        };

        // The bin fitted to the data, then used for the values and the times alike.
        int64_t B1 = static_cast<int64_t>(RoundHalfEven(binValue));
        if (B1 < 2) {
            B1 = 2;
            c.binText = "2";
        }
        // A bin longer than the recording is shortened. For T = 100 and B1 = 120, it becomes (101
        // / 15) × 15 = 90 and the text is updated. For T = 20 and B1 = 30, it becomes 21 and the
        // text stays "30".
        if (T + 1 < B1) {
            if (T > 30) {
                B1 = ((T + 1) / 15) * 15;
                c.binText = std::to_string(B1);
            } else {
                B1 = T + 1;
            }
        }
        // The division rounds half to even. For example, 135 / 90 = 1.5 gives 2 bins, and 100 / 90
        // gives 1. A result of 0 is raised to one bin.
        int64_t nb = static_cast<int64_t>(RoundHalfEven(static_cast<double>(T) / static_cast<double>(B1)));
        if (nb == 0) nb = 1;
        // The bin size and the end of the last bin must both fit in 16 bits, because B1 is passed
        // on as an int16.
        if (nb * B1 > 32767) throw ReportRecordingTooLong(countsPath, BinEndReason(T, B1));  // the last bin end
        if (!ComputeBinStatistics(static_cast<int32_t>(T), replay, static_cast<int16_t>(B1), ReportLayout::Rows, c.folder,
                                  data))
            return false;

        // Every file's text is made before the first one is written.
        std::vector<std::pair<std::string, std::string>> files;
        if (c.withTime) {
            // Raising rows to at least 1 keeps the division below from dividing by zero.
            const int rows = std::max<int>(1, data.m_report_plate_rows);
            for (int g = 0; g <= data.m_report_max_well; ++g) {
                const int ch = data.WellBeamChannel(g, 0);
                if (ch < 0) continue;  // a well without a beam-0 channel has no file
                const int w = data.m_report_channel_well[static_cast<size_t>(ch)];
                if (w < 0) continue;
                // Wells are numbered down each column. With 8 rows, well 10 is in column 1 at row
                // 2, so its file is named "C2".
                const int column = w / rows, row = w - rows * column;
                char name[64];
                std::snprintf(name, sizeof name, "%03d_%c%d.txt", g, static_cast<char>('A' + row), column + 1);
                std::string text;
                for (int64_t k = 1; k <= nb; ++k) {
                    // Line k is dated at the end of bin k. With a bin of 30, the first line reads
                    // start + 30 minutes.
                    const auto t = AddMinutes(*start, k * B1);
                    text += Two(t.day) + c.dateSeparator + Two(t.month) + c.dateSeparator + std::to_string(t.year) + " " +
                            Two(t.hour) + c.timeSeparator + Two(t.minute) + " " +
                            std::to_string(static_cast<size_t>(g) < data.m_well_bin_value.width
                                               ? data.m_well_bin_value.At(static_cast<size_t>(k), static_cast<size_t>(g))
                                               : 0) +
                            "\r\n";
                }
                files.emplace_back(name, std::move(text));
            }
        } else {
            // Each channel gets one line with nb bin sums separated by spaces.
            for (int ch = 0; ch < kChannels; ++ch) {
                char name[32];
                std::snprintf(name, sizeof name, "ch%06d.txt", ch);
                std::string text;
                for (int64_t k = 1; k <= nb; ++k)
                    text += (k > 1 ? " " : "") +
                            std::to_string(data.m_channel_bin_sum.At(static_cast<size_t>(k), static_cast<size_t>(ch)));
                files.emplace_back(name, text + "\r\n");
            }
            std::string times;
            // Bin ends are written in seconds, so a bin of 30 gives 1800 3600 ….
            for (int64_t k = 1; k <= nb; ++k) times += (k > 1 ? " " : "") + std::to_string(k * B1 * 60);
            files.emplace_back("time.txt", times + "\r\n");
        }
        for (const auto& [name, text] : files)
            if (!platform::WriteTextFile(platform::JoinPath(c.folder, name), text))
                throw ReportFileUnwritable(platform::JoinPath(c.folder, name), errno);
        return true;
    } catch (const ReportStopped&) {
        return false;
    } catch (const std::exception& e) {
        platform::MsgBox(ReportErrorMessage(e));
        return false;
    }
}

}  // namespace vondrel::reports
