// What the automatic restart hands the new copy of the program: the run that
// was going on, so that the copy records the same stations under the same
// name and ends when the run was to end. It travels in the copy's
// environment (the copy's command line stays "/run" alone).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "store/Globals.h"

namespace vondrel {

inline constexpr char kRunHandoverVariable[] = "VONDREL_RUN_HANDOVER";

struct RunHandover {
    std::array<bool, kStations> stations{};
    std::string name;
    // The run's start on the elapsed-time clock (milliseconds of the boot
    // clock, which every process of the machine shares) and its lapse.
    int64_t start_ms = 0;
    int32_t lapse_minutes = 0;

    // The planned end, in days on the elapsed-time clock (SteadyDays).
    double EndDays() const { return (static_cast<double>(start_ms) / 60000.0 + lapse_minutes) / 1440.0; }
    double StartDays() const { return static_cast<double>(start_ms) / 86400000.0; }
    bool operator==(const RunHandover&) const = default;
};

// "1101 <start_ms> <lapse_minutes> <name>": a digit a station, the name last
// and whole (blanks and any other character but a line break kept).
std::string FormatRunHandover(const RunHandover& h);
// None for a text of another form, without a ticked station, with a lapse
// below 1 minute or an empty name.
std::optional<RunHandover> ParseRunHandover(const std::string& text);

}  // namespace vondrel
