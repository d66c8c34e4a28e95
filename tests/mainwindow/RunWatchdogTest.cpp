// The program's own watchdog limits, with the time stepped by the test: a
// tick stalled just under 3 s switches nothing off and just over does; an
// ending signal not taken in 1.5 s switches the actuators off; in a device
// exchange of the tick (a silent instrument's reads run to their time-outs)
// a read is a stall only when it has not returned 3 s after its own
// time-out, and the time between two reads is timed as a tick's.
#include <gtest/gtest.h>

#include <memory>

#include "mainwindow/RunWatchdog.h"
#include "platform/TickWatchdog.h"

namespace vondrel {
namespace {

using namespace std::chrono_literals;
using Clock = platform::TickWatchdog::Clock;

TEST(RunWatchdog, TheProgramsLimitsAreThreeSecondsOfStallAndOneAndAHalfOfAWaitingSignal) {
    const Clock::time_point t0{};
    // A read's designed time-out.
    constexpr auto kRead = 200ms;
    struct Case {
        const char* what;
        Clock::duration feedGap;     // from the last feed to the look
        Clock::duration exchange;    // a device exchange under way this long at the look; 0: none
        Clock::duration lastRead;    // in it, the last read ended this long before the look; 0: none
        Clock::duration read;        // in it, a read under way this long at the look; 0: none
        Clock::duration signalWait;  // an ending signal waiting this long at the look; 0: none
        bool off;
    };
    const Case cases[] = {
        {"a tick 2.9 s late", 2900ms, 0s, 0s, 0s, 0s, false},
        {"a tick 3.1 s late", 3100ms, 0s, 0s, 0s, 0s, true},
        {"a silent instrument's reads one after another, 8.3 s", 8300ms, 8300ms, 100ms, 50ms, 0s, false},
        {"a thread stopped inside a read for 3.1 s", 8300ms, 8300ms, 3100ms, 3100ms, 0s, false},
        {"a thread stopped inside a read for 3.3 s", 8300ms, 8300ms, 3300ms, 3300ms, 0s, true},
        {"a thread stopped between two reads for 3.1 s", 8300ms, 8300ms, 3100ms, 0s, 0s, true},
        {"an exchange stopped before its first read, 3.1 s", 3100ms, 3100ms, 0s, 0s, 0s, true},
        {"a signal waiting 1.4 s", 100ms, 0s, 0s, 0s, 1400ms, false},
        {"a signal waiting 1.6 s", 100ms, 0s, 0s, 0s, 1600ms, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int offs = 0;
        bool signalWaiting = false;
        const std::unique_ptr<platform::TickWatchdog> dog(
            NewProgramWatchdog({[&] { ++offs; }, [&] { return signalWaiting; }}));
        const Clock::time_point look = t0 + 1min;
        dog->Feed(look - c.feedGap);
        if (c.exchange > 0s) dog->ExchangeBegins(look - c.exchange);
        if (c.lastRead > 0s) {
            dog->WaitBegins(kRead, look - c.lastRead - kRead);
            dog->WaitEnds(look - c.lastRead);
        }
        if (c.read > 0s) dog->WaitBegins(kRead, look - c.read);
        if (c.signalWait > 0s) {
            signalWaiting = true;
            dog->Check(look - c.signalWait);
        }
        dog->Check(look);
        EXPECT_EQ(offs > 0, c.off);
        if (c.exchange > 0s) dog->ExchangeEnds(look);
    }
}

}  // namespace
}  // namespace vondrel
