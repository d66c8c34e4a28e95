// The threads of Qt's global pool, which Qt's drawing uses alone: it hands
// parts of a large image to them and waits for every part. A part handed to
// a pool thread that could not be started (the process limit reached, no
// address space left for its stack) is never done, and the window thread
// would wait for it for good, deaf to every event and ending signal.
#pragma once

#include <string>

namespace vondrel::platform {

// Gives the pool its `count` threads now, before anything is drawn, with a
// stack of `stackBytes` each; they are kept for the program's life (an idle
// one never expires), so no drawing ever has one made. True when all of them
// started. False, with errno (EAGAIN, ENOMEM), when fewer could: the pool
// then holds a thread that never runs, and nothing may be drawn.
bool StartDrawingThreads(int count, unsigned stackBytes);

// What the program says when it ends for want of those threads.
std::string NoDrawingThreadsMessage(int error);

}  // namespace vondrel::platform
