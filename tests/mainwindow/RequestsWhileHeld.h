// A disk held while the tick goes on: a thread of the test waits until an
// operation waits for the disk (the work that writes may come to it only
// after a while), then counts what the instrument is asked, and lets the
// disk answer once the tick has gone on through `requests` requests while
// that operation waited (or at a bound only a work that never writes, or a
// tick that stands still, reaches).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

#include "SimProcess.h"
#include "StallingDisk.h"

namespace vondrel::testing {

class RequestsWhileHeld {
public:
    RequestsWhileHeld(SimProcess& sim, StallingDisk& stall, size_t requests) {
        sim.MarkLog();
        stall.Hold();
        watcher_ = std::jthread([this, &sim, &stall, requests] {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!stall.HeldSinceHold() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const size_t before = sim.FramesSinceMark().size();
            until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            size_t asked = 0;
            while ((asked = sim.FramesSinceMark().size() - before) < requests &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            asked_ = asked;
            stall.Release();
        });
    }

    // Waits until the disk answers again; what the instrument was asked
    // while an operation waited for it.
    size_t Asked() {
        if (watcher_.joinable()) watcher_.join();
        return asked_.load();
    }

private:
    std::atomic<size_t> asked_{0};
    std::jthread watcher_;
};

}  // namespace vondrel::testing
