// A descriptor closed when it goes out of scope, errno kept: the platform's
// file code opens folders and files by descriptor and must not lose the
// errno of a failure while it lets them go.
#pragma once

#include <unistd.h>

#include <cerrno>

namespace vondrel::platform {

struct ScopedFd {
    int fd = -1;
    ScopedFd() = default;
    explicit ScopedFd(int f) : fd(f) {}
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    ~ScopedFd() { Reset(); }
    void Reset(int f = -1) {
        if (fd >= 0) {
            const int e = errno;
            ::close(fd);
            errno = e;
        }
        fd = f;
    }
    int Release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

}  // namespace vondrel::platform
