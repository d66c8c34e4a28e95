// The signals that stop the program (SIGTSTP from Ctrl-Z, SIGTTIN and
// SIGTTOU from a background job at the terminal; see platform/SignalRoads.h):
// stopped, the program can no longer watch the temperature, so the heater,
// the cooler and the light must not run on meanwhile. Their handler writes
// the prepared off frame (platform/FaultSignals.h) and then lets the signal
// stop the program by its default action, as it would have. When the
// program goes on (SIGCONT, or a stop the system discarded because no shell
// can continue the program) a byte comes into a pipe the event loop reads,
// and the program drives the actuators again as they were.
//
// SIGSTOP cannot be caught: a program stopped by it keeps the actuators as
// they were.
#pragma once

namespace vondrel::platform {

// Installs the handlers (once). Returns the non-blocking read end of the
// pipe of the continues, or -1 when no pipe could be made (the signals then
// keep their default action).
int CatchStopSignals();

// Empties the pipe; true when at least one continue was waiting.
bool ReadContinues(int fd);

}  // namespace vondrel::platform
