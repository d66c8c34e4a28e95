/*
 * Supports the browser's group editor: it builds the group selector's items and block shapes,
 * lists wells and channels by group, turns pointer moves, presses and releases over the plate
 * picture into channel group numbers, lays out block groups, draws the plate's group map as a plot
 * plan, and saves the group files. CellAt maps plot positions to plate cells for all three pointer
 * handlers. GroupEditorState carries the drag anchor, the last marked corner and the outside flag
 * between those calls, so a press is expected before its release. Group -1 means a free channel
 * throughout.
 */
#include "browser/GroupEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "browser/PlotShapes.h"
#include "browser/RawPage.h"
#include "platform/Files.h"
#include "platform/Beneath.h"
#include "platform/Numbers.h"
#include "store/ChannelFiles.h"
#include "store/GroupBlocks.h"
#include "store/Setup.h"

namespace vondrel::browser {

namespace {

constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kYellow = 0x00FFFF, kGreen = 0x00FF00;
// Picked by group number modulo 4 in PlateGroupsPlan, so groups 0, 4 and 8 share the first colour.
constexpr uint32_t kGroupColours[4] = {kGreen, kBlue, kRed, kPlotBlack};
constexpr uint32_t kWhite = 0xFFFFFF;

// Kept at 1 or more, so a plate configured with zero rows still passes a positive row count to
// WellLabel.
int Rows(const AcquisitionConfig& config) { return std::max<int>(config.plateRows, 1); }

std::string WellLabel(const AcquisitionConfig& config, int well) { return browser::WellLabel(well, Rows(config)); }

bool Enabled(const AcquisitionConfig& config, int c) { return config.channelEnabled[static_cast<size_t>(c)]; }

// Gives "<well label>.<beam>", the text the channel lists show and parse back.
std::string ChannelLabel(const AcquisitionConfig& config, int c) {
    return WellLabel(config, config.channelWell[static_cast<size_t>(c)]) + "." +
           std::to_string(config.channelBeam[static_cast<size_t>(c)]);
}

// Only enabled channels that sit in a well (well >= 0) are listed; group -1 lists the free ones,
// and any group below -1 gives an empty list.
std::vector<std::string> ChannelLabels(const AcquisitionConfig& config, int group) {
    std::vector<std::string> out;
    if (group < -1) return out;
    for (int c = 0; c < kChannels; ++c) {
        if (!Enabled(config, c) || config.channelWell[static_cast<size_t>(c)] < 0) continue;
        if (config.channelGroup[static_cast<size_t>(c)] == group) out.push_back(ChannelLabel(config, c));
    }
    return out;
}

// Rounds half to even before converting, so 2.5 gives 2 and 3.5 gives 4.
int Whole(double x) { return static_cast<int>(RoundHalfEven(x)); }

using shapes::Circle;
using shapes::Prim;
using shapes::Text;

// Gregorian day of the year; for example, 1 March in a leap year gives 59 + 1 + 1 = 61.
int DayOfYear(int year, int month, int day) {
    static constexpr int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kBefore[(month - 1) % 12] + day + (leap && month > 2 ? 1 : 0);
}

}  // namespace

// Lists every rows-by-columns block that divides the plate evenly, with columns as the outer loop.
// For 8 rows and 12 columns the list starts "01x01", "02x01", "04x01", "08x01", then the shapes
// that are two columns wide. A plate with fewer than one row or column gives an empty list.
std::vector<std::string> BlockShapeItems(int plateRows, int plateCols) {
    std::vector<std::string> items;
    for (int c = 1; c <= 16; ++c) {
        if (plateCols < 1 || plateCols % c != 0) continue;
        for (int r = 1; r <= 16; ++r) {
            if (plateRows < 1 || plateRows % r != 0) continue;
            items.push_back(FormatPadded(r, 2) + "x" + FormatPadded(c, 2) + " [RowsxColumn]");
        }
    }
    return items;
}

// Starts on the third shape when there are at least three, otherwise on the first.
int InitialBlockShape(int itemCount) { return itemCount >= 3 ? 2 : 0; }

// Lists each group from 0 to the largest number any channel uses, plus one more slot for a new
// group. Group numbers outside 0..kChannels-1 are ignored. A used group whose name is still "Free"
// is renamed "Group<n>" in the config.
GroupCombo FillGroupCombo(AcquisitionConfig& config, int group) {
    std::array<bool, kChannels> used{};
    int largest = -1;
    for (int c = 0; c < kChannels; ++c) {
        const int g = config.channelGroup[static_cast<size_t>(c)];
        if (g < 0 || g >= kChannels) continue;
        used[static_cast<size_t>(g)] = true;
        largest = std::max(largest, g);
    }
    GroupCombo combo;
    auto item = [&](int a) {
        combo.items.push_back(FormatPadded(a, 3) + "_" + config.groupNames[static_cast<size_t>(a)]);
    };
    for (int a = 0; a < kChannels; ++a) {
        if (a <= largest) {
            item(a);
            if (used[static_cast<size_t>(a)] && config.groupNames[static_cast<size_t>(a)] == "Free")
                config.groupNames[static_cast<size_t>(a)] = "Group" + std::to_string(a);
        } else if (a == largest + 1) {
            item(a);
        }
    }
    // If no item's group matches, selected keeps GroupCombo's default.
    for (size_t i = 0; i < combo.items.size(); ++i) {
        if (ItemGroup(combo.items[i]) == group) {
            combo.selected = static_cast<int>(i);
            break;
        }
    }
    return combo;
}

// Wells 0..maxWell are included; each well's group is read from its first beam channel, and wells
// without such a channel are skipped.
std::vector<std::string> ListGroupWells(const AcquisitionConfig& config, int group) {
    std::vector<std::string> out;
    if (group < -1) return out;
    for (int w = 0; w <= config.maxWell; ++w) {
        const int ch = FirstBeamChannel(config, w);
        if (ch >= 0 && config.channelGroup[static_cast<size_t>(ch)] == group) out.push_back(WellLabel(config, w));
    }
    return out;
}

std::vector<std::string> ListEditorFreeChannels(const AcquisitionConfig& config) { return ChannelLabels(config, -1); }

std::vector<std::string> ListEditorGroupChannels(const AcquisitionConfig& config, int group) {
    return ChannelLabels(config, group);
}

// Offsets and pitches are scaled by 100 into plot units, and the result is floored. For example,
// with colOffset 1 and colPitch 0.9, x = 285 gives (285 - 100) / 90 = 2.05, so column 2. A zero
// pitch gives cell 0. Negative cells are raised to 0, but nothing caps them above, so callers
// check CellOnPlate.
PlateCell CellAt(const AcquisitionConfig& config, double x, double y) {
    const double colUnit = config.colPitch * 100, rowUnit = config.rowPitch * 100;
    PlateCell cell;
    cell.col = colUnit == 0 ? 0 : static_cast<int>(IntFloor((x - config.colOffset * 100) / colUnit));
    cell.row = rowUnit == 0 ? 0 : static_cast<int>(IntFloor((y - config.rowOffset * 100) / rowUnit));
    cell.col = std::max(cell.col, 0);
    cell.row = std::max(cell.row, 0);
    return cell;
}

bool CellOnPlate(const AcquisitionConfig& config, PlateCell cell) {
    return cell.row >= 0 && cell.row < config.plateRows && cell.col >= 0 && cell.col < config.plateCols;
}

// Returns highlight marks along the plate's left and top edges. Blue bars span the hovered cell
// or, during a drag, the rectangle from the anchor. Nothing is drawn when either corner is off the
// plate.
std::vector<PlotPrimitive> PointerMove(const AcquisitionConfig& config, GroupEditorState& state, double x, double y) {
    state.pointer_outside = false;
    const PlateCell cell = CellAt(config, x, y);
    int r0 = cell.row, r1 = cell.row, c0 = cell.col, c1 = cell.col;
    if (state.drag_active) {
        r0 = std::min(state.anchor.row, cell.row);
        r1 = std::max(state.anchor.row, cell.row);
        c0 = std::min(state.anchor.col, cell.col);
        c1 = std::max(state.anchor.col, cell.col);
    }
    const int lastRow = config.plateRows - 1, lastCol = config.plateCols - 1;
    // The check includes the previous call's mark, so the first move back onto the plate after
    // leaving it still counts as outside and draws nothing; the next move draws.
    const bool outside = r1 > lastRow || c1 > lastCol || r0 < 0 || c0 < 0 || state.mark_row < 0 ||
                         state.mark_row > lastRow || state.mark_column < 0 || state.mark_column > lastCol;
    std::vector<PlotPrimitive> marks;
    if (!outside) {
        const double x0 = Whole(config.colOffset * 100), y0 = Whole(config.rowOffset * 100);
        const double rp = config.rowPitch * 100, cp = config.colPitch * 100;
        const double w = config.plateCols * cp, h = config.plateRows * rp;
        using K = PlotPrimitive::Kind;
        marks.push_back(Prim(K::Box, x0, y0, x0 + 4, y0 + h, kWhite));
        marks.push_back(Prim(K::Line, x0, y0, x0, y0 + h, kRed));
        marks.push_back(Prim(K::Box, x0, y0 + rp * r0, x0 + 4, y0 + rp * (r1 + 1), kBlue));
        marks.push_back(Prim(K::Box, x0, y0, x0 + w, y0 + 4, kWhite));
        marks.push_back(Prim(K::Line, x0, y0, x0 + w, y0, kRed));
        marks.push_back(Prim(K::Box, x0 + cp * c0, y0, x0 + cp * (c1 + 1), y0 + 4, kBlue));
    } else {
        state.pointer_outside = true;
    }
    state.mark_row = r1;
    state.mark_column = c1;
    return marks;
}

// Wells are numbered column-major, so with 8 rows the cell in row 1, column 2 is well 17. A left
// press gives the well's free enabled channels the group and leaves channels already in another
// group unchanged. A right press frees all of them. Off the plate, or with the pointer marked
// outside, nothing changes and false is returned.
bool PointerPress(AcquisitionConfig& config, GroupEditorState& state, double x, double y, int group, bool left) {
    const PlateCell cell = CellAt(config, x, y);
    if (state.pointer_outside || !CellOnPlate(config, cell)) return false;
    const int well = cell.col * config.plateRows + cell.row;
    for (int c = 0; c < kChannels; ++c) {
        auto& g = config.channelGroup[static_cast<size_t>(c)];
        if (config.channelWell[static_cast<size_t>(c)] != well || !Enabled(config, c)) continue;
        if (!left) g = -1;
        else if (g == -1) g = static_cast<int16_t>(group);
    }
    state.anchor = cell;
    state.drag_active = true;
    return true;
}

// Covers the rectangle from the press anchor to this cell, or just this cell when no drag is
// active. Unlike the press, it overwrites every enabled channel's group, with the group on a left
// release or -1 on a right release.
bool PointerRelease(AcquisitionConfig& config, GroupEditorState& state, double x, double y, int group, bool left) {
    const PlateCell cell = CellAt(config, x, y);
    if (state.pointer_outside || !CellOnPlate(config, cell)) return false;
    PlateCell from = state.drag_active ? state.anchor : cell;
    const int r0 = std::min(from.row, cell.row), r1 = std::max(from.row, cell.row);
    const int c0 = std::min(from.col, cell.col), c1 = std::max(from.col, cell.col);
    for (int r = r0; r <= r1; ++r) {
        for (int col = c0; col <= c1; ++col) {
            const int well = col * config.plateRows + r;
            for (int c = 0; c < kChannels; ++c) {
                if (config.channelWell[static_cast<size_t>(c)] != well || !Enabled(config, c)) continue;
                config.channelGroup[static_cast<size_t>(c)] = static_cast<int16_t>(left ? group : -1);
            }
        }
    }
    state.drag_active = false;
    return true;
}

// Every channel becomes free and every group name goes back to "Free".
void ClearAllGroups(AcquisitionConfig& config) {
    for (int c = 0; c < kChannels; ++c) config.channelGroup[static_cast<size_t>(c)] = -1;
    for (int g = 0; g < kChannels; ++g) config.groupNames[static_cast<size_t>(g)] = "Free";
}

// All earlier groups are cleared first, so hand-made assignments are lost. The lambdas refer to
// config and are only used during LayGroupBlocks.
void LayBlocks(AcquisitionConfig& config, const std::string& shapeItem) {
    ClearAllGroups(config);
    BlockPlate plate;
    plate.rows = config.plateRows;
    plate.cols = config.plateCols;
    plate.maxWell = config.maxWell;
    plate.blockLimit = kChannels - 1;
    plate.firstChannel = [&config](int well) { return FirstBeamChannel(config, well); };
    plate.enabled = [&config](int c) { return Enabled(config, c); };
    plate.channelWell = &config.channelWell;
    LayGroupBlocks(plate, shapeItem, config.channelGroup, config.groupNames);
}

// Draws the red well boxes and a fixed 16-by-24 grid of channel dots. Each dot is blue when its
// channel is enabled and in a well, yellow otherwise. "G<n>" labels mark wells whose first beam
// channel has a group, and column numbers and row letters run along the edges.
PlotPlan PlateGroupsPlan(const AcquisitionConfig& config) {
    PlotPlan plan;
    plan.empty = false;
    plan.left = Whole(config.colOffset * 100) - 50;
    plan.top = Whole(config.rowOffset * 100) - 50;
    plan.right = 2450;
    plan.bottom = 1650;
    const int cp = Whole(config.colPitch * 100), co = Whole(config.colOffset * 100);
    const int rp = Whole(config.rowPitch * 100), ro = Whole(config.rowOffset * 100);
    using K = PlotPrimitive::Kind;
    for (int e = 0; e < config.plateRows; ++e)
        for (int j = 0; j < config.plateCols; ++j)
            plan.items.push_back(Prim(K::Box, j * cp + co, e * rp + ro, (j + 1) * cp + co, (e + 1) * rp + ro, kRed));
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 24; ++c) {
            // Dots are indexed column-major with 16 per column, so column 2, row 3 is channel 35;
            // the grid reaches channels 0..383.
            const int ch = c * 16 + r;
            const bool inWell = Enabled(config, ch) && config.channelWell[static_cast<size_t>(ch)] >= 0;
            plan.items.push_back(Circle(c * 100 + 50, r * 100 + 50, 5, inWell ? kBlue : kYellow));
        }
    }
    const double colX = config.colPitch * 100, rowY = config.rowPitch * 100;
    const double offX = config.colOffset * 100, offY = config.rowOffset * 100;
    for (int m = 0; m < config.plateCols; ++m) {
        for (int r = 0; r < config.plateRows; ++r) {
            const int ch = FirstBeamChannel(config, m * config.plateRows + r);
            if (ch < 0) continue;
            const int g = config.channelGroup[static_cast<size_t>(ch)];
            if (g < 0) continue;
            plan.items.push_back(Text(m * colX + offX + 25, r * rowY + offY + 45, "G" + std::to_string(g),
                                      kGroupColours[g % 4]));
        }
    }
    for (int j = 0; j < config.plateCols; ++j)
        plan.items.push_back(Text(j * colX + offX + 25, offY - 50, std::to_string(j + 1), kPlotBlack));
    for (int l = 0; l < config.plateRows; ++l)
        plan.items.push_back(Text(offX - 50, l * rowY + offY, std::string(1, static_cast<char>('A' + l)), kPlotBlack));
    return plan;
}

// Gives a two-digit year, then the unpadded day of the year, then month, day, hour and minute in
// two digits each. For example, 5 March 2024 at 14:07 gives "24" "65" "03" "05" "14" "07", that is
// "246503051407".
std::string GroupBackupStamp(platform::TimePoint at) {
    const auto t = platform::ToLocal(at);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02d%d%02d%02d%02d%02d", t.year % 100, DayOfYear(t.year, t.month, t.day), t.month,
                  t.day, t.hour, t.minute);
    return buf;
}

// Returns 1 when both files are written and 0 otherwise. groups.dat is written before chgroup.dat,
// and its old bytes are kept so that a failed second write can restore it, or remove it if it did
// not exist before. When the first write fails, only the backups have been made.
int SaveGroupFiles(const std::string& folder, const GroupNames& names, const ChannelTable16& groups,
                   platform::TimePoint now) {
    const std::string stamp = GroupBackupStamp(now);
    const std::string chPath = platform::JoinPath(folder, "chgroup.dat");
    const std::string namesPath = platform::JoinPath(folder, "groups.dat");
    // Backups first; a file that is not there only means a missing backup.
    TryCopyFile(chPath, platform::JoinPath(folder, "chgroup.bak"));
    TryCopyFile(chPath, platform::JoinPath(folder, "chgroup" + stamp + ".bak"));
    TryCopyFile(namesPath, platform::JoinPath(folder, "groups.bak"));
    TryCopyFile(namesPath, platform::JoinPath(folder, "groups" + stamp + ".bak"));

    const std::optional<std::string> oldNames = platform::ReadBinaryFile(namesPath);
    if (!platform::ReplaceTextFile(namesPath, GroupNamesFileText(names))) return 0;
    if (!platform::ReplaceTextFile(chPath, ChannelGroupsFileText(groups))) {
        // The pair must stay consistent: groups.dat goes back to what it held.
        if (oldNames) platform::ReplaceFile(namesPath, *oldNames);
        else platform::RemoveFileBeneath(namesPath);
        return 0;
    }
    return 1;
}

}  // namespace vondrel::browser
