#include "platform/Desktop.h"

#include "platform/AsideWork.h"

namespace vondrel::platform {

namespace {
DesktopOpener* g_opener = nullptr;
}

void SetDesktopOpener(DesktopOpener* o) { g_opener = o; }

// The desktop is asked by the window thread, also for work running aside.
bool OpenWithDesktop(const std::string& path) {
    bool opened = false;
    OnWindowThread([&] { opened = g_opener != nullptr && g_opener->Open(path); });
    return opened;
}

bool OpenUrlWithDesktop(const std::string& url) {
    bool opened = false;
    OnWindowThread([&] { opened = g_opener != nullptr && g_opener->OpenUrl(url); });
    return opened;
}

}  // namespace vondrel::platform
