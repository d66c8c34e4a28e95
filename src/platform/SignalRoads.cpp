/*
 * Sorts every signal number from 1 to SIGRTMAX into a road by rule, from its default action with a
 * few set exceptions. SignalsOf and SetActionForRoad go over that whole range and use RoadOf for
 * each number, so a signal lands in a set or gets a handler only through the rule. SignalPipe is
 * the non-blocking pipe that a handler writes a byte into and the event loop drains.
 */
#include "platform/SignalRoads.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace vondrel::platform {

DefaultAction DefaultActionOf(int signal) {
    if (signal < 1 || signal > SIGRTMAX) return DefaultAction::kNone;
    // glibc keeps the first real-time numbers (32 and 33) for its threads;
    // SIGRTMIN is the first one left to programs.
    if (signal > SIGSYS && signal < SIGRTMIN) return DefaultAction::kNone;
    switch (signal) {
        case SIGQUIT: case SIGILL: case SIGTRAP: case SIGABRT: case SIGBUS: case SIGFPE:
        case SIGSEGV: case SIGXCPU: case SIGXFSZ: case SIGSYS:
            return DefaultAction::kCoreDump;
        case SIGSTOP: case SIGTSTP: case SIGTTIN: case SIGTTOU:
            return DefaultAction::kStop;
        case SIGCONT:
            return DefaultAction::kContinue;
        case SIGCHLD: case SIGURG: case SIGWINCH:
            return DefaultAction::kIgnore;
        default:
            // SIGHUP, SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
            // SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGPIPE, SIGKILL, every
            // real-time signal, and any signal this list does not know.
            return DefaultAction::kTerminate;
    }
}

SignalRoad RoadOf(int signal) {
    // Checked before the default action: SIGKILL's would give kEnd and SIGSTOP's kStop, and
    // neither can take a handler.
    if (signal == SIGKILL || signal == SIGSTOP) return SignalRoad::kUncatchable;
    // Checked before the switch because SIGXFSZ's default action is a core dump and SIGPIPE's is
    // ending, which would put them on kCrash and kEnd.
    if (signal == SIGPIPE || signal == SIGXFSZ) return SignalRoad::kIgnored;
    switch (DefaultActionOf(signal)) {
        case DefaultAction::kCoreDump: return SignalRoad::kCrash;
        case DefaultAction::kStop: return SignalRoad::kStop;
        case DefaultAction::kTerminate: return SignalRoad::kEnd;
        // kContinue, kIgnore and kNone all land here.
        default: return SignalRoad::kDefault;
    }
}

sigset_t SignalsOf(SignalRoad road) {
    sigset_t set;
    sigemptyset(&set);
    for (int signal = 1; signal <= SIGRTMAX; ++signal)
        if (RoadOf(signal) == road) sigaddset(&set, signal);
    return set;
}

void SetActionForRoad(SignalRoad road, const struct sigaction& action, struct sigaction* previous) {
    for (int signal = 1; signal <= SIGRTMAX; ++signal)
        if (RoadOf(signal) == road) ::sigaction(signal, &action, previous != nullptr ? &previous[signal] : nullptr);
}

int SignalPipe::Open() {
    // A second call hands back the same read end without making a new pipe.
    if (fds_[0] >= 0) return fds_[0];
    if (::pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) {
        // Reset to -1 after a failure, so a later call tries pipe2 again.
        fds_[0] = fds_[1] = -1;
        return -1;
    }
    return fds_[0];
}

void SignalPipe::Put(unsigned char byte) const {
    // The write end is non-blocking, so a full pipe makes the write fail at once and the handler
    // is never held.
    [[maybe_unused]] ssize_t written = ::write(fds_[1], &byte, 1);
}

int SignalPipe::TakeOne(int fd) {
    unsigned char byte = 0;
    return ::read(fd, &byte, 1) == 1 ? byte : 0;
}

bool SignalPipe::TakeAll(int fd) {
    unsigned char bytes[64];
    bool any = false;
    while (::read(fd, bytes, sizeof bytes) > 0) any = true;
    return any;
}

}  // namespace vondrel::platform
