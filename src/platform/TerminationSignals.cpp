#include "platform/TerminationSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/SignalRoads.h"

namespace vondrel::platform {

namespace {
SignalPipe g_requests;
// Set by the handler, cleared when the event loop reads the pipe.
std::atomic<bool> g_waiting{false};
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<void (*)()> g_wake{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free);

// Only async-signal-safe calls here.
extern "C" void OnTerminationSignal(int signal) {
    const int saved = errno;
    g_waiting.store(true);
    g_requests.Put(static_cast<unsigned char>(signal));
    if (void (*wake)() = g_wake.load()) wake();
    errno = saved;
}
}  // namespace

int CatchTerminationSignals() {
    static bool caught = false;
    const int fd = g_requests.Open();
    if (fd < 0 || caught) return fd;
    caught = true;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Every signal whose default action would end the program: SIGTERM,
    // SIGINT and SIGHUP, and as well SIGUSR1, SIGALRM, SIGPWR, the real-time
    // signals and any other of that kind. None of them is used by a library
    // of the program (its network requests ask libcurl not to use SIGALRM).
    SetActionForRoad(SignalRoad::kEnd, action);
    return fd;
}

int ReadTerminationSignal(int fd) {
    const int number = SignalPipe::TakeOne(fd);
    if (number != 0) g_waiting.store(false);
    return number;
}

void WakeOnTerminationSignal(void (*wake)()) { g_wake.store(wake); }

bool TerminationSignalWaiting() { return g_waiting.load(); }

}  // namespace vondrel::platform
