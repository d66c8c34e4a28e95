// Signals sent by tests go to one process the test knows it started, never
// further. kill(2) reads a pid of 0 as the caller's whole process group (the
// test runner and everything started with it) and -1 as every process it
// may signal; a QProcess that never started, or a fork that failed, hands
// back such a pid. A pid that names no single process is refused here and
// the test fails instead.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace vondrel::testing {

// Sends `signal` to process `pid`; false (and a failure of the running
// test for a pid of 0 or below) when it was not sent.
inline bool SignalProcess(pid_t pid, int signal) {
    if (pid <= 0) {
        ADD_FAILURE() << "signal " << signal << " not sent: pid " << pid << " names no single process";
        return false;
    }
    return ::kill(pid, signal) == 0;
}

// Sends `signal` to the program a QProcess `p` started, while it runs; false
// (and a failure of the running test) when it does not (it never started,
// or has ended and given its pid back).
template <class Process>
bool SignalRunning(Process& p, int signal) {
    if (p.state() != Process::Running) {
        ADD_FAILURE() << "signal " << signal << " not sent: " << p.program().toStdString() << " is not running ("
                      << p.errorString().toStdString() << ")";
        return false;
    }
    return SignalProcess(static_cast<pid_t>(p.processId()), signal);
}

// Whether process `pid` is still there; false for a pid that names no
// single process.
inline bool ProcessExists(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// Waits for the child `pid` to end and gives its status as waitpid does;
// a child that has not ended within `bound` (reached only by one that hangs)
// is killed, reaped, and the running test fails. The pid, or -1 when it
// names no child of this process.
inline pid_t WaitForChild(pid_t pid, int* status,
                          std::chrono::steady_clock::duration bound = std::chrono::seconds(120)) {
    int ignored = 0;
    if (!status) status = &ignored;
    if (pid <= 0) {
        ADD_FAILURE() << "no child to wait for: pid " << pid;
        return -1;
    }
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const pid_t ended = ::waitpid(pid, status, WNOHANG);
        if (ended != 0) return ended;
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "child " << pid << " did not end in time: killed";
    SignalProcess(pid, SIGKILL);
    return ::waitpid(pid, status, 0);
}

}  // namespace vondrel::testing
