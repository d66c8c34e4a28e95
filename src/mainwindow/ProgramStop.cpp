/*
 * Watches the stop-signal pipe from the event loop; each continue read from it has the main window
 * drive the actuators again once no device operation holds the port.
 */
#include "mainwindow/ProgramStop.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include "mainwindow/Frm_Main.h"
#include "mainwindow/PortHold.h"
#include "mainwindow/Windows.h"
#include "platform/StopSignals.h"

namespace vondrel {

void DriveActuatorsAgainAfterStops() {
    const int fd = platform::CatchStopSignals();
    // A negative descriptor means no pipe was set up: nothing is watched.
    if (fd < 0) return;
    // Parented to the application, the notifier lives as long as it does.
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd] {
        if (!platform::ReadContinues(fd)) return;
        Frm_Main& main = FrmMain();
        WhenPortFree(&main, [&main] { main.DriveActuatorsAgain(); });
    });
}

}  // namespace vondrel
