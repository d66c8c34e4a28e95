// The signals that would end the program while it drives the instrument,
// with the heater and the light left as they were.
//
// A write to a pipe nobody reads (standard error piped to a logger that has
// ended) raises SIGPIPE, and a write past the file-size limit (a quota,
// `ulimit -f`) raises SIGXFSZ; both end a program by default. Ignored, the
// write fails instead (EPIPE, EFBIG) and the program goes on: a message on
// standard error is then lost, a data file's write takes the road of a full
// disk.
//
// A crash, and any other signal whose default action ends the program with
// a core dump (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT: an uncaught
// exception ends in the last; SIGQUIT from Ctrl-\, SIGTRAP, SIGSYS, SIGXCPU
// from a CPU-time limit; see platform/SignalRoads.h), is not survived, but
// before it ends the program its handler writes a prepared frame, the
// actuators-off frame, kOffFrameCopies times to the instrument's open port
// with write(2) alone;
// the signal then ends the program as before (core dump included).
#pragma once

#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace vondrel::platform {

// SIGPIPE and SIGXFSZ ignored from here on.
void IgnoreWriteFaultSignals();

// Installs the crash handlers (once), on an alternate stack of the calling
// thread, so that a stack overflow is caught too.
void CatchCrashSignals();

// The largest frame the crash handler can hold.
inline constexpr size_t kCrashFrameMax = 7;

// From now on a crash writes `frame` (at most kCrashFrameMax bytes; a
// longer one clears what was prepared) kOffFrameCopies times to `fd`.
void PrepareCrashFrame(int fd, std::string_view frame);

// Nothing is written on a crash any more, when `fd` is the descriptor
// prepared; to be called before the descriptor is closed, as its number may
// come back for another file. A WritePreparedOffFrame under way on another
// thread is waited for.
void ForgetCrashFrame(int fd);

// How many times every frame that switches the actuators off goes out: the
// instrument does not answer it, and takes a repeated state as the same
// state, so the copies stand in for a confirmation when one or two frames
// are lost on the line.
inline constexpr int kOffFrameCopies = 3;

// Writes the prepared frame kOffFrameCopies times to the prepared descriptor
// with write(2) alone, keeping both for later: async-signal-safe, callable
// from any thread (a watchdog, a stop signal's handler). A frame another
// thread, or the code this handler interrupted, has begun on the port
// (OutgoingFrame) is completed first, so the off frames never land inside
// it. False when nothing is prepared or the frames could not be written
// whole.
bool WritePreparedOffFrame();

// A frame being written to the instrument's port by the program's own
// writer, published for the off-frame writers: while it lives, a
// WritePreparedOffFrame or a crash handler on any thread first sends what
// is left of the frame, takes the frame over, and only then writes its own
// frames; the writer then writes nothing more of it. No lock a handler
// could wait on: the writer's write(2) calls are kept whole by blocking the
// handlers' signals on its thread for each call, and the other threads wait
// for that call to return (a non-blocking write, at once).
//
//     OutgoingFrame frame(fd, data, n);
//     while (auto at = frame.Begin()) {      // nullopt: taken over, all out
//         ssize_t w = write(fd, data + *at, n - *at);
//         frame.Wrote(w > 0 ? w : 0);
//         ...
//     }
class OutgoingFrame {
public:
    // The largest frame published; a longer write is not published.
    static constexpr size_t kMax = 16;
    // Publishes the frame, after an off-frame write under way has ended.
    OutgoingFrame(int fd, const char* data, size_t n);
    ~OutgoingFrame();
    OutgoingFrame(const OutgoingFrame&) = delete;
    OutgoingFrame& operator=(const OutgoingFrame&) = delete;

    // Before each write(2): the offset to write from (n when all is out),
    // with the handlers' signals blocked until Wrote; nullopt once an
    // off-frame writer has taken the frame over and sent the rest.
    std::optional<size_t> Begin();
    // After the write(2) that Begin allowed: `n` more bytes went out.
    void Wrote(size_t n);

private:
    uint32_t sequence_ = 0;
    bool published_ = false;
    bool taken_ = false;
    bool inWrite_ = false;
    size_t size_ = 0, done_ = 0;
    sigset_t saved_{};
};

// An alternate signal stack for the calling thread while the object lives,
// so that a stack overflow on that thread reaches the crash handler. Every
// thread the program starts makes one first thing.
class ThreadSignalStack {
public:
    ThreadSignalStack();
    ~ThreadSignalStack();
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

private:
    void* memory_ = nullptr;
};

// A thread of the program: `work` runs on it with its ThreadSignalStack,
// made before anything else. Every thread the program starts is started
// here, so that a stack overflow on any of them still switches the
// actuators off.
//
// A thread that cannot be started (no process left under the user's limit,
// no memory for its stack) gives a thread that is not joinable, with errno
// saying why (EAGAIN, ENOMEM), never an exception: the caller decides what
// goes on without it.
template <class Work>
std::thread StartThread(Work&& work) noexcept {
    try {
        return std::thread([work = std::forward<Work>(work)]() mutable {
            ThreadSignalStack stack;
            std::invoke(work);
        });
    } catch (const std::system_error& e) {
        errno = e.code().value() != 0 ? e.code().value() : EAGAIN;
    } catch (...) {
        errno = ENOMEM;
    }
    return std::thread();
}

}  // namespace vondrel::platform
