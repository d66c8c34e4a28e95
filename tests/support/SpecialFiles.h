// Things other than a regular file that a user or another program may leave
// at a name the program reads (a pipe, a device, a socket, a folder), and a
// watch that ends the test binary with a clear message when an operation
// waits on one of them for good: such a wait never returns, so the test
// cannot fail any other way.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vondrel::testing {

enum class SpecialKind { Pipe, LinkToDevZero, CharDevice, Socket, Folder };

inline const std::vector<SpecialKind>& SpecialKinds() {
    static const std::vector<SpecialKind> kinds{SpecialKind::Pipe, SpecialKind::LinkToDevZero, SpecialKind::CharDevice,
                                                SpecialKind::Socket, SpecialKind::Folder};
    return kinds;
}

inline std::string KindName(SpecialKind kind) {
    switch (kind) {
        case SpecialKind::Pipe: return "a pipe";
        case SpecialKind::LinkToDevZero: return "a link to /dev/zero";
        case SpecialKind::CharDevice: return "a character device";
        case SpecialKind::Socket: return "a socket";
        case SpecialKind::Folder: return "a folder";
    }
    return "?";
}

// Puts `kind` at `path` (whatever was there goes); an empty string, or what
// failed. The character device is one of the machine's own (the superuser
// makes a node of /dev/zero; anyone else gets a link to /dev/tty, which
// a read would wait on as well).
inline std::string PlaceSpecial(const std::string& path, SpecialKind kind) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    switch (kind) {
        case SpecialKind::Pipe:
            if (::mkfifo(path.c_str(), 0644) != 0) return std::string("mkfifo: ") + std::strerror(errno);
            return "";
        case SpecialKind::LinkToDevZero:
            std::filesystem::create_symlink("/dev/zero", path, ec);
            return ec ? "symlink: " + ec.message() : "";
        case SpecialKind::CharDevice:
            if (::geteuid() == 0) {
                struct stat zero {};
                if (::stat("/dev/zero", &zero) != 0 || ::mknod(path.c_str(), S_IFCHR | 0644, zero.st_rdev) != 0)
                    return std::string("mknod: ") + std::strerror(errno);
                return "";
            }
            std::filesystem::create_symlink("/dev/tty", path, ec);
            return ec ? "symlink: " + ec.message() : "";
        case SpecialKind::Socket: {
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            if (s < 0 || path.size() >= sizeof addr.sun_path) return "socket: path too long";
            std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
            const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            ::close(s);  // the socket file stays, nothing listening behind it
            return bound ? "" : std::string("bind: ") + std::strerror(errno);
        }
        case SpecialKind::Folder:
            std::filesystem::create_directory(path, ec);
            return ec ? "mkdir: " + ec.message() : "";
    }
    return "unknown kind";
}

// Ends the test binary when it lives longer than `seconds` (a bound only an
// operation that waits for good reaches), saying which case hung.
class HangWatch {
public:
    HangWatch(std::string what, int seconds = 60) : what_(std::move(what)) {
        watcher_ = std::thread([this, seconds] {
            std::unique_lock<std::mutex> lock(m_);
            if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
                std::fprintf(stderr, "HANG: %s did not return within %d s\n", what_.c_str(), seconds);
                std::fflush(stderr);
                std::_Exit(3);
            }
        });
    }
    ~HangWatch() {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        watcher_.join();
    }
    HangWatch(const HangWatch&) = delete;
    HangWatch& operator=(const HangWatch&) = delete;

private:
    std::string what_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread watcher_;
};

}  // namespace vondrel::testing
