#include "mainwindow/RunWatchdog.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "platform/DisplayProbe.h"
#include "platform/Events.h"
#include "platform/FaultSignals.h"
#include "platform/TerminationSignals.h"
#include "platform/TickWatchdog.h"

namespace vondrel {

namespace {

using namespace std::chrono_literals;

constexpr auto kLookPeriod = 100ms;

// The program's own is never destroyed: an exit() from any thread may come
// while it looks.
std::atomic<platform::TickWatchdog*> g_program_watchdog{nullptr};
platform::TickWatchdog* g_watchdog = nullptr;

// From the ending signals' handler: only async-signal-safe calls.
void WakeProgramWatchdog() {
    if (platform::TickWatchdog* w = g_program_watchdog.load()) w->WakeForSignal();
}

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

platform::TickWatchdog* NewProgramWatchdog(platform::TickWatchdog::Actions actions) {
    return new platform::TickWatchdog(kTickStallLimit, kSignalWaitLimit, std::move(actions));
}

bool StartRunWatchdog() {
    if (g_program_watchdog.load() == nullptr) {
        g_program_watchdog.store(NewProgramWatchdog(
            {[] {
                 platform::WritePreparedOffFrame();
                 // Whether the display holds the window thread.
                 AskTheDisplay();
             },
             [] { return platform::TerminationSignalWaiting(); }}));
        // The tick feeds it unless another was set before (a test's own).
        if (g_watchdog == nullptr) g_watchdog = g_program_watchdog.load();
        platform::WakeOnTerminationSignal(WakeProgramWatchdog);
    }
    return g_program_watchdog.load()->Start(kLookPeriod);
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

RunWatchdogExchange::RunWatchdogExchange() : watchdog_(g_watchdog) {
    if (watchdog_ != nullptr) watchdog_->ExchangeBegins();
}

RunWatchdogExchange::~RunWatchdogExchange() {
    if (watchdog_ != nullptr) watchdog_->ExchangeEnds();
}

}  // namespace vondrel
