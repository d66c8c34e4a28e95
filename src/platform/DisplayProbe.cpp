/*
 * Checks that an X display answers, within one deadline. ParseDisplay turns a DISPLAY value into a
 * Unix socket path or an IPv4 host and port. DisplayAnswersAt opens a non-blocking socket,
 * connects, sends the X opening and waits for one byte of reply. Every wait counts against a
 * single deadline fixed at the start. Socket closes the descriptor on every return. The result is
 * true for a reply, false for a connection not taken or no reply in time, and nullopt when there
 * is no server to ask.
 */
#include "platform/DisplayProbe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vondrel::platform {

namespace {

// Owns one descriptor and closes it when destroyed, unless it is negative (a failed socket call).
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// An empty string is refused, so ":" and ":.0" give nullopt.
bool AllDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Waits until `fd` is ready for `events` or `timeout` has passed.
bool Ready(int fd, short events, std::chrono::steady_clock::time_point until) {
    // The time left is recomputed each round, so a poll interrupted by a signal (EINTR) retries
    // without running past the deadline. Less than 1 ms left counts as expired.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

}  // namespace

std::optional<DisplayAddress> ParseDisplay(const std::string& display) {
    // The last colon splits the value. For ":1.0" the host is "" and the number is "1" once the
    // screen part after the dot is cut.
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string host = display.substr(0, colon);
    std::string number = display.substr(colon + 1);
    if (const size_t dot = number.find('.'); dot != std::string::npos) number.resize(dot);
    // At most five digits, so the std::stoi below cannot overflow.
    if (!AllDigits(number) || number.size() > 5) return std::nullopt;
    DisplayAddress a;
    if (host.empty() || host == "unix") {
        // ":1" or "unix:1" gives /tmp/.X11-unix/X1.
        a.unixPath = "/tmp/.X11-unix/X" + number;
        return a;
    }
    in_addr v4{};
    // Only "localhost" and dotted IPv4 text are taken. Any other host name would need a lookup and
    // gives nullopt.
    if (host == "localhost") a.host = "127.0.0.1";
    else if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) a.host = host;
    else return std::nullopt;
    a.port = 6000 + std::stoi(number);
    return a;
}

std::optional<bool> DisplayAnswers(const std::string& display, std::chrono::milliseconds timeout) {
    const auto address = ParseDisplay(display);
    if (!address) return std::nullopt;
    return DisplayAnswersAt(*address, timeout);
}

std::optional<bool> DisplayAnswersAt(const DisplayAddress& a, std::chrono::milliseconds timeout) {
    const DisplayAddress* address = &a;
    // The same deadline covers both the wait for the connection and the wait for the reply.
    const auto until = std::chrono::steady_clock::now() + timeout;
    const bool local = !address->unixPath.empty();
    Socket s(::socket(local ? AF_UNIX : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (s.fd() < 0) return std::nullopt;
    int rc = -1;
    if (local) {
        sockaddr_un un{};
        un.sun_family = AF_UNIX;
        // The path needs room for a terminating zero. un is zeroed, so copying the bytes alone
        // leaves the path terminated.
        if (address->unixPath.size() >= sizeof un.sun_path) return std::nullopt;
        std::memcpy(un.sun_path, address->unixPath.c_str(), address->unixPath.size());
        rc = ::connect(s.fd(), reinterpret_cast<const sockaddr*>(&un), sizeof un);
    } else {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(static_cast<uint16_t>(address->port));
        ::inet_pton(AF_INET, address->host.c_str(), &in.sin_addr);
        rc = ::connect(s.fd(), reinterpret_cast<const sockaddr*>(&in), sizeof in);
    }
    if (rc != 0) {
        // A server that cannot take the connection at once: a full backlog
        // (nobody accepts) is a display that does not answer; no server
        // there at all is no display to ask.
        if (errno == EAGAIN) return false;
        if (errno != EINPROGRESS) return std::nullopt;
        // A connect still in progress is waited for as writability. SO_ERROR then tells whether it
        // succeeded.
        if (!Ready(s.fd(), POLLOUT, until)) return false;
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return std::nullopt;
    }
    // The X protocol's opening, little-endian, version 11.0, no
    // authorization: any server replies (success, failure or "authenticate").
    static const unsigned char kOpening[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // MSG_NOSIGNAL makes a peer that has closed give an error rather than SIGPIPE. EAGAIN means
    // the socket took no bytes, which is treated as not answering.
    if (::send(s.fd(), kOpening, sizeof kOpening, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof kOpening))
        return errno == EAGAIN ? std::optional<bool>(false) : std::nullopt;
    if (!Ready(s.fd(), POLLIN, until)) return false;
    unsigned char reply = 0;
    // Any single byte counts as an answer. An orderly close (0) or an error gives false.
    return ::recv(s.fd(), &reply, 1, 0) == 1;
}

}  // namespace vondrel::platform
