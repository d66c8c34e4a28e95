// The last line of defence for the instrument's actuators when the window
// thread stops: whatever holds it (a disk that does not answer, a blocking
// open, a long handler), the tick then neither regulates the temperature
// nor follows the light hours, and an ending signal waits in its pipe.
//
// A thread of its own looks every `period` while armed (the tick drives the
// instrument) or an ending signal waits, and sleeps otherwise: an idle
// program is not woken. While armed and the tick has not fed it for
// `stallLimit`, it switches the actuators off once; the tick, when it runs
// again, learns it from Feed and drives them again. A device exchange of the
// tick (reads that a silent instrument lets run to their time-outs) is
// marked: while it is under way the tick is held by the instrument, not
// stalled, and only an exchange that outlasts its own limit switches the
// actuators off. Apart from that, an ending signal that has waited
// `signalLimit` without the event loop taking it switches them off too; the
// program's own end follows once the window thread comes back.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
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

    // Starts the thread, which runs Check every `period` while it watches;
    // true when it runs (already or now), false when it could not be
    // started (errno says why).
    bool Start(Clock::duration period);

    // From the tick: armed from now on, fed at `now`. True when the
    // actuators were switched off since the last feed: the tick must send
    // their state again.
    bool Feed(Clock::time_point now = Clock::now());

    // No run drives the instrument any more: nothing is switched off for a
    // tick that does not come, and the thread sleeps.
    void Disarm();

    // From the tick, around a device exchange that may last up to `limit`
    // (the time-outs of its reads): while it is under way the stall is
    // timed from its start against `limit`; its end counts as a feed.
    void ExchangeBegins(Clock::duration limit, Clock::time_point now = Clock::now());
    void ExchangeEnds(Clock::time_point now = Clock::now());

    // An ending signal has come: the thread wakes to time it. Only
    // async-signal-safe calls: callable from a signal handler.
    void WakeForSignal();

    // The looks the thread has taken so far.
    int64_t Looks() const { return looks_.load(); }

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
    // The exchange under way: its start and its limit (0: none).
    std::atomic<Clock::rep> exchange_start_{0};
    std::atomic<Clock::rep> exchange_limit_{0};
    // Only the checking thread reads and writes these.
    std::optional<Clock::time_point> signal_seen_;
    bool signal_handled_ = false;

    // Posted to wake the thread: arming, an ending signal, the end.
    sem_t wake_;
    std::atomic<bool> stopping_{false};
    std::atomic<int64_t> looks_{0};
    std::thread thread_;
};

}  // namespace vondrel::platform
