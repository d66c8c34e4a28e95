#include "mainwindow/RunWatchdog.h"

#include <chrono>

#include "platform/FaultSignals.h"
#include "platform/TerminationSignals.h"
#include "platform/TickWatchdog.h"

namespace vondrel {

namespace {

using namespace std::chrono_literals;

// The longest a normal tick takes is a window close of four stations with
// its files, well under a second even on a busy machine; a tick that has
// not come for this long is held by something else.
constexpr auto kTickStallLimit = 3s;
// An ending signal the event loop has not taken in this time is not taken
// soon.
constexpr auto kSignalWaitLimit = 1500ms;
constexpr auto kLookPeriod = 100ms;

// The program's own is never destroyed: an exit() from any thread may come
// while it looks.
platform::TickWatchdog* g_program_watchdog = nullptr;
platform::TickWatchdog* g_watchdog = nullptr;

}  // namespace

void StartRunWatchdog() {
    if (g_program_watchdog != nullptr) return;
    g_program_watchdog = new platform::TickWatchdog(kTickStallLimit, kSignalWaitLimit,
                                                    {[] { platform::WritePreparedOffFrame(); },
                                                     [] { return platform::TerminationSignalWaiting(); }});
    g_program_watchdog->Start(kLookPeriod);
    g_watchdog = g_program_watchdog;
}

void SetRunWatchdog(platform::TickWatchdog* watchdog) { g_watchdog = watchdog; }

bool FeedRunWatchdog() { return g_watchdog != nullptr && g_watchdog->Feed(); }

void DisarmRunWatchdog() {
    if (g_watchdog != nullptr) g_watchdog->Disarm();
}

}  // namespace vondrel
