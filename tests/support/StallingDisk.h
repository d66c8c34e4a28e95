// A folder on a disk of the test's own: a pass-through file system
// (vondrel-stallfs, its path in VONDREL_STALLFS of the test target) mounted
// at the folder's place, whose operations that change a file wait while the
// test holds them (and every look too, held "everything"), as on a network
// share or a USB disk that has stopped answering.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace vondrel::testing {

class StallingDisk {
public:
    // Moves `folder` into `disk` and mounts it back at its place.
    StallingDisk(const std::filesystem::path& folder, const std::filesystem::path& disk)
        : mountpoint_(folder), backing_(disk / folder.filename()), control_(disk / "hold"), held_(disk / "hold.held") {
        std::filesystem::rename(folder, backing_);
        std::filesystem::create_directory(folder);
        Mount();
    }
    // Mounts the files of `backing` at the empty folder `mountpoint`; the
    // disk is held while `control` exists.
    StallingDisk(const std::filesystem::path& backing, const std::filesystem::path& mountpoint,
                 const std::filesystem::path& control)
        : mountpoint_(mountpoint), backing_(backing), control_(control), held_(control.string() + ".held") {
        Mount();
    }
    ~StallingDisk() {
        Release();
        if (pid_ > 0) {
            Unmount();
            // The file system is this object's own child, not reaped yet.
            ::kill(pid_, SIGTERM);
            if (!Reaped(5000)) {
                ::kill(pid_, SIGKILL);
                Reaped(5000);
            }
        }
        if (out_ >= 0) ::close(out_);
    }
    StallingDisk(const StallingDisk&) = delete;
    StallingDisk& operator=(const StallingDisk&) = delete;

    bool Mounted() const {
        if (said_.find("mounted\n") == std::string::npos) return false;
        struct stat at {}, above {};
        return ::stat(mountpoint_.c_str(), &at) == 0 && ::stat(mountpoint_.parent_path().c_str(), &above) == 0 &&
               at.st_dev != above.st_dev;
    }
    const std::string& Why() const { return why_; }

    // Hold, HoldEverything, Release and HeldSinceHold touch only files: any
    // thread may call them.
    void Hold() {
        std::filesystem::remove(held_);
        std::ofstream(control_).put('\n');
    }
    // Holds every look at the disk too (a name's status included).
    void HoldEverything() {
        std::filesystem::remove(held_);
        std::ofstream(control_) << "everything\n";
    }
    void Release() { std::filesystem::remove(control_); }
    // True once an operation has waited for the disk since the last Hold.
    bool HeldSinceHold() const { return std::filesystem::exists(held_); }
    // True once an operation waits for the disk (on the thread that made
    // this object: it reads what the file system says).
    bool Holding() {
        Read(20);
        return said_.find("held ") != std::string::npos;
    }
    // Runs `look` on a thread of its own while every look at the disk is
    // held; true when it reached the disk (the disk said "held"), which is
    // then let go so that the look can end. False when the look ended
    // without touching it.
    bool Reached(const std::function<void()>& look) {
        const size_t before = said_.size();
        HoldEverything();
        std::atomic<bool> done{false};
        std::thread t([&] {
            look();
            done = true;
        });
        bool reached = false;
        while (!done) {
            Read(10);
            if (said_.find("held ", before) != std::string::npos) {
                reached = true;
                Release();
                break;
            }
        }
        t.join();
        Release();
        return reached;
    }
    // What the file system said (both its streams).
    const std::string& Said() const { return said_; }
    pid_t Pid() const { return pid_; }

    // Where a file below the mount point is on the disk itself (read there
    // without going through the held file system).
    std::filesystem::path Backing(const std::filesystem::path& below) const {
        return backing_ / std::filesystem::relative(below, mountpoint_);
    }

private:
    void Mount() {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            why_ = "no pipe for vondrel-stallfs";
            return;
        }
        // The file system ends (and lets go of what it holds) with the test
        // that mounted it: a test that dies leaves no mount holding its
        // output open.
        const pid_t test = ::getpid();
        const std::string backing = backing_.string(), mountpoint = mountpoint_.string(), control = control_.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != test) ::_exit(127);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(out[1], STDERR_FILENO);
            ::execl(VONDREL_STALLFS, "vondrel-stallfs", backing.c_str(), mountpoint.c_str(), control.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        if (pid_ < 0) {
            why_ = "vondrel-stallfs did not start";
            return;
        }
        // Bounded only where a stuck mount reaches it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!Mounted() && Read(20) && std::chrono::steady_clock::now() < until) {
        }
        if (!Mounted())
            why_ = "the stalling file system could not be mounted at " + mountpoint +
                   " (needs /dev/fuse and fusermount3 from the fuse3 package): " + said_;
    }

    void Unmount() const {
        const std::string mountpoint = mountpoint_.string();
        const pid_t p = ::fork();
        if (p == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execlp("fusermount3", "fusermount3", "-u", "-z", mountpoint.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (p > 0) ::waitpid(p, nullptr, 0);
    }

    // Whether the file system's process ended within `ms` (and was reaped).
    bool Reaped(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }

    // Reads what the file system said, waiting up to `ms`; false at its end.
    bool Read(int ms) {
        if (out_ < 0) return false;
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return true;
        char buffer[256];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n <= 0) return false;
        said_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    std::filesystem::path mountpoint_, backing_, control_, held_;
    pid_t pid_ = -1;
    int out_ = -1;
    std::string said_, why_;
};

}  // namespace vondrel::testing
