#include "platform/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/SignalRoads.h"

namespace vondrel::platform {

namespace {
int g_pipe[2] = {-1, -1};
// Set by the handler, cleared when the event loop reads the pipe.
std::atomic<bool> g_waiting{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Only async-signal-safe calls here.
extern "C" void OnTerminationSignal(int signal) {
    const int saved = errno;
    g_waiting.store(true);
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a request to end; losing this one is fine.
    [[maybe_unused]] ssize_t written = ::write(g_pipe[1], &number, 1);
    errno = saved;
}
}  // namespace

int CatchTerminationSignals() {
    if (g_pipe[0] >= 0) return g_pipe[0];
    if (::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return -1;
    }
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Every signal whose default action would end the program: SIGTERM,
    // SIGINT and SIGHUP, and as well SIGUSR1, SIGALRM, SIGPWR, the real-time
    // signals and any other of that kind. None of them is used by a library
    // of the program (its network requests ask libcurl not to use SIGALRM).
    SetActionForRoad(SignalRoad::kEnd, action);
    return g_pipe[0];
}

int ReadTerminationSignal(int fd) {
    unsigned char number = 0;
    if (::read(fd, &number, 1) != 1) return 0;
    g_waiting.store(false);
    return number;
}

bool TerminationSignalWaiting() { return g_waiting.load(); }

}  // namespace vondrel::platform
