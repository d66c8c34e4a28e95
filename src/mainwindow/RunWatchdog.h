// The watchdog of a run that drives the instrument (platform/TickWatchdog.h):
// when the tick has not run for a few seconds, or an ending signal has
// waited over a second for the event loop, the prepared off frame goes to
// the instrument from the watchdog's own thread. It sleeps while no run
// drives the instrument and no ending signal waits.
#pragma once

#include <chrono>
#include <optional>

#include "platform/TickWatchdog.h"

namespace vondrel {

// The program's limits. The longest a normal tick takes is a window close of
// four stations, well under a second even on a busy machine; a tick that has
// not come for kTickStallLimit is held by something else. In a device
// exchange of the tick (eight block reads of a silent instrument run to
// their time-outs, seconds in all) each wait for the instrument is allowed
// its own time-out and kTickStallLimit beyond it. An ending signal the
// event loop has not taken in kSignalWaitLimit is not taken soon.
inline constexpr std::chrono::milliseconds kTickStallLimit{3000};
inline constexpr std::chrono::milliseconds kSignalWaitLimit{1500};

// A watchdog with the program's limits, its thread not started. The
// program's own switches the actuators off with the prepared off frame and
// times the ending signals (platform/TerminationSignals.h).
platform::TickWatchdog* NewProgramWatchdog(platform::TickWatchdog::Actions actions);

// Starts the program's watchdog (once; again after a start that failed) and
// has the tick feed it; false when its thread cannot be started (errno says
// why).
bool StartRunWatchdog();

// The watchdog the tick feeds from now on; nullptr: none (the calls below
// then do nothing).
void SetRunWatchdog(platform::TickWatchdog* watchdog);

// From the tick of a run that drives the instrument. True when the
// actuators were switched off since the last tick: their state must be sent
// again.
bool FeedRunWatchdog();

// When the watchdog switched the actuators off since the last call, what
// the display said then: true when it did not answer (it held the window
// thread), false when it answered; nullopt when nothing was switched off or
// there is no display to ask.
std::optional<bool> TakeDisplayHeldTheTick();

// The tick stops (stop, pause with the time counter off, the end of a run).
void DisarmRunWatchdog();

// Marks a device exchange of the tick while the object lives: the watchdog
// judges each wait for the instrument in it by its own time-out
// (platform::DeviceWait), and its start and end count as feeds.
class RunWatchdogExchange {
public:
    RunWatchdogExchange();
    ~RunWatchdogExchange();
    RunWatchdogExchange(const RunWatchdogExchange&) = delete;
    RunWatchdogExchange& operator=(const RunWatchdogExchange&) = delete;

private:
    platform::TickWatchdog* watchdog_;
};

}  // namespace vondrel
