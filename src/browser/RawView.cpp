/*
 * Turns a loaded RawPage into drawing plans, event counts and export text for the channel-signal
 * view. WellTraces picks the beams of one well, and RawPagePlan, AnalyzeRawPage and RawExportText
 * all read the page through Level with those traces and never change it. AnalyzeRawPage runs
 * CountEvents on every filled slot, clearing and reading the detector's global buffers around each
 * call, and sums the counts per raw file. RawAnalysisPlan then draws that result over the page
 * plot at the same scale. The minute shown for each file comes from counts.bin, read by record
 * index with the hole rule applied.
 */
#include "browser/RawView.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "acquisition/RunDataFiles.h"
#include "detection/DetectionResults.h"
#include "detection/EventCounter.h"
#include "platform/Files.h"
#include "platform/Numbers.h"

namespace vondrel::browser {

namespace {

// Both greys have equal components, so they read the same in RGB and BGR order and need no ToBgr.
constexpr uint32_t kBoundaryGrey = 0xC8C8C8;  // RGB(200, 200, 200)
constexpr uint32_t kLineGrey = 0x808080;      // RGB(128, 128, 128)

// Coordinates are in the view's plot units set by SetRawScale: samples across, levels up.
void AddLine(PlotPlan& plan, double x1, double y1, double x2, double y2, uint32_t bgr) {
    PlotPrimitive p;
    p.kind = PlotPrimitive::Kind::Line;
    p.x1 = x1, p.y1 = y1, p.x2 = x2, p.y2 = y2, p.bgr = bgr;
    plan.items.push_back(std::move(p));
}

void AddText(PlotPlan& plan, double x, double y, std::string text, uint32_t bgr = kPlotBlack) {
    PlotPrimitive p;
    p.kind = PlotPrimitive::Kind::Text;
    p.x1 = x, p.y1 = y, p.text = std::move(text), p.bgr = bgr;
    plan.items.push_back(std::move(p));
}

// The page plot and the analysis overlay share this one extent, so the overlay's x = 500 w + i
// falls on the traces beneath it.
void SetRawScale(PlotPlan& plan) {
    plan.empty = false;
    plan.left = kRawPlotLeft, plan.top = kRawPlotTop, plan.right = kRawPlotRight, plan.bottom = kRawPlotBottom;
}

bool AllZero(const unsigned char* p, size_t n) {
    return std::all_of(p, p + n, [](unsigned char b) { return b == 0; });
}

// Elapsed minutes of record `index` of counts.bin; nullopt when the file
// holds no such whole record, or when the record is a hole (see
// CountsHoleRule), which is no data and has no minute, as every other reader
// of the file skips it.
std::optional<int32_t> RecordMinute(int fd, uint64_t fileSize, int64_t index) {
    // A negative fd is how AnalyzeRawPage passes a counts.bin that would not open, so a missing
    // file gives no minute rather than an error.
    if (fd < 0 || index < 0) return std::nullopt;
    const uint64_t at = static_cast<uint64_t>(index) * kCountsRecordBytes;
    // A record cut off by the end of the file counts as absent.
    if (at + kCountsRecordBytes > fileSize) return std::nullopt;
    std::array<unsigned char, kCountsRecordBytes> record{};
    if (::pread(fd, record.data(), record.size(), static_cast<off_t>(at)) != static_cast<ssize_t>(record.size()))
        return std::nullopt;
    CountsHoleRule holes;
    if (AllZero(record.data(), record.size())) {
        // The rule follows the last record taken as data: the nearest earlier
        // record that is not all zeros. The zero records between them are
        // holes after it, or (after a minute 0) data that leaves the rule
        // where it was, so that record alone sets the rule up.
        constexpr int64_t kBack = 64;  // records read at a time
        std::vector<unsigned char> earlier(static_cast<size_t>(kBack) * kCountsRecordBytes);
        bool found = false;
        // Scans back in chunks of kBack records, newest first: for index 130 it reads records
        // 66..129, then 2..65, then 0..1, stopping at the first record that is not all zeros; when
        // there is none, the rule stays as constructed.
        for (int64_t end = index; end > 0 && !found; end -= kBack) {
            const int64_t first = std::max<int64_t>(0, end - kBack);
            const size_t bytes = static_cast<size_t>(end - first) * kCountsRecordBytes;
            // A short read of an earlier chunk gives no minute at all rather than one judged by an
            // unprimed rule.
            if (::pread(fd, earlier.data(), bytes, static_cast<off_t>(first * static_cast<int64_t>(kCountsRecordBytes))) !=
                static_cast<ssize_t>(bytes))
                return std::nullopt;
            for (int64_t j = end - first - 1; j >= 0 && !found; --j) {
                const unsigned char* p = earlier.data() + static_cast<size_t>(j) * kCountsRecordBytes;
                if (AllZero(p, kCountsRecordBytes)) continue;
                // The answer is not used; the call only feeds that record to the rule ahead of the
                // record asked about.
                holes.IsHole(p);
                found = true;
            }
        }
    }
    // Reached for every record, zero or not, so a record with data is judged by a fresh rule.
    if (holes.IsHole(record.data())) return std::nullopt;
    const unsigned char* b = record.data();
    // The minute is the record's first four bytes as a little-endian signed 32-bit value.
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

}  // namespace

Rgb TraceColour(int beam, int maxBeam) {
    // Beam 4, and any negative beam, has no case of its own and takes black from the default.
    if (maxBeam <= 4) {
        switch (beam) {
            case 0: return {255, 0, 0};
            case 1: return {0, 0, 255};
            case 2: return {0, 255, 0};
            case 3: return {200, 128, 0};
            default: return {0, 0, 0};
        }
    }
    // The share beam / maxBeam becomes the red part and its complement the green part: with
    // maxBeam 7, beam 3 gives 3 / 7 x 255 = 109.3, rounded to 109, so (109, 146, 0).
    const auto v = static_cast<int>(RoundHalfEven(static_cast<double>(beam) / maxBeam * 255));
    // Keeps beams past maxBeam or below 0 within a byte.
    const int c = std::clamp(v, 0, 255);
    return {static_cast<uint8_t>(c), static_cast<uint8_t>(255 - c), 0};
}

std::vector<RawTrace> WellTraces(int channel, std::span<const int16_t> channelWell,
                                 const std::vector<std::vector<int16_t>>& wellBeamChannel, int maxBeam) {
    std::vector<RawTrace> out;
    // A channel outside the map, or one whose well entry is negative or past the table, gives no
    // traces.
    if (channel < 0 || static_cast<size_t>(channel) >= channelWell.size()) return out;
    const int well = channelWell[static_cast<size_t>(channel)];
    if (well < 0 || static_cast<size_t>(well) >= wellBeamChannel.size()) return out;
    const auto& beams = wellBeamChannel[static_cast<size_t>(well)];
    // Only beams 0..maxBeam are taken even when the well's row is longer, and k is kept as the
    // beam number when earlier beams are skipped, so colour and label stay tied to the beam rather
    // than to the trace's place in the list.
    for (int k = 0; k <= maxBeam && static_cast<size_t>(k) < beams.size(); ++k) {
        const int ch = beams[static_cast<size_t>(k)];
        // Negative entries mark a beam with no channel; channel 384, the spare slot, is never
        // drawn.
        if (ch < 0 || ch >= kRawViewChannels) continue;
        out.push_back({k, ch, TraceColour(k, maxBeam)});
    }
    return out;
}

std::string PageSampleLabel(int pageIndex) {
    // A page spans 55 windows of 500 shown samples, 27,500 samples, so index 3 gives 82.5 and the
    // label "82.5k".
    return FormatReal(static_cast<double>(pageIndex) * kRawSlotsPerPage * kRawShownSamples / 1000.0) + "k";
}

PlotPlan RawPagePlan(const RawPage& page, std::span<const RawTrace> traces) {
    PlotPlan plan;
    SetRawScale(plan);
    const int p = page.Page();
    // Labels at x = -1000 sit in the margin left of window 0, and the right sample label at 25850
    // stays inside the right edge at 27500.
    AddLine(plan, 0, kRawPlotTop, 0, 0, kPlotBlack);
    AddText(plan, -1000, kRawPlotTop, kRawTopCaption);
    AddText(plan, -1000, 100, "  0%");
    AddText(plan, 0, -30, PageSampleLabel(p - 1));
    AddText(plan, 13200, -25, "[sample]");
    AddText(plan, 25850, -30, PageSampleLabel(p));
    AddLine(plan, 0, 0, kRawPlotRight - 100, 0, kPlotBlack);
    // Room for one polyline per trace per slot plus each slot's boundary, so the loop does not
    // reallocate.
    plan.items.reserve(plan.items.size() + static_cast<size_t>(kRawSlotsPerPage) * (traces.size() + 1));
    for (int w = 0; w < kRawSlotsPerPage; ++w) {
        if (page.Filled(w)) {
            for (const RawTrace& t : traces) {
                PlotPrimitive line;
                line.kind = PlotPrimitive::Kind::Polyline;
                line.bgr = ToBgr(t.colour);
                line.points.resize(kRawSlotSamples);
                // i runs to 500, so the last point of slot w shares x with the first of slot w + 1
                // and a filled slot's trace meets the next one's; slot 2 spans x = 1000..1500.
                for (int i = 0; i < kRawSlotSamples; ++i)
                    line.points[static_cast<size_t>(i)] = {static_cast<float>(w * kRawShownSamples + i),
                                                           static_cast<float>(page.Level(t.channel, w, i))};
                plan.items.push_back(std::move(line));
            }
        }
        // Boundaries are drawn for every slot, filled or not, so empty windows still show their
        // place.
        AddLine(plan, w * kRawShownSamples, kRawPlotTop, w * kRawShownSamples, 0, kBoundaryGrey);
    }
    return plan;
}

AnalyzeThreshold ReadAnalyzeThreshold(std::string_view text) {
    std::string t(text);
    // Accepts "2,5" as 2.5 whatever the locale.
    std::replace(t.begin(), t.end(), ',', '.');
    const double v = Val(t);
    // Anything Val reads as 0 also lands below 1.1 and falls back to 1.8, with replaced set so the
    // box can be rewritten.
    if (v > 6.0 || v < 1.1) return {1.8, true};
    return {v, false};
}

RawAnalysis AnalyzeRawPage(const RawPage& page, std::span<const RawTrace> traces, double threshold, int16_t method,
                           const std::string& countsPath) {
    RawAnalysis a;
    a.traces = traces.size();
    // One entry per slot and trace, indexed slot * traces + trace; entries stay empty for unfilled
    // slots and refused windows.
    a.lines.resize(static_cast<size_t>(kRawSlotsPerPage) * traces.size());
    uint64_t countsSize = 0;
    // Opened once for all five minute lookups; when it fails fd is negative and the minutes are
    // simply missing.
    const int fd = platform::OpenForRead(countsPath, &countsSize);
    std::array<int16_t, kWindowSamples> copy{};
    for (int k = 0; k < kRawFilesPerPage; ++k) {
        RawFileSums& f = a.files[static_cast<size_t>(k)];
        f.counts.assign(traces.size(), 0);
        // last is the file's final slot: 10, 21, 32, 43 and 54 for k = 0..4.
        const int last = k * kWindowsPerNumberedFile + kWindowsPerNumberedFile - 1;
        for (int w = k * kWindowsPerNumberedFile; w <= last; ++w) {
            if (!page.Filled(w)) continue;
            f.present = true;
            for (size_t t = 0; t < traces.size(); ++t) {
                for (int i = 0; i < kWindowSamples; ++i)
                    copy[static_cast<size_t>(i)] = page.Level(traces[t].channel, w, i);
                std::fill_n(g_sample_event_mark.begin(), kWindowSamples, int16_t{0});
                try {
                    f.counts[t] += CountEvents(SampleWindow(copy, 1), 0, threshold, method, 0, "", 0);
                } catch (const DetectionError&) {
                    // A refused window leaves its line empty and adds nothing to the count.
                    continue;  // the window counts 0 and has no detection line
                }
                auto& line = a.lines[static_cast<size_t>(w) * traces.size() + t];
                // Taken straight after this trace's call, before the next call reuses the
                // detector's buffer.
                line.assign(g_processed_sample.begin(), g_processed_sample.begin() + kWindowSamples);
            }
        }
        // The minute belongs to the record of the file's last slot even when that slot was not
        // filled, so long as any slot of the file was; on page 2, k = 1 asks for record 55 + 21 =
        // 76.
        if (f.present) f.minute = RecordMinute(fd, countsSize, SlotRecord(page.Page(), last));
    }
    if (fd >= 0) ::close(fd);
    return a;
}

PlotPlan RawAnalysisPlan(const RawAnalysis& analysis, std::span<const RawTrace> traces, double timeCaptionLeft) {
    PlotPlan plan;
    SetRawScale(plan);
    plan.overlay = true;
    // Only the shorter of the two trace counts is drawn, while lines stay indexed with the
    // analysis's own stride.
    const size_t n = std::min(analysis.traces, traces.size());
    for (int w = 0; w < kRawSlotsPerPage; ++w) {
        const int k = w / kWindowsPerNumberedFile;
        const RawFileSums& f = analysis.files[static_cast<size_t>(k)];
        // x starts one window left of the slot, so a file's counts and minute sit over the window
        // before its last slot: slot 10 puts them at x = 4500.
        const double x = kRawShownSamples * w - kRawShownSamples;
        if (w % kWindowsPerNumberedFile == kWindowsPerNumberedFile - 1 && f.present) {
            for (size_t t = 0; t < n; ++t)
                AddText(plan, x, 100.0 * traces[t].beam + 100, std::to_string(f.counts[t]));
            if (f.minute) AddText(plan, x, kRawPlotTop, std::to_string(*f.minute));
        }
        for (size_t t = 0; t < n; ++t) {
            const auto& line = analysis.lines[static_cast<size_t>(w) * analysis.traces + t];
            if (line.empty()) continue;
            PlotPrimitive p;
            p.kind = PlotPrimitive::Kind::Polyline;
            p.bgr = kLineGrey;
            p.points.resize(line.size());
            for (size_t i = 0; i < line.size(); ++i)
                p.points[i] = {static_cast<float>(w * kRawShownSamples + static_cast<int>(i)),
                               static_cast<float>(line[i])};
            plan.items.push_back(std::move(p));
        }
        AddLine(plan, w * kRawShownSamples, kRawPlotTop, w * kRawShownSamples, 0, kBoundaryGrey);
    }
    AddText(plan, std::max(100.0, timeCaptionLeft), kRawPlotTop, "Time(min)");
    for (size_t t = 0; t < traces.size(); ++t) {
        PlotPrimitive band;
        band.kind = PlotPrimitive::Kind::FilledBox;
        const double y = 100.0 * traces[t].beam;
        // The bands span x = 100..599 and y = 100 beam + 20..40, a colour key level with each
        // beam's row of counts.
        band.x1 = 100, band.y1 = y + 20, band.x2 = 599, band.y2 = y + 40, band.bgr = ToBgr(traces[t].colour);
        plan.items.push_back(std::move(band));
    }
    return plan;
}

std::string RawExportText(const std::string& setupName, const std::string& acquisitionPath,
                          const std::string& wellLabel, const std::string& pageText, const RawPage& page,
                          std::span<const RawTrace> traces) {
    const int p = page.Page();
    std::string out;
    const int last = page.LastFilledSlot();
    // The reserve is only a size hint: about 6 characters per level plus CR LF per line; with last
    // = -1 only the header space is reserved.
    out.reserve(256 + static_cast<size_t>(last + 1) * kRawShownSamples * (traces.size() * 6 + 2));
    out += "\"" + setupName + "\"\r\n";
    out += "\"" + acquisitionPath + "\"\r\n";
    out += "\r\n";
    out += "Well: " + wellLabel + " Page[" + pageText + "] [#" + PageSampleLabel(p - 1) + "-" + PageSampleLabel(p) +
           "]\r\n";
    out += "\r\n";
    for (const RawTrace& t : traces) out += wellLabel + "." + std::to_string(t.beam) + " ";
    out += "\r\n";
    char buf[16];
    // Every slot up to the last filled one is written, unfilled ones included as the load cleared
    // them, and only samples 0..499, never the repeat at 500; with no filled slot only the header
    // and beam labels are written.
    for (int w = 0; w <= last; ++w)
        for (int i = 0; i < kRawShownSamples; ++i) {
            for (const RawTrace& t : traces) {
                // Sixteen bytes hold the longest int16 level, "-32768 ", with room to spare.
                const int len = std::snprintf(buf, sizeof buf, "%d ", page.Level(t.channel, w, i));
                out.append(buf, static_cast<size_t>(len));
            }
            out += "\r\n";
        }
    return out;
}

int SelectorGroup(std::string_view item) {
    // "003_Control" gives 3 and "999_Free" gives -1; an item shorter than three characters is read
    // as far as it goes.
    const auto g = static_cast<int>(RoundHalfEven(Val(item.substr(0, 3))));
    return g == 999 ? -1 : g;
}

}  // namespace vondrel::browser
