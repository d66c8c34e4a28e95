#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "ChildProcess.h"
#include "platform/AsideWork.h"
#include "platform/Events.h"

using namespace vondrel::platform;
using namespace std::chrono_literals;

namespace {

struct NoPump {
    ~NoPump() { SetEventPump({}); }
};

// Waits for `done`; the bound is reached only when it never comes.
bool Within(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

// With the windows' pump installed the work runs on a thread of its own and
// the calling thread pumps events until it is done: the work here waits for
// the pump, which it would never see if it ran on the calling thread.
// What the work throws reaches the caller; without a pump the work runs on
// the calling thread.
TEST(AsideWork, RunsOffTheCallingThreadWhileItPumpsEvents) {
    NoPump reset;
    std::atomic<int> pumped{0};
    SetEventPump([&] { ++pumped; });
    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    bool sawThePump = false;
    RunAside([&] {
        ranOn = std::this_thread::get_id();
        sawThePump = Within([&] { return pumped > 0; });
    });
    EXPECT_NE(ranOn, caller);
    EXPECT_TRUE(sawThePump) << "no event was pumped while the work waited";
    EXPECT_THROW(RunAside([] { throw std::runtime_error("disk gone"); }), std::runtime_error);

    SetEventPump({});
    RunAside([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, caller);
}

// Where no thread can be started (the user's process limit reached), the
// work runs on the calling thread: done, not lost, and nothing ends.
TEST(AsideWork, RunsOnTheCallingThreadWhenNoThreadCanStart) {
    const auto child = vondrel::testing::RunInChild([]() -> std::string {
        // The limit holds for a user without the right to pass it: the
        // superuser runs the child as nobody.
        if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) return "no user to run as";
        const rlimit none{0, 0};
        if (::setrlimit(RLIMIT_NPROC, &none) != 0) return "no limit";
        bool started = true;
        try {
            std::thread([] {}).join();
        } catch (const std::system_error&) {
            started = false;
        }
        if (started) return "a thread started under the limit";
        SetEventPump([] {});
        std::thread::id ranOn;
        RunAside([&] { ranOn = std::this_thread::get_id(); });
        SetEventPump({});
        return ranOn == std::this_thread::get_id() ? "ran here" : "ran elsewhere";
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.said, "ran here");
}
