// The text of an activity report and the name of its file.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Locale.h"
#include "platform/Numbers.h"
#include "reports/ReportSteps.h"
#include "store/PlateMap.h"
#include "store/RunFiles.h"

namespace vondrel::reports {
namespace {

// Builds a spacer-separated activity report from binned plate data, one CRLF-ended line at a time.
// ReportText keeps references to the data and the controls. Its constructor works out the bin
// count and the highest group once. Build then writes the sections in a fixed order: header, the
// layout's group section, optional statistics, samples, temperature, wells and, unless the report
// is basal, channels. Every line passes through Line, which either grows one string or hands
// roughly 64 KiB windows to a pieces callback. The free functions check the bin width, choose a
// report file name and make a name usable for a copy.
constexpr const char* kEol = "\r\n";

// Wraps a cell in double quotes. Header labels, dates, names and group labels all go out this way.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// One report being built. `T` is the span in minutes and `B` the bin width in minutes. `basal`
// adds a time-0 column of baseline values, and `out_` holds the text not yet handed on.
class ReportText {
public:
    // With `pieces`, the text goes to it a window at a time instead of being
    // held whole.
    ReportText(const ReportData& d, const ReportControls& ctl, int32_t T, int16_t B, bool basal,
               const platform::TextPieces* pieces = nullptr)
        : d_(d), ctl_(ctl), s_(ctl.spacer), T_(T), B_(B), basal_(basal), decimal_(platform::LocaleDecimalSeparator()),
          pieces_(pieces) {
        // The bin count is T / B rounded to a whole number by RoundHalfEven. For example, T 127
        // and B 10 give 12.7, so 13 bins.
        const int64_t n = static_cast<int64_t>(RoundHalfEven(static_cast<double>(T) / B));
        // More than 32767 bins is refused before the cast to int32.
        if (n > 32767) throw NumericError("Overflow");
        // A span that rounds to no bins at all is still reported as one bin.
        N_ = n == 0 ? 1 : static_cast<int32_t>(n);
        // G_ becomes the highest group index of any channel. It starts at 0, so group 0 is listed
        // even when every channel is free (-1).
        for (int ch = 0; ch < kChannels; ++ch) G_ = std::max<int32_t>(G_, d.m_report_channel_group[ch]);
    }

    // The layout picks the variant of each section. Some sections appear only for some layouts,
    // but their order never changes.
    std::string Build() {
        Header();
        switch (ctl_.layout) {
            case ReportLayout::Rows: GroupActivityRows(); break;
            case ReportLayout::List: GroupActivityList(); break;
            case ReportLayout::WellArray: WellArrayGroups(); break;
            case ReportLayout::ChannelArray: ChannelArrayGroups(); break;
            case ReportLayout::Histogram: GroupHistogram(); break;
        }
        // Standard error and wells per group go only with Rows and List. Standard deviation also
        // goes with Histogram.
        const bool rowsOrList = ctl_.layout == ReportLayout::Rows || ctl_.layout == ReportLayout::List;
        if (ctl_.standardError && rowsOrList)
            GroupStatistic("<<<<<< Group Activity: Standard Error >>>>>>", [&](int32_t t, int32_t g) {
                return Fixed(StandardError(t, g));
            }, Fixed(0));
        if (ctl_.standardDeviation && (rowsOrList || ctl_.layout == ReportLayout::Histogram))
            GroupStatistic("<<<<<< Group Activity: Standard Deviation >>>>>>", [&](int32_t t, int32_t g) {
                return Fixed(static_cast<double>(Cell(d_.m_group_bin_sd, t, g)));
            }, Fixed(0));
        if (ctl_.wellsPerGroup && rowsOrList)
            GroupStatistic("<<<<<< Group Activity: Number of wells/group >>>>>>", [&](int32_t, int32_t g) {
                return std::to_string(WellCount(g));
            }, std::string(), true);
        // Sample counts are written for Rows and List only.
        if (rowsOrList) Samples();
        Line("");
        Temperature();
        switch (ctl_.layout) {
            case ReportLayout::Rows: WellRows(); break;
            case ReportLayout::List: WellList(); break;
            case ReportLayout::WellArray: WellArrayBlocks(); break;
            case ReportLayout::Histogram: WellHistogram(); break;
            default: break;
        }
        // A basal report has no channel section, and the WellArray and Histogram layouts never
        // have one.
        if (!basal_) {
            if (ctl_.layout == ReportLayout::Rows) ChannelRows();
            else if (ctl_.layout == ReportLayout::List) ChannelList();
            else if (ctl_.layout == ReportLayout::ChannelArray) ChannelArray();
        }
        // With a callback, the last partial window is handed on and an empty string is returned.
        // Without one, the whole text is returned.
        if (pieces_) {
            (*pieces_)(out_);
            out_.clear();
        }
        return std::move(out_);
    }

private:
    // This is a threshold, not a size: a window handed on can exceed 64 KiB by up to one line.
    static constexpr size_t kWindow = 1 << 16;

    // Every line ends in CRLF whatever the platform.
    void Line(const std::string& s) {
        out_ += s;
        out_ += kEol;
        if (pieces_ && out_.size() >= kWindow) {
            (*pieces_)(out_);
            out_.clear();
        }
    }

    // Formats with one decimal and swaps '.' for the locale's separator. With decimal ',' and
    // spacer ',', 12.5 becomes 12,5 and is then quoted.
    std::string Fixed(double x) const {
        std::string t = FormatFixed(x, 1);
        if (decimal_ != ".") {
            const size_t dot = t.find('.');
            if (dot != std::string::npos) t.replace(dot, 1, decimal_);
        }
        // A decimal sign that is also the spacer would split the number into
        // two cells: such a number is quoted, as the texts are.
        if (!s_.empty() && t.find(s_) != std::string::npos) return Quoted(t);
        return t;
    }

    // Bins past the end of m_bin_has_data count as absent. Absent bins are skipped by every
    // section except WellArrayBlocks, which fills them with dashes.
    bool Present(int32_t t) const {
        return static_cast<size_t>(t) < d_.m_bin_has_data.size() && d_.m_bin_has_data[t];
    }
    // The end minute of bin t is t * B and must stay within 16 bits, so with B 10 bins up to 3276
    // are accepted.
    int32_t EndMinute(int32_t t) const {
        const int32_t v = t * B_;
        if (v > 32767 || v < -32768) throw NumericError("Overflow");
        return v;
    }
    // The last bin is clipped to the span: T 127 and B 10 give 13 bins, and bin 13 reads 127
    // rather than 130.
    std::string BinTime(int32_t t) const { return std::to_string(std::min(EndMinute(t), T_)); }

    // Bins or columns outside the table, including negative ones turned huge by the cast, read as
    // 0 instead of failing.
    static int32_t Cell(const BinTable<int32_t>& table, int32_t t, int32_t i) {
        if (static_cast<size_t>(t) >= table.Bins() || static_cast<size_t>(i) >= table.width) return 0;
        return table.At(t, i);
    }
    // Groups past the end of m_group_well_count count as 0 wells.
    int32_t WellCount(int32_t g) const {
        return static_cast<size_t>(g) < d_.m_group_well_count.size() ? d_.m_group_well_count[g] : 0;
    }
    // The SD divided by the square root of the well count: SD 10 over 4 wells gives 5.0. The
    // result is 0 when there are no wells or the SD is below 1.
    double StandardError(int32_t t, int32_t g) const {
        const int32_t n = WellCount(g);
        const int32_t sd = Cell(d_.m_group_bin_sd, t, g);
        if (n < 1 || sd < 1) return 0;
        return sd / std::sqrt(static_cast<double>(n));
    }

    // A group without a name still gets its padded index and '_', followed by nothing.
    std::string GroupLabel(int32_t g) const {
        const std::string name =
            static_cast<size_t>(g) < d_.m_report_group_names.size() ? d_.m_report_group_names[g] : std::string();
        return Quoted(FormatPadded(g, 3) + "_" + name);
    }
    // A channel with a negative group is shown as the free group 999.
    std::string GroupCell(int ch) const {
        const int g = d_.m_report_channel_group[ch];
        return g < 0 ? Quoted("999_Free") : GroupLabel(g);
    }
    // Plate positions are split by the row count, so a plate without rows stops the report with an
    // error instead of a division by zero.
    int32_t Rows() const {
        if (d_.m_report_plate_rows <= 0) throw NumericError("Division by zero");
        return d_.m_report_plate_rows;
    }
    // Positions run down the columns: with 8 rows, position 10 is column index 1, row 2, labelled
    // C2.
    std::string WellLabel(int32_t p) const {
        const int32_t rows = Rows();
        const int32_t col = p / rows;
        return std::string(1, static_cast<char>(65 + (p - rows * col))) + std::to_string(col + 1);
    }
    // The well label, '.', then the channel's beam number, e.g. C2.1.
    std::string ChannelLabel(int ch) const {
        return WellLabel(d_.m_report_channel_well[ch]) + "." + std::to_string(d_.m_report_channel_beam[ch]);
    }
    // Row 0 is 'A'; the 16-row channel grids go up to 'P'.
    static std::string RowLetter(int r) { return std::string(1, static_cast<char>(65 + r)); }

    // The date is local time in day/month/year order. SUBPROJECT is read from the input folder
    // each time a report is built.
    void Header() {
        const auto now = platform::ToLocal(platform::Now());
        char date[40];
        std::snprintf(date, sizeof date, "%02d/%02d/%04d %02d:%02d:%02d", now.day, now.month, now.year, now.hour,
                      now.minute, now.second);
        Line(Quoted("DATE:") + s_ + Quoted(date));
        Line(Quoted("FILE:") + s_ + Quoted(ctl_.inputFolder));
        Line(Quoted("SUBPROJECT:") + s_ + Quoted(ReadSubprojectName(ctl_.inputFolder)));
        Line(Quoted("SETTING:") + s_ + Quoted(d_.m_setting_text));
        NotReadWells();
        // A basal report states that its values are percentages of the baseline, which is why
        // baseline cells elsewhere read 100.
        if (basal_) {
            Line(Quoted("TIME0(BASAL MEASSURE):") + s_ + Quoted(ctl_.basal));
            Line("");
            Line(Quoted("***DATA AS % OF BASAL ACTIVITY***"));
        } else {
            Line("");
        }
    }

    // A plate with wells whose channels no run reads (a station's sample
    // carries 96 values): one line names them, as they enter the groups'
    // figures as 0. Nothing for a plate whose every well is read.
    void NotReadWells() {
        // Wells run from 0 to m_report_max_well. Without a plate row count no label can be made,
        // so the line is left out.
        const int wells = d_.m_report_max_well + 1;
        if (wells <= 0 || d_.m_report_plate_rows <= 0) return;
        std::vector<bool> read(static_cast<size_t>(wells), false);
        for (int ch = 0; ch < static_cast<int>(d_.m_report_channel_well.size()); ++ch) {
            const int w = d_.m_report_channel_well[static_cast<size_t>(ch)];
            // Channels mapped to no well, or to a position beyond the plate, mark nothing.
            if (w >= 0 && w < wells && RunReadsChannel(ch)) read[static_cast<size_t>(w)] = true;
        }
        std::string names;
        int count = 0;
        for (int w = 0; w < wells; ++w) {
            if (read[static_cast<size_t>(w)]) continue;
            // Labels are joined by single spaces, so two unread wells give "2 wells: A1 B1".
            names += (count++ ? " " : "") + WellLabel(w);
        }
        if (count > 0)
            Line(Quoted("NOT READ (recorded as 0):") + s_ +
                 Quoted(std::to_string(count) + (count == 1 ? " well: " : " wells: ") + names));
    }

    // Each cell here is preceded by a spacer. There is a 0 column when basal, then the end minute
    // of each present bin.
    std::string RowsHead() const {
        std::string h = "Group/Time[m]";
        if (basal_) h += s_ + "0";
        for (int32_t t = 1; t <= N_; ++t)
            if (Present(t)) h += s_ + BinTime(t);
        return h;
    }
    // List sections start with a column header and one blank line.
    void ListHead() {
        Line("Time" + s_ + "Group" + s_ + "Value");
        Line("");
    }

    // A per-group section in the Rows or List layout; `basalValue` empty means
    // the group's well count.
    template <typename F>
    void GroupStatistic(const std::string& title, F value, const std::string& basalValue, bool wells = false) {
        // List writes one line per group and present bin, with a blank line after each group. Rows
        // writes one line per group, with a cell for each present bin.
        Line(Quoted(title));
        // The basal column shows the group's well count for the wells section and `basalValue`
        // otherwise, such as 100 for mean activity or Fixed(0) for the spread statistics.
        auto basalCell = [&](int32_t g) { return wells ? std::to_string(WellCount(g)) : basalValue; };
        if (ctl_.layout == ReportLayout::List) {
            ListHead();
            // Groups 0 through G_ are all listed, whether or not any well belongs to them.
            for (int32_t g = 0; g <= G_; ++g) {
                if (basal_) Line("0" + s_ + GroupLabel(g) + s_ + basalCell(g));
                for (int32_t t = 1; t <= N_; ++t)
                    if (Present(t)) Line(BinTime(t) + s_ + GroupLabel(g) + s_ + value(t, g));
                Line("");
            }
        } else {
            Line(RowsHead());
            for (int32_t g = 0; g <= G_; ++g) {
                std::string l = GroupLabel(g);
                if (basal_) l += s_ + basalCell(g);
                for (int32_t t = 1; t <= N_; ++t)
                    if (Present(t)) l += s_ + value(t, g);
                Line(l);
            }
            Line("");
        }
    }

    // Mean activity per group and bin. The basal column is 100, the baseline as a percentage.
    void GroupActivityRows() {
        GroupStatistic("<<<<<< Group Activity: Average Activity Counts per Data Interval>>>>>>",
                       [&](int32_t t, int32_t g) { return std::to_string(Cell(d_.m_group_bin_mean, t, g)); }, "100");
    }
    // GroupStatistic branches on the layout itself, so Rows and List share this body.
    void GroupActivityList() { GroupActivityRows(); }

    // Each column number is followed by a spacer, so the header ends in one: 3 columns with spacer
    // ',' give Row/Column,1,2,3,
    std::string ColumnHead(int cols) const {
        std::string h = "Row/Column" + s_;
        for (int c = 1; c <= cols; ++c) h += std::to_string(c) + s_;
        return h;
    }
    // The first-beam channel of the well at a plate position; -1 for none.
    int WellChannel(int32_t p) const { return p > d_.m_report_max_well ? -1 : d_.WellBeamChannel(p, 0); }

    // Grid rows are plate rows and cells run across the columns. Each cell reads position c * rows
    // + r, the same column-major order that WellLabel uses.
    void WellArrayGroups() {
        Line(Quoted("<<<<<<WELL ARRAY. Group Configuration>>>>>>"));
        Line(ColumnHead(d_.m_report_plate_cols));
        const int rows = d_.m_report_plate_rows;
        for (int r = 0; r < rows; ++r) {
            std::string l = Quoted(RowLetter(r));
            for (int c = 0; c < d_.m_report_plate_cols; ++c) {
                const int ch = WellChannel(c * rows + r);
                // A dash marks a position with no first-beam channel, or whose channel maps to no
                // well.
                if (ch < 0 || d_.m_report_channel_well[ch] < 0) l += s_ + "-";
                else l += s_ + GroupCell(ch);
            }
            Line(l);
        }
        Line("");
    }
    // A fixed grid of 16 rows by 24 columns covers channels 0 to 383, with channel c * 16 + r in
    // row r, column c.
    void ChannelArrayGroups() {
        Line(Quoted("<<<<<<CHANNEL ARRAY. Group Configuration>>>>>>"));
        Line(ColumnHead(24));
        for (int r = 0; r < 16; ++r) {
            std::string l = Quoted(RowLetter(r));
            for (int c = 0; c < 24; ++c) {
                const int ch = c * 16 + r;
                if (d_.m_report_channel_well[ch] < 0) l += s_ + "-";
                else if (d_.m_report_channel_group[ch] < 0) l += s_ + Quoted(" 999_Free");
                else l += s_ + GroupLabel(d_.m_report_channel_group[ch]);
            }
            Line(l);
        }
        Line("");
    }

    // Class bounds for k from 0 to 30, each k times the seconds per sample, formatted by Fixed.
    std::string ClassHead() const {
        std::string h;
        for (int k = 0; k <= 30; ++k) h += s_ + Fixed(k * d_.m_hist_seconds_per_sample);
        return h;
    }
    // The counts for item i lie in columns i * kHistClasses + k. Negative bins and columns past
    // the table width read as 0.
    static int32_t Hist(const SparseBinTable<int32_t>& table, int32_t t, int32_t i, int k) {
        const auto col = static_cast<size_t>(i) * kHistClasses + k;
        if (t < 0 || col >= table.width) return 0;
        return table.At(static_cast<size_t>(t), col);
    }
    // One line per present bin and group, carrying the 31 class counts.
    void GroupHistogram() {
        Line(Quoted("<<<<<< Group Histogram: Average Number of Frequency Counts per Data Interval>>>>>>"));
        Line("Time[m]" + s_ + "Group/Frequency:" + ClassHead());
        for (int32_t t = 1; t <= N_; ++t) {
            if (!Present(t)) continue;
            for (int32_t g = 0; g <= G_; ++g) {
                std::string l = BinTime(t) + s_ + GroupLabel(g);
                for (int k = 0; k <= 30; ++k) l += s_ + std::to_string(Hist(d_.m_group_bin_histogram, t, g, k));
                Line(l);
            }
        }
    }

    // Unlike RowsHead, each cell here is followed by a spacer, so the line ends in one.
    std::string TimeHeadWithSpacers() const {
        std::string h = "Time[m]" + s_;
        if (basal_) h += "0" + s_;
        for (int32_t t = 1; t <= N_; ++t)
            if (Present(t)) h += BinTime(t) + s_;
        return h;
    }
    // The bin's sample count scaled by B, computed in 64 bits so that a product above INT32_MAX
    // raises an error instead of wrapping. B 10 and 50 samples give 500.
    int32_t SampleCount(int32_t t) const {
        const int64_t v = static_cast<int64_t>(B_) * d_.m_bin_sample_count[t];
        if (v > INT32_MAX) throw NumericError("Overflow");
        return static_cast<int32_t>(v);
    }
    // The basal column shows B itself as the sample count.
    void Samples() {
        Line(Quoted("<<<<<< Number of Samples per Acquisition Interval [1unit=500values] >>>>>>"));
        if (ctl_.layout == ReportLayout::Rows) {
            Line(TimeHeadWithSpacers());
            std::string l = "#Samples" + s_;
            if (basal_) l += std::to_string(B_) + s_;
            for (int32_t t = 1; t <= N_; ++t)
                if (Present(t)) l += std::to_string(SampleCount(t)) + s_;
            Line(l);
        } else {
            Line("Time" + s_ + "#Samples");
            Line("");
            if (basal_) Line("0" + s_ + std::to_string(B_));
            for (int32_t t = 1; t <= N_; ++t)
                if (Present(t)) Line(BinTime(t) + s_ + std::to_string(SampleCount(t)));
        }
    }
    // Temperatures are stored in tenths of a degree, so 235 goes out as 23.5. Bins without a
    // stored temperature read as 0.
    std::string TemperatureCell(int32_t t) const {
        const int32_t v = static_cast<size_t>(t) < d_.m_bin_temperature.size() ? d_.m_bin_temperature[t] : 0;
        return Fixed(v / 10.0);
    }
    void Temperature() {
        Line(Quoted("<<<<<< Average Temperature [°C] >>>>>>"));
        if (ctl_.layout == ReportLayout::List) {
            Line("Time" + s_ + "Avrg_Temp[°C]");
            Line("");
            // The baseline carries no temperature, so its cell is '?'.
            if (basal_) Line("0" + s_ + "?");
            for (int32_t t = 1; t <= N_; ++t)
                if (Present(t)) Line(BinTime(t) + s_ + TemperatureCell(t));
        } else {
            Line(TimeHeadWithSpacers());
            std::string l = "Temp[°C]" + s_;
            if (basal_) l += "?" + s_;
            for (int32_t t = 1; t <= N_; ++t)
                if (Present(t)) l += TemperatureCell(t) + s_;
            Line(l);
        }
        Line("");
    }

    // One line per well position that has a first-beam channel. The basal column is 100.
    void WellRows() {
        Line(Quoted("<<<<<< Well Activity >>>>>>"));
        std::string h = "Well" + s_ + "Group/Time[m]";
        if (basal_) h += s_ + "0";
        for (int32_t t = 1; t <= N_; ++t)
            if (Present(t)) h += s_ + BinTime(t);
        Line(h);
        for (int32_t p = 0; p <= d_.m_report_max_well; ++p) {
            const int ch = WellChannel(p);
            if (ch < 0) continue;
            std::string l = WellLabel(p) + s_ + GroupCell(ch);
            if (basal_) l += s_ + "100";
            for (int32_t t = 1; t <= N_; ++t)
                if (Present(t)) l += s_ + std::to_string(Cell(d_.m_well_bin_value, t, p));
            Line(l);
        }
        Line("");
    }
    void WellList() {
        Line(Quoted("<<<<<< Well Activity >>>>>>"));
        Line("Time" + s_ + "Well" + s_ + "Group" + s_ + "Value");
        Line("");
        // A blank line follows every position, including those skipped for having no channel.
        for (int32_t p = 0; p <= d_.m_report_max_well; ++p) {
            const int ch = WellChannel(p);
            if (ch >= 0) {
                const std::string mid = s_ + WellLabel(p) + s_ + GroupCell(ch) + s_;
                if (basal_) Line("0" + mid + "100");
                for (int32_t t = 1; t <= N_; ++t)
                    if (Present(t)) Line(BinTime(t) + mid + std::to_string(Cell(d_.m_well_bin_value, t, p)));
            }
            Line("");
        }
    }
    // A basal block comes first, with 100 for each well that has a channel. Then comes one block
    // per bin from 1 to N_.
    void WellArrayBlocks() {
        Line(Quoted("<<<<<<WELL ARRAY. Well Activity>>>>>>"));
        const int rows = d_.m_report_plate_rows, cols = d_.m_report_plate_cols;
        if (basal_) {
            Line("Time_Block[m]" + s_ + "0");
            Line(ColumnHead(cols));
            for (int r = 0; r < rows; ++r) {
                std::string l = Quoted(RowLetter(r));
                for (int c = 0; c < cols; ++c) {
                    const int ch = WellChannel(c * rows + r);
                    l += s_ + ((ch < 0 || d_.m_report_channel_well[ch] < 0) ? std::string("-") : std::string("100"));
                }
                Line(l);
            }
            Line("");
        }
        // Absent bins still get a block, filled with dashes.
        for (int32_t t = 1; t <= N_; ++t) {
            Line("Time_Block[m]" + s_ + BinTime(t));
            Line(ColumnHead(cols));
            for (int r = 0; r < rows; ++r) {
                std::string l = RowLetter(r);
                for (int c = 0; c < cols; ++c) {
                    const int32_t p = c * rows + r;
                    l += s_ + ((Present(t) && WellChannel(p) >= 0) ? std::to_string(Cell(d_.m_well_bin_value, t, p))
                                                                  : std::string("-"));
                }
                Line(l);
            }
            Line("");
        }
    }
    // One line per present bin and well with a channel. The time cell is t * B from EndMinute.
    void WellHistogram() {
        Line(Quoted("<<<<<< Well Histogram: Average Number of Frequency Counts per Data Interval>>>>>>"));
        Line("Time[m]" + s_ + "Well" + s_ + "Group/Frequency:" + ClassHead());
        for (int32_t t = 1; t <= N_; ++t) {
            if (!Present(t)) continue;
            for (int32_t p = 0; p <= d_.m_report_max_well; ++p) {
                const int ch = WellChannel(p);
                if (ch < 0) continue;
                std::string l = std::to_string(EndMinute(t)) + s_ + WellLabel(p) + s_ + GroupCell(ch);
                for (int k = 0; k <= 30; ++k) l += s_ + std::to_string(Hist(d_.m_well_bin_histogram, t, p, k));
                Line(l);
            }
        }
    }

    // One line for each channel mapped to a well, with the channel sum for each present bin. There
    // is no basal column, since channel sections are written only for non-basal reports.
    void ChannelRows() {
        Line(Quoted("<<<<<< Channel Activity >>>>>>"));
        std::string h = "Channel" + s_ + "Well" + s_ + "Group/Time[m]";
        for (int32_t t = 1; t <= N_; ++t)
            if (Present(t)) h += s_ + BinTime(t);
        Line(h);
        for (int ch = 0; ch < kChannels; ++ch) {
            if (d_.m_report_channel_well[ch] < 0) continue;
            std::string l = "CH" + std::to_string(ch) + s_ + ChannelLabel(ch) + s_ + GroupCell(ch);
            for (int32_t t = 1; t <= N_; ++t)
                if (Present(t)) l += s_ + std::to_string(Cell(d_.m_channel_bin_sum, t, ch));
            Line(l);
        }
    }
    // A blank line follows every channel, including unmapped ones.
    void ChannelList() {
        Line(Quoted("<<<<<< Channel Activity >>>>>>"));
        Line("Time" + s_ + "Channel" + s_ + "Well" + s_ + "Group" + s_ + "Value");
        Line("");
        for (int ch = 0; ch < kChannels; ++ch) {
            if (d_.m_report_channel_well[ch] >= 0) {
                const std::string mid = s_ + "CH" + std::to_string(ch) + s_ + ChannelLabel(ch) + s_ + GroupCell(ch) + s_;
                for (int32_t t = 1; t <= N_; ++t)
                    if (Present(t)) Line(BinTime(t) + mid + std::to_string(Cell(d_.m_channel_bin_sum, t, ch)));
            }
            Line("");
        }
    }
    // One 16 by 24 block per present bin, laid out like ChannelArrayGroups but holding the channel
    // sums.
    void ChannelArray() {
        Line("ARRAY OUTPUT FORMAT");
        for (int32_t t = 1; t <= N_; ++t) {
            if (!Present(t)) continue;
            Line("Time_Block[m]" + s_ + BinTime(t));
            Line(ColumnHead(24));
            for (int r = 0; r < 16; ++r) {
                std::string l = RowLetter(r);
                for (int c = 0; c < 24; ++c) {
                    const int ch = c * 16 + r;
                    l += s_ + (d_.m_report_channel_well[ch] < 0 ? std::string("-")
                                                                : std::to_string(Cell(d_.m_channel_bin_sum, t, ch)));
                }
                Line(l);
            }
            Line("");
        }
    }

    // The data and the controls are held by reference and must outlive the ReportText.
    const ReportData& d_;
    const ReportControls& ctl_;
    const std::string s_;
    int32_t T_;
    int16_t B_;
    bool basal_;
    // The locale's decimal separator, read once per report.
    std::string decimal_;
    // The bin count, at least 1 once the constructor has run.
    int32_t N_ = 1;
    // The highest group index used by any channel, never below 0.
    int32_t G_ = 0;
    // Null when the whole text is returned at once.
    const platform::TextPieces* pieces_;
    // Pending text, cleared each time a window is handed on.
    std::string out_;
};

}  // namespace

// B is checked here because the constructor divides T by B.
std::string BuildReportText(const ReportData& data, const ReportControls& controls, int32_t T, int16_t B, bool basal) {
    if (B == 0) throw NumericError("Division by zero");
    return ReportText(data, controls, T, B, basal).Build();
}

// Builds the same report but streams it to `pieces` in windows of about 64 KiB and returns
// nothing.
void BuildReportText(const ReportData& data, const ReportControls& controls, int32_t T, int16_t B, bool basal,
                     const platform::TextPieces& pieces) {
    if (B == 0) throw NumericError("Division by zero");
    ReportText(data, controls, T, B, basal, &pieces).Build();
}

std::string FindReportFileName(const std::string& folder, const std::string& extension) {
    // The report is made under a name of its own and renamed over this one,
    // so the name is chosen without opening the file: an earlier report keeps
    // its bytes until the new one is whole.
    if (auto base = platform::NumberedNameForReplace(folder, "report", extension)) return *base;
    // Raised when the platform offers no usable name in the folder.
    throw ReportFailure("no report file can be created in " + folder);
}

std::string SafeReportCopyName(const std::string& name) {
    std::string out = name;
    for (char& ch : out) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if (u < 32 || u == 127 || std::string_view(" /\\:*?\"<>|").find(ch) != std::string_view::npos) ch = '_';
    }
    return out;
}

}  // namespace vondrel::reports
