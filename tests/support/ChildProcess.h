// Running a piece of a test in a child process of its own, so that what it
// costs (its peak memory, an address-space limit it runs under) is its alone
// and no other test's memory counts.
#pragma once

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "ProcessSignal.h"

namespace vondrel::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM" the peak); -1 when
// it is not there.
inline long StatusKb(const std::string& field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Lets this process's address space grow by no more than `mb` beyond what it
// holds now; false when the limit could not be set.
inline bool LimitAddressSpaceGrowth(long mb) {
    long pages = 0;
    if (std::ifstream statm("/proc/self/statm"); !(statm >> pages)) return false;
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (static_cast<rlim_t>(mb) << 20);
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

struct ChildResult {
    bool exited = false;  // the child ended normally with status 0
    std::string said;     // what `work` returned
};

// Runs `work` in a forked child and hands back what it returned. A child
// that dies, or ends with another status (work may _exit(n) itself), reads
// as not exited.
inline ChildResult RunInChild(const std::function<std::string()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {};
    }
    if (pid == 0) {
        ::close(fds[0]);
        const std::string said = work();
        for (size_t done = 0; done < said.size();) {
            const ssize_t n = ::write(fds[1], said.data() + done, said.size() - done);
            if (n <= 0) ::_exit(4);
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    ChildResult r;
    char buf[4096];
    // What the child says, until it ends; a bound only a child that hangs
    // reaches (it is then killed below).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd readable{fds[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t got = ::read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        r.said.append(buf, static_cast<size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    WaitForChild(pid, &status);
    r.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

}  // namespace vondrel::testing
