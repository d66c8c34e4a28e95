#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>
#include <functional>
#include <optional>

#include "ChildProcess.h"
#include "platform/AsideWork.h"
#include "platform/Dialogs.h"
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

namespace {

// Boxes that answer Yes and "12", noting the thread each was shown on; while
// a box is up, `whileShown` runs (what the user does meanwhile).
class ThreadNotingDialogs final : public Dialogs {
public:
    Reply Message(const std::string&, Buttons, const std::string&) override {
        shownOn.push_back(std::this_thread::get_id());
        if (whileShown) whileShown();
        return Reply::Yes;
    }
    std::optional<std::string> Input(const std::string&, const std::string&, const std::string&) override {
        shownOn.push_back(std::this_thread::get_id());
        return "12";
    }
    std::vector<std::thread::id> shownOn;
    std::function<void()> whileShown;
};

}  // namespace

// Long work of a window, run aside out of turn, asks for boxes: each is shown
// by the window thread (the caller, which pumps) and its answer reaches the
// work; a task handed to the window thread that throws throws in the work.
// A piece of ordered work asked for while such a box is up (a save from the
// window meanwhile) is done at once: it does not wait for the work that waits
// for the box.
TEST(AsideWork, BoxesOfWorkAsideAreShownByTheWindowThread) {
    NoPump reset;
    SetEventPump([] {});
    ThreadNotingDialogs boxes;
    SetDialogs(&boxes);
    struct Back {
        ~Back() { SetDialogs(nullptr); }
    } back;
    const auto window = std::this_thread::get_id();
    bool savedWhileAsked = false;
    boxes.whileShown = [&] {
        EXPECT_EQ(std::this_thread::get_id(), window);
        RunAside([&] { savedWhileAsked = true; });
    };
    std::thread::id ranOn;
    bool yes = false;
    std::string typed;
    bool thrownHere = false;
    RunAsideOutOfTurn([&] {
        ranOn = std::this_thread::get_id();
        yes = AskYesNo("Proceed?");
        typed = InputBox("How many minutes?");
        try {
            OnWindowThread([] { throw std::runtime_error("no window"); });
        } catch (const std::runtime_error&) {
            thrownHere = true;
        }
    });
    EXPECT_NE(ranOn, window);
    EXPECT_TRUE(yes);
    EXPECT_EQ(typed, "12");
    EXPECT_TRUE(thrownHere);
    EXPECT_TRUE(savedWhileAsked);
    ASSERT_EQ(boxes.shownOn.size(), 2u);
    for (const auto& id : boxes.shownOn) EXPECT_EQ(id, window);
}
