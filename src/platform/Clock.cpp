/*
 * Now and SteadyNow each read a replacement clock kept in a function-local static, falling back to
 * the real clock when none is set. Tests install one with the setters. ToLocal and FromLocal
 * convert between system time and broken-down local calendar fields.
 */
#include "platform/Clock.h"

#include <time.h>

#include <ctime>

namespace vondrel::platform {

namespace {
// A function-local static is built at its first use, so Now works even when called during other
// static initialization.
std::function<TimePoint()>& Source() {
    static std::function<TimePoint()> source;
    return source;
}
}  // namespace

TimePoint Now() { return Source() ? Source()() : std::chrono::system_clock::now(); }

void SetClockForTest(std::function<TimePoint()> source) { Source() = std::move(source); }

namespace {
std::function<SteadyTime()>& SteadySource() {
    static std::function<SteadyTime()> source;
    return source;
}
}  // namespace

SteadyTime SteadyNow() {
    if (SteadySource()) return SteadySource()();
    // The boot-time clock: monotonic like steady_clock, and it also counts
    // the time the machine was suspended, which is real time for a run.
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

void SetSteadyClockForTest(std::function<SteadyTime()> source) { SteadySource() = std::move(source); }

LocalTime ToLocal(TimePoint t) {
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    // tm counts years from 1900 and months from 0, so tm_year 125 and tm_mon 11 give year 2025 and
    // month 12.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

TimePoint FromLocal(const LocalTime& lt) {
    std::tm tm{};
    tm.tm_year = lt.year - 1900;
    tm.tm_mon = lt.month - 1;
    tm.tm_mday = lt.day;
    tm.tm_hour = lt.hour;
    tm.tm_min = lt.minute;
    tm.tm_sec = lt.second;
    // -1 lets mktime decide whether daylight saving applies at that local time.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

}  // namespace vondrel::platform
