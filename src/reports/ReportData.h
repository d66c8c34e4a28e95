// The computed report of one acquisition folder, the control values that
// steer it, and the steps that fill it: plain C++, no window. The report
// window owns one ReportData and hands its controls in as a ReportControls.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Files.h"

namespace vondrel::reports {

constexpr int kChannels = 384;      // channels 0..383
constexpr int kRecordWidth = 385;   // channels and the temperature in element 384
constexpr int kHistClasses = 51;    // classes 0..50 per channel in histo*.bin

// A failure already told to the user: the pipeline stops and writes nothing.
struct ReportStopped : std::runtime_error {
    ReportStopped() : std::runtime_error("report stopped") {}
};
// Any other failure of the pipeline; shown as "Report Error".
struct ReportFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A failure that names the file it concerns: shown as "Report Error" and
// the lines of its text.
struct ReportFileFailure : ReportFailure {
    using ReportFailure::ReportFailure;
};
// A file of the acquisition that is not there; shown as "Report Error" and a
// line naming the file.
struct ReportFileMissing : ReportFileFailure {
    explicit ReportFileMissing(const std::string& path) : ReportFileFailure("File not found: " + path) {}
};
// A file of the acquisition that is there but cannot be read as its kind of
// file; shown as "Report Error" and a line naming the file, and, for a
// damaged record, a line naming the record and what is wrong with it.
struct ReportFileUnreadable : ReportFileFailure {
    explicit ReportFileUnreadable(const std::string& path) : ReportFileFailure("File cannot be read: " + path) {}
    ReportFileUnreadable(const std::string& path, const std::string& record)
        : ReportFileFailure("File cannot be read: " + path + "\r\n" + record) {}
};
// A file of the pipeline's output that could not be written; shown as
// "Report Error", a line naming the file and a line saying why.
struct ReportFileUnwritable : ReportFileFailure {
    ReportFileUnwritable(const std::string& path, int error)
        : ReportFileFailure("File cannot be written: " + path + "\r\n" + platform::WriteFailureText(path, error)) {}
};
// The lines said after a recording's path when its file is whole but the
// recording does not fit a report: the day offset (day x 1440) and the bin
// end minutes are 16-bit numbers.
inline std::string TooManyDaysReason() { return "The recording has more days than a report can count: 22 at most."; }
inline std::string TooManyMinutesReason() {
    return "The recording has more minutes than a report can count: 32767 at most.";
}
// A whole recording that does not fit a report; shown as "Report Error", its
// path and the reason.
struct ReportRecordingTooLong : ReportFileFailure {
    ReportRecordingTooLong(const std::string& path, const std::string& reason)
        : ReportFileFailure(path + "\r\n" + reason) {}
};
// The message of a failure of the pipeline: "Report Error", and the file's
// lines when the failure concerns a file.
inline std::string ReportErrorMessage(const std::exception& e) {
    if (dynamic_cast<const ReportFileFailure*>(&e)) return std::string("Report Error\r\n") + e.what();
    return "Report Error";
}

// Records of one counts.bin (minutes, counts [record][385], temperature),
// replaced by one entry per bin after resampling.
struct ActivityRecords {
    std::vector<int32_t> minutes;
    std::vector<int16_t> counts;   // (record) * 385 + channel
    std::vector<int16_t> temperature;
    void Resize(size_t records) {
        minutes.assign(records, 0);
        counts.assign(records * kRecordWidth, 0);
        temperature.assign(records, 0);
    }
    int16_t& Count(size_t record, int channel) { return counts[record * kRecordWidth + channel]; }
    int16_t Count(size_t record, int channel) const { return counts[record * kRecordWidth + channel]; }
};

// A table indexed [bin][i] with a fixed row width.
template <typename T>
struct BinTable {
    std::vector<T> v;
    size_t width = 0;
    void Assign(size_t bins, size_t w) { width = w; v.assign(bins * w, T{}); }
    T& At(size_t bin, size_t i) { return v[bin * width + i]; }
    T At(size_t bin, size_t i) const { return v[bin * width + i]; }
    size_t Bins() const { return width ? v.size() / width : 0; }
};

// A table indexed [bin][i] that holds only the bins written to: a bin never
// written reads as all zeros. A histogram bin is 19,635 cells wide and only
// the bins of histogram records are ever filled, so a table of every bin of
// a long recording would take gigabytes for a few records. Each row is an
// allocation of its own: a row added never moves the rows before it.
template <typename T>
struct SparseBinTable {
    size_t bins = 0;
    size_t width = 0;
    void Assign(size_t b, size_t w) {
        bins = b;
        width = w;
        rowOf_.assign(b, 0);
        rows_ = std::vector<std::unique_ptr<T[]>>();
        held_.clear();
    }
    // The row of `bin`, made (all zeros) when it is not held yet.
    T* Row(size_t bin) {
        uint32_t& r = rowOf_.at(bin);
        if (r == 0) {
            rows_.push_back(std::make_unique<T[]>(width));
            held_.push_back(bin);
            r = static_cast<uint32_t>(held_.size());
        }
        return rows_[r - 1].get();
    }
    // The row of `bin`; nullptr when it is not held (all zeros).
    const T* FindRow(size_t bin) const {
        if (bin >= rowOf_.size() || rowOf_[bin] == 0) return nullptr;
        return rows_[rowOf_[bin] - 1].get();
    }
    T& At(size_t bin, size_t i) { return Row(bin)[i]; }
    T At(size_t bin, size_t i) const {
        const T* row = FindRow(bin);
        return row && i < width ? row[i] : T{};
    }
    size_t Bins() const { return bins; }
    // The bins held, in the order they were first written.
    const std::vector<size_t>& HeldBins() const { return held_; }

private:
    std::vector<uint32_t> rowOf_;  // per bin: 0 when not held, else row + 1
    std::vector<std::unique_ptr<T[]>> rows_;
    std::vector<size_t> held_;
};

struct ReportData {
    // Plate configuration of the acquisition.
    std::vector<int16_t> m_report_channel_group = std::vector<int16_t>(385, -1);
    std::vector<std::string> m_report_group_names;
    std::vector<int16_t> m_report_channel_beam = std::vector<int16_t>(385, 0);
    std::vector<int16_t> m_report_channel_well = std::vector<int16_t>(385, -1);
    int16_t m_report_max_well = 0;
    int16_t m_report_max_beam = 0;
    int16_t m_report_plate_rows = 0, m_report_plate_cols = 0;
    int16_t m_report_row_pitch = 0, m_report_col_pitch = 0;
    double m_report_row_offset = 0, m_report_col_offset = 0;
    // [well + 1][beam]: the table starts at well -1.
    BinTable<int16_t> m_report_well_beam_channel;
    int16_t WellBeamChannel(int well, int beam) const {
        if (well < -1 || well > m_report_max_well || beam < 0 || beam > m_report_max_beam) return -1;
        const auto row = static_cast<size_t>(well + 1), col = static_cast<size_t>(beam);
        if (row >= m_report_well_beam_channel.Bins() || col >= m_report_well_beam_channel.width) return -1;
        return m_report_well_beam_channel.At(row, col);
    }

    // Activity of the acquisition and of the basal acquisition.
    ActivityRecords m_record;   // m_record_minutes / _counts / _temperature
    ActivityRecords m_basal;    // m_basal_minutes / _counts / _temperature

    // Statistics per bin (bins 0..nb+1, used at 1..nb).
    BinTable<int32_t> m_channel_bin_sum, m_well_bin_value, m_group_bin_mean, m_group_bin_sd;
    std::vector<int32_t> m_group_well_count;
    std::vector<int32_t> m_bin_temperature, m_bin_sample_count;
    std::vector<bool> m_bin_has_data;
    // Histograms [bin][channel / well / group * 51 + class].
    SparseBinTable<int32_t> m_channel_bin_histogram, m_well_bin_histogram, m_group_bin_histogram;
    double m_hist_seconds_per_sample = 0;

    std::string m_setting_text;
    bool m_setting_preset = false;

    // Everything but the setting text and its preset flag back to a fresh start.
    void ClearComputed() {
        ReportData fresh;
        fresh.m_setting_text = std::move(m_setting_text);
        fresh.m_setting_preset = m_setting_preset;
        *this = std::move(fresh);
    }
};

enum class ReportLayout { Rows = 0, List = 1, WellArray = 2, ChannelArray = 3, Histogram = 4 };
enum class ReportFileType { Csv = 0, Text = 1, Excel = 2 };

// The values of the report window's controls one Generate reads.
struct ReportControls {
    std::string inputFolder;             // Txt_inputfile
    std::string binText = "30";          // Cmb_binsize (rewritten when the bin is fitted)
    std::string basal = "-";             // cmbbasal
    ReportLayout layout = ReportLayout::Rows;      // Option_output
    ReportFileType fileType = ReportFileType::Csv; // Option_report
    std::string spacer = ",";            // txt_customspacer
    bool standardError = true;           // Chk_statistic(2)
    bool standardDeviation = false;      // Chk_statistic(3)
    bool wellsPerGroup = true;           // Chk_statistic(4)
    bool autoReport = false;             // chk_autoreport
};

}  // namespace vondrel::reports
