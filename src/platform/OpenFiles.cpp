#include "platform/OpenFiles.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vondrel::platform {

namespace {
// Descriptors above this are not looked at: a limit this high leaves room
// for anything the program opens.
constexpr long kCountedAtMost = 65536;
// Descriptors below this are looked at whatever the limit.
constexpr long kInheritedLooked = 1024;
// What the program counts as its own once started (see RoomToStart); 0
// before.
long g_program_descriptors = 0;
}  // namespace

long OpenFilesLimit() {
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kCountedAtMost;
    return static_cast<long>(std::min<rlim_t>(limit.rlim_cur, kCountedAtMost));
}

int OpenDescriptors() {
    // Descriptors above the limit count too (inherited, or open before it
    // was lowered).
    const long top = std::max(OpenFilesLimit(), kInheritedLooked);
    int open = 0;
    for (long fd = 0; fd < top; ++fd)
        if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) ++open;
    return open;
}

bool RoomToStart(int allowance, long& needed) {
    needed = static_cast<long>(OpenDescriptors()) + allowance;
    g_program_descriptors = needed;
    return needed <= OpenFilesLimit();
}

bool RoomForDescriptors(int more, long& needed) {
    needed = std::max(static_cast<long>(OpenDescriptors()), g_program_descriptors) + more;
    return needed <= OpenFilesLimit();
}

std::string TooFewDescriptorsText(const std::string& what, long needed) {
    return std::string(std::strerror(EMFILE)) + " (" + what + " needs " + std::to_string(needed) +
           " open files; the limit is " + std::to_string(OpenFilesLimit()) + ")";
}

}  // namespace vondrel::platform
