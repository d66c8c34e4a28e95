// One program per program folder. The program holds an exclusive lock on its
// program folder itself (flock on the folder) for as long as it runs. The
// kernel releases the lock when the process ends, however it ends (kill -9
// included), so a lock is never left behind.
#pragma once

#include <string>

namespace vondrel::platform {

class ProgramFolderLock {
public:
    enum class State {
        Held,         // this process holds the lock
        Busy,         // another process held it for the whole wait
        Unavailable,  // no lock can be taken (a missing or unreadable folder): error() tells why
        Interrupted,  // `wakeFd` became readable during the wait
    };

    // Takes the lock of `folder`, trying again every 100 ms for up to
    // `waitMs` milliseconds (0: one try). Nothing is made or written in the
    // folder. A wait ends early when `wakeFd` (when not -1) has
    // something to read: the pipe of the ending signals.
    ProgramFolderLock(const std::string& folder, int waitMs, int wakeFd = -1);
    // Releases the lock.
    ~ProgramFolderLock();
    ProgramFolderLock(const ProgramFolderLock&) = delete;
    ProgramFolderLock& operator=(const ProgramFolderLock&) = delete;

    State state() const { return state_; }
    // The errno of an Unavailable lock, else 0.
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
    State state_ = State::Unavailable;
};

// The message of a start refused because the folder is locked.
std::string AlreadyRunningMessage(const std::string& folder);
// The message of a start refused because no lock can be taken on the folder.
std::string NoLockMessage(const std::string& folder, int error);

}  // namespace vondrel::platform
