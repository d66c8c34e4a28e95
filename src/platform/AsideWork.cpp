#include "platform/AsideWork.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/Events.h"
#include "platform/FaultSignals.h"

namespace vondrel::platform {

namespace {

// A task handed to the window thread by work running aside.
struct WindowTask {
    const std::function<void()>* task = nullptr;
    std::exception_ptr failure;
    bool done = false;
};

// The turns of the pieces of work: a piece runs once every piece asked for
// before it is done. The same mutex guards the tasks handed to the window
// thread.
struct Turns {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t next = 0;     // the turn the next piece asked for gets
    uint64_t serving = 0;  // the turn that may run now
    std::deque<WindowTask*> windowTasks;
};

Turns& TheTurns() {
    static Turns* turns = new Turns;  // never destroyed: a thread may outlive the statics at exit
    return *turns;
}

// Set on the threads that run work aside.
thread_local bool t_aside = false;

// Pumps events, and runs the tasks handed to the window thread, until
// `ready` holds (checked under the mutex). Every wait of the window thread
// for work aside comes here, at whatever depth of re-entry: a task waits no
// longer than the next turn of the loop.
template <class Ready>
void PumpUntil(Turns& t, Ready ready) {
    std::unique_lock lock(t.mutex);
    for (;;) {
        if (!t.windowTasks.empty()) {
            WindowTask* w = t.windowTasks.front();
            t.windowTasks.pop_front();
            lock.unlock();
            try {
                (*w->task)();
            } catch (...) {
                w->failure = std::current_exception();
            }
            lock.lock();
            w->done = true;
            t.changed.notify_all();
            continue;
        }
        if (ready()) return;
        lock.unlock();
        PumpEvents();
        lock.lock();
        t.changed.wait_for(lock, std::chrono::milliseconds(2), [&] { return ready() || !t.windowTasks.empty(); });
    }
}

// Runs `work` on a thread of its own, which starts it once `mayStart` holds
// (checked under the mutex), while this thread pumps; `finish` runs under no
// lock once the work is done. False when no thread could be started (nothing
// ran).
template <class MayStart, class Finish>
bool RunOnThread(Turns& t, const std::function<void()>& work, MayStart mayStart, Finish finish) {
    bool done = false;
    std::exception_ptr failure;  // what the work threw, thrown again here
    std::thread thread = StartThread([&] {
        t_aside = true;
        {
            std::unique_lock lock(t.mutex);
            t.changed.wait(lock, mayStart);
        }
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        finish();
        {
            std::lock_guard lock(t.mutex);
            done = true;
        }
        t.changed.notify_all();
    });
    if (!thread.joinable()) return false;
    PumpUntil(t, [&] { return done; });
    thread.join();
    if (failure) std::rethrow_exception(failure);
    return true;
}

}  // namespace

void RunAside(const std::function<void()>& work) {
    if (t_aside) {
        work();  // asked for by work already aside, which holds the window thread in no way
        return;
    }
    Turns& t = TheTurns();
    uint64_t turn = 0;
    {
        std::lock_guard lock(t.mutex);
        turn = t.next++;
    }
    auto finish = [&] {
        {
            std::lock_guard lock(t.mutex);
            ++t.serving;
        }
        t.changed.notify_all();
    };
    auto runInTurn = [&] {
        PumpUntil(t, [&] { return t.serving == turn; });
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
    if (!RunOnThread(t, work, [&] { return t.serving == turn; }, finish))
        runInTurn();  // no thread to be had: the work is done here
}

void RunAsideOutOfTurn(const std::function<void()>& work) {
    if (t_aside || !EventPumpInstalled() || !RunOnThread(TheTurns(), work, [] { return true; }, [] {})) work();
}

void OnWindowThread(const std::function<void()>& task) {
    if (!t_aside) {
        task();
        return;
    }
    Turns& t = TheTurns();
    WindowTask w;
    w.task = &task;
    {
        std::unique_lock lock(t.mutex);
        t.windowTasks.push_back(&w);
        t.changed.notify_all();
        t.changed.wait(lock, [&] { return w.done; });
    }
    if (w.failure) std::rethrow_exception(w.failure);
}

}  // namespace vondrel::platform
