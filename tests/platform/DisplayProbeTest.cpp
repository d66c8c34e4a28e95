// Asking a display whether it answers: a server that replies to the X
// protocol's opening answers, one that takes the connection and stays
// silent (a stopped server) does not, and where nobody listens there is no
// display to ask.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "TempFolder.h"
#include "platform/DisplayProbe.h"

namespace vondrel::platform {
namespace {

using namespace std::chrono_literals;

TEST(DisplayProbe, DisplayValuesNameTheirSocket) {
    struct Case {
        const char* display;
        const char* path;
        const char* host;
        int port;
    } cases[] = {
        {":1", "/tmp/.X11-unix/X1", "", 0},
        {":12.0", "/tmp/.X11-unix/X12", "", 0},
        {"unix:3", "/tmp/.X11-unix/X3", "", 0},
        {"localhost:10.0", "", "127.0.0.1", 6010},
        {"127.0.0.1:2", "", "127.0.0.1", 6002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        const auto a = ParseDisplay(c.display);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->unixPath, c.path);
        EXPECT_EQ(a->host, c.host);
        EXPECT_EQ(a->port, c.port);
    }
    for (const char* none : {"", "1", ":", ":x", "somehost:0", ":1x"}) EXPECT_FALSE(ParseDisplay(none)) << none;
}

// A listening socket at a path of the test's own, whose server replies to
// what it reads or stays silent.
class FakeServer {
public:
    FakeServer(const std::string& path, bool replies) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un un{};
        un.sun_family = AF_UNIX;
        std::memcpy(un.sun_path, path.c_str(), path.size());
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&un), sizeof un) == 0 && ::listen(fd_, 4) == 0;
        if (ok_ && replies)
            thread_ = std::thread([this] {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                char opening[12];
                if (::recv(c, opening, sizeof opening, MSG_WAITALL) == sizeof opening) {
                    const char failed[8] = {0, 0, 11, 0, 0, 0, 0, 0};
                    (void)!::send(c, failed, sizeof failed, MSG_NOSIGNAL);
                }
                ::close(c);
            });
    }
    ~FakeServer() {
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ok() const { return ok_; }

private:
    int fd_;
    bool ok_ = false;
    std::thread thread_;
};

TEST(DisplayProbe, AServerThatRepliesAnswersASilentOneDoesNot) {
    testing::TempFolder folder;
    DisplayAddress a;
    {
        a.unixPath = folder / "X1";
        FakeServer server(a.unixPath, true);
        ASSERT_TRUE(server.Ok());
        EXPECT_EQ(DisplayAnswersAt(a, 30s), std::optional<bool>(true));
    }
    {
        a.unixPath = folder / "X2";
        FakeServer server(a.unixPath, false);
        ASSERT_TRUE(server.Ok());
        EXPECT_EQ(DisplayAnswersAt(a, 200ms), std::optional<bool>(false));
    }
    a.unixPath = folder / "X3";  // nobody there
    EXPECT_EQ(DisplayAnswersAt(a, 200ms), std::nullopt);
}

}  // namespace
}  // namespace vondrel::platform
