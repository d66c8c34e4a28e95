#include "mainwindow/ProgramEnd.h"

#include <pthread.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <functional>

#include "mainwindow/Frm_Main.h"
#include "mainwindow/PortHold.h"
#include "mainwindow/MainGlobals.h"
#include "mainwindow/Windows.h"
#include "platform/FaultSignals.h"
#include "platform/StopSignals.h"
#include "platform/TerminationSignals.h"

namespace vondrel {

namespace {
bool g_end_requested = false;
int g_exit_status = 0;
int g_end_signal = 0;
bool g_signal_end_done = false;

// Set in SwitchOffAtAnyEnd: the window thread, and the handler that
// std::terminate had before.
pthread_t g_window_thread{};
std::terminate_handler g_previous_terminate = nullptr;
// True while the window loop runs: the window and its run may be used.
std::atomic<bool> g_in_window_loop{false};

// exit() or quick_exit() while a run drives the instrument: the frame first,
// whichever thread called it and whenever.
void OnExit() { platform::WritePreparedOffFrame(); }

// Registered when the window loop starts, it runs before the handlers and
// static objects of the start-up are gone. The run's end needs the window
// thread between events: then nothing else changes the run while its files
// are finished. A normal end has stopped the run and closed the port
// before: nothing is done twice.
void OnExitInWindowLoop() {
    platform::WritePreparedOffFrame();
    if (!g_in_window_loop || !pthread_equal(pthread_self(), g_window_thread) || PortHeld()) return;
    g_in_window_loop.store(false);
    if (g_run_state != 1 && g_run_state != 2) return;
    FrmMain().EndOnSignal();
}

void OnTerminate() {
    platform::WritePreparedOffFrame();
    if (g_previous_terminate != nullptr) g_previous_terminate();
    std::abort();
}

// The event loop's side of a signal pipe (platform/SignalRoads.h): `take`
// runs each time the read end `fd` becomes readable.
void WatchSignalPipe(int fd, std::function<void()> take) {
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, std::move(take));
}

void OnTerminationSignal(int signal) {
    if (signal == 0 || g_end_signal != 0) return;
    g_end_signal = signal;
    if (PortHeld()) {
        // Inside a device operation: the open boxes and event loops return,
        // the operation ends, and main() finishes from the top.
        QCoreApplication::exit(0);
        return;
    }
    FinishSignalEnd();
}
}  // namespace

void EndProgram(int status) {
    g_end_requested = true;
    g_exit_status = status;
    for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
    QCoreApplication::exit(status);
}

bool ProgramEndRequested() { return g_end_requested; }
int ProgramExitStatus() { return g_exit_status; }

void ResetProgramEnd() {
    g_end_requested = false;
    g_exit_status = 0;
    g_end_signal = 0;
    g_signal_end_done = false;
}

void EndOnTerminationSignals() {
    const int fd = platform::CatchTerminationSignals();
    if (fd < 0) return;
    WatchSignalPipe(fd, [fd] { OnTerminationSignal(platform::ReadTerminationSignal(fd)); });
}

void DriveActuatorsAgainAfterStops() {
    const int fd = platform::CatchStopSignals();
    if (fd < 0) return;
    WatchSignalPipe(fd, [fd] {
        if (!platform::ReadContinues(fd)) return;
        Frm_Main& main = FrmMain();
        WhenPortFree(&main, [&main] { main.DriveActuatorsAgain(); });
    });
}

int EndSignal() { return g_end_signal; }

void FinishSignalEnd() {
    if (g_end_signal == 0 || g_signal_end_done) return;
    g_signal_end_done = true;
    FrmMain().EndOnSignal();
    EndProgram(0);
}


void SwitchOffAtAnyEnd() {
    g_window_thread = pthread_self();
    std::atexit(OnExit);
    std::at_quick_exit(OnExit);
    g_previous_terminate = std::set_terminate(OnTerminate);
}

int RunWindowLoop() {
    static const bool registered = std::atexit(OnExitInWindowLoop) == 0;
    g_in_window_loop = registered;
    const int status = QApplication::exec();
    g_in_window_loop = false;
    return status;
}

}  // namespace vondrel
