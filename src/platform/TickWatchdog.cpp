#include "platform/TickWatchdog.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/FaultSignals.h"

namespace vondrel::platform {

namespace {
// The watchdog whose device exchange this thread marks; its waits for the
// instrument report to it.
thread_local TickWatchdog* t_exchange_watchdog = nullptr;
}  // namespace

TickWatchdog::TickWatchdog(Clock::duration stallLimit, Clock::duration signalLimit, Actions actions)
    : stall_limit_(stallLimit), signal_limit_(signalLimit), actions_(std::move(actions)) {
    ::sem_init(&wake_, 0, 0);
}

TickWatchdog::~TickWatchdog() {
    if (t_exchange_watchdog == this) t_exchange_watchdog = nullptr;
    stopping_.store(true);
    ::sem_post(&wake_);
    if (thread_.joinable()) thread_.join();
    ::sem_destroy(&wake_);
}

bool TickWatchdog::Start(Clock::duration period) {
    if (thread_.joinable()) return true;
    thread_ = StartThread([this, period] { Run(period); });
    return thread_.joinable();
}

bool TickWatchdog::Feed(Clock::time_point now) {
    // The time first: a look between the two stores sees a fresh feed.
    last_feed_.store(now.time_since_epoch().count());
    if (!armed_.exchange(true)) ::sem_post(&wake_);
    return switched_off_.exchange(false);
}

void TickWatchdog::Disarm() {
    armed_.store(false);
    switched_off_.store(false);
    wait_limit_.store(0);
}

void TickWatchdog::ExchangeBegins(Clock::time_point now) {
    last_feed_.store(now.time_since_epoch().count());
    t_exchange_watchdog = this;
}

void TickWatchdog::ExchangeEnds(Clock::time_point now) {
    WaitEnds(now);
    if (t_exchange_watchdog == this) t_exchange_watchdog = nullptr;
}

void TickWatchdog::WaitBegins(Clock::duration timeout, Clock::time_point now) {
    // The start before the limit: a look that sees the limit sees its start.
    wait_start_.store(now.time_since_epoch().count());
    wait_limit_.store(std::max<Clock::rep>((std::max(timeout, Clock::duration::zero()) + stall_limit_).count(), 1));
}

void TickWatchdog::WaitEnds(Clock::time_point now) {
    // The feed before the end of the mark: a look that no longer sees the
    // wait sees its end as the last feed.
    last_feed_.store(now.time_since_epoch().count());
    wait_limit_.store(0);
}

DeviceWait::DeviceWait(std::chrono::nanoseconds timeout) : watchdog_(t_exchange_watchdog) {
    if (watchdog_ != nullptr) watchdog_->WaitBegins(std::chrono::duration_cast<TickWatchdog::Clock::duration>(timeout));
}

DeviceWait::~DeviceWait() {
    if (watchdog_ != nullptr) watchdog_->WaitEnds();
}

void TickWatchdog::WakeForSignal() { ::sem_post(&wake_); }

void TickWatchdog::Check(Clock::time_point now) {
    if (armed_.load() && !switched_off_.load()) {
        const Clock::rep waitLimit = wait_limit_.load();
        const bool stalled =
            waitLimit != 0
                ? now - Clock::time_point{Clock::duration{wait_start_.load()}} >= Clock::duration{waitLimit}
                : now - Clock::time_point{Clock::duration{last_feed_.load()}} >= stall_limit_;
        if (stalled) {
            if (actions_.switchOff) actions_.switchOff();
            // Once per stall; the next feed takes it back.
            switched_off_.store(true);
        }
    }
    if (actions_.endSignalWaiting && actions_.endSignalWaiting()) {
        if (!signal_seen_) {
            signal_seen_ = now;
        } else if (!signal_handled_ && now - *signal_seen_ >= signal_limit_) {
            if (actions_.switchOff) actions_.switchOff();
            signal_handled_ = true;
        }
    } else {
        signal_seen_.reset();
        signal_handled_ = false;
    }
}

void TickWatchdog::Run(Clock::duration period) {
    // A stack overflow here still reaches the crash handler.
    const ThreadSignalStack signalStack;
    const auto periodNs = std::chrono::duration_cast<std::chrono::nanoseconds>(period).count();
    while (!stopping_.load()) {
        // Armed, or a signal being timed: a look every period. Otherwise
        // nothing can be switched off: asleep until armed or a signal comes.
        const bool watching =
            armed_.load() || signal_seen_ || (actions_.endSignalWaiting && actions_.endSignalWaiting());
        if (watching) {
            timespec until{};
            ::clock_gettime(CLOCK_MONOTONIC, &until);
            const long long ns = static_cast<long long>(until.tv_nsec) + periodNs;
            until.tv_sec += static_cast<time_t>(ns / 1000000000);
            until.tv_nsec = static_cast<long>(ns % 1000000000);
            while (::sem_clockwait(&wake_, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
            }
        } else {
            while (::sem_wait(&wake_) != 0 && errno == EINTR) {
            }
        }
        if (stopping_.load()) break;
        ++looks_;
        Check(Clock::now());
    }
}

}  // namespace vondrel::platform
