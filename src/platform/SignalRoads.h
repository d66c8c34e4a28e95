// Which road each signal takes in the program, decided by rule from the
// signal's default action, so that no signal whose default action would end
// or stop the program while it drives the instrument is missed because
// nobody listed it (SIGQUIT from Ctrl-\, SIGXCPU from a CPU-time limit,
// SIGUSR1, the real-time signals, ...).
//
// The default actions are those of signal(7): a signal ends the process
// (Term), ends it with a core dump (Core), stops it (Stop), continues it
// (Cont) or is ignored (Ign). Every signal number from 1 to SIGRTMAX whose
// action is not listed below as Core, Stop, Cont or Ign ends the process,
// the real-time signals SIGRTMIN..SIGRTMAX included; so a signal this table
// does not know of falls on the side of ending, and is caught.
#pragma once

#include <signal.h>

namespace vondrel::platform {

enum class DefaultAction { kTerminate, kCoreDump, kStop, kContinue, kIgnore, kNone };

// The default action of `signal`; kNone for a number that is no signal the
// program may handle: 0, above SIGRTMAX, or one the C library keeps for
// itself (the numbers between SIGSYS and SIGRTMIN, used by its threads).
DefaultAction DefaultActionOf(int signal);

enum class SignalRoad {
    // Left at its default action: it neither ends nor stops the program
    // (SIGCHLD, SIGURG, SIGWINCH, SIGCONT), or it is no signal to handle.
    kDefault,
    // SIGKILL and SIGSTOP: no handler can run for them.
    kUncatchable,
    // SIGPIPE and SIGXFSZ (a failed write): ignored, the write fails and the
    // program goes on.
    kIgnored,
    // Would end the process with a core dump: the prepared off frame is
    // written, then the signal ends the program by its default action (the
    // core dump kept). Faults of the processor and signals meant to leave a
    // core for a look afterwards (SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU) alike.
    kCrash,
    // Would stop the process (Ctrl-Z, a background read or write on the
    // terminal): the prepared off frame is written, then the signal stops
    // the program by its default action; after SIGCONT the actuators are
    // driven again.
    kStop,
    // Would end the process: it asks the program to end as SIGTERM does,
    // through the event loop, which switches the actuators off and writes
    // the run's records.
    kEnd,
};

SignalRoad RoadOf(int signal);

// Every signal that takes `road`, as a set.
sigset_t SignalsOf(SignalRoad road);

// Sets `action` for every signal that takes `road`; the action each had
// before goes to previous[signal] when `previous` (an array of NSIG) is given.
void SetActionForRoad(SignalRoad road, const struct sigaction& action, struct sigaction* previous = nullptr);

// The pipe by which a handler hands a signal to the event loop: the handler
// puts one byte in, the event loop reads the non-blocking read end when it
// becomes readable and acts there, where it may talk to the instrument and
// close files.
class SignalPipe {
public:
    // Makes the pipe (once); the read end, or -1 when no pipe could be made.
    int Open();
    // From a handler (async-signal-safe): one byte in. A full pipe already
    // holds a signal; losing this one is fine.
    void Put(unsigned char byte) const;
    // Takes one byte out of the read end `fd`; 0 when none is waiting.
    static int TakeOne(int fd);
    // Empties the read end `fd`; true when at least one byte was waiting.
    static bool TakeAll(int fd);

private:
    int fds_[2] = {-1, -1};
};

}  // namespace vondrel::platform
