/*
 * Runs a read on a thread from StartThread, or inline when no thread starts. The read reports
 * progress through ReadWatch::Advance, which returns false once stopped. The destructor stops the
 * read and then joins.
 */
#include "platform/ReadBeside.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/FaultSignals.h"

namespace vondrel::platform {

namespace {

std::mutex g_hook_mutex;
std::function<void()> g_piece_hook;
std::atomic<bool> g_in_turn{false};

void PieceHook() {
    std::function<void()> hook;
    {
        std::lock_guard lock(g_hook_mutex);
        // Copied under the lock and called outside it, so a hook may itself replace the hook
        // without a deadlock.
        hook = g_piece_hook;
    }
    if (hook) hook();
}

}  // namespace

bool ReadWatch::Advance(uint64_t bytes) {
    done_.fetch_add(bytes, std::memory_order_relaxed);
    PieceHook();
    return !Stopped();
}

double ReadWatch::Share() const {
    const uint64_t total = total_.load(std::memory_order_relaxed);
    if (total == 0) return 0;
    // Clamped, so 150 bytes done of 100 gives 1.0.
    return std::min(1.0, static_cast<double>(done_.load(std::memory_order_relaxed)) / static_cast<double>(total));
}

ReadBeside::ReadBeside(std::function<void(ReadWatch&)> read) {
    auto work = [read = std::move(read), watch = watch_, done = done_] {
        read(*watch);
        // A release store, so a reader that sees true with an acquire load also sees what the read
        // wrote.
        done->store(true, std::memory_order_release);
    };
    thread_ = StartThread(work);
    // Without a thread, the constructor blocks until the read ends.
    if (!thread_.joinable()) work();
}

ReadBeside::~ReadBeside() {
    Stop();
    Wait();
}

void ReadBeside::Wait() {
    if (thread_.joinable()) thread_.join();
}

void SetReadPieceHookForTest(std::function<void()> hook) {
    std::lock_guard lock(g_hook_mutex);
    g_piece_hook = std::move(hook);
}

void SetReadsInTurnForTest(bool inTurn) { g_in_turn = inTurn; }
bool ReadsInTurn() { return g_in_turn; }

}  // namespace vondrel::platform
