// The program's two clocks, each replaceable so tests can set the time.
// "Now" is the system clock: run stamps, folder names, light hours and dates
// in files read it. The elapsed-time clock measures how long things last (a
// run's minutes, its windows, its pauses): a user, NTP or a machine waking
// without a network may set the system clock back or forward at any moment,
// and a run's minutes must not follow such a step.
#pragma once

#include <chrono>
#include <functional>

namespace vondrel::platform {

using TimePoint = std::chrono::system_clock::time_point;

TimePoint Now();

// Replaces the clock; an empty function restores the system clock.
void SetClockForTest(std::function<TimePoint()> source);

// Time since a fixed moment in the past on a clock that only goes forward,
// at the pace of real time, whatever is done to the system clock; the time
// the machine sleeps counts too.
using SteadyTime = std::chrono::nanoseconds;
SteadyTime SteadyNow();

// Replaces the elapsed-time clock; an empty function restores the real one.
void SetSteadyClockForTest(std::function<SteadyTime()> source);

struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
LocalTime ToLocal(TimePoint t);
TimePoint FromLocal(const LocalTime& lt);

}  // namespace vondrel::platform
