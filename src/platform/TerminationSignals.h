// The signals that ask the program to end: SIGTERM (a shutdown, kill),
// SIGINT (Ctrl-C in the terminal), SIGHUP (the terminal or the session
// going away), and every other signal whose default action ends a process
// without a core dump (SIGUSR1, SIGALRM, SIGPWR, the real-time signals, ...;
// see platform/SignalRoads.h). Their handler does nothing but write the
// signal number into a pipe; the program reads the pipe from its event loop
// and ends there, where it may talk to the instrument and close files.
//
// A signal the event loop has not taken within kEndingSignalDeadlineSeconds
// ends the program from the handler of a timer, whatever the window thread
// is doing (held at start-up by the window system or by a library waiting
// for a thread that never started, stopped, blocked in a call): the
// prepared actuators-off frame goes to an open port, standard error says so,
// and the program ends with status 0. The records the window thread had not
// handed over then stay unwritten.
#pragma once

namespace vondrel::platform {

inline constexpr int kEndingSignalDeadlineSeconds = 4;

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
