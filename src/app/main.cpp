// The program's entry point: the lock of the program folder, the Qt
// application, the platform layer on top of it, and the main window, whose
// Form_Load is the start-up sequence. The exit status is 0 after a normal end
// (also one asked for by SIGTERM, SIGINT, SIGHUP or another signal whose
// default action ends a process) and 1 when the start-up failed or another
// copy of the program holds the program folder; a crash, or a signal whose
// default action dumps core, ends it by its signal, after the actuators-off
// frame, and an exit() from a library (the display gone) ends it with that
// library's status, after the same frame. A stop (Ctrl-Z) switches the
// actuators off until the program goes on.
#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <poll.h>
#include <unistd.h>

#include "device/ModCOMM.h"
#include "mainwindow/Frm_Main.h"
#include "mainwindow/ProgramEnd.h"
#include "mainwindow/RunWatchdog.h"
#include "mainwindow/Windows.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/FaultSignals.h"
#include "platform/OpenFiles.h"
#include "platform/ProgramFolder.h"
#include "platform/ProgramLock.h"
#include "platform/StopSignals.h"
#include "platform/TerminationSignals.h"
#include "platform/ThreadRoom.h"
#include "platform/qt/DrawingThreads.h"
#include "platform/qt/GuardedApplication.h"
#include "platform/qt/QtPlatform.h"
#include "platform/qt/WindowPlacement.h"
#include "browser/BrowserWindow.h"
#include "reports/qt/Frm_reportset.h"
#include "setup/SetupWindow.h"
#include "techpanel/Frm_Vetrol.h"

namespace {
// The automatic restart starts the new copy before the old one ends; the new
// copy waits this long for the old one's lock.
constexpr int kRestartLockWaitMs = 15000;
// The threads of Qt's global pool (drawing only) and their stack.
constexpr int kDrawingThreads = 2;
// The threads Qt starts on a display (the display's event reader and the
// session bus's), with one more for room.
constexpr int kQtDisplayThreads = 3;
constexpr unsigned kDrawingThreadStack = 512 * 1024;

// An unattended copy whose program folder cannot be opened looks for it again
// this often.
constexpr int kFolderRetryMs = 10000;

// What Qt takes differs from machine to machine (event descriptors, the
// display's connection, icon theme caches, fonts, input methods): about 10
// off screen and 14 on a display where measured, counted twice for room.
constexpr int kStartDescriptorsOffScreen = 20;
constexpr int kStartDescriptorsOnADisplay = 28;

std::string FolderAwayMessage(const std::string& folder, int error) {
    return "The program folder " + folder + " cannot be opened: " + std::strerror(error) + ". Trying again every 10 s";
}

// Whether Qt is asked for a platform that shows nothing (offscreen,
// minimal), read before Qt starts.
bool OffScreenAsked() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string name = platform != nullptr ? platform : "";
    return name.starts_with("offscreen") || name.starts_with("minimal");
}

// Descriptors the window system, Qt and the start-up's reads take beyond
// those open before Qt starts: more on a display (its connection, fonts,
// input methods) than off screen.
int StartDescriptors() { return OffScreenAsked() ? kStartDescriptorsOffScreen : kStartDescriptorsOnADisplay; }

// False when nobody can see a window (Qt's offscreen and minimal platforms).
bool ScreenSeen() {
    const QString platform = QGuiApplication::platformName();
    return platform != "offscreen" && platform != "minimal";
}
}  // namespace

int main(int argc, char** argv) {
    namespace platform = vondrel::platform;
    // Too few descriptors make Qt end the program with a word on a missing
    // plugin, or wait for the display for good, and the start-up's reads
    // take whole files for missing ones: the limit of open files is said
    // first thing, before anything is opened and before Qt starts, with the
    // figure.
    if (long needed = 0; !platform::RoomToStart(StartDescriptors(), needed)) {
        std::fprintf(stderr, "Vondrel cannot start: %s. Raise the limit of open files (ulimit -n) and start it again.\n",
                     platform::TooFewDescriptorsText("the program", needed).c_str());
        return 1;
    }

    // A standard error nobody reads, or a file-size limit, makes a write
    // fail instead of ending the program with the instrument left running;
    // a crash switches the instrument's actuators off before it ends it, a
    // stop before it stops it.
    platform::IgnoreWriteFaultSignals();
    platform::CatchCrashSignals();
    platform::CatchStopSignals();
    // So does an end nobody chose: exit() from a library (Qt's, when the
    // display's connection breaks), quick_exit, std::terminate.
    vondrel::SwitchOffAtAnyEnd();
    platform::InitProgramFolder(argv[0]);
    // The command line as given, before Qt takes its own options out of it.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    const bool autorun = vondrel::IsAutorunSwitch(commandLine);
    // From here on an ending signal is kept until the event loop reads it.
    const int signalPipe = platform::CatchTerminationSignals();
    // Two copies on one program folder would write into the same runs. The
    // lock comes before anything is written, and lasts as long as `lock`.
    const std::string folder = platform::ProgramFolder();
    const int lockWaitMs = autorun ? platform::ScaledMs(kRestartLockWaitMs) : 0;
    auto held = std::make_unique<platform::ProgramFolderLock>(folder, lockWaitMs, signalPipe);
    // Unattended, a program folder that is away (a share remounting, a disk
    // plugged in again, the folder below its mount point not there yet) is
    // waited for as a missing config.dat is: said once, looked for again
    // every 10 s until it is back or an ending signal comes.
    for (int said = 0; autorun && held->state() == platform::ProgramFolderLock::State::Unavailable;) {
        if (held->error() != said) {
            said = held->error();
            std::fprintf(stderr, "%s\n", FolderAwayMessage(folder, said).c_str());
        }
        pollfd wake{signalPipe, POLLIN, 0};
        if (::poll(&wake, 1, platform::ScaledMs(kFolderRetryMs)) > 0) return 0;  // ended before it began
        held.reset();
        held = std::make_unique<platform::ProgramFolderLock>(folder, lockWaitMs, signalPipe);
    }
    const platform::ProgramFolderLock& lock = *held;
    if (lock.state() == platform::ProgramFolderLock::State::Interrupted) return 0;  // ended before it began

    // On a display Qt starts threads of its own as the application is made
    // (the display's event reader, the session bus's) and waits for good for
    // one that cannot be started under the process limit: the room for them
    // and for the drawing threads is looked for first, and its want said as
    // the drawing threads' is.
    if (!OffScreenAsked() && !platform::RoomForThreads(kQtDisplayThreads + kDrawingThreads)) {
        std::fprintf(stderr, "%s\n", platform::NoDrawingThreadsMessage(errno).c_str());
        return 1;
    }
    // A failure no window handler caught is shown, never the end of the program.
    platform::GuardedApplication app(argc, argv);
    // Qt's drawing hands parts of large images to the threads of its global
    // pool and waits for them: a pool thread that cannot be started (the
    // process limit reached, no address space left for a stack) would hold
    // the window thread for good. The pool's few threads are made here,
    // before anything is drawn and before the run's own, and kept; without
    // them nothing can be drawn, and the program says so and ends (in words
    // on standard error: a box would be drawn). It ends at once: the pool's
    // own end would wait for the thread that never started. Nothing has
    // been opened yet but the folder's lock, which goes with the process.
    if (!platform::StartDrawingThreads(kDrawingThreads, kDrawingThreadStack)) {
        std::fprintf(stderr, "%s\n", platform::NoDrawingThreadsMessage(errno).c_str());
        std::fflush(stderr);
        ::_exit(1);
    }
    platform::UseApplicationFont();
    platform::InstallQtPlatform();
    platform::PlaceWindowsOnScreen();
    if (lock.state() == platform::ProgramFolderLock::State::Busy ||
        lock.state() == platform::ProgramFolderLock::State::Unavailable) {
        // An unattended start never waits at a box.
        const std::string message = lock.state() == platform::ProgramFolderLock::State::Busy
                                        ? platform::AlreadyRunningMessage(folder)
                                        : platform::NoLockMessage(folder, lock.error());
        if (autorun || !ScreenSeen()) std::fprintf(stderr, "%s\n", message.c_str());
        else platform::MsgBox(message);
        return 1;
    }
    vondrel::EndOnTerminationSignals();
    vondrel::DriveActuatorsAgainAfterStops();
    // A tick that stops coming, or an ending signal the event loop does not
    // take, switches the actuators off from a thread of its own.
    // (A thread that cannot be started now is started again at Play, which
    // refuses to start a run without it.)
    vondrel::StartRunWatchdog();
    vondrel::Hooks().closePort = [](int port) { vondrel::CommClose(static_cast<int16_t>(port)); };
    vondrel::InstallSetupWindow();
    vondrel::InstallBrowserWindow();
    vondrel::Hooks().showTechnicalPanel = [] { vondrel::ShowTechnicalPanel(); };
    vondrel::InstallReportWindows();

    vondrel::Frm_Main& main = vondrel::FrmMain();
    main.SetCommandLine(commandLine);
    if (!main.Form_Load() || vondrel::ProgramEndRequested()) return vondrel::ProgramExitStatus();
    int status = vondrel::RunWindowLoop();
    // A signal that came during a device operation is completed here.
    vondrel::FinishSignalEnd();
    return vondrel::ProgramEndRequested() ? vondrel::ProgramExitStatus() : status;
}
