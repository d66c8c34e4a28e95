// Ending the program. Windows that end the program call EndProgram with the
// exit status; it hides every window and leaves the event loop. main() also
// checks ProgramEndRequested() after the start-up sequence, which runs before
// the event loop.
//
// SIGTERM, SIGINT, SIGHUP and every other signal whose default action ends
// a process without a core dump (platform/TerminationSignals.h) end the
// program the same way as closing it during a run, without a question
// (Frm_Main::EndOnSignal), with status 0.
#pragma once

namespace vondrel {

void EndProgram(int status);
bool ProgramEndRequested();
int ProgramExitStatus();
// For tests: forget an earlier end.
void ResetProgramEnd();

// Watches for the ending signals from the event loop (needs a
// QCoreApplication). A signal that comes while a device operation holds the
// port (the tick, a connect, Play) lets that operation finish first: the
// event loops are left, and main() completes the end with FinishSignalEnd.
void EndOnTerminationSignals();
// The number of the signal that asked for the end; 0 when none did.
int EndSignal();
// Completes an end asked for by a signal, once; nothing without one.
void FinishSignalEnd();

// The program stopped (Ctrl-Z, a background job at the terminal) and
// continued: the stop's handler switched the actuators off
// (platform/StopSignals.h); once the program goes on, the window drives them
// again as it holds them (Frm_Main::DriveActuatorsAgain), after any device
// operation that holds the port. Watches for the continues from the event
// loop (needs a QCoreApplication), by the same pipe watch as the ending
// signals.
void DriveActuatorsAgainAfterStops();

// The ends the program does not choose: exit() called by a library (Qt's
// when the display's connection breaks), quick_exit and std::terminate.
// From the call on, each first writes the prepared actuators-off frame to
// the instrument. Called once, on the window thread, early in main.
void SwitchOffAtAnyEnd();
// QApplication::exec(). An exit() on the window thread while it runs,
// outside a device operation, also ends a run as SIGTERM does (the port
// closed, its waiting records written, those that stay unwritten counted on
// standard error).
int RunWindowLoop();

}  // namespace vondrel
