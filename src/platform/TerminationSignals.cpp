#include "platform/TerminationSignals.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/FaultSignals.h"
#include "platform/SignalRoads.h"

namespace vondrel::platform {

namespace {
SignalPipe g_requests;
// Set by the handler, cleared when the event loop reads the pipe.
std::atomic<bool> g_waiting{false};
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<void (*)()> g_wake{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free);

// The timer that ends the program when an ending signal waits too long for
// the event loop, and the signal it fires with (one of the ending signals,
// told from a sent one by its origin and value); g_deadline_signal 0: none.
timer_t g_deadline_timer{};
int g_deadline_signal = 0;

static_assert(kEndingSignalDeadlineSeconds == 4, "the text below says 4 s");
constexpr char kHeldText[] =
    "The program did not take the ending signal within 4 s (its window thread is held): it ends now, "
    "without finishing its work.\n";

bool IsDeadline(int signal, const siginfo_t* info) {
    return g_deadline_signal != 0 && signal == g_deadline_signal && info != nullptr && info->si_code == SI_TIMER &&
           info->si_value.sival_ptr == &g_deadline_timer;
}

// Arms the deadline unless it runs already: a signal repeated does not put
// it off. Async-signal-safe.
void ArmDeadline() {
    if (g_deadline_signal == 0) return;
    itimerspec left {};
    if (::timer_gettime(g_deadline_timer, &left) == 0 && (left.it_value.tv_sec != 0 || left.it_value.tv_nsec != 0))
        return;
    itimerspec once {};
    once.it_value.tv_sec = kEndingSignalDeadlineSeconds;
    ::timer_settime(g_deadline_timer, 0, &once, nullptr);
}

void DisarmDeadline() {
    if (g_deadline_signal == 0) return;
    const itimerspec off {};
    ::timer_settime(g_deadline_timer, 0, &off, nullptr);
}

// Only async-signal-safe calls here.
extern "C" void OnTerminationSignal(int signal, siginfo_t* info, void*) {
    const int saved = errno;
    if (IsDeadline(signal, info)) {
        // The event loop has not taken the signal: the window thread is held
        // (by the window system, a library's own wait, a stopped thread).
        // The program ends from here, whatever that thread does, the
        // instrument's actuators switched off first.
        if (g_waiting.load()) {
            [[maybe_unused]] const ssize_t said = ::write(STDERR_FILENO, kHeldText, sizeof kHeldText - 1);
            WritePreparedOffFrame();
            ::_exit(0);
        }
        errno = saved;
        return;
    }
    g_waiting.store(true);
    g_requests.Put(static_cast<unsigned char>(signal));
    ArmDeadline();
    if (void (*wake)() = g_wake.load()) wake();
    errno = saved;
}
}  // namespace

int CatchTerminationSignals() {
    static bool caught = false;
    const int fd = g_requests.Open();
    if (fd < 0 || caught) return fd;
    caught = true;
    // The deadline's timer is made before the handlers, which read it. No
    // thread is started for it: it holds also where no thread can be.
    sigevent event {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGRTMAX;
    event.sigev_value.sival_ptr = &g_deadline_timer;
    if (::timer_create(CLOCK_MONOTONIC, &event, &g_deadline_timer) == 0) g_deadline_signal = SIGRTMAX;
    struct sigaction action {};
    action.sa_sigaction = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    // Every signal whose default action would end the program: SIGTERM,
    // SIGINT and SIGHUP, and as well SIGUSR1, SIGALRM, SIGPWR, the real-time
    // signals and any other of that kind. None of them is used by a library
    // of the program (its network requests ask libcurl not to use SIGALRM).
    SetActionForRoad(SignalRoad::kEnd, action);
    return fd;
}

int ReadTerminationSignal(int fd) {
    const int number = SignalPipe::TakeOne(fd);
    if (number != 0) {
        g_waiting.store(false);
        DisarmDeadline();
    }
    return number;
}

void WakeOnTerminationSignal(void (*wake)()) { g_wake.store(wake); }

bool TerminationSignalWaiting() { return g_waiting.load(); }

}  // namespace vondrel::platform
