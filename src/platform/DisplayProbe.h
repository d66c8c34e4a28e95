// Whether the X display the program draws on answers: a connection of its
// own, opened beside the window system's, sends the X protocol's opening
// and waits for any reply. A display that does not answer (a stopped
// server, a remote display over a stalled link) holds every window call of
// the program, so the window thread, and with it the acquisition tick.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vondrel::platform {

// The socket a DISPLAY value names: a local display (":1", "unix:1",
// ":1.0") by its path under /tmp/.X11-unix, a numeric host ("127.0.0.1:10")
// by its TCP port (6000 + the display number). nullopt for anything else
// (empty, a host name that would need a name lookup).
struct DisplayAddress {
    std::string unixPath;  // empty for TCP
    std::string host;
    int port = 0;
};
std::optional<DisplayAddress> ParseDisplay(const std::string& display);

// True when the display of `display` replies within `timeout`, false when it
// takes no connection or sends nothing back in that time; nullopt when
// there is no display to ask (no DISPLAY, one that cannot be parsed or
// reached at all).
std::optional<bool> DisplayAnswers(const std::string& display, std::chrono::milliseconds timeout);
// The same for a display's socket.
std::optional<bool> DisplayAnswersAt(const DisplayAddress& address, std::chrono::milliseconds timeout);

}  // namespace vondrel::platform
