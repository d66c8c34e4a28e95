// Room for threads under the process limit. Qt starts threads of its own as
// its application is made on a display (the display's event reader, the
// session bus's) and waits for good for one that could not be started, so
// the room for them is looked for before.
#pragma once

namespace vondrel::platform {

// Whether `count` threads can run beside those of the process now: starts
// them all at once and ends them. False, with errno set to the system's
// reason, when one of them could not be started.
bool RoomForThreads(int count);

}  // namespace vondrel::platform
