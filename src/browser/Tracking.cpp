/*
 * Replays a recording's raw windows as a walk of animal positions over a 24 x 16 grid of beam
 * channels, sums each well's distance per block, draws the plate grid and writes the travel
 * report. Load reads counts.bin into stretches of records with equal minutes, resets the per-well
 * totals and marks, and analyses block 0. Each LocateAnimals call then advances one sample; past a
 * block's last sample it stores that block's travel, reads the next raw block through the
 * one-block cache in ReadBlock and reruns detection for every beam channel of every well. A well's
 * position is the mean grid cell of its beams whose mark is -1, and its last five positions give
 * both the distance and the trail DrawStep draws. The report reads the walk back through Minute
 * and Travel, and the config passed to Load must outlive the walk.
 */
#include "browser/Tracking.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>

#include "acquisition/RunDataFiles.h"
#include "browser/Binning.h"
#include "browser/BrowserExports.h"
#include "browser/PlotShapes.h"
#include "detection/DetectionResults.h"
#include "detection/EventCounter.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/RecordReader.h"
#include "platform/Locale.h"
#include "platform/Numbers.h"
#include "store/CalReport.h"

namespace vondrel::browser {

namespace {

// Colours are stored as BGR, so red is 0x0000FF and blue 0xFF0000.
constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kYellow = 0x00FFFF, kGreen = 0x00FF00, kWhite = 0xFFFFFF;
constexpr uint32_t kGrey = 0x969696, kLightRed = 0xC8C8FF;
// Group labels cycle through these by group % 4: group 5 is blue.
constexpr uint32_t kGroupColours[4] = {kGreen, kBlue, kRed, kPlotBlack};
constexpr int kMarkSlots = kTrackSamples + 1;  // marks 0..500 of a channel
constexpr int kTrackChannels = 384;

// Rounds halves to even: 2.5 gives 2, 3.5 gives 4.
int Whole(double x) { return static_cast<int>(RoundHalfEven(x)); }

using shapes::Circle;
using shapes::Prim;
using shapes::Text;

// The picture point of a grid position (column, row) in cells.
double PX(double column) { return 100 * column + 50; }

}  // namespace

TrackThreshold ReadTrackThreshold(const std::string& text) {
    std::string s = text;
    std::replace(s.begin(), s.end(), ',', '.');
    TrackThreshold t;
    t.value = Val(s);
    // Written as a negated range test so a value that compares false both ways, such as NaN, also
    // falls back.
    if (!(t.value >= 1.1 && t.value <= 6.0)) {
        t.value = 1.8;
        t.reset = true;
    }
    return t;
}

// Adds 0.5 and floors, so halves round up: 12.5 mm becomes 13.
int64_t TravelMillimetres(double cells) { return static_cast<int64_t>(std::floor(cells * kCellMillimetres + 0.5)); }

bool TrackWalk::Load(const AcquisitionConfig& config, const std::string& folder, int windowLength) {
    // Only the address is kept, so the config must stay alive as long as the walk is used.
    config_ = &config;
    folder_ = folder;
    windowLength_ = windowLength;
    // A readBlock_ of -1 makes the next ReadBlock reread the gap list and drop the cached block.
    readBlock_ = -1;
    blockStored_ = false;
    // The records that are there: record i pairs with raw window i, so a
    // hole (see CountsHoleRule) between records keeps its place, but only
    // the records with data are kept (their places and minutes, a stretch of
    // one minute at a time), and the holes after the last of them are no
    // records at all. What is kept follows the minutes of the file's
    // records, never its size.
    auto in = platform::RecordReader::Open(platform::JoinPath(folder, "counts.bin"));
    // The walk is left unloaded, so LocateAnimals does nothing; the fields set above already name
    // the new folder.
    if (!in) {
        loaded_ = false;
        return false;
    }
    std::vector<Stretch> stretches;
    // Pieces of up to 1024 records, and at least one, so a file shorter than a record still gets a
    // buffer.
    const auto pieceRecords =
        static_cast<size_t>(std::max<uint64_t>(1, std::min<uint64_t>(1024, in->Size() / kCountsRecordBytes)));
    std::vector<unsigned char> piece(pieceRecords * kCountsRecordBytes);
    CountsHoleRule holes;
    int64_t place = 0;
    // place counts every record, hole or not, so a kept record's place stays equal to its raw
    // window's number.
    while (const size_t got = in->ReadRecords(piece.data(), kCountsRecordBytes, pieceRecords)) {
        for (size_t r = 0; r < got; ++r, ++place) {
            const unsigned char* p = piece.data() + r * kCountsRecordBytes;
            if (holes.IsHole(p)) continue;
            const double minute = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                                       static_cast<uint32_t>(p[2]) << 16 |
                                                       static_cast<uint32_t>(p[3]) << 24);
            // A record joins the last stretch only when it follows it directly with the same
            // minute, so a hole breaks a run: minutes 0, 0, hole, 0 at places 0..3 give stretches
            // {0, 2, 0} and {3, 1, 0}.
            if (!stretches.empty() && stretches.back().first + stretches.back().count == place &&
                stretches.back().minute == minute)
                ++stretches.back().count;
            else
                stretches.push_back({place, 1, minute});
        }
        // A piece shorter than asked for ends the read.
        if (got < pieceRecords) break;
    }
    stretches_ = std::move(stretches);
    // records_ is one past the last kept place, so trailing holes count for nothing; the cap keeps
    // records_ + 1 and + 2, which Travel and LocateAnimals use, within int.
    records_ = stretches_.empty() ? 0
                                  : static_cast<int>(std::min<int64_t>(
                                        stretches_.back().first + stretches_.back().count, INT32_MAX - 2));
    wells_ = std::max(config.maxWell + 1, 0);
    // The travel table grows with the walk, a block at a time.
    travel_.clear();
    total_.assign(static_cast<size_t>(wells_), 0.0);
    blockStart_.assign(static_cast<size_t>(wells_), 0.0);
    // One row of 501 marks per channel, zeroed so channels in no well never read as active.
    marks_.assign(static_cast<size_t>(kTrackChannels) * kMarkSlots, 0);
    active_.fill(0);
    Rewind();
    // Block 0's marks must be ready before the first LocateAnimals, which analyses a block only
    // when it moves into it.
    AnalyseBlockMarks(0);
    loaded_ = true;
    return true;
}

double TrackWalk::Minute(int block) const {
    // A hole has the minute of the record with data before it: the minute
    // of the last stretch that starts at or before the block.
    const auto after = std::upper_bound(stretches_.begin(), stretches_.end(), int64_t{block},
                                        [](int64_t b, const Stretch& s) { return b < s.first; });
    // Negative blocks, and blocks before the first kept record, have minute 0.
    if (block < 0 || after == stretches_.begin()) return 0;
    return (after - 1)->minute;
}

void TrackWalk::Rewind() {
    block_ = 0;
    sample_ = 0;
    // -1 marks an empty history slot; LocateAnimals fills those with the first position found, so
    // a well's first sighting adds no distance.
    xs_.assign(static_cast<size_t>(wells_), {-1, -1, -1, -1, -1});
    ys_.assign(static_cast<size_t>(wells_), {-1, -1, -1, -1, -1});
}

bool TrackWalk::ReadBlock(int block) {
    // The list of windows without raw data, read at the first block of a load.
    if (readBlock_ < 0) gaps_ = ListedRawGaps(folder_).value_or(std::vector<int64_t>{});
    // One block is cached: asking again gives the earlier answer, a failed read included, without
    // touching the file.
    if (block == readBlock_) return blockStored_;
    readBlock_ = block;
    blockStored_ = false;
    // A window of samples 0..windowLength holds windowLength + 1 samples and must cover all the
    // analysed ones.
    if (block < 0 || windowLength_ + 1 < kTrackSamples) return false;
    // A window listed without raw data holds no window (its place holds
    // zeros, or levels that are not its own).
    if (std::find(gaps_.begin(), gaps_.end(), int64_t{block}) != gaps_.end()) return false;
    const size_t bytes = RawBlockBytes(windowLength_);
    const RawBlockPlace at = RawPlaceOfRecord(block);
    auto f = platform::RecordReader::Open(platform::JoinPath(folder_, RawFileName(at.file)));
    if (!f) return false;
    // The block's place in its numbered file gives the offset: place 3 starts at 3 x bytes.
    f->Seek(static_cast<uint64_t>(bytes) * static_cast<uint64_t>(at.place));
    blockLevels_.resize(bytes / sizeof(int16_t));
    // After a short read blockStored_ stays false, so callers return before using the partly
    // filled blockLevels_.
    if (f->Read(blockLevels_.data(), bytes) != bytes) return false;
    blockStored_ = true;
    return true;
}

void TrackWalk::AnalyseTrackBlock(int channel, int block) {
    // Cleared first so every early return leaves the channel with no marks.
    std::fill(g_sample_event_mark.begin(), g_sample_event_mark.begin() + kTrackSamples, int16_t{0});
    if (channel < 0 || channel >= kTrackChannels || !ReadBlock(block)) return;
    // A copy of samples 0..499 of the channel: the detection lowers levels of
    // the window it is given, and the stored block stays as read.
    std::array<int16_t, kMarkSlots> levels{};
    // Levels are stored sample-major with the channel fastest: sample s of channel c sits at s x
    // kChannelSlots + c. Entry 500 of the copy stays 0.
    for (int s = 0; s < kTrackSamples; ++s)
        levels[static_cast<size_t>(s)] = blockLevels_[static_cast<size_t>(s) * kChannelSlots + static_cast<size_t>(channel)];
    try {
        CountEvents(SampleWindow(levels, 1), 0, threshold, kMethodThresholdAverage, 0, "", 0);
    } catch (const DetectionError&) {
        // A refused window may have written some marks; clearing them makes it count as silent.
        std::fill(g_sample_event_mark.begin(), g_sample_event_mark.begin() + kTrackSamples, int16_t{0});
    }
}

int TrackWalk::Wells() const {
    // Before Load config_ is null and there are no wells; otherwise wells past the config's map
    // are skipped.
    return config_ ? std::min(wells_, static_cast<int>(config_->wellBeamChannel.size())) : 0;
}

void TrackWalk::AnalyseBlockMarks(int block) {
    for (int w = 0; w < Wells(); ++w) {
        // Each beam channel's row gets all 501 marks; channels in no well keep their zeros.
        for (int16_t c : config_->wellBeamChannel[static_cast<size_t>(w)]) {
            if (c < 0 || c >= kTrackChannels) continue;
            AnalyseTrackBlock(c, block);
            std::copy_n(g_sample_event_mark.begin(), kMarkSlots, marks_.begin() + static_cast<ptrdiff_t>(c) * kMarkSlots);
        }
    }
}

double TrackWalk::Travel(int block, int well) const {
    // Blocks up to records_ + 1 are accepted, the same limit at which the walk stops.
    if (block < 0 || block > records_ + 1 || well < 0 || well >= wells_) return 0;
    const size_t at = static_cast<size_t>(block) * static_cast<size_t>(wells_) + static_cast<size_t>(well);
    return at < travel_.size() ? travel_[at] : 0;  // a block not walked yet has no travel
}

std::string TrackWalk::StepText() const {
    // Block 2 at sample 17 shows "1017/" followed by LastStep().
    return std::to_string(int64_t{kTrackSamples} * block_ + sample_) + "/" + std::to_string(LastStep());
}

void TrackWalk::LocateAnimals(std::vector<PlotPrimitive>* drawn) {
    if (!loaded_) return;
    // The start of a walk, after Load or Rewind, zeroes the per-block baseline.
    if (block_ == 0 && sample_ == 0) std::fill(blockStart_.begin(), blockStart_.end(), 0.0);
    // After sample 499 the block is closed: each well's travel for it is its total minus the total
    // at the block's start, e.g. 41.0 - 38.5 = 2.5 cells.
    if (sample_ >= kTrackSamples - 1) {
        const int b = block_;
        if (b > records_ + 1) return;  // past the travel table: the walk stays here
        // The table only grows, so walking a block again overwrites its row in place.
        travel_.resize(std::max(travel_.size(), static_cast<size_t>(b + 1) * static_cast<size_t>(wells_)), 0.0);
        for (int w = 0; w < wells_; ++w) {
            travel_[static_cast<size_t>(b) * static_cast<size_t>(wells_) + static_cast<size_t>(w)] =
                total_[static_cast<size_t>(w)] - blockStart_[static_cast<size_t>(w)];
        }
        blockStart_ = total_;
        sample_ = 0;
        block_ = b + 1;
        // The new block's marks are read before its sample 0 is located below.
        AnalyseBlockMarks(block_);
    } else {
        ++sample_;
    }
    for (int w = 0; w < Wells(); ++w) {
        double sumX = 0, sumY = 0;
        int n = 0;
        for (int16_t c : config_->wellBeamChannel[static_cast<size_t>(w)]) {
            if (c < 0 || c >= kTrackChannels) continue;
            // A mark of -1 means the beam is active at this sample; only those beams count towards
            // the position.
            active_[static_cast<size_t>(c)] = marks_[static_cast<size_t>(c) * kMarkSlots + static_cast<size_t>(sample_)];
            if (active_[static_cast<size_t>(c)] != -1) continue;
            // The mean of active beams in grid cells: channels 17 and 18 sit at (1, 1) and (1, 2),
            // giving (1, 1.5).
            sumX += c / 16;
            sumY += c % 16;
            ++n;
        }
        // With no active beam the well keeps its last position and adds no distance.
        if (n == 0) continue;
        const double x = sumX / n, y = sumY / n;
        auto& hx = xs_[static_cast<size_t>(w)];
        auto& hy = ys_[static_cast<size_t>(w)];
        for (int s = 0; s < 5; ++s) {
            if (hx[static_cast<size_t>(s)] == -1) hx[static_cast<size_t>(s)] = x;
            if (hy[static_cast<size_t>(s)] == -1) hy[static_cast<size_t>(s)] = y;
        }
        // Drawn before the history shifts, so hx[0] is still the position the new step leaves
        // from.
        if (drawn) DrawStep(w, x, y, *drawn);
        for (int s = 4; s >= 1; --s) {
            hx[static_cast<size_t>(s)] = hx[static_cast<size_t>(s - 1)];
            hy[static_cast<size_t>(s)] = hy[static_cast<size_t>(s - 1)];
        }
        hx[0] = x;
        hy[0] = y;
        // The step in grid cells from the previous position; TravelMillimetres converts totals for
        // the label and the report.
        total_[static_cast<size_t>(w)] += std::hypot(hx[0] - hx[1], hy[0] - hy[1]);
        if (drawn) DrawLabel(w, *drawn);
    }
}

void TrackWalk::DrawStep(int well, double x, double y, std::vector<PlotPrimitive>& out) const {
    using K = PlotPrimitive::Kind;
    const auto& beams = config_->wellBeamChannel[static_cast<size_t>(well)];
    for (int16_t c : beams)
        if (c >= 0 && c < kTrackChannels) out.push_back(Circle(PX(c / 16), PX(c % 16), 2, kBlue));
    const auto& hx = xs_[static_cast<size_t>(well)];
    const auto& hy = ys_[static_cast<size_t>(well)];
    // The trail is drawn once per active beam, the passes differing only in the black dot; the
    // white circle paints over the old red ring at the previous position.
    for (int16_t c : beams) {
        if (c < 0 || c >= kTrackChannels || active_[static_cast<size_t>(c)] != -1) continue;
        out.push_back(Circle(PX(hx[0]), PX(hy[0]), 16, kWhite));
        out.push_back(Circle(PX(c / 16), PX(c % 16), 2, kPlotBlack));
        out.push_back(Circle(PX(x), PX(y), 16, kRed));
        out.push_back(Prim(K::Line, PX(hx[0]), PX(hy[0]), PX(x), PX(y), kRed));
        out.push_back(Prim(K::Line, PX(hx[1]), PX(hy[1]), PX(hx[0]), PX(hy[0]), kRed));
        out.push_back(Prim(K::Line, PX(hx[2]), PX(hy[2]), PX(hx[1]), PX(hy[1]), kRed));
        // The two oldest segments are drawn light red.
        out.push_back(Prim(K::Line, PX(hx[3]), PX(hy[3]), PX(hx[2]), PX(hy[2]), kLightRed));
        out.push_back(Prim(K::Line, PX(hx[4]), PX(hy[4]), PX(hx[3]), PX(hy[3]), kLightRed));
    }
}

void TrackWalk::DrawLabel(int well, std::vector<PlotPrimitive>& out) const {
    // The label sits at the foot of the well's cell of the plate.
    const int rows = std::max<int>(config_->plateRows, 1);
    const int X = Whole(100.0 * (well / rows) * config_->colPitch + 100 * config_->colOffset);
    const int Y = Whole(100.0 * (well % rows) * config_->rowPitch + 100 * config_->rowOffset);
    // The white box covers the earlier label before the new distance is written.
    out.push_back(Prim(PlotPrimitive::Kind::FilledBox, X + 5, Y + 700, X + 200, Y + 795, kWhite));
    out.push_back(Text(X + 25, Y + 700, std::to_string(TravelMillimetres(total_[static_cast<size_t>(well)])) + "mm",
                       kPlotBlack));
}

PlotPlan TrackGridPlan(const AcquisitionConfig& config) {
    PlotPlan plan;
    plan.empty = false;
    // The view starts half a cell before the plate's first cell; right and bottom are fixed to fit
    // the 24 x 16 grid at 100 per cell.
    plan.left = Whole(config.colOffset * 100) - 50;
    plan.top = Whole(config.rowOffset * 100) - 50;
    plan.right = 2400;
    plan.bottom = 1600;
    const int P = Whole(config.colPitch * 100), A = Whole(config.colOffset * 100);
    const int Q = Whole(config.rowPitch * 100), B = Whole(config.rowOffset * 100);
    for (int r = 0; r < config.plateRows; ++r)
        for (int q = 0; q < config.plateCols; ++q)
            plan.items.push_back(
                Prim(PlotPrimitive::Kind::Box, q * P + A, r * Q + B, (q + 1) * P + A, (r + 1) * Q + B, kGrey));
    for (int col = 0; col < 24; ++col)
        for (int row = 0; row < 16; ++row)
            plan.items.push_back(
                Circle(PX(col), PX(row), 2, config.channelWell[static_cast<size_t>(16 * col + row)] < 0 ? kYellow : kBlue));
    const double cp = 100 * config.colPitch, co = 100 * config.colOffset;
    const double rp = 100 * config.rowPitch, ro = 100 * config.rowOffset;
    for (int q = 0; q < config.plateCols; ++q) {
        for (int r = 0; r < config.plateRows; ++r) {
            // Well numbers run column-major, plateRows q + r, as in DrawLabel.
            const int ch = FirstBeamChannel(config, config.plateRows * q + r);
            if (ch < 0) continue;
            const int g = config.channelGroup[static_cast<size_t>(ch)];
            // Wells whose first beam channel has no group get no label.
            if (g < 0) continue;
            plan.items.push_back(Text(q * cp + co + 25, r * rp + ro + 45, "G" + std::to_string(g), kGroupColours[g % 4]));
        }
    }
    for (int q = 0; q < config.plateCols; ++q)
        plan.items.push_back(Text(q * cp + co + 25, ro - 50, std::to_string(q + 1), kPlotBlack));
    for (int r = 0; r < config.plateRows; ++r)
        plan.items.push_back(Text(co - 50, r * rp + ro, std::string(1, static_cast<char>('A' + r)), kPlotBlack));
    return plan;
}

std::string TravelRowName(const AcquisitionConfig& config, int well) {
    const int ch = FirstBeamChannel(config, well);
    const int g = ch >= 0 ? config.channelGroup[static_cast<size_t>(ch)] : -1;
    // Wells without a group, or with one past the name table, are named "Free"; well 7 of group
    // "Control" gives "007_Control".
    const std::string name = g >= 0 && g < kChannelSlots ? config.groupNames[static_cast<size_t>(g)] : "Free";
    return FormatPadded(well, 3) + "_" + name;
}

std::string TravelDistanceReport(const TrackWalk& walk, const AcquisitionConfig& config, int lastBlock,
                                 const std::string& sep, const std::string& decimalSign, const std::string& date,
                                 const std::string& folder) {
    const std::string q = "\"";
    std::string out;
    out += q + "DATE:" + q + sep + q + date + q + "\r\n";
    out += q + "FILE:" + q + sep + q + folder + q + "\r\n";
    out += "\r\n";
    out += q + "<<<<<< Travel Distance: [milimeter/acq_block] >>>>>>" + q + "\r\n";
    out += "Group/Time[m]";
    for (int b = 0; b <= lastBlock; ++b) {
        // Blocks past the kept records show minute 0; a minute of 12 becomes "12.0", or "12,0"
        // where the decimal sign is a comma.
        std::string m = FormatFixed(b < walk.records() ? walk.Minute(b) : 0.0, 1);
        if (decimalSign != ".") {
            const size_t dot = m.find('.');
            if (dot != std::string::npos) m.replace(dot, 1, decimalSign);
        }
        out += sep + m;
    }
    out += "\r\n";
    for (int w = 0; w <= config.maxWell; ++w) {
        out += q + TravelRowName(config, w) + q;
        // Each cell is the block's travel in whole millimetres; blocks not walked yet show 0.
        for (int b = 0; b <= lastBlock; ++b) out += sep + std::to_string(TravelMillimetres(walk.Travel(b, w)));
        out += "\r\n";
    }
    out += "\r\n";
    return out;
}

std::optional<std::string> FindTrackReportName(const std::string& folder, const std::string& extension) {
    // Chosen without opening the file: the report is renamed over it once
    // whole, so an earlier one keeps its bytes until then.
    return platform::NumberedNameForReplace(folder, "travel_report", extension);
}

std::string ExportTravelDistance(const TrackWalk& walk, const AcquisitionConfig& config, const std::string& folder,
                                 int lastBlock) {
    const auto name = FindTrackReportName(folder, ".csv");
    // The fallback name serves only the error message: without a free name nothing is written.
    const std::string path = platform::JoinPath(folder, name.value_or("travel_report") + ".csv");
    const auto today = platform::ToLocal(platform::Now());
    const std::string text =
        TravelDistanceReport(walk, config, lastBlock, GetListSeparator(), platform::LocaleDecimalSeparator(),
                             platform::LocaleShortDate(today.year, today.month, today.day), folder);
    // On either failure the user is told and an empty path is returned.
    if (!name || !platform::ReplaceTextFile(path, text)) {
        platform::MsgBox("Error writing " + path);
        return "";
    }
    OpenExport(path);
    return path;
}

}  // namespace vondrel::browser
