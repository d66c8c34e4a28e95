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

// Runs `work` as RunAside does, but outside the order of its pieces: for a
// window's long work (a report read and written) that may ask the user
// through boxes meanwhile. A piece of RunAside asked for while such work
// waits for a box's answer therefore never waits for that work.
void RunAsideOutOfTurn(const std::function<void()>& work);

// Runs `task` on the window thread and returns once it has run; what it
// throws is thrown here. Called from work running aside, the task is handed
// to the window thread, which runs it while it waits for work aside (boxes,
// widgets: what only the window thread may touch); called anywhere else it
// runs here.
void OnWindowThread(const std::function<void()>& task);

}  // namespace vondrel::platform
