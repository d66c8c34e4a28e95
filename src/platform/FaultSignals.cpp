#include "platform/FaultSignals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "platform/SignalRoads.h"

namespace vondrel::platform {

namespace {

// What the handler reads: the descriptor, and the frame packed into one
// word (its length in the low byte, then its bytes). Lock-free atomics, so
// the handler may read them whatever the program was doing.
std::atomic<int> g_crash_fd{-1};
std::atomic<uint64_t> g_crash_frame{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free);
// The WritePreparedOffFrame calls under way: the descriptor is not given up
// while one may still write to it, since its number may come back for a
// data file.
std::atomic<int> g_frame_writers{0};
static_assert(kCrashFrameMax + 1 <= sizeof(uint64_t));

// The actions before ours, brought back before the signal ends the program.
struct sigaction g_previous[NSIG];
bool g_crash_handlers_installed = false;

// A stack overflow leaves no room on the thread's own stack for a handler.
alignas(16) char g_alternate_stack[64 * 1024];

// write(2) until the frame is out; a full output queue is waited on for at
// most about a second (nanosleep), a failure gives up. True when all went.
bool WriteAll(int fd, const unsigned char* bytes, size_t n) {
    size_t done = 0;
    for (int waits = 0; done < n && waits < 1000;) {
        const ssize_t w = ::write(fd, bytes + done, n - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const timespec pause{0, 1000000};
            ::nanosleep(&pause, nullptr);
            ++waits;
        } else {
            return false;
        }
    }
    return done == n;
}

// The prepared frame unpacked into `bytes`; its length.
size_t UnpackFrame(uint64_t packed, unsigned char (&bytes)[kCrashFrameMax]) {
    size_t n = static_cast<size_t>(packed & 0xFF);
    if (n > kCrashFrameMax) n = kCrashFrameMax;
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(packed >> (8 * (i + 1)));
    return n;
}

// Only async-signal-safe calls here.
extern "C" void OnCrashSignal(int signal, siginfo_t* info, void*) {
    const int saved = errno;
    // The action before ours first: a fault inside this handler, or the
    // signal coming again, then ends the program as it would have.
    ::sigaction(signal, &g_previous[signal], nullptr);
    // Once, whichever thread crashes first.
    const int fd = g_crash_fd.exchange(-1);
    if (fd >= 0) {
        unsigned char bytes[kCrashFrameMax];
        const size_t n = UnpackFrame(g_crash_frame.load(), bytes);
        WriteAll(fd, bytes, n);
    }
    errno = saved;
    // A fault of the processor (SIGSEGV, SIGBUS, SIGFPE, SIGILL raised by an
    // instruction) comes back by itself when its instruction runs again
    // after the return. Any other signal is sent again: one that was sent
    // (kill, raise, abort), and one the kernel sent that would not come back
    // (SIGXCPU from a CPU-time limit, SIGTRAP from a breakpoint, SIGSYS from
    // a refused system call). Blocked while this handler runs, it is
    // delivered with the action before ours as the handler returns.
    const bool instructionFault =
        info != nullptr && info->si_code > 0 && info->si_code != SI_KERNEL &&
        (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL);
    if (!instructionFault) ::raise(signal);
}

}  // namespace

void IgnoreWriteFaultSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    SetActionForRoad(SignalRoad::kIgnored, ignore);
}

void CatchCrashSignals() {
    if (g_crash_handlers_installed) return;
    g_crash_handlers_installed = true;
    stack_t alternate{};
    alternate.ss_sp = g_alternate_stack;
    alternate.ss_size = sizeof g_alternate_stack;
    ::sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_sigaction = OnCrashSignal;
    // Every signal whose default action ends the program with a core dump
    // (SIGXFSZ aside, which is ignored): the faults of the processor,
    // SIGABRT (an uncaught exception ends there), and SIGQUIT (Ctrl-\),
    // SIGTRAP, SIGSYS, SIGXCPU (a CPU-time limit). Another of them while the
    // handler runs waits for it.
    action.sa_mask = SignalsOf(SignalRoad::kCrash);
    // On the alternate stack of the thread it runs on, where it has one: the
    // window thread's here, any other thread's its ThreadSignalStack.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    SetActionForRoad(SignalRoad::kCrash, action, g_previous);
}

void PrepareCrashFrame(int fd, std::string_view frame) {
    g_crash_fd.store(-1);
    if (fd < 0 || frame.size() > kCrashFrameMax) return;
    uint64_t packed = frame.size();
    for (size_t i = 0; i < frame.size(); ++i) packed |= uint64_t{static_cast<unsigned char>(frame[i])} << (8 * (i + 1));
    g_crash_frame.store(packed);
    g_crash_fd.store(fd);
}

void ForgetCrashFrame(int fd) {
    int expected = fd;
    g_crash_fd.compare_exchange_strong(expected, -1);
    // A write that took the descriptor before it was forgotten ends first
    // (within about a second, WriteAll's longest wait).
    while (g_frame_writers.load() > 0) {
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
}

bool WritePreparedOffFrame() {
    const int saved = errno;
    g_frame_writers.fetch_add(1);
    const int fd = g_crash_fd.load();
    bool written = false;
    if (fd >= 0) {
        unsigned char bytes[kCrashFrameMax];
        const size_t n = UnpackFrame(g_crash_frame.load(), bytes);
        written = n > 0 && WriteAll(fd, bytes, n);
    }
    g_frame_writers.fetch_sub(1);
    errno = saved;
    return written;
}

ThreadSignalStack::ThreadSignalStack() {
    constexpr size_t kSize = 64 * 1024;
    memory_ = std::malloc(kSize);
    if (memory_ == nullptr) return;
    stack_t alternate{};
    alternate.ss_sp = memory_;
    alternate.ss_size = kSize;
    if (::sigaltstack(&alternate, nullptr) != 0) {
        std::free(memory_);
        memory_ = nullptr;
    }
}

ThreadSignalStack::~ThreadSignalStack() {
    if (memory_ == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    std::free(memory_);
}

}  // namespace vondrel::platform
