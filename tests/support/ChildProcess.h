// Running a piece of a test in a child process of its own, so that what it
// costs (its peak memory, an address-space limit it runs under) is its alone
// and no other test's memory counts.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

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
    for (ssize_t got; (got = ::read(fds[0], buf, sizeof buf)) > 0;) r.said.append(buf, static_cast<size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

}  // namespace vondrel::testing
