// The watchdog's rule, with the time stepped by the test: a tick that stops
// coming switches the actuators off once per stall and only while armed, the
// next tick learns it once; in a device exchange of the tick each wait for
// the instrument is judged by its own time-out;
// an ending signal left waiting switches them off once after its limit,
// whatever the tick does. Then the real thread, which sleeps while nothing
// needs watching.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/TickWatchdog.h"

namespace vondrel::platform {
namespace {

using namespace std::chrono_literals;
using Clock = TickWatchdog::Clock;

struct Watched {
    int offs = 0;
    bool signalWaiting = false;
    TickWatchdog dog{3s, 1500ms, {[this] { ++offs; }, [this] { return signalWaiting; }}};
};

TEST(TickWatchdog, AStalledTickSwitchesOffOncePerStallAndOnlyWhileArmed) {
    const Clock::time_point t0{};
    struct Step {
        const char* what;
        enum { kFeed, kDisarm, kLook, kExchange, kExchangeEnds, kWait, kWaitEnds } action;
        Clock::duration at;
        int offsAfter;
        bool feedSaysOff = false;  // what Feed returns, for kFeed
    };
    // The waits for the instrument here have a time-out of 1 s.
    const Step steps[] = {
        {"never fed: not armed", Step::kLook, 10s, 0},
        {"first tick arms", Step::kFeed, 10s, 0},
        {"ticks within the limit", Step::kLook, 12900ms, 0},
        {"a tick", Step::kFeed, 12900ms, 0},
        {"no tick for just under the limit", Step::kLook, 15800ms, 0},
        {"no tick for the limit", Step::kLook, 15900ms, 1},
        {"still none: no second frame", Step::kLook, 30s, 1},
        {"the tick comes back and hears of it", Step::kFeed, 31s, 1, true},
        {"told once only", Step::kFeed, 31100ms, 1, false},
        {"a second stall", Step::kLook, 35s, 2},
        {"the run stops", Step::kDisarm, 35s, 2},
        {"stopped: no tick is missed", Step::kLook, 100s, 2},
        {"a new run's first tick starts clean", Step::kFeed, 100s, 2, false},
        {"and is watched again", Step::kLook, 103s, 3},
        {"the tick comes back", Step::kFeed, 110s, 3, true},
        {"a device exchange begins: a feed", Step::kExchange, 111s, 3},
        {"a wait for the instrument begins", Step::kWait, 111s, 3},
        {"it runs to its time-out: a feed", Step::kWaitEnds, 112s, 3},
        {"the next wait", Step::kWait, 112100ms, 3},
        {"held by the instrument past the stall limit: no stall", Step::kLook, 116s, 3},
        {"it ends late, within its time-out and the limit: a feed", Step::kWaitEnds, 116s, 3},
        {"between two waits: timed from the last end", Step::kLook, 118900ms, 3},
        {"and stalled after the stall limit", Step::kLook, 119s, 4},
        {"the tick again", Step::kFeed, 119500ms, 4, true},
        {"a wait in which the thread stops", Step::kWait, 120s, 4},
        {"its time-out and just under the limit", Step::kLook, 123900ms, 4},
        {"its time-out and the limit: a stall", Step::kLook, 124s, 5},
        {"the exchange ends long after", Step::kExchangeEnds, 140s, 5},
        {"and the tick hears of it", Step::kFeed, 140s, 5, true},
        {"an exchange ended: the stall limit again", Step::kLook, 142900ms, 5},
        {"and a stall after it", Step::kLook, 143s, 6},
    };
    Watched w;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        switch (s.action) {
            case Step::kFeed: EXPECT_EQ(w.dog.Feed(t0 + s.at), s.feedSaysOff); break;
            case Step::kDisarm: w.dog.Disarm(); break;
            case Step::kLook: w.dog.Check(t0 + s.at); break;
            case Step::kExchange: w.dog.ExchangeBegins(t0 + s.at); break;
            case Step::kExchangeEnds: w.dog.ExchangeEnds(t0 + s.at); break;
            case Step::kWait: w.dog.WaitBegins(1s, t0 + s.at); break;
            case Step::kWaitEnds: w.dog.WaitEnds(t0 + s.at); break;
        }
        EXPECT_EQ(w.offs, s.offsAfter);
    }
}

// The device's waits reach the watchdog whose exchange their own thread
// marks, and only that one: a read on another thread, or outside an
// exchange, changes nothing.
TEST(TickWatchdog, DeviceWaitsReachTheExchangeOfTheirOwnThread) {
    Watched w;
    w.dog.Feed(Clock::now());
    auto stalledAt = [&](Clock::time_point at) {
        const int before = w.offs;
        w.dog.Check(at);
        const bool stalled = w.offs > before;
        if (stalled) w.dog.Feed(Clock::now());  // taken back for the next look
        return stalled;
    };
    {
        // Outside an exchange: no wait is marked, the stall limit holds.
        const auto before = Clock::now();
        const DeviceWait wait(1s);
        EXPECT_TRUE(stalledAt(before + 3100ms));
    }
    const auto begun = Clock::now();
    w.dog.ExchangeBegins(begun);
    {
        // A wait under way on another thread is not this exchange's.
        std::atomic<int> phase{0};
        std::thread other([&] {
            const DeviceWait wait(1s);
            phase = 1;
            while (phase.load() != 2) std::this_thread::sleep_for(1ms);
        });
        while (phase.load() != 1) std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(stalledAt(begun + 3100ms));
        phase = 2;
        other.join();
    }
    {
        const auto before = Clock::now();
        const DeviceWait wait(1s);
        const auto after = Clock::now();
        EXPECT_FALSE(stalledAt(before + 3900ms));  // its time-out and under the limit
        EXPECT_TRUE(stalledAt(after + 4100ms));
    }
    w.dog.ExchangeEnds(Clock::now());
    {
        const auto before = Clock::now();
        const DeviceWait wait(1s);
        EXPECT_TRUE(stalledAt(before + 3100ms));
    }
}

TEST(TickWatchdog, AnEndingSignalLeftWaitingSwitchesOffOnceAfterItsLimitArmedOrNot) {
    const Clock::time_point t0{};
    for (const bool armed : {false, true}) {
        SCOPED_TRACE(armed ? "during a run" : "outside a run");
        Watched w;
        // The tick keeps coming (or there is none): only the signal counts.
        auto look = [&](Clock::duration at) {
            if (armed) w.dog.Feed(t0 + at);
            w.dog.Check(t0 + at);
        };
        look(1s);
        w.signalWaiting = true;
        look(2s);
        look(3400ms);
        EXPECT_EQ(w.offs, 0);
        look(3500ms);
        EXPECT_EQ(w.offs, 1);
        look(10s);
        EXPECT_EQ(w.offs, 1);
        // Taken by the event loop: a later signal is timed afresh.
        w.signalWaiting = false;
        look(11s);
        w.signalWaiting = true;
        look(12s);
        look(13s);
        EXPECT_EQ(w.offs, 1);
        look(13500ms);
        EXPECT_EQ(w.offs, 2);
    }
}

TEST(TickWatchdog, ItsThreadSwitchesOffWhenTheTickStops) {
    std::atomic<int> offs{0};
    TickWatchdog dog(200ms, 200ms, {[&] { ++offs; }, [] { return false; }});
    dog.Start(10ms);
    dog.Feed();
    // Fed faster than the limit, for a while: nothing. (Only a tick that
    // goes by slower than the limit could switch off here; on a machine that
    // busy the test says so instead of failing.)
    auto last = Clock::now();
    bool slow = false;
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(5ms);
        const auto now = Clock::now();
        slow = slow || now - last > 150ms;
        last = now;
        dog.Feed(now);
    }
    if (!slow) {
        EXPECT_EQ(offs.load(), 0);
    }
    const int before = offs.load();
    const auto until = Clock::now() + 30s;
    while (offs.load() == before && Clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(offs.load(), before + 1);
    EXPECT_TRUE(dog.Feed());
}

// Not armed and no ending signal: the thread does not look at all, however
// short its period. Armed, it looks; disarmed, it stops looking; an ending
// signal wakes it to time the signal.
TEST(TickWatchdog, ItsThreadSleepsWhileNothingNeedsWatching) {
    std::atomic<int> offs{0};
    std::atomic<bool> signalWaiting{false};
    TickWatchdog dog(30s, 200ms, {[&] { ++offs; }, [&] { return signalWaiting.load(); }});
    ASSERT_TRUE(dog.Start(5ms));
    auto waitUntil = [](const std::function<bool()>& done) {
        const auto until = Clock::now() + 30s;
        while (!done() && Clock::now() < until) std::this_thread::sleep_for(5ms);
        return done();
    };
    // A slow machine only makes fewer looks: none is none either way.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(dog.Looks(), 0);

    dog.Feed();
    EXPECT_TRUE(waitUntil([&] { return dog.Looks() >= 5; }));
    dog.Disarm();
    // At most the look under way when it was disarmed, and one more.
    const int64_t looks = dog.Looks();
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(dog.Looks(), looks + 2);

    signalWaiting = true;
    dog.WakeForSignal();
    EXPECT_TRUE(waitUntil([&] { return offs.load() == 1; }));
    // Taken by the event loop: asleep again.
    signalWaiting = false;
    EXPECT_TRUE(waitUntil([&, before = dog.Looks()] { return dog.Looks() > before; }));
    const int64_t after = dog.Looks();
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(dog.Looks(), after + 1);
    EXPECT_EQ(offs.load(), 1);
}

}  // namespace
}  // namespace vondrel::platform
