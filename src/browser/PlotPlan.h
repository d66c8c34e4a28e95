// A plot as plain drawing primitives in the plot's own scale, which the
// browser's drawing surface replays: computed and tested without a window.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "browser/BinningPlots.h"

namespace vondrel::browser {

inline constexpr uint32_t kPlotBlack = 0x000000;
inline constexpr uint32_t kPlotGrey = 0x808080;
inline uint32_t ToBgr(Rgb c) { return static_cast<uint32_t>(c.r | c.g << 8 | c.b << 16); }

struct PlotPoint {
    float x = 0, y = 0;
};

struct PlotPrimitive {
    enum class Kind { Line, Circle, Text, Box, FilledBox, Polyline } kind = Kind::Line;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // a line's ends or a box's corners; a circle's or text's point in x1, y1
    double radius = 0;
    uint32_t bgr = kPlotBlack;
    int width = 1;
    std::string text;
    double font_scale = 1;  // a text's size against the surface's font
    std::vector<PlotPoint> points;  // a polyline's points, joined in order
};

struct PlotPlan {
    bool empty = true;                        // nothing to draw (and nothing to export)
    bool overlay = false;                     // drawn over what the surface shows, in its scale
    double left = 0, top = 0, right = 0, bottom = 0;  // the scale: top-left and bottom-right corners
    std::vector<PlotPrimitive> items;
};

// What a plan needs to know of the surface it is drawn on to keep its texts
// apart and inside their places: the surface's size, the height of a line
// of text and the width of a text, all in pixels.
struct PlotTextMetrics {
    double width = 0, height = 0;
    double lineHeight = 0;
    std::function<double(const std::string&)> textWidth;
};

// A colour of the same hue dark enough for text on a white ground (a
// contrast of at least 4.5 to 1); dark colours come back unchanged.
uint32_t ReadableOnWhite(uint32_t bgr);

// The line plot of the table's columns 1..bin_count for the groups of the
// list `items` ("NNN_name"; the item at position k drawn in palette colour k).
// `top` is the largest value the binning gave (100 or more when
// relativized). Time bins of `binMinutes`, or, when `columnDates` is given
// (one date per column, [0] unused), one column per tagged recording placed
// at its minutes from the first. The group of `selectedGroup` is drawn wide.
// The legend beside the plot names each item by its first 10 characters,
// "…" marking a longer name, in a shade of its colour readable on white.
// Given the surface's `metrics`, the legend keeps to its place right of the
// plot and above the time axis: its rows at least a line of text apart, as
// many as fit (the first items'), each name cut further where it would run
// past the surface's edge.
PlotPlan KineticsLinePlan(const GroupBinTable& table, double top, int binMinutes,
                          const std::vector<platform::TimePoint>& columnDates, const std::vector<std::string>& items,
                          int selectedGroup, const PlotTextMetrics* metrics = nullptr);

// The bar plot of the whole recording's group means (column 1 of the
// table): up to 10 bars of the list `items` from `pageStart` on, the
// selected item's bar darker and outlined wider; `top` is the largest mean
// (at least 50 is shown). Under the k-th bar `labels`[k] is printed (nothing
// for an empty one); without them, the GroupBarLabels. Each bar's value is
// printed at a third of the top; given the surface's `metrics`, a value
// whose bar ends within its text is printed just above the bar instead.
PlotPlan GroupBarPlan(const GroupBinTable& table, double top, const std::vector<std::string>& items, int pageStart,
                      int selectedItem, const std::vector<std::string>& labels = {},
                      const PlotTextMetrics* metrics = nullptr);
// The labels the bar plot prints under its bars, one per bar of the page
// from `pageStart`: the first 10 characters of the item.
std::vector<std::string> GroupBarLabels(const std::vector<std::string>& items, int pageStart);
// Bars a page of the bar plot and the plot units from one bar to the next
// (the plot spans 120 units across).
inline constexpr int kBarsPerPlotPage = 10;
inline constexpr double kBarPitch = 10, kBarPlotWidth = 120;

// The plate heatmap: per well, a bar in the right part of its cell whose
// height and darkness grow with the well's total count (the largest total,
// at least 255, fills the cell), each cell outlined in red, "G" and the
// group of the well's first beam (green, blue, red, black by group modulo 4,
// changed where the group changes), column numbers and row letters.
struct PlateLayout {
    int rows = 0, cols = 0;
    double rowPitch = 0, rowOffset = 0, colPitch = 0, colOffset = 0;  // in beam cells
    std::span<const int16_t> channelWell;                   // well of each channel, -1 none
    const std::vector<std::vector<int16_t>>* wellBeamChannel = nullptr;  // [well][beam], -1 none
    std::span<const int16_t> channelGroup;                  // group of each channel, -1 free
};
PlotPlan PlateHeatmapPlan(const PlateLayout& plate, std::span<const int64_t> channelTotals);

}  // namespace vondrel::browser
