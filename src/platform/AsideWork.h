// File work that the window thread waits for without stopping: the work runs
// on a thread of its own while the window thread pumps events, so the
// acquisition tick and the windows go on while a disk does not answer.
#pragma once

#include <functional>

namespace vondrel::platform {

// Runs `work` and returns once it is done. With an event pump installed
// (the program's windows), `work` runs on a thread of its own while this
// thread pumps events; pieces of work run one at a time in the order they
// were asked for, a piece asked for from within the pump (re-entry) after
// the ones before it, so a later save of a file never lands before an
// earlier one. Without a pump (plain code, tests), or when no thread can be
// started, `work` runs here, still in its turn. `work` touches nothing but
// what it is handed: the window thread goes on meanwhile.
void RunAside(const std::function<void()>& work);

}  // namespace vondrel::platform
