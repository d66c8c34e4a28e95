// The signals that ask the program to end: SIGTERM (a shutdown, kill),
// SIGINT (Ctrl-C in the terminal), SIGHUP (the terminal or the session
// going away), and every other signal whose default action ends a process
// without a core dump (SIGUSR1, SIGALRM, SIGPWR, the real-time signals, ...;
// see platform/SignalRoads.h). Their handler does nothing but write the
// signal number into a pipe; the program reads the pipe from its event loop
// and ends there, where it may talk to the instrument and close files.
#pragma once

namespace vondrel::platform {

// Installs the handlers (once). Returns the non-blocking read end of the
// pipe, or -1 when no pipe could be made (the signals then keep their
// default action).
int CatchTerminationSignals();

// Takes one signal number out of the pipe; 0 when none is waiting.
int ReadTerminationSignal(int fd);

// True from the moment an ending signal comes until the event loop takes one
// out of the pipe; callable from any thread (a watchdog that acts when the
// event loop does not come).
bool TerminationSignalWaiting();

// `wake` is called by the handler after each ending signal (a watchdog that
// sleeps while nothing needs watching); it must be async-signal-safe.
// nullptr: none.
void WakeOnTerminationSignal(void (*wake)());

}  // namespace vondrel::platform
