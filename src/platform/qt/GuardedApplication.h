// The program's application object. Every event of every window goes through
// its notify: an exception that a handler lets out ends there, is shown as a
// message naming it, and the event loop goes on. Handlers whose failure must
// pass silently catch it themselves. In a copy nobody attends the message is
// said where it is seen instead of in a box, which would wait for an answer
// that never comes and hold the event loop (and an ending signal) meanwhile.
#pragma once

#include <QApplication>
#include <exception>
#include <functional>
#include <string>

namespace vondrel::platform {

// The text shown for a failure no handler caught.
std::string UnhandledFailureMessage(const std::exception* failure);

class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // `say` is offered each failure's text first: true when it took it (an
    // unattended copy says it on its status line), false for a box. Empty:
    // always a box.
    static void SetFailureSay(std::function<bool(const std::string&)> say);
};

}  // namespace vondrel::platform
