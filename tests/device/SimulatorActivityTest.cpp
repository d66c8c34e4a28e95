// The simulated organisms as the program counts them: a station's windows of
// 500 samples read the way a run reads them, counted with the program's own
// event counter for every organism the setup offers (its detection method and
// threshold), must land on the activity axes the program draws (the live
// panel's 0..250 of counts since Play, the browser's 0..50 of a group's mean),
// and differ between wells, plate columns and windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "detection/EventCounter.h"
#include "device/ReplyFormats.h"
#include "sim/Instrument.h"

namespace vondrel {
namespace {

constexpr int kSlots = 385;         // channel slots of a station window
constexpr int kSamples = 501;       // samples 0..500 of a window
constexpr int kWindows = 8;         // two minutes of a single-station run
constexpr int kLiveAxis = 250;      // counts since Play at the top of the live panel
constexpr int kBrowserAxis = 50;    // least top of the browser's group bars

using Counts = std::vector<std::vector<int>>;  // [window][well]

// Counts of each well (the 96 values of a station, in block order) in
// `windows` successive windows of station 1, read one 0x33 block a sample.
Counts CountWindows(sim::Instrument& inst, int windows, int16_t method, double threshold) {
    Counts out;
    std::vector<int16_t> levels(static_cast<size_t>(kSamples) * kSlots, 0);
    const SampleWindow window(levels, kSlots);
    double now = 0.0;
    for (int w = 0; w < windows; ++w) {
        for (int s = 0; s < kSamples - 1; ++s) {
            const auto reply = inst.Handle(DeviceFrame{0, 0x33, 0}, now += 30.0);
            EXPECT_TRUE(reply.has_value());
            if (!reply) return out;
            BlockValues v{};
            EXPECT_EQ(DecodePackedSampleBlock(reply->bytes, v), 0);
            for (int i = 0; i < kBlockValues; ++i)
                window.At(PackedSampleSlot(i), s) = static_cast<int16_t>(v[static_cast<size_t>(i)]);
        }
        std::vector<int> counts;
        for (int i = 0; i < kBlockValues; ++i)
            counts.push_back(CountEvents(window, static_cast<int16_t>(PackedSampleSlot(i)), threshold, method, 0, "", 0));
        out.push_back(std::move(counts));
    }
    return out;
}

int Median(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Mean count per window of each plate column (the wells 32 channel slots
// apart, the groups of a new project).
std::vector<double> ColumnMeans(const Counts& counts) {
    std::vector<double> sum(12, 0.0);
    std::vector<int> n(12, 0);
    for (const auto& window : counts)
        for (int i = 0; i < kBlockValues; ++i) {
            sum[static_cast<size_t>(PackedSampleSlot(i) / 32)] += window[static_cast<size_t>(i)];
            ++n[static_cast<size_t>(PackedSampleSlot(i) / 32)];
        }
    for (size_t c = 0; c < sum.size(); ++c) sum[c] /= n[c];
    return sum;
}

TEST(SimulatorActivity, EveryOrganismCountsOnTheProgramsAxesAndWellsAndWindowsDiffer) {
    // The organisms of the setup: detection method and threshold. The
    // simulator cannot tell them apart on the wire, so each must see counts
    // it can draw.
    const struct {
        const char* organism;
        int16_t method;
        double threshold;
    } organisms[] = {
        {"C.elegans", 1, 1.8},
        {"Zebrafish", 1, 2.8},
        {"Echinococcus", 2, 1.8},
        {"Drosophila", 3, 0.8},
    };
    for (const auto& o : organisms) {
        SCOPED_TRACE(o.organism);
        for (uint64_t seed : {1u, 2u}) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            sim::Settings settings;
            settings.seed = seed;
            sim::Instrument inst(settings);
            const Counts counts = CountWindows(inst, kWindows, o.method, o.threshold);
            ASSERT_EQ(counts.size(), static_cast<size_t>(kWindows));

            // Since Play: after two minutes the typical well stands at least at
            // the browser's least axis and a fifth of the live axis, and none
            // has gone past the live axis many times over.
            std::vector<int> total(kBlockValues, 0);
            for (const auto& window : counts)
                for (int i = 0; i < kBlockValues; ++i) total[static_cast<size_t>(i)] += window[static_cast<size_t>(i)];
            EXPECT_GE(Median(total), std::max(kBrowserAxis, kLiveAxis / 5));
            EXPECT_LE(*std::max_element(total.begin(), total.end()), 4 * kLiveAxis);
            // Each window on its own: every window shows movement on the plate.
            for (int w = 0; w < kWindows; ++w) EXPECT_GE(Median(counts[static_cast<size_t>(w)]), 7) << "window " << w;

            // Wells differ: the busiest tenth of the wells counts half as much
            // again as the quietest tenth; and the plate columns (the groups of
            // a new project) can be told apart: every well of the busiest
            // column counts more than any well of the quietest.
            std::vector<int> sorted = total;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_GE(2 * sorted[kBlockValues * 9 / 10], 3 * sorted[kBlockValues / 10]);
            const auto columns = ColumnMeans(counts);
            const int busiest = static_cast<int>(std::max_element(columns.begin(), columns.end()) - columns.begin());
            const int quietest = static_cast<int>(std::min_element(columns.begin(), columns.end()) - columns.begin());
            int busiestLeast = 1 << 30, quietestMost = 0;
            for (int i = 0; i < kBlockValues; ++i) {
                if (PackedSampleSlot(i) / 32 == busiest) busiestLeast = std::min(busiestLeast, total[static_cast<size_t>(i)]);
                if (PackedSampleSlot(i) / 32 == quietest) quietestMost = std::max(quietestMost, total[static_cast<size_t>(i)]);
            }
            EXPECT_GT(busiestLeast, quietestMost);

            // Windows differ: most wells' busiest window counts clearly more
            // than their quietest.
            int changing = 0;
            for (int i = 0; i < kBlockValues; ++i) {
                int low = 1 << 30, high = 0;
                for (const auto& window : counts) {
                    low = std::min(low, window[static_cast<size_t>(i)]);
                    high = std::max(high, window[static_cast<size_t>(i)]);
                }
                if (high >= low + 5 && high >= 3 * low / 2) ++changing;
            }
            EXPECT_GE(changing, kBlockValues / 2);
        }
    }
}

// The earlier activity stays reachable with "motion dips" (a few events a
// well and window), and an activity of 0 keeps every organism still in both
// models: tests of levels and of the counting rely on both.
TEST(SimulatorActivity, DipsModelAndStillOrganisms) {
    const struct {
        const char* motion;
        const char* activity;
        int mostMedian;  // the largest median of a window
        int most;        // the largest count of any well in any window
    } cases[] = {
        {"dips", "0.01", 5, 12},
        {"dips", "0", 0, 0},
        {"organisms", "0", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.motion) + " activity " + c.activity);
        sim::Instrument inst(sim::Settings{});
        ASSERT_EQ(inst.Apply("motion", c.motion), "");
        ASSERT_EQ(inst.Apply("activity", c.activity), "");
        const Counts counts = CountWindows(inst, 4, 1, 1.8);
        ASSERT_EQ(counts.size(), 4u);
        int most = 0, mostMedian = 0;
        for (const auto& window : counts) {
            most = std::max(most, *std::max_element(window.begin(), window.end()));
            mostMedian = std::max(mostMedian, Median(window));
        }
        EXPECT_LE(mostMedian, c.mostMedian);
        EXPECT_LE(most, c.most);
    }
    sim::Instrument inst(sim::Settings{});
    EXPECT_EQ(inst.Apply("motion", "lively"), "motion: organisms or dips");
}

}  // namespace
}  // namespace vondrel
