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
// marked, and so is each wait for the instrument inside it (DeviceWait): a
// wait is judged by its own time-out, so the tick held by the instrument is
// no stall, while a thread stopped inside a wait, or between two of them, is
// one once it has been held the stall limit beyond what the instrument may
// take. Apart from that, an ending signal that has waited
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

    // From the tick, around a device exchange on the calling thread: its
    // start and its end count as feeds, and the waits for the instrument
    // that thread makes meanwhile (DeviceWait) are judged by their own
    // time-outs.
    void ExchangeBegins(Clock::time_point now = Clock::now());
    void ExchangeEnds(Clock::time_point now = Clock::now());

    // A wait for the instrument inside the exchange, of up to `timeout`:
    // while it is under way the stall is timed from its start against
    // `timeout` and the stall limit; its end counts as a feed.
    void WaitBegins(Clock::duration timeout, Clock::time_point now = Clock::now());
    void WaitEnds(Clock::time_point now = Clock::now());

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
    // The wait under way: its start and its limit (0: none).
    std::atomic<Clock::rep> wait_start_{0};
    std::atomic<Clock::rep> wait_limit_{0};
    // Only the checking thread reads and writes these.
    std::optional<Clock::time_point> signal_seen_;
    bool signal_handled_ = false;

    // Posted to wake the thread: arming, an ending signal, the end.
    sem_t wake_;
    std::atomic<bool> stopping_{false};
    std::atomic<int64_t> looks_{0};
    std::thread thread_;
};

// Around a wait for the instrument (a read or a write with its time-out) on
// the calling thread: while that thread marks a device exchange of a
// watchdog (ExchangeBegins .. ExchangeEnds), the wait is no stall until it
// outlasts `timeout` by the stall limit, and its end is a feed. Elsewhere it
// does nothing.
class DeviceWait {
public:
    explicit DeviceWait(std::chrono::nanoseconds timeout);
    ~DeviceWait();
    DeviceWait(const DeviceWait&) = delete;
    DeviceWait& operator=(const DeviceWait&) = delete;

private:
    TickWatchdog* watchdog_;
};

}  // namespace vondrel::platform
