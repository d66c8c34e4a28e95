// The percent-of-basal step and the statistics of the report bins.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "acquisition/RunDataFiles.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/RecordReader.h"
#include "platform/Numbers.h"
#include "reports/ReportSteps.h"

namespace vondrel::reports {
namespace {

// The channels of a well: its (well, beam) entries that name one.
std::vector<int> WellChannels(const ReportData& d, int well) {
    std::vector<int> out;
    // Beams run from 0 up to and including m_report_max_beam, and a negative channel marks a
    // (well, beam) pair with no channel, so a well with no channels gives an empty list.
    for (int beam = 0; beam <= d.m_report_max_beam; ++beam) {
        const int ch = d.WellBeamChannel(well, beam);
        if (ch >= 0) out.push_back(ch);
    }
    return out;
}

// A channel counts only when it has both a well and a group. ApplyBasal drops a channel by setting
// its group to -1, and later checks of this function then skip it.
bool TakesPart(const ReportData& d, int ch) {
    return d.m_report_channel_well[ch] >= 0 && d.m_report_channel_group[ch] >= 0;
}

// The basal acquisition's folder: the sibling named by the stamp and this
// acquisition's own station suffix, else the one named by the bare stamp.
std::string BasalFolder(const std::string& folder, const std::string& stamp) {
    // The own folder name is split after its 13th character. For folder "data/ABCDEFGHIJKLM_s2"
    // and stamp S, the suffix is "_s2" and "data/S_s2" is tried first, then "data/S". With no
    // slash the parent is ".", and a name of 13 characters or fewer has no suffix, so only the
    // bare stamp is tried.
    const size_t slash = folder.find_last_of('/');
    const std::string parent = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    const std::string own = slash == std::string::npos ? folder : folder.substr(slash + 1);
    const std::string suffix = own.size() > 13 ? own.substr(13) : std::string();
    const std::string withStation = platform::JoinPath(parent, stamp + suffix);
    if (!suffix.empty() && platform::FolderExists(withStation)) return withStation;
    return platform::JoinPath(parent, stamp);
}

int32_t AnswerMinutes(const std::string& answer) {
    // Commas become points, so an answer typed as "2,5" reads the same as "2.5" before Val parses
    // it and ToInt32 converts it.
    std::string t = answer;
    std::replace(t.begin(), t.end(), ',', '.');
    return ToInt32(Val(t));
}

// The Yes, No and Cancel replies of ApplyBasal's zero-basal question choose these three rules, in
// that order.
enum class ZeroRule { Maximum, Average, Discard };

int32_t HighestGroup(const ReportData& d) {
    // Starting at 0 means a plate whose channels all have group -1 still gives 0, so the group
    // tables sized G + 1 always have at least one column.
    int32_t g = 0;
    for (int ch = 0; ch < kChannels; ++ch) g = std::max<int32_t>(g, d.m_report_channel_group[ch]);
    return g;
}

// The bin number of each record in turn: e rises in steps of B up to the
// minute. A minute beyond the last of `bins` bins fails at once, where the
// walk up to it would take as long as the minute is large.
struct BinWalker {
    int64_t e;
    int16_t B;
    double last;
    // The walker starts at e = B, so the smallest bin it returns is 1 and bin 0 is never filled.
    // With B = 5 and 4 bins, last = 15: minute 0 gives 1, minute 7 moves e to 10 and gives 2,
    // minute 15 gives 3, and minute 16 throws. Because e never falls, a minute lower than an
    // earlier one gets the earlier bin, so minutes must come in rising order.
    BinWalker(int16_t b, size_t bins) : e(b), B(b), last(static_cast<double>(bins - 1) * b) {}
    int64_t Next(double minute) {
        if (minute > last) throw NumericError("Subscript out of range");
        while (static_cast<double>(e) < minute) e += B;
        return e / B;
    }
};

// Whether the program could have written a histogram record's minute and
// seconds per sample: finite and not negative.
bool HistogramTimesWritable(double minute, double secondsPerSample) {
    // A NaN or an infinity fails isfinite, so neither can reach the bin walker.
    return std::isfinite(minute) && minute >= 0 && std::isfinite(secondsPerSample) && secondsPerSample >= 0;
}

// A histogram file that stops the report: "Report Calculation Error", the
// file's path and what is wrong with it.
struct HistogramFileError : std::runtime_error {
    // ComputeBinStatistics catches this type and shows its whole text, so a single message box
    // gives the heading, the path and the reason.
    HistogramFileError(const std::string& path, const std::string& reason)
        : std::runtime_error("Report Calculation Error\r\n" + path + "\r\n" + reason) {}
};

// A histogram record's value `cls` x 385 + `ch`.
int32_t HistogramValue(const unsigned char* values, int cls, int ch) {
    int32_t v;
    // The value sits at byte (cls * 385 + ch) * 4 past `values`. For class 1 and channel 2 that is
    // (385 + 2) * 4 = 1548. memcpy reads it without needing the address to be aligned, in the
    // machine's byte order.
    std::memcpy(&v, values + (static_cast<size_t>(cls) * 385 + ch) * 4, 4);
    return v;
}

}  // namespace

std::optional<std::vector<int>> HistogramFileNumbers(const std::string& folder) {
    // The folder is listed once, so a far number costs no look-up of every
    // name below it.
    bool any = false;
    std::vector<int> numbers;
    for (const auto& name : platform::ListFolder(folder)) {
        // A name needs at least one character between "histo" (5) and ".bin" (4), hence the
        // minimum of 10.
        if (name.size() < 10 || name.compare(0, 5, "histo") != 0 || name.compare(name.size() - 4, 4, ".bin") != 0)
            continue;
        const std::string digits = name.substr(5, name.size() - 9);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        // `any` is set for every name of the right shape, even one rejected below. A folder that
        // has such names, none of them in the canonical form, gives an empty list rather than
        // nullopt.
        any = true;
        // Only the first six digits are parsed, so a long digit run cannot overflow stoi. The
        // comparison with HistogramFileName then rejects any name not written exactly as the
        // program writes that number, such as extra digits or other padding.
        const int number = std::stoi(digits.substr(0, 6));
        if (name == HistogramFileName(number)) numbers.push_back(number);
    }
    if (!any) return std::nullopt;
    // Ascending order matters: the histogram pass reads the files in this order with a single bin
    // walker, which needs rising minutes.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

void ApplyBasal(const std::string& folder, const std::string& basalChoice, int32_t c, int16_t B, ReportData& d) {
    // Only the last 20 characters of a long folder path are shown.
    platform::MsgBox("Using Groups Selected in Experiment: " +
                         (folder.size() > 20 ? folder.substr(folder.size() - 20) : folder),
                     "<BASAL CALCULATION>");
    const std::string basalFolder = BasalFolder(folder, basalChoice.substr(0, 13));
    const std::string basalCounts = platform::JoinPath(basalFolder, "counts.bin");
    // The basal acquisition's records are loaded into d.m_basal and resampled there to the
    // report's bin size B. A failed load or resample stops the report, and -1 from the resample
    // means no bin could be formed, which is shown before stopping.
    const auto nr = LoadActivityRecords(basalCounts, d.m_basal);
    if (!nr) throw ReportStopped();
    int32_t D = LargestMinute(d.m_basal, *nr);
    const int32_t basalLastMinute = D;
    const auto cb = ResampleToBins(D, *nr, B, d.m_basal, basalCounts);
    if (!cb) throw ReportStopped();
    if (*cb == -1) {
        platform::MsgBox(NoBinMessage(basalCounts, *nr, basalLastMinute, B));
        throw ReportStopped();
    }
    // D is taken again from the resampled records, so the range offered below is in whole bins.
    D = LargestMinute(d.m_basal, *cb);

    int32_t X = B;
    // The question is asked only when the basal recording is longer than one and a half bins. With
    // B = 10 and D = 60 it offers 20 as the default. An answer outside [B, D] brings up a prompt,
    // and the prompts alternate between the first question and the shorter "Enter a value" one
    // until an answer fits.
    if (B * 1.5 < D) {
        const std::string ask = "Basal acquisition is " + std::to_string(D) + "min long, and BinSize=" +
                                std::to_string(B) + "min. \r\n\r\n" +
                                "How many minutes do you want to use to calculate Basal Meassurement?";
        const std::string again = "Enter a value between " + std::to_string(B) + " and " + std::to_string(D);
        bool first = true;
        for (;;) {
            X = first ? AnswerMinutes(platform::InputBox(ask, "Basal Calculation", std::to_string(2 * B)))
                      : AnswerMinutes(platform::InputBox(again, "Basal Calculation", std::to_string(B)));
            if (X >= B && X <= D) break;
            first = !first;
        }
    }

    std::vector<int16_t> basal(385, 0);
    for (int ch = 0; ch < kChannels; ++ch) {
        int64_t sum = 0;
        // The sum stops at the first resampled record past minute X, so it relies on the basal
        // minutes rising.
        for (int32_t k = 0; k <= *cb && d.m_basal.minutes[k] <= X; ++k) sum += d.m_basal.Count(k, ch);
        double v = static_cast<double>(sum);
        // The sum is scaled to one bin's worth: a sum of 300 over X = 30 with B = 10 gives 300 *
        // 10 / 30 = 100. When X equals B, no scaling is needed.
        if (X > B) v = RoundHalfEven(v * B / X);
        basal[ch] = ToInt16(v);
    }

    // Every channel of a well carries the well's mean basal and mean counts.
    const int wells = d.m_report_max_well + 1;
    std::vector<double> wellBasal(wells, 0.0);
    for (int w = 0; w < wells; ++w) {
        const auto chans = WellChannels(d, w);
        if (chans.empty()) continue;
        const double n = static_cast<double>(chans.size());
        double b = 0;
        for (int ch : chans) b += basal[ch];
        // The unrounded mean is kept, and the zero-activity test below uses it, so a well whose
        // mean rounds to 0 is counted as zero only if its true mean is 0.
        wellBasal[w] = b / n;
        for (int32_t bin = 0; bin <= c; ++bin) {
            double s = 0;
            for (int ch : chans) s += d.m_record.Count(bin, ch);
            // Each bin's counts on all of the well's channels are replaced by their mean, so after
            // this loop every channel of a well holds the same series and the same basal.
            const int16_t mean = ToInt16(s / n);
            for (int ch : chans) d.m_record.Count(bin, ch) = mean;
        }
        const int16_t rounded = ToInt16(wellBasal[w]);
        for (int ch : chans) basal[ch] = rounded;
    }

    int zeroWells = 0;
    for (int w = 0; w < wells; ++w) {
        const int ch0 = d.WellBeamChannel(w, 0);
        // A well is judged by its beam-0 channel alone: it counts when that channel exists and is
        // in a group.
        if (wellBasal[w] == 0 && ch0 >= 0 && d.m_report_channel_group[ch0] >= 0) ++zeroWells;
    }
    ZeroRule rule = ZeroRule::Maximum;
    if (zeroWells > 0) {
        if (!platform::AskYesNo("You have " + std::to_string(zeroWells) +
                                " BASAL WELLS with 0 activity. Proceed anyway??"))
            throw ReportStopped();
        const auto reply = platform::Ask(
            "For ZERO Activity Basal Wells:\r\n[YES] to replace <BASAL Well> with <MAX Well Activity>\r\n"
            "[NO] to replace <BASAL Well> with <BASAL Microplate Average>\r\n[CANCEL] to DISCARD Well in "
            "Calculation\r\n\r\nTO BE APPLIED TO ALL 0 ACTIVITY BASAL WELLs",
            platform::Buttons::YesNoCancel);
        rule = reply == platform::Reply::Yes ? ZeroRule::Maximum
               : reply == platform::Reply::No ? ZeroRule::Average
                                               : ZeroRule::Discard;
    }

    int discarded = 0;
    for (int j = 0; j < kChannels; ++j) {
        if (!TakesPart(d, j)) continue;
        // The Average rule takes the mean over every channel that takes part, zeros included, and
        // uses values already replaced earlier in this loop, so the result depends on channel
        // order. The Maximum rule uses the channel's highest count over bins 0 to c.
        if (basal[j] < 1) {
            if (rule == ZeroRule::Maximum) {
                int16_t m = 0;
                for (int32_t bin = 0; bin <= c; ++bin) m = std::max(m, d.m_record.Count(bin, j));
                basal[j] = m;
            } else if (rule == ZeroRule::Average) {
                double s = 0;
                int n = 0;
                for (int ch = 0; ch < kChannels; ++ch)
                    if (TakesPart(d, ch)) s += basal[ch], ++n;
                basal[j] = n ? ToInt16(s / n) : int16_t{0};
            } else {
                basal[j] = -1;
                d.m_report_channel_group[j] = -1;
            }
        }
        // A basal still below 1 here (for example, a maximum or an average that is itself 0)
        // removes the channel from its group and fills its bins with -999. A discarded channel
        // falls into this branch as well.
        if (basal[j] < 1) {
            d.m_report_channel_group[j] = -1;
            ++discarded;
            for (int32_t bin = 0; bin <= c; ++bin) d.m_record.Count(bin, j) = -999;
        } else {
            for (int32_t bin = 0; bin <= c; ++bin) {
                // Each count becomes a percentage of basal, capped at 10000. A count of 50 over a
                // basal of 200 gives 25.
                const double p = RoundHalfEven(d.m_record.Count(bin, j) * 100.0 / basal[j]);
                d.m_record.Count(bin, j) = ToInt16(std::min(p, 10000.0));
            }
        }
    }
    if (discarded > 0)
        platform::MsgBox("ERROR in " + std::to_string(discarded) +
                         " BASAL channels.\r\nChannels were discarded and transferred to Free Group");
}

bool ComputeBinStatistics(int32_t T, int32_t c, int16_t B, ReportLayout layout, const std::string& folder,
                          ReportData& d) {
    // This replay walks rows 0 to c of d.m_record on each call. The main overload may call replay
    // up to twice, and each call must give the same records in the same rising order.
    const RecordReplay held = [&d, c](const RecordVisit& visit) {
        for (int32_t r = 0; r <= c; ++r)
            visit(d.m_record.minutes[r], &d.m_record.counts[static_cast<size_t>(r) * kRecordWidth],
                  d.m_record.temperature[r]);
    };
    return ComputeBinStatistics(T, held, B, layout, folder, d);
}

bool ComputeBinStatistics(int32_t T, const RecordReplay& replay, int16_t B, ReportLayout layout,
                          const std::string& folder, ReportData& d) {
    try {
        if (B == 0) throw NumericError("Division by zero");
        // The bin count is T / B rounded half to even: T = 95 and B = 10 give 10, while T = 85
        // gives 8. Two extra bins are added, so indexes run from 0 to nb + 1, and nb + 1 is the
        // walker's last bin.
        int64_t nb = static_cast<int64_t>(RoundHalfEven(static_cast<double>(T) / B));
        if (nb == 0) nb = 1;
        // Bins are counted in 16 bits: nothing is allocated for more.
        if (nb > 32767 || nb < 0) throw NumericError("Overflow");
        const size_t bins = static_cast<size_t>(nb + 2);
        d.m_bin_temperature.assign(bins, 0);
        d.m_bin_sample_count.assign(bins, 0);
        d.m_bin_has_data.assign(bins, false);
        d.m_group_well_count.assign(385, 0);
        const int wells = d.m_report_max_well + 1;
        const int32_t G = HighestGroup(d);
        // Every bin index goes through this check, so a walker result past the tables throws
        // rather than writing out of range.
        auto binOf = [&](size_t k) {
            if (k >= bins) throw NumericError("Subscript out of range");
            return k;
        };

        // Mean temperature of each bin, from readings between 1.0 and 50.0 degrees.
        {
            std::vector<int64_t> sum(bins, 0), count(bins, 0);
            BinWalker walk(B, bins);
            replay([&](int32_t minute, const int16_t*, int16_t temperature) {
                const size_t k = binOf(static_cast<size_t>(walk.Next(minute)));
                const int t = temperature;
                if (t >= 10 && t <= 500) sum[k] += t, ++count[k];
            });
            // A bin with no reading between 10 and 500 keeps temperature 0.
            for (size_t k = 0; k < bins; ++k)
                if (count[k] >= 1) d.m_bin_temperature[k] = ToInt32(static_cast<double>(sum[k]) / static_cast<double>(count[k]));
        }

        // Wells of each group, in well order.
        std::vector<std::vector<int>> groupWells(static_cast<size_t>(G) + 1);
        for (int w = 0; w < wells; ++w) {
            // A well's group is the group of its beam-0 channel. Wells whose beam-0 channel is
            // missing or has no group belong to no group.
            const int ch0 = d.WellBeamChannel(w, 0);
            if (ch0 < 0) continue;
            const int g = d.m_report_channel_group[ch0];
            if (g >= 0) groupWells[g].push_back(w);
        }
        std::vector<std::vector<int>> wellChannels(wells);
        for (int w = 0; w < wells; ++w) wellChannels[w] = WellChannels(d, w);

        if (layout != ReportLayout::Histogram) {
            // Group and well tables only as wide as the groups and wells
            // there are (readers take a column beyond the width as 0, as an
            // unused column always is); a plate beyond 385 keeps 385.
            const auto narrow = [](int32_t used) { return static_cast<size_t>(std::clamp(used, 1, 385)); };
            d.m_group_bin_mean.Assign(bins, narrow(G + 1));
            d.m_group_bin_sd.Assign(bins, narrow(G + 1));
            d.m_well_bin_value.Assign(bins, narrow(wells));
            d.m_channel_bin_sum.Assign(bins, 385);
            BinWalker walk(B, bins);
            replay([&](int32_t minute, const int16_t* counts, int16_t) {
                const size_t k = binOf(static_cast<size_t>(walk.Next(minute)));
                for (int ch = 0; ch < kChannels; ++ch) {
                    // The sum is taken in 64 bits and then converted by ToInt32, which is where an
                    // overflowing total is handled.
                    int64_t v = static_cast<int64_t>(d.m_channel_bin_sum.At(k, ch)) + counts[ch];
                    d.m_channel_bin_sum.At(k, ch) = ToInt32(static_cast<double>(v));
                }
                d.m_bin_has_data[k] = true;
                d.m_bin_sample_count[k] += 1;
                for (int w = 0; w < wells; ++w) {
                    const auto& chans = wellChannels[w];
                    if (chans.empty()) continue;
                    double add;
                    // With a single beam, a well's value is its one channel's count. Otherwise it
                    // is the mean of its channels per record, rounded half to even, so counts 3
                    // and 4 add 4. The values add up over every record in the bin.
                    if (d.m_report_max_beam == 0) {
                        add = counts[chans[0]];
                    } else {
                        double s = 0;
                        for (int ch : chans) s += counts[ch];
                        add = RoundHalfEven(s / static_cast<double>(chans.size()));
                    }
                    d.m_well_bin_value.At(k, w) = ToInt32(d.m_well_bin_value.At(k, w) + add);
                }
            });
            for (int32_t g = 0; g <= G; ++g) {
                const auto& list = groupWells[g];
                if (list.empty()) continue;
                const double n = static_cast<double>(list.size());
                d.m_group_well_count[g] = static_cast<int32_t>(list.size());
                // Group tables cover bins 1 to nb only, so bin 0 and bin nb + 1 keep 0.
                for (int64_t k = 1; k <= nb; ++k) {
                    double s = 0;
                    for (int w : list) s += d.m_well_bin_value.At(k, w);
                    const int32_t mean = ToInt32(s / n);
                    d.m_group_bin_mean.At(k, g) = mean;
                    d.m_group_bin_sd.At(k, g) = 0;
                    if (list.size() > 1) {
                        double sq = 0;
                        for (int w : list) {
                            const double dev = static_cast<double>(d.m_well_bin_value.At(k, w)) - mean;
                            sq += dev * dev;
                        }
                        // This is the sample deviation, dividing by n - 1. Wells at 10 and 20 give
                        // mean 15, squares 50, and a deviation of sqrt(50), about 7.07, before
                        // ToInt32. A group with a single well keeps 0.
                        d.m_group_bin_sd.At(k, g) = ToInt32(std::sqrt(sq / (n - 1)));
                    }
                }
            }
            return true;
        }

        // Histogram output: peak-interval histograms of the histo*.bin files.
        d.m_channel_bin_histogram.Assign(bins, static_cast<size_t>(kChannels) * kHistClasses);
        d.m_well_bin_histogram.Assign(bins, static_cast<size_t>(std::max(wells, 1)) * kHistClasses);
        d.m_group_bin_histogram.Assign(bins, static_cast<size_t>(G + 1) * kHistClasses);
        const auto numbers = HistogramFileNumbers(folder);
        if (!numbers) {
            platform::MsgBox("Error getting Histogram.bin data");
            return false;
        }
        // A record is two doubles (its minute and seconds per sample) followed by 385 by 51 int32
        // values, stored class by class.
        constexpr size_t kHistBytes = 16 + 385 * 51 * 4;
        std::vector<unsigned char> buf(kHistBytes);
        // One walker serves every file, so minutes must keep rising across the files in number
        // order, not only within each file.
        BinWalker walk(B, bins);
        for (const int u : *numbers) {
            const std::string path = platform::JoinPath(folder, HistogramFileName(u));
            auto f = platform::RecordReader::Open(path);
            if (!f && errno == ENOENT) continue;  // a file of the series not written
            // Anything else at the name (a pipe, a device, a folder) is named.
            if (!f) throw ReportFileUnreadable(path);
            double seconds = 0;
            int records = 0;
            // The value is reset for each file, so the one left at the end is the mean of the last
            // file that was read.
            d.m_hist_seconds_per_sample = 0;
            const auto damaged = [&](const std::string& what) {
                return HistogramFileError(path, "Record " + std::to_string(records + 1) +
                                                    " cannot have been written by a run: " + what + ".");
            };
            // Only whole records are read. A shorter tail after at least one whole record ends the
            // loop without an error.
            while (f->ReadRecords(buf.data(), kHistBytes, 1) == 1) {
                double minute, perSample;
                std::memcpy(&minute, buf.data(), 8);
                std::memcpy(&perSample, buf.data() + 8, 8);
                // A record the program could not have written (a time that is
                // not a finite, non-negative number, a negative count) is a
                // damaged file. The counts are checked as they are copied, so
                // each is read once.
                if (!HistogramTimesWritable(minute, perSample))
                    throw damaged("its minute or its seconds per sample is not a finite number, or is negative");
                int64_t bin = 0;
                try {
                    // The walker's range error is rethrown with the path and the minute, so the
                    // message names the file.
                    bin = walk.Next(minute);
                } catch (const NumericError&) {
                    throw HistogramFileError(path, "Record " + std::to_string(records + 1) + " is of minute " +
                                                       FormatReal(minute) +
                                                       ", beyond the recording's last bin.");
                }
                seconds += perSample;
                ++records;
                const size_t k = binOf(static_cast<size_t>(bin));
                // The record's values are assigned, not added, so a later record falling in the
                // same bin replaces an earlier one's values.
                int32_t* row = d.m_channel_bin_histogram.Row(k);
                const unsigned char* values = buf.data() + 16;
                // Two channels' values of a class at a time (little-endian,
                // as the file is): `pairs` ORs them all, so a sign bit set in
                // either half tells a negative count.
                uint64_t pairs = 0;
                for (int cls = 0; cls < 50; ++cls) {
                    const unsigned char* in = values + static_cast<size_t>(cls) * 385 * 4;
                    int32_t* out = row + cls;
                    for (int ch = 0; ch < kChannels; ch += 2) {
                        uint64_t two;
                        std::memcpy(&two, in + static_cast<size_t>(ch) * 4, 8);
                        pairs |= two;
                        // The low 32 bits are channel ch and the high 32 bits are channel ch + 1,
                        // which reads the file's little-endian pairs correctly on a little-endian
                        // machine.
                        out[static_cast<size_t>(ch) * kHistClasses] = static_cast<int32_t>(static_cast<uint32_t>(two));
                        out[static_cast<size_t>(ch + 1) * kHistClasses] = static_cast<int32_t>(two >> 32);
                    }
                }
                int32_t rest = 0;  // the values not copied: element 384 of each class and class 50
                for (int cls = 0; cls < 50; ++cls) rest |= HistogramValue(values, cls, kChannels);
                for (int ch = 0; ch <= kChannels; ++ch) rest |= HistogramValue(values, 50, ch);
                // The mask tests bit 31 of both halves of every pair at once.
                if ((pairs & 0x8000000080000000ull) != 0 || rest < 0) {
                    // `records` was already raised for this record, so it is lowered to make the
                    // message name the record that failed.
                    --records;
                    throw damaged("a count is negative");
                }
                d.m_bin_has_data[k] = true;
            }
            // A file without a whole record has no mean seconds per sample.
            if (records == 0) {
                // Size tells an empty file from one shorter than a single record.
                if (f->Size() == 0) throw HistogramFileError(path, "The file holds no record.");
                throw HistogramFileError(path, "The file holds no whole record: " + std::to_string(f->Size()) +
                                                   " bytes, where a record is " + std::to_string(kHistBytes) +
                                                   " bytes.");
            }
            d.m_hist_seconds_per_sample = seconds / records;
        }
        // A fresh walker is needed because the histogram walker's position has already passed the
        // last histogram minute.
        BinWalker recordWalk(B, bins);
        replay([&](int32_t minute, const int16_t*, int16_t) {
            const size_t k = binOf(static_cast<size_t>(recordWalk.Next(minute)));
            // A bin without a histogram record adds nothing.
            const int32_t* channels = d.m_channel_bin_histogram.FindRow(k);
            if (!channels) return;
            int32_t* row = d.m_well_bin_histogram.Row(k);
            for (int w = 0; w < wells; ++w) {
                const auto& chans = wellChannels[w];
                if (chans.empty()) continue;
                for (int cls = 0; cls < 50; ++cls) {
                    double s = 0;
                    for (int ch : chans) s += channels[static_cast<size_t>(ch) * kHistClasses + cls];
                    // Every count record in a bin adds that bin's channel histogram again, so a
                    // bin visited by three records holds three times its single-beam values.
                    // Several beams add their mean, rounded half to even.
                    const double add = d.m_report_max_beam == 0 ? s : RoundHalfEven(s / static_cast<double>(chans.size()));
                    auto& cell = row[static_cast<size_t>(w) * kHistClasses + cls];
                    cell = ToInt32(cell + add);
                }
            }
        });
        for (int32_t g = 0; g <= G; ++g) {
            const auto& list = groupWells[g];
            if (list.empty()) continue;
            d.m_group_well_count[g] = static_cast<int32_t>(list.size());
            // Bins whose wells hold no histogram keep the mean 0.
            for (const size_t k : d.m_well_bin_histogram.HeldBins()) {
                // Only bins 1 to nb that hold a well row get a group row, and each group class is
                // the mean over the group's wells, converted by ToInt32.
                if (k < 1 || k > static_cast<size_t>(nb)) continue;
                const int32_t* wellRow = d.m_well_bin_histogram.FindRow(k);
                int32_t* row = d.m_group_bin_histogram.Row(k);
                for (int cls = 0; cls < 50; ++cls) {
                    double s = 0;
                    for (int w : list) s += wellRow[static_cast<size_t>(w) * kHistClasses + cls];
                    row[static_cast<size_t>(g) * kHistClasses + cls] = ToInt32(s / static_cast<double>(list.size()));
                }
            }
        }
        return true;
    } catch (const ReportFileFailure& e) {
        platform::MsgBox(ReportErrorMessage(e));
        return false;
    } catch (const HistogramFileError& e) {
        platform::MsgBox(e.what());
        return false;
    } catch (const std::exception&) {
        platform::MsgBox("Report Calculation Error");
        return false;
    }
}

}  // namespace vondrel::reports
