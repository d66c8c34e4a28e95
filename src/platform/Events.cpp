/*
 * Runs the installed event pump while tracking per-thread nesting depth. It also scales designed
 * durations by a time scale. The scale starts from VONDREL_TIME_SCALE, and reply timeouts may
 * follow their own scale instead. Sleeps either block or keep pumping events until the scaled time
 * has passed.
 */
#include "platform/Events.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "platform/Numbers.h"

namespace vondrel::platform {

namespace {
std::function<void()>& Pump() {
    static std::function<void()> pump;
    return pump;
}

double InitialScale() {
    const char* env = std::getenv("VONDREL_TIME_SCALE");
    // An unset, empty, non-finite or non-positive value gives the unscaled 1.0.
    if (!env || !*env) return 1.0;
    double v = Val(env);  // with a decimal point in any locale
    return (std::isfinite(v) && v > 0.0) ? v : 1.0;
}

double& Scale() {
    // The environment is read once, at the first use of the scale.
    static double scale = InitialScale();
    return scale;
}
}  // namespace

void SetEventPump(std::function<void()> pump) { Pump() = std::move(pump); }

namespace {
thread_local int g_pump_depth = 0;
}  // namespace

void PumpEvents() {
    if (!Pump()) return;
    // Raising and lowering the depth in a constructor and destructor keeps the count right even
    // when the pump throws.
    struct Depth {
        Depth() { ++g_pump_depth; }
        ~Depth() { --g_pump_depth; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;
    } depth;
    Pump()();
}

bool EventPumpInstalled() { return static_cast<bool>(Pump()); }

int PumpDepth() { return g_pump_depth; }

double TimeScale() { return Scale(); }
void SetTimeScale(double scale) { Scale() = scale > 0.0 ? scale : 1.0; }

int ScaledMs(int designedMs) {
    if (designedMs <= 0) return 0;
    // Rounded to the nearest millisecond. For example, 250 designed ms at scale 0.1 gives 25.
    return static_cast<int>(std::lround(designedMs * Scale()));
}

namespace {
double& ReplyTimeoutScale() {
    // 0 means reply timeouts use the general time scale. A non-positive value set later returns to
    // that.
    static double scale = 0.0;  // follow the time scale
    return scale;
}
}  // namespace

void SetReplyTimeoutScale(double scale) { ReplyTimeoutScale() = scale > 0.0 ? scale : 0.0; }

int ScaledReplyTimeoutMs(int designedMs) {
    if (designedMs <= 0) return 0;
    const double scale = ReplyTimeoutScale() > 0.0 ? ReplyTimeoutScale() : Scale();
    return static_cast<int>(std::lround(designedMs * scale));
}

void SleepMs(int designedMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ScaledMs(designedMs)));
}

void SleepPumping(int designedMs) {
    // The deadline is fixed before the first pump, so time spent pumping counts. The pump runs at
    // least once, even for a scaled time of 0.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(designedMs));
    PumpEvents();
    while (std::chrono::steady_clock::now() < until) {
        // Sleeping 1 ms between pumps keeps the loop from spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        PumpEvents();
    }
}

}  // namespace vondrel::platform
