#include "mainwindow/RunWatchdog.h"

#include <algorithm>
#include <atomic>
#include <utility>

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

}  // namespace

platform::TickWatchdog* NewProgramWatchdog(platform::TickWatchdog::Actions actions) {
    return new platform::TickWatchdog(kTickStallLimit, kSignalWaitLimit, std::move(actions));
}

bool StartRunWatchdog() {
    if (g_program_watchdog.load() == nullptr) {
        g_program_watchdog.store(NewProgramWatchdog(
            {[] { platform::WritePreparedOffFrame(); }, [] { return platform::TerminationSignalWaiting(); }}));
        // The tick feeds it unless another was set before (a test's own).
        if (g_watchdog == nullptr) g_watchdog = g_program_watchdog.load();
        platform::WakeOnTerminationSignal(WakeProgramWatchdog);
    }
    return g_program_watchdog.load()->Start(kLookPeriod);
}

void SetRunWatchdog(platform::TickWatchdog* watchdog) { g_watchdog = watchdog; }

bool FeedRunWatchdog() { return g_watchdog != nullptr && g_watchdog->Feed(); }

void DisarmRunWatchdog() {
    if (g_watchdog != nullptr) g_watchdog->Disarm();
}

RunWatchdogExchange::RunWatchdogExchange() : watchdog_(g_watchdog) {
    // Never below the stall limit, however short the replies' time-outs.
    const std::chrono::milliseconds scaled(platform::ScaledReplyTimeoutMs(static_cast<int>(kDeviceExchangeLimit.count())));
    if (watchdog_ != nullptr) watchdog_->ExchangeBegins(std::max<std::chrono::milliseconds>(scaled, kTickStallLimit));
}

RunWatchdogExchange::~RunWatchdogExchange() {
    if (watchdog_ != nullptr) watchdog_->ExchangeEnds();
}

}  // namespace vondrel
