#include "platform/FaultSignals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// The port's line between the program's frame writer (OutgoingFrame) and
// the off-frame writers, in one lock-free word: the sequence number of the
// frame published (high 32 bits), who holds the line (bits 16..23) and how
// many bytes of the frame have gone out (low 16 bits).
enum LineOwner : unsigned {
    kLineFree = 0,
    kLineWriter = 1,     // a frame published, its writer between two write(2) calls
    kLineWriting = 2,    // its writer inside write(2), or filling the frame in
    kLineOffFrames = 3,  // an off-frame writer
};
std::atomic<uint64_t> g_line{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free);
uint64_t Line(uint32_t sequence, unsigned owner, size_t done) {
    return (uint64_t{sequence} << 32) | (uint64_t{owner & 0xFF} << 16) | (done & 0xFFFF);
}
uint32_t SequenceOf(uint64_t line) { return static_cast<uint32_t>(line >> 32); }
unsigned OwnerOf(uint64_t line) { return static_cast<unsigned>((line >> 16) & 0xFF); }
size_t DoneOf(uint64_t line) { return static_cast<size_t>(line & 0xFFFF); }
// The published frame; filled in only while its writer holds the line as
// kLineWriting, read only by the off-frame writer that took it over.
std::atomic<int> g_frame_fd{-1};
std::atomic<size_t> g_frame_size{0};
unsigned char g_frame_bytes[OutgoingFrame::kMax];

// The signals whose handlers write off frames (a crash, a stop), blocked
// around each write(2) of the frame writer and while an off-frame writer
// holds the line, so that a handler never waits for its own thread. Made
// ready from ordinary code before any handler reads them.
sigset_t g_handler_signals;
std::atomic<bool> g_handler_signals_ready{false};
void ReadyHandlerSignals() {
    static const bool ready = [] {
        sigset_t set = SignalsOf(SignalRoad::kCrash);
        const sigset_t stop = SignalsOf(SignalRoad::kStop);
        sigorset(&g_handler_signals, &set, &stop);
        g_handler_signals_ready.store(true);
        return true;
    }();
    (void)ready;
}
bool BlockHandlerSignals(sigset_t& saved) {
    if (!g_handler_signals_ready.load()) return false;
    return ::pthread_sigmask(SIG_BLOCK, &g_handler_signals, &saved) == 0;
}
void Nap() {
    const timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
}
// A holder of the line that does not give it back within this many naps
// (about 2 s) is passed over: the off frames go out anyway.
constexpr int kLineWaits = 2000;

// Writes the off frame kOffFrameCopies times, after completing the frame
// the program's writer has begun. Async-signal-safe.
bool WriteOffFrames(int fd, const unsigned char* bytes, size_t n) {
    sigset_t saved;
    const bool blocked = BlockHandlerSignals(saved);
    uint64_t taken = 0;
    bool held = false;
    for (int waits = 0; !held;) {
        uint64_t line = g_line.load();
        const unsigned owner = OwnerOf(line);
        // A frame on another port is left to its writer: nothing of ours can
        // land inside it.
        if (owner == kLineWriter && g_frame_fd.load() != fd) break;
        if (owner == kLineFree || owner == kLineWriter) {
            if (g_line.compare_exchange_strong(line, Line(SequenceOf(line), kLineOffFrames, DoneOf(line)))) {
                taken = line;
                held = true;
            }
            continue;
        }
        if (waits++ >= kLineWaits) break;
        Nap();
    }
    if (held && OwnerOf(taken) == kLineWriter) {
        const size_t size = g_frame_size.load(), done = DoneOf(taken);
        if (done < size) WriteAll(fd, g_frame_bytes + done, size - done);
    }
    bool all = n > 0;
    for (int copy = 0; copy < kOffFrameCopies; ++copy) all = WriteAll(fd, bytes, n) && all;
    if (held) g_line.store(Line(SequenceOf(taken), kLineFree, 0));
    if (blocked) ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return all;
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
        WriteOffFrames(fd, bytes, n);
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
    ReadyHandlerSignals();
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
    ReadyHandlerSignals();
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
        written = n > 0 && WriteOffFrames(fd, bytes, n);
    }
    g_frame_writers.fetch_sub(1);
    errno = saved;
    return written;
}

OutgoingFrame::OutgoingFrame(int fd, const char* data, size_t n) : size_(n) {
    if (fd < 0 || n == 0 || n > kMax) return;
    ReadyHandlerSignals();
    for (int waits = 0;;) {
        uint64_t line = g_line.load();
        const unsigned owner = OwnerOf(line);
        if (owner == kLineFree) {
            sigset_t saved;
            const bool blocked = BlockHandlerSignals(saved);
            const uint32_t sequence = SequenceOf(line) + 1;
            if (g_line.compare_exchange_strong(line, Line(sequence, kLineWriting, 0))) {
                g_frame_fd.store(fd);
                g_frame_size.store(n);
                std::memcpy(g_frame_bytes, data, n);
                g_line.store(Line(sequence, kLineWriter, 0));
                sequence_ = sequence;
                published_ = true;
            }
            if (blocked) ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
            if (published_) return;
            continue;
        }
        // Another thread's frame: this one goes unpublished. The off frames
        // under way go out first, as they would have had they come later.
        if (owner != kLineOffFrames || waits++ >= kLineWaits) return;
        Nap();
    }
}

OutgoingFrame::~OutgoingFrame() {
    if (!published_ || taken_) return;
    uint64_t line = g_line.load();
    // Taken over meanwhile: the off-frame writer frees the line itself.
    if (SequenceOf(line) == sequence_ && OwnerOf(line) == kLineWriter)
        g_line.compare_exchange_strong(line, Line(sequence_, kLineFree, 0));
}

std::optional<size_t> OutgoingFrame::Begin() {
    if (taken_) return std::nullopt;
    if (!published_) return done_;
    inWrite_ = BlockHandlerSignals(saved_);
    uint64_t line = g_line.load();
    if (SequenceOf(line) == sequence_ && OwnerOf(line) == kLineWriter &&
        g_line.compare_exchange_strong(line, Line(sequence_, kLineWriting, DoneOf(line))))
        return done_ = DoneOf(line);
    if (inWrite_) ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    inWrite_ = false;
    // An off-frame writer took the frame and sends its rest: done when it
    // gives the line back.
    taken_ = true;
    for (int waits = 0; waits < 5 * kLineWaits; ++waits) {
        line = g_line.load();
        if (SequenceOf(line) != sequence_ || OwnerOf(line) != kLineOffFrames) break;
        Nap();
    }
    return std::nullopt;
}

void OutgoingFrame::Wrote(size_t n) {
    done_ = std::min(size_, done_ + n);
    if (!published_ || taken_) return;
    g_line.store(Line(sequence_, kLineWriter, done_));
    if (inWrite_) ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    inWrite_ = false;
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
