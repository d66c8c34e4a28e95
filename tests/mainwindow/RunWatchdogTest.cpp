// The program's own watchdog limits, with the time stepped by the test: a
// tick stalled just under 3 s switches nothing off and just over does; an
// ending signal not taken in 1.5 s switches the actuators off; a device
// exchange of the tick (a silent instrument's reads run to their time-outs)
// is no stall while it lasts up to its own limit.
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
    struct Case {
        const char* what;
        Clock::duration feedGap;     // from the last feed to the look
        Clock::duration exchange;    // a device exchange under way this long at the look; 0: none
        Clock::duration signalWait;  // an ending signal waiting this long at the look; 0: none
        bool off;
    };
    const Case cases[] = {
        {"a tick 2.9 s late", 2900ms, 0s, 0s, false},
        {"a tick 3.1 s late", 3100ms, 0s, 0s, true},
        {"a silent instrument's four reads, 4.1 s", 4100ms, 4100ms, 0s, false},
        {"eight of them, 8.3 s", 8300ms, 8300ms, 0s, false},
        {"an exchange that does not end", 12s, 12s, 0s, true},
        {"a signal waiting 1.4 s", 100ms, 0s, 1400ms, false},
        {"a signal waiting 1.6 s", 100ms, 0s, 1600ms, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int offs = 0;
        bool signalWaiting = false;
        const std::unique_ptr<platform::TickWatchdog> dog(
            NewProgramWatchdog({[&] { ++offs; }, [&] { return signalWaiting; }}));
        const Clock::time_point look = t0 + 1min;
        dog->Feed(look - c.feedGap);
        if (c.exchange > 0s) dog->ExchangeBegins(kDeviceExchangeLimit, look - c.exchange);
        if (c.signalWait > 0s) {
            signalWaiting = true;
            dog->Check(look - c.signalWait);
        }
        dog->Check(look);
        EXPECT_EQ(offs > 0, c.off);
    }
}

}  // namespace
}  // namespace vondrel
