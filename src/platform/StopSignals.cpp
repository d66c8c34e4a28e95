#include "platform/StopSignals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FaultSignals.h"
#include "platform/SignalRoads.h"

namespace vondrel::platform {

namespace {
SignalPipe g_continues;

// Only async-signal-safe calls here and below.
void TellContinued() { g_continues.Put(1); }

extern "C" void OnContinueSignal(int) {
    const int saved = errno;
    TellContinued();
    errno = saved;
}

extern "C" void OnStopSignal(int signal) {
    const int saved = errno;
    WritePreparedOffFrame();
    // The signal once more with its default action: blocked while this
    // handler runs, it is delivered, and stops the whole program, when it
    // is unblocked below. The program goes on from there after SIGCONT, or
    // at once when the system discards the stop (a process group no shell
    // can continue).
    struct sigaction stop {}, ours {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    ::sigaction(signal, &stop, &ours);
    ::raise(signal);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    ::pthread_sigmask(SIG_BLOCK, &just, nullptr);
    ::sigaction(signal, &ours, nullptr);
    TellContinued();
    errno = saved;
}
}  // namespace

int CatchStopSignals() {
    static bool caught = false;
    const int fd = g_continues.Open();
    if (fd < 0 || caught) return fd;
    caught = true;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = OnContinueSignal;
    ::sigaction(SIGCONT, &action, nullptr);
    // Every signal whose default action stops the program, SIGSTOP aside.
    action.sa_handler = OnStopSignal;
    SetActionForRoad(SignalRoad::kStop, action);
    return fd;
}

bool ReadContinues(int fd) { return SignalPipe::TakeAll(fd); }

}  // namespace vondrel::platform
