// A long read of a file done on a thread of its own while the window thread
// goes on: the reader tells how far it has come and looks whether it is to
// stop; the window shows the share read, may ask it to stop, and takes the
// result once the read has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace vondrel::platform {

// Shared by a reader and whoever watches it.
class ReadWatch {
public:
    // The bytes the whole read is to go through.
    void Total(uint64_t bytes) { total_.store(bytes, std::memory_order_relaxed); }
    // `bytes` more have been read; false when the read is to stop.
    bool Advance(uint64_t bytes);
    // The share read, 0 to 1.
    double Share() const;
    void Stop() { stop_.store(true, std::memory_order_relaxed); }
    bool Stopped() const { return stop_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> total_{0}, done_{0};
    std::atomic<bool> stop_{false};
};

// Runs `read` on a thread of its own (here, in turn, when no thread can be
// started). The read is handed the watch; the object stops it and waits for
// it as it goes.
class ReadBeside {
public:
    explicit ReadBeside(std::function<void(ReadWatch&)> read);
    ~ReadBeside();
    ReadBeside(const ReadBeside&) = delete;
    ReadBeside& operator=(const ReadBeside&) = delete;

    bool Done() const { return done_->load(std::memory_order_acquire); }
    double Share() const { return watch_->Share(); }
    // Asks the read to stop; it ends at its next piece.
    void Stop() { watch_->Stop(); }
    bool Stopped() const { return watch_->Stopped(); }
    // Waits until the read has ended.
    void Wait();

private:
    std::shared_ptr<ReadWatch> watch_ = std::make_shared<ReadWatch>();
    std::shared_ptr<std::atomic<bool>> done_ = std::make_shared<std::atomic<bool>>(false);
    std::thread thread_;
};

// Tests: a call made at every piece a watched read reports, on the reading
// thread (to hold a read where a test wants it); none by default.
void SetReadPieceHookForTest(std::function<void()> hook);
// Tests: the windows wait for their reads beside them before they go on,
// as if the reads were done in turn; off by default.
void SetReadsInTurnForTest(bool inTurn);
bool ReadsInTurn();

}  // namespace vondrel::platform
