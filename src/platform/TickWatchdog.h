// The last line of defence for the instrument's actuators when the window
// thread stops: whatever holds it (a disk that does not answer, a blocking
// open, a long handler), the tick then neither regulates the temperature
// nor follows the light hours, and an ending signal waits in its pipe.
//
// A thread of its own looks every `period`: while armed (the tick drives the
// instrument) and the tick has not fed it for `stallLimit`, it switches the
// actuators off once; the tick, when it runs again, learns it from Feed and
// drives them again. Apart from that, an ending signal that has waited
// `signalLimit` without the event loop taking it switches them off too; the
// program's own end follows once the window thread comes back.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace vondrel::platform {

class TickWatchdog {
public:
    using Clock = std::chrono::steady_clock;

    struct Actions {
        // Switches the actuators off; called on the watchdog's thread.
        std::function<void()> switchOff;
        // True while an ending signal waits for the event loop.
        std::function<bool()> endSignalWaiting;
    };

    TickWatchdog(Clock::duration stallLimit, Clock::duration signalLimit, Actions actions);
    // Stops and joins the thread.
    ~TickWatchdog();
    TickWatchdog(const TickWatchdog&) = delete;
    TickWatchdog& operator=(const TickWatchdog&) = delete;

    // Starts the thread, which runs Check every `period`.
    void Start(Clock::duration period);

    // From the tick: armed from now on, fed at `now`. True when the
    // actuators were switched off since the last feed: the tick must send
    // their state again.
    bool Feed(Clock::time_point now = Clock::now());

    // No run drives the instrument any more: nothing is switched off for a
    // tick that does not come.
    void Disarm();

    // What the thread does at each look; public for a test that steps the
    // time itself. Only one thread may call it.
    void Check(Clock::time_point now);

private:
    void Run(Clock::duration period);

    const Clock::duration stall_limit_, signal_limit_;
    const Actions actions_;
    std::atomic<bool> armed_{false};
    std::atomic<Clock::rep> last_feed_{0};
    std::atomic<bool> switched_off_{false};
    // Only the checking thread reads and writes these.
    std::optional<Clock::time_point> signal_seen_;
    bool signal_handled_ = false;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vondrel::platform
