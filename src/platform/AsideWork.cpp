#include "platform/AsideWork.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/Events.h"
#include "platform/FaultSignals.h"

namespace vondrel::platform {

namespace {

// The turns of the pieces of work: a piece runs once every piece asked for
// before it is done.
struct Turns {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t next = 0;     // the turn the next piece asked for gets
    uint64_t serving = 0;  // the turn that may run now
};

Turns& TheTurns() {
    static Turns* turns = new Turns;  // never destroyed: a thread may outlive the statics at exit
    return *turns;
}

}  // namespace

void RunAside(const std::function<void()>& work) {
    Turns& t = TheTurns();
    uint64_t turn = 0;
    {
        std::lock_guard lock(t.mutex);
        turn = t.next++;
    }
    bool done = false;
    auto finish = [&] {
        {
            std::lock_guard lock(t.mutex);
            done = true;
            ++t.serving;
        }
        t.changed.notify_all();
    };
    // Pumps events until `ready` holds (checked under the mutex).
    auto pumpUntil = [&](auto ready) {
        std::unique_lock lock(t.mutex);
        while (!ready()) {
            lock.unlock();
            PumpEvents();
            lock.lock();
            t.changed.wait_for(lock, std::chrono::milliseconds(2), ready);
        }
    };
    auto runInTurn = [&] {
        pumpUntil([&] { return t.serving == turn; });
        try {
            work();
        } catch (...) {
            finish();
            throw;
        }
        finish();
    };
    if (!EventPumpInstalled()) {
        runInTurn();
        return;
    }
    std::exception_ptr failure;  // what the work threw, thrown again here
    std::thread thread = StartThread([&] {
        {
            std::unique_lock lock(t.mutex);
            t.changed.wait(lock, [&] { return t.serving == turn; });
        }
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        finish();
    });
    if (!thread.joinable()) {
        runInTurn();  // no thread to be had: the work is done here
        return;
    }
    pumpUntil([&] { return done; });
    thread.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace vondrel::platform
