// The limit of open files. Every file, folder, pipe, socket and port the
// program holds takes one of the process's descriptors; a limit reached
// makes opens fail with "Too many open files", which a reader would take
// for a missing file and a run's writer for a station it cannot record.
// The program counts what it needs where it starts and where a run starts,
// and says the cause there, once.
#pragma once

#include <string>

namespace vondrel::platform {

// Descriptors open in this process now.
int OpenDescriptors();

// The number of files the process may hold open at once (its soft limit).
long OpenFilesLimit();

// Whether the program may start: `allowance` descriptors (what the window
// system, Qt and the start-up take) beside those open now. `needed`, the
// limit that gives them room, is kept as the program's own figure.
bool RoomToStart(int allowance, long& needed);

// Whether `more` descriptors may be opened beside the program's own: the
// figure counted at the start, or those open now where more are. What the
// window system holds at a given moment differs from one start to the
// next (a connection made a little earlier or later), so a figure from the
// moment alone would tell a limit that the next start finds one short;
// from the start's figure, a limit raised to `needed` gives the same room
// at the next start. `needed` is the limit that gives them room.
bool RoomForDescriptors(int more, long& needed);

// The cause as the system says it ("Too many open files"), with the figures:
// "Too many open files (<what> needs <needed> open files; the limit is
// <limit>)".
std::string TooFewDescriptorsText(const std::string& what, long needed);

}  // namespace vondrel::platform
