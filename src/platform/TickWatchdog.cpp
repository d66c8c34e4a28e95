#include "platform/TickWatchdog.h"

#include "platform/FaultSignals.h"

namespace vondrel::platform {

TickWatchdog::TickWatchdog(Clock::duration stallLimit, Clock::duration signalLimit, Actions actions)
    : stall_limit_(stallLimit), signal_limit_(signalLimit), actions_(std::move(actions)) {}

TickWatchdog::~TickWatchdog() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TickWatchdog::Start(Clock::duration period) {
    if (thread_.joinable()) return;
    thread_ = std::thread([this, period] { Run(period); });
}

bool TickWatchdog::Feed(Clock::time_point now) {
    // The time first: a look between the two stores sees a fresh feed.
    last_feed_.store(now.time_since_epoch().count());
    armed_.store(true);
    return switched_off_.exchange(false);
}

void TickWatchdog::Disarm() {
    armed_.store(false);
    switched_off_.store(false);
}

void TickWatchdog::Check(Clock::time_point now) {
    if (armed_.load() && !switched_off_.load()) {
        const Clock::time_point fed{Clock::duration{last_feed_.load()}};
        if (now - fed >= stall_limit_) {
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
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, period, [this] { return stopping_; });
        if (stopping_) break;
        lock.unlock();
        Check(Clock::now());
        lock.lock();
    }
}

}  // namespace vondrel::platform
