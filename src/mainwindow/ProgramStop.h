// The program stopped (Ctrl-Z, a background job at the terminal) and
// continued: the stop's handler switched the actuators off
// (platform/StopSignals.h); once the program goes on, the window drives them
// again as it holds them (Frm_Main::DriveActuatorsAgain), after any device
// operation that holds the port.
#pragma once

namespace vondrel {

// Watches for the continues from the event loop (needs a QCoreApplication).
void DriveActuatorsAgainAfterStops();

}  // namespace vondrel
