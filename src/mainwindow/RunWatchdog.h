// The watchdog of a run that drives the instrument (platform/TickWatchdog.h):
// when the tick has not run for a few seconds, or an ending signal has
// waited over a second for the event loop, the prepared off frame goes to
// the instrument from the watchdog's own thread.
#pragma once

#include <optional>

namespace vondrel {

namespace platform {
class TickWatchdog;
}

// Starts the program's watchdog (once) and has the tick feed it.
void StartRunWatchdog();

// The watchdog the tick feeds from now on; nullptr: none (the two calls
// below then do nothing).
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

}  // namespace vondrel
