#include "platform/ProgramLock.h"

#include "platform/Beneath.h"
#include "platform/ProgramFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <chrono>

namespace vondrel::platform {

namespace {
// The folder itself is locked, not a file in it: nothing at any name in the
// folder (a link, a folder, a file with a second name shared with a copy of
// the folder) can move the lock elsewhere or share it, nothing is created,
// and a folder this user may only read is locked as well. A program folder
// that is a link the user made is locked as the folder it leads to, which is
// what every copy started on it works in.
// The descriptor must not reach a program this one starts (the automatic
// restart): an inherited descriptor would keep the lock while the child lives
// and shut the child itself out.
int OpenFolderForLock(const std::string& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}
}  // namespace

ProgramFolderLock::ProgramFolderLock(const std::string& folder, int waitMs, int wakeFd) {
    fd_ = OpenFolderForLock(folder);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
    int err = 0;
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            state_ = State::Held;
            // The folder locked is the program folder every file operation
            // is made below (by its descriptor, whatever its name leads to
            // later). A descriptor of its own (not a copy of this one, which
            // would share the lock and keep it after the release).
            if (folder == ProgramFolder()) {
                if (const int own = ::openat(fd_, ".", O_PATH | O_DIRECTORY | O_CLOEXEC); own >= 0)
                    AdoptProgramFolderFd(own);
            }
            return;
        }
        err = errno;
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK) break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        pollfd wake{wakeFd, POLLIN, 0};
        if (::poll(&wake, 1, static_cast<int>(std::min<long long>(100, left + 1))) > 0) {
            state_ = State::Interrupted;
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    state_ = err == EWOULDBLOCK ? State::Busy : State::Unavailable;
    error_ = state_ == State::Unavailable ? err : 0;
    ::close(fd_);
    fd_ = -1;
}

ProgramFolderLock::~ProgramFolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::string AlreadyRunningMessage(const std::string& folder) {
    return "Vondrel is already running with the program folder " + folder;
}

std::string NoLockMessage(const std::string& folder, int error) {
    return "Vondrel cannot lock the program folder " + folder + ": " + std::strerror(error) +
           ". Only one copy may run on a program folder, and without the lock that cannot be made sure of.";
}

}  // namespace vondrel::platform
