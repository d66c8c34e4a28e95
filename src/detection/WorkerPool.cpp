/*
 * Runs a batch of indexed tasks on a fixed set of worker threads plus the calling thread. Run
 * publishes the task under the mutex and bumps a generation counter; woken workers and the caller
 * claim indices through Drain. Run then waits for running tasks and rethrows the first recorded
 * exception. The destructor sets stop_ and joins the threads.
 */
#include "detection/WorkerPool.h"

#include <algorithm>
#include <new>

#include "platform/FaultSignals.h"

namespace vondrel {

WorkerPool::WorkerPool(int workers) : wanted_(std::max(workers, 0)) { StartMissing(); }

int WorkerPool::StartMissing() {
    try {
        threads_.reserve(static_cast<size_t>(wanted_));  // push_back below cannot throw
    } catch (const std::bad_alloc&) {
        return Threads();
    }
    // Stops early when a new thread isn't joinable, leaving fewer threads than wanted_.
    while (static_cast<int>(threads_.size()) < wanted_) {
        std::thread worker = platform::StartThread([this] { Work(); });
        if (!worker.joinable()) break;
        threads_.push_back(std::move(worker));
    }
    return Threads();
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

// Takes tasks of the current run until none is left. Called with the lock
// held; runs each task without it.
void WorkerPool::Drain(std::unique_lock<std::mutex>& lock) {
    while (task_ && next_ < tasks_) {
        const int index = next_++;
        const auto* task = task_;
        ++running_;
        lock.unlock();
        std::exception_ptr error;
        try {
            (*task)(index);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error && !error_) error_ = error;
        // Only the last finisher signals, and only once every index has been claimed.
        if (--running_ == 0 && next_ >= tasks_) done_.notify_all();
    }
}

void WorkerPool::Work() {
    std::unique_lock lock(mutex_);
    long seen = generation_;
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        Drain(lock);
    }
}

void WorkerPool::Run(int tasks, const std::function<void(int)>& task) {
    std::unique_lock lock(mutex_);
    task_ = &task;
    tasks_ = tasks;
    next_ = 0;
    error_ = nullptr;
    ++generation_;
    wake_.notify_all();
    Drain(lock);
    done_.wait(lock, [&] { return running_ == 0 && next_ >= tasks_; });
    // A worker that wakes late then finds no task and never calls the caller's function.
    task_ = nullptr;
    if (error_) {
        std::exception_ptr error = error_;
        error_ = nullptr;
        std::rethrow_exception(error);
    }
}

WorkerPool& CountingPool() {
    // Keeps one hardware thread for the caller and caps workers at 3; an unknown count of 0 gives
    // -1, clamped to 0 workers.
    static WorkerPool pool(std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 0, 3));
    return pool;
}

}  // namespace vondrel
