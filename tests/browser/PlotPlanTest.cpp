// The line plot's drawing plan: scale, axis texts, lines per group, the
// selected group drawn wide, and nothing for a recording without counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "browser/PlotPlan.h"

namespace vondrel::browser {
namespace {

std::vector<std::string> Texts(const PlotPlan& p) {
    std::vector<std::string> out;
    for (const auto& i : p.items)
        if (i.kind == PlotPrimitive::Kind::Text) out.push_back(i.text);
    return out;
}

std::vector<const PlotPrimitive*> LinesIn(const PlotPlan& p, uint32_t bgr) {
    std::vector<const PlotPrimitive*> out;
    for (const auto& i : p.items)
        if (i.kind == PlotPrimitive::Kind::Line && i.bgr == bgr) out.push_back(&i);
    return out;
}

std::vector<const PlotPrimitive*> Kinds(const PlotPlan& p, PlotPrimitive::Kind k) {
    std::vector<const PlotPrimitive*> out;
    for (const auto& i : p.items)
        if (i.kind == k) out.push_back(&i);
    return out;
}

GroupBinTable ThreeColumns() {
    GroupBinTable t;
    t.Reset(3);
    t.at(1, 1) = 4, t.at(2, 1) = 20, t.at(3, 1) = 8;
    t.at(1, 384) = 1, t.at(2, 384) = 2, t.at(3, 384) = 3;
    return t;
}

// On a quiet recording (a top of a few counts) the time axis's texts and the
// top value hang inside the picture, below the axis and below the top edge,
// whole on a surface of the window's size; from a top of 50 on they keep the
// fixed unit away.
TEST(KineticsLinePlan, AxisTextsStayInsideThePictureForAnyTop) {
    PlotTextMetrics m;
    m.width = 640, m.height = 330, m.lineHeight = 14;
    for (const double rawTop : {1.0, 4.0, 9.0, 30.0, 120.0, 5000.0}) {
        SCOPED_TRACE(rawTop);
        GroupBinTable t = ThreeColumns();
        const PlotPlan p = KineticsLinePlan(t, rawTop, 5, {}, {"001_Control"}, -1, &m);
        ASSERT_FALSE(p.empty);
        const double top = rawTop < 50 ? std::round(rawTop * 1.5) : rawTop;
        const double textHeight = m.lineHeight * (p.top - p.bottom) / m.height;
        int below = 0, topValue = 0;
        for (const auto& i : p.items) {
            if (i.kind != PlotPrimitive::Kind::Text) continue;
            const bool axisText = i.text == "Time[min]" || i.text == "5" || i.text == "10" || i.text == "15";
            if (axisText) {
                ++below;
                EXPECT_LT(i.y1, 0) << i.text;
                EXPECT_GE(i.y1 - textHeight, p.bottom) << i.text << " hangs below the picture";
                if (top >= 50) {
                    EXPECT_DOUBLE_EQ(i.y1, -1) << i.text;
                }
            }
            if (i.text == std::to_string(static_cast<int>(top)) && i.x1 < 0) {
                ++topValue;
                EXPECT_GT(i.y1, top);
                EXPECT_LE(i.y1, p.top) << "the top value starts above the picture";
                if (top >= 50) {
                    EXPECT_DOUBLE_EQ(i.y1, top + 1);
                }
            }
        }
        EXPECT_EQ(below, 4);
        EXPECT_EQ(topValue, 1);
    }
}

TEST(KineticsLinePlan, TimeBins) {
    PlotPlan p = KineticsLinePlan(ThreeColumns(), 20, 5, {}, {"001_Control", "999_Free"}, 384);
    ASSERT_FALSE(p.empty);
    // top below 50 grows by half: 30; span 3 bins of 5 minutes.
    EXPECT_DOUBLE_EQ(p.top, 33);
    EXPECT_DOUBLE_EQ(p.bottom, -3);
    EXPECT_DOUBLE_EQ(p.left, -1.5);
    EXPECT_DOUBLE_EQ(p.right, 18);
    EXPECT_EQ(Texts(p), (std::vector<std::string>{"Line PLOT", "5", "10", "15", "Time[min]", "30", "15",
                                                  " [#001_Contro\u2026]", " [#999_Free]"}));
    auto red = LinesIn(p, 0x0000FF);  // palette entry 0
    ASSERT_EQ(red.size(), 3u);        // two segments and the legend
    EXPECT_EQ(red[0]->width, 1);
    EXPECT_DOUBLE_EQ(red[0]->x1, 5);
    EXPECT_DOUBLE_EQ(red[0]->y1, 4);
    EXPECT_DOUBLE_EQ(red[1]->x2, 15);
    EXPECT_DOUBLE_EQ(red[1]->y2, 8);
    auto green = LinesIn(p, 0x00FF00);  // entry 1: the selected free sum
    ASSERT_EQ(green.size(), 3u);
    EXPECT_EQ(green[0]->width, 3);
}

TEST(KineticsLinePlan, TaggedColumnsAtTheirMinutes) {
    auto at = [](int d, int h) { return platform::FromLocal({2024, 3, d, h, 0, 0}); };
    PlotPlan p = KineticsLinePlan(ThreeColumns(), 120, 5, {{}, at(1, 8), at(1, 8), at(1, 10)}, {"001_Control"}, -1);
    ASSERT_FALSE(p.empty);
    EXPECT_DOUBLE_EQ(p.right, 1.2 * 121);  // 120 minutes + 1
    EXPECT_EQ(Texts(p), (std::vector<std::string>{"[TAG] Kinetics PLOT", "120", "Time[min]", "120", "60",
                                                  " [#001_Contro\u2026]"}));
    auto red = LinesIn(p, 0x0000FF);
    ASSERT_EQ(red.size(), 3u);
    EXPECT_DOUBLE_EQ(red[0]->x2, 0);  // two recordings of the same minute
    EXPECT_DOUBLE_EQ(red[1]->x2, 120);
}

// A surface of 560 x 330 pixels whose texts are 12 pixels high and 6
// pixels a character wide.
PlotTextMetrics Surface() {
    PlotTextMetrics m;
    m.width = 560, m.height = 330, m.lineHeight = 12;
    m.textWidth = [](const std::string& text) {
        double chars = 0;
        for (unsigned char c : text) chars += (c & 0xC0) != 0x80;  // one a character, not a byte
        return 6 * chars;
    };
    return m;
}

// A text's box on the surface, in pixels: its top-left corner at the point.
struct Box {
    double left, top, right, bottom;
};
Box TextBox(const PlotPlan& p, const PlotTextMetrics& m, const PlotPrimitive& t) {
    const double x = (t.x1 - p.left) / (p.right - p.left) * m.width, y = (t.y1 - p.top) / (p.bottom - p.top) * m.height;
    return {x, y, x + m.textWidth(t.text), y + m.lineHeight};
}
double PixelY(const PlotPlan& p, const PlotTextMetrics& m, double y) { return (y - p.top) / (p.bottom - p.top) * m.height; }
double PixelX(const PlotPlan& p, const PlotTextMetrics& m, double x) { return (x - p.left) / (p.right - p.left) * m.width; }

std::vector<const PlotPrimitive*> LegendTexts(const PlotPlan& p) {
    std::vector<const PlotPrimitive*> out;
    for (const auto* t : Kinds(p, PlotPrimitive::Kind::Text))
        if (t->text.rfind(" [#", 0) == 0) out.push_back(t);
    return out;
}

double Contrast(uint32_t bgr) {
    auto linear = [](uint32_t c) {
        const double v = static_cast<double>(c & 255) / 255;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 1.05 / (0.2126 * linear(bgr) + 0.7152 * linear(bgr >> 8) + 0.0722 * linear(bgr >> 16) + 0.05);
}

// The legend keeps to its place on the surface, right of the plot and
// above the time axis, its rows apart, whatever the number of groups and
// the length of their names: all of them while they fit, then the first
// ones; each name reads as a cut of its own, in a colour readable on white.
TEST(KineticsLinePlan, LegendKeepsToItsPlace) {
    const PlotTextMetrics m = Surface();
    for (int groups : {4, 12, 96}) {
        SCOPED_TRACE(groups);
        GroupBinTable t;
        t.Reset(12);
        std::vector<std::string> items;
        for (int g = 0; g < groups; ++g) {
            char number[16];
            std::snprintf(number, sizeof number, "%03d", g);
            const std::string name = std::string(number) + "_Drug " + std::to_string(g) + "0uM in the long name of a group";
            items.push_back(g % 2 ? name : name.substr(0, 8));
            for (int c = 1; c <= 12; ++c) t.at(c, g) = (g * 7 + c * 13) % 200;
        }
        const PlotPlan p = KineticsLinePlan(t, 200, 5, {}, items, 1, &m);
        const double span = 60, axisY = PixelY(p, m, 0);
        const auto legend = LegendTexts(p);
        if (groups <= 12) {
            ASSERT_EQ(legend.size(), static_cast<size_t>(groups));
        }
        ASSERT_GE(legend.size(), std::min<size_t>(12, static_cast<size_t>(groups)));
        for (size_t k = 0; k < legend.size(); ++k) {
            SCOPED_TRACE(legend[k]->text);
            const Box b = TextBox(p, m, *legend[k]);
            EXPECT_GE(b.left, PixelX(p, m, span));
            EXPECT_LE(b.right, m.width);
            EXPECT_GE(b.top, 0);
            EXPECT_LT(b.bottom, axisY);
            if (k > 0) {
                EXPECT_GE(b.top, TextBox(p, m, *legend[k - 1]).bottom);
            }
            // " [#" and the name's first characters, then "…" when cut.
            std::string name = legend[k]->text.substr(3, legend[k]->text.size() - 4);
            const std::string ellipsis = "\u2026";
            const bool cut = name.size() > ellipsis.size() && name.compare(name.size() - 3, 3, ellipsis) == 0;
            if (cut) name.resize(name.size() - 3);
            EXPECT_EQ(items[k].rfind(name, 0), 0u);
            EXPECT_EQ(cut, name.size() < items[k].size());
            EXPECT_LE(name.size(), 10u);
            EXPECT_GE(Contrast(legend[k]->bgr), 4.5);
        }
    }
    // Without a surface to fit, every item's entry is where the plan of
    // twentieths puts it, named by its first 10 characters.
    GroupBinTable t;
    t.Reset(3);
    std::vector<std::string> items(30, "000_Drug 10uM");
    const PlotPlan p = KineticsLinePlan(t, 200, 5, {}, items, -1);
    const auto legend = LegendTexts(p);
    ASSERT_EQ(legend.size(), 30u);
    EXPECT_EQ(legend[0]->text, " [#000_Drug 1\u2026]");
    EXPECT_DOUBLE_EQ(legend[2]->y1, 200 - 20 + 1);
}

// On a surface of the window's size: the middle value of the count axis
// keeps a line of text away from the top value for any top (a quiet
// recording's largest mean of 1 gives a top of 2 and a middle of 1), and the
// dots of the last column (all of a recording of one bin: 3 minutes at bin
// 5) stand clear of the legend's markers.
TEST(KineticsLinePlan, AxisValuesAndTheLegendKeepApartFromTheirNeighbours) {
    const PlotTextMetrics m = Surface();
    for (const double rawTop : {1.0, 4.0, 8.0, 40.0, 120.0}) {
        for (int bins : {1, 2, 12}) {
            SCOPED_TRACE(std::to_string(rawTop) + " top, " + std::to_string(bins) + " bins");
            GroupBinTable t;
            t.Reset(bins);
            for (int c = 1; c <= bins; ++c) t.at(c, 1) = t.at(c, 2) = static_cast<int32_t>(rawTop);
            const PlotPlan p = KineticsLinePlan(t, rawTop, 5, {}, {"001_Control", "002_Treated"}, 1, &m);
            ASSERT_FALSE(p.empty);
            const double top = rawTop < 50 ? std::round(rawTop * 1.5) : rawTop;
            const PlotPrimitive *topText = nullptr, *middleText = nullptr;
            for (const auto* i : Kinds(p, PlotPrimitive::Kind::Text)) {
                if (i->x1 >= 0) continue;
                if (i->text == std::to_string(static_cast<int>(top))) topText = i;
                if (i->text == std::to_string(static_cast<int>(top / 2))) middleText = i;
            }
            ASSERT_TRUE(topText && middleText);
            EXPECT_GE(TextBox(p, m, *middleText).top, TextBox(p, m, *topText).bottom);
            EXPECT_LT(middleText->y1, topText->y1);
            // The last column's dots and the legend's markers (its circles
            // and the start of its lines) at least two dots' widths apart.
            const double span = bins * 5.0;
            std::vector<const PlotPrimitive*> dots, markers;
            for (const auto* c : Kinds(p, PlotPrimitive::Kind::Circle))
                (std::abs(c->x1 - span) < 1e-9 ? dots : markers).push_back(c);
            ASSERT_EQ(dots.size(), 2u);
            ASSERT_EQ(markers.size(), 2u * static_cast<size_t>(bins - 1) + 2u);
            for (const auto* d : dots) {
                const double dotRight = PixelX(p, m, d->x1 + d->radius) + 1;
                for (const auto* k : markers) {
                    if (k->x1 > span) {
                        EXPECT_GE(PixelX(p, m, k->x1 - k->radius) - dotRight, 4);
                    }
                }
                for (const auto* l : Kinds(p, PlotPrimitive::Kind::Line)) {
                    if (l->y1 == l->y2 && l->x1 >= span && l->width == 2) {
                        EXPECT_GE(PixelX(p, m, l->x1) - dotRight, 4);
                    }
                }
            }
        }
    }
}

// Text colours: the palette's light entries are darkened in their own hue
// until readable on white; dark ones stay.
TEST(ReadableOnWhite, LightColoursDarkenedDarkOnesKept) {
    for (const Rgb& c : KineticsPalette()) {
        const uint32_t bgr = ToBgr(c), readable = ReadableOnWhite(bgr);
        EXPECT_GE(Contrast(readable), 4.5) << std::hex << bgr;
        if (Contrast(bgr) >= 4.5) {
            EXPECT_EQ(readable, bgr) << std::hex << bgr;
        }
    }
    // Yellow stays a yellow: red and green equal, no blue.
    const uint32_t yellow = ReadableOnWhite(0x00FFFF);
    EXPECT_EQ(yellow & 0xFF, (yellow >> 8) & 0xFF);
    EXPECT_EQ(yellow >> 16, 0u);
    EXPECT_GT(yellow & 0xFF, 80u);
}

TEST(KineticsLinePlan, NoCountsDrawNothing) {
    GroupBinTable t;
    t.Reset(4);
    EXPECT_TRUE(KineticsLinePlan(t, 0, 5, {}, {"000_A"}, -1).empty);
}

TEST(GroupBarPlan, TenBarsAPageFromItsStart) {
    GroupBinTable t;
    t.Reset(1);
    std::vector<std::string> items;
    for (int g = 0; g < 12; ++g) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d_Group %d", g, g);
        items.push_back(name);
        t.at(1, g) = 40000 + g;  // means above 32767 plot
    }
    items.push_back("999_Free");
    t.at(1, 384) = 7;
    PlotPlan p = GroupBarPlan(t, 40011, items, 3, 4);
    auto bars = Kinds(p, PlotPrimitive::Kind::FilledBox);
    ASSERT_EQ(bars.size(), 10u);  // items 3..12
    EXPECT_DOUBLE_EQ(bars[0]->x1, 12);
    EXPECT_DOUBLE_EQ(bars[0]->y2, 40003);
    EXPECT_EQ(bars[1]->bgr, 0xC8C8C8u);  // item 4 selected
    EXPECT_EQ(bars[0]->bgr, 0xDCDCDCu);
    EXPECT_DOUBLE_EQ(bars[9]->y2, 7);    // the free sum, last
    auto outlines = Kinds(p, PlotPrimitive::Kind::Box);
    EXPECT_EQ(outlines[1]->width, 2);
    EXPECT_EQ(outlines[0]->width, 1);
    auto texts = Texts(p);
    EXPECT_EQ(texts[0], "003_Group ");
    EXPECT_EQ(texts[1], "40003");
    EXPECT_DOUBLE_EQ(p.top, 40011 * 1.05);

    // A quiet recording still gets an axis of 50.
    GroupBinTable quiet;
    quiet.Reset(1);
    PlotPlan q = GroupBarPlan(quiet, 3, {"000_A"}, 0, -1);
    EXPECT_DOUBLE_EQ(q.top, 52.5);
    EXPECT_EQ(Texts(q), (std::vector<std::string>{"000_A", "0", "50", "0"}));
}

// Each value hangs from a third of the top, except where its bar's top
// edge (outlined two pixels wide) would cross it: that value stands just
// above its bar.
TEST(GroupBarPlan, ValuesClearOfTheirBarsTops) {
    const PlotTextMetrics m = Surface();
    GroupBinTable t;
    t.Reset(1);
    // top 90: the values hang from 30, some 9 units (12 pixels) high.
    const std::vector<double> means = {90, 28, 60, 29, 31, 21, 30, 0};
    std::vector<std::string> items;
    for (size_t g = 0; g < means.size(); ++g) {
        items.push_back("00" + std::to_string(g) + "_Group");
        t.at(1, static_cast<int>(g)) = means[g];
    }
    const PlotPlan p = GroupBarPlan(t, 90, items, 0, 1, {}, &m);
    const auto bars = Kinds(p, PlotPrimitive::Kind::FilledBox);
    std::vector<const PlotPrimitive*> values;
    for (const auto* x : Kinds(p, PlotPrimitive::Kind::Text))
        if (x->y1 > 0 && x->x1 > 10) values.push_back(x);
    ASSERT_EQ(values.size(), means.size());
    for (size_t k = 0; k < means.size(); ++k) {
        SCOPED_TRACE(values[k]->text);
        EXPECT_EQ(values[k]->text, std::to_string(static_cast<int>(means[k])));
        const Box b = TextBox(p, m, *values[k]);
        const double edge = PixelY(p, m, bars[k]->y2);
        EXPECT_TRUE(b.bottom + 2 <= edge || b.top >= edge + 2) << b.top << ".." << b.bottom << " edge " << edge;
        EXPECT_GE(b.top, 0);
        if (b.bottom + 2 <= edge - 12 || b.top >= edge + 2) {
            EXPECT_DOUBLE_EQ(values[k]->y1, 30);  // where it always was
        }
    }
}

struct SixWells {
    std::vector<int16_t> well = std::vector<int16_t>(385, -1), group = std::vector<int16_t>(385, -1);
    std::vector<std::vector<int16_t>> beams{{0}, {1}, {2}, {3}, {4}, {-1}};
    std::vector<int64_t> totals = std::vector<int64_t>(384, 0);
    SixWells() {
        for (int c = 0; c < 5; ++c) well[c] = static_cast<int16_t>(c);
        group[0] = 1, group[1] = 1, group[2] = 2, group[4] = 0;
        totals[0] = 500, totals[3] = 255;
        totals[300] = 10;  // 384-channel total of a channel of no well: not counted
        well[5] = 0, totals[5] = 10;  // a second beam of well 0
    }
    PlateLayout Plate() const { return {2, 3, 7, 1, 7, 1, well, &beams, group}; }
};


TEST(PlateHeatmapPlan, BarsOutlinesAndGroupMarks) {
    SixWells six;
    PlotPlan p = PlateHeatmapPlan(six.Plate(), six.totals);
    EXPECT_DOUBLE_EQ(p.left, 50);
    EXPECT_DOUBLE_EQ(p.top, 50);
    auto bars = Kinds(p, PlotPrimitive::Kind::FilledBox);
    ASSERT_EQ(bars.size(), 6u);
    // A1 holds 510, the largest: black, full height; B2 holds 255: mid grey, half height.
    EXPECT_EQ(bars[0]->bgr, 0x000000u);
    EXPECT_DOUBLE_EQ(bars[0]->y1, 100);
    EXPECT_DOUBLE_EQ(bars[0]->x1, 100 + 420);
    auto halfBar = std::find_if(bars.begin(), bars.end(), [](const PlotPrimitive* b) { return b->bgr == 0x7F7F7Fu; });
    ASSERT_NE(halfBar, bars.end());
    EXPECT_DOUBLE_EQ((*halfBar)->y1, 700 + 100 + 350);
    EXPECT_EQ(Kinds(p, PlotPrimitive::Kind::Box).size(), 6u);
    std::vector<std::pair<std::string, uint32_t>> texts;
    for (const auto* t : Kinds(p, PlotPrimitive::Kind::Text)) texts.emplace_back(t->text, t->bgr);
    EXPECT_EQ(texts, (std::vector<std::pair<std::string, uint32_t>>{{"G1", 0xFF0000},
                                                                    {"G1", 0xFF0000},
                                                                    {"G2", 0x0000FF},
                                                                    {"G0", 0x00FF00},
                                                                    {"1", 0},
                                                                    {"2", 0},
                                                                    {"3", 0},
                                                                    {"A", 0},
                                                                    {"B", 0}}));
}

TEST(PlateHeatmapPlan, NoCountsLeaveEveryBarEmpty) {
    SixWells six;
    std::vector<int64_t> none(384, 0);
    PlotPlan p = PlateHeatmapPlan(six.Plate(), none);
    for (const auto* b : Kinds(p, PlotPrimitive::Kind::FilledBox)) {
        EXPECT_EQ(b->bgr, 0xFFFFFFu);
        EXPECT_DOUBLE_EQ(b->y1 - b->y2, 0.05 * 700);  // no height: from the cell's bottom to its margin
    }
}

}  // namespace
}  // namespace vondrel::browser
