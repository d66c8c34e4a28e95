// A folder moved onto a disk of the test's own: a pass-through file system
// (vondrel-stallfs, its path in VONDREL_STALLFS of the test target) mounted
// back at the folder's place, whose operations that change a file wait while
// the test holds them, as on a network share or a USB disk that has stopped
// answering.
#pragma once

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <QProcess>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace vondrel::testing {

class StallingDisk {
public:
    // Moves `folder` into `disk` and mounts it back at its place.
    StallingDisk(const std::filesystem::path& folder, const std::filesystem::path& disk)
        : mountpoint_(folder), backing_(disk / folder.filename()), control_(disk / "hold") {
        std::filesystem::rename(folder, backing_);
        std::filesystem::create_directory(folder);
        fs_.setProcessChannelMode(QProcess::SeparateChannels);
        // The file system ends (and lets go of what it holds) with the test
        // that mounted it: a test that dies leaves no mount holding its
        // output open.
        fs_.setChildProcessModifier([test = ::getpid()] {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != test) ::_exit(127);
        });
        fs_.start(VONDREL_STALLFS, {QString::fromStdString(backing_.string()), QString::fromStdString(folder.string()),
                                    QString::fromStdString(control_.string())});
        if (!fs_.waitForStarted(5000)) {
            why_ = "vondrel-stallfs did not start";
            return;
        }
        // Bounded only where a stuck mount reaches it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!Mounted() && fs_.state() != QProcess::NotRunning && std::chrono::steady_clock::now() < until) {
            fs_.waitForReadyRead(20);
            out_ += fs_.readAllStandardOutput().toStdString();
        }
        if (!Mounted())
            why_ = "the stalling file system could not be mounted at " + folder.string() +
                   " (needs /dev/fuse and fusermount3 from the fuse3 package): " +
                   fs_.readAllStandardError().toStdString();
    }
    ~StallingDisk() {
        Release();
        QProcess::execute("fusermount3", {"-u", "-z", QString::fromStdString(mountpoint_.string())});
        if (!fs_.waitForFinished(5000)) {
            fs_.kill();
            fs_.waitForFinished(5000);
        }
    }
    StallingDisk(const StallingDisk&) = delete;
    StallingDisk& operator=(const StallingDisk&) = delete;

    bool Mounted() {
        if (out_.find("mounted\n") == std::string::npos) return false;
        struct stat at {}, above {};
        return ::stat(mountpoint_.c_str(), &at) == 0 && ::stat(mountpoint_.parent_path().c_str(), &above) == 0 &&
               at.st_dev != above.st_dev;
    }
    const std::string& Why() const { return why_; }

    // Hold and Release touch only the control file: any thread may call them.
    void Hold() { std::ofstream(control_).put('\n'); }
    void Release() { std::filesystem::remove(control_); }
    // True once an operation waits for the disk (on the thread that made
    // this object).
    bool Holding() {
        fs_.waitForReadyRead(20);
        out_ += fs_.readAllStandardOutput().toStdString();
        return out_.find("held ") != std::string::npos;
    }
    const std::string& Said() const { return out_; }
    qint64 Pid() const { return fs_.processId(); }

    // Where a file below the mount point is on the disk itself (read there
    // without going through the held file system).
    std::filesystem::path Backing(const std::filesystem::path& below) const {
        return backing_ / std::filesystem::relative(below, mountpoint_);
    }

private:
    std::filesystem::path mountpoint_, backing_, control_;
    QProcess fs_;
    std::string out_, why_;
};

}  // namespace vondrel::testing
