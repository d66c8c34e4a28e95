// A test seam of the run's writer and its flusher: a value (a function to
// call, a limit) that a test sets from its own thread and the program reads
// on the tick's, the writer's and the syncing threads. It is copied under a
// lock and used outside it, so a test may set or remove it while those
// threads run; a default value (an empty function) is no seam.
#pragma once

#include <mutex>
#include <utility>

namespace vondrel {

template <typename T>
class TestSeam {
public:
    void Set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    T Get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace vondrel
