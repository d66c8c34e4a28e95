#include "mainwindow/RunWatchdog.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <unistd.h>

#include "platform/DisplayProbe.h"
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

// What the watchdog learnt of the display when it switched the actuators
// off: -1 nothing (no display asked), 0 it answered, 1 it did not.
std::atomic<int> g_display_at_stall{-1};
constexpr auto kDisplayAnswerLimit = 500ms;

void AskTheDisplay() {
    const char* display = std::getenv("DISPLAY");
    const auto answers = display ? platform::DisplayAnswers(display, kDisplayAnswerLimit) : std::nullopt;
    g_display_at_stall = answers ? (*answers ? 0 : 1) : -1;
    if (answers && !*answers) {
        // Said at once, from this thread: the window thread cannot say it
        // before the display answers again.
        static const char kHeld[] = "The display does not answer: no sample is read until it does.\n";
        (void)!::write(STDERR_FILENO, kHeld, sizeof kHeld - 1);
    }
}

}  // namespace

void StartRunWatchdog() {
    if (g_program_watchdog != nullptr) return;
    g_program_watchdog = new platform::TickWatchdog(kTickStallLimit, kSignalWaitLimit,
                                                    {[] {
                                                         platform::WritePreparedOffFrame();
                                                         // Whether the display holds the window thread.
                                                         AskTheDisplay();
                                                     },
                                                     [] { return platform::TerminationSignalWaiting(); }});
    g_program_watchdog->Start(kLookPeriod);
    g_watchdog = g_program_watchdog;
}

void SetRunWatchdog(platform::TickWatchdog* watchdog) { g_watchdog = watchdog; }

bool FeedRunWatchdog() { return g_watchdog != nullptr && g_watchdog->Feed(); }

std::optional<bool> TakeDisplayHeldTheTick() {
    const int seen = g_display_at_stall.exchange(-1);
    if (seen < 0) return std::nullopt;
    return seen == 1;
}

void DisarmRunWatchdog() {
    if (g_watchdog != nullptr) g_watchdog->Disarm();
}

}  // namespace vondrel
