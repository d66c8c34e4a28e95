// A pseudo-terminal for an instrument played by a test, linked as COM4 of a
// program folder: the test reads the program's request frames from it and
// writes the replies it chooses, in the order and at the moments it chooses.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vondrel::testing {

class TestInstrumentPort {
public:
    explicit TestInstrumentPort(const std::string& folder) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pseudo-terminal");
        const std::string slave = ptsname(master_);
        slave_ = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);  // kept, so the program's close hangs nothing up
        termios t{};
        tcgetattr(slave_, &t);
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
        std::filesystem::create_directories(folder + "/ports");
        std::filesystem::create_symlink(slave, folder + "/ports/COM4");
    }
    TestInstrumentPort(const TestInstrumentPort&) = delete;
    TestInstrumentPort& operator=(const TestInstrumentPort&) = delete;
    ~TestInstrumentPort() {
        close(slave_);
        close(master_);
    }

    // Reads one 5-byte request frame; false when none came within `timeoutMs`
    // of silence or the line closed.
    bool ReadFrame(int timeoutMs) {
        char frame[5];
        size_t got = 0;
        while (got < sizeof frame) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0) return false;
            const ssize_t r = read(master_, frame + got, sizeof frame - got);
            if (r <= 0) return false;
            got += static_cast<size_t>(r);
        }
        return true;
    }

    // Sends bytes to the program in one write.
    void Send(const std::string& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }

private:
    int master_ = -1, slave_ = -1;
};

}  // namespace vondrel::testing
