/*
 * Catches any exception an event handler lets out of notify and turns it into a message text, with
 * fixed texts for out of memory and non-standard throws. The text goes first to the callback set
 * through SetFailureSay, and to MsgBox when that callback is empty or returns false.
 */
#include "platform/qt/GuardedApplication.h"

#include <new>

#include "platform/Dialogs.h"

namespace vondrel::platform {

std::string UnhandledFailureMessage(const std::exception* failure) {
    if (!failure) return "Unexpected Error";
    if (dynamic_cast<const std::bad_alloc*>(failure)) return "Unexpected Error: out of memory";
    return std::string("Unexpected Error: ") + failure->what();
}

namespace {
std::function<bool(const std::string&)>& FailureSay() {
    // A function-local static, so the callback exists at its first use.
    static std::function<bool(const std::string&)> say;
    return say;
}

void Tell(const std::string& text) {
    if (FailureSay() && FailureSay()(text)) return;
    MsgBox(text);
}
}  // namespace

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void GuardedApplication::SetFailureSay(std::function<bool(const std::string&)> say) { FailureSay() = std::move(say); }

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        Tell(UnhandledFailureMessage(&e));
    } catch (...) {
        Tell(UnhandledFailureMessage(nullptr));
    }
    // Reached only after a caught failure: the event is reported as not handled.
    return false;
}

}  // namespace vondrel::platform
