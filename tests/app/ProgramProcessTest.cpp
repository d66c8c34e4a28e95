// The program as a process on a program folder: one copy per folder (a second
// start refused without touching a file, a copy killed with -9 leaving no
// lock, an unattended copy waiting for the one before it, the automatic
// restart handing the folder to its new copy, an unattended copy on a full
// disk trying again), the ending signals (the run's actuators switched off,
// counts.bin whole, the port closed; within seconds while the window thread
// is held; no run after one taken during connect or Play's calibration), a
// limit of open files too low for the program or its run, the faults that
// must not end a run with
// the heater and the light on (a standard error nobody reads, a file-size
// limit, a disk that stops answering), the crashes that end it only after
// the off frame, every signal whose default action ends or stops the
// program, names made for the run's files mid-run, and the
// program-folder preparation with its demo project. Every copy starts with
// the signal dispositions a shell gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <grp.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "SimProcess.h"
#include "ProcessSignal.h"
#include "StallingDisk.h"
#include "TempFolder.h"
#include "platform/ProgramLock.h"

namespace vondrel {
namespace {

namespace fs = std::filesystem;
using platform::ProgramFolderLock;
using namespace std::chrono_literals;

constexpr int kRecordBytes = 774;
const std::string kActuatorsOff = "FF 00 10 00 F0";
const std::string kIdentify = "FF 03 00 00 F0";
// Light, heat and actuator on; then light and actuator off, heat kept.
const std::string kHeatingWithTheLight = "ok 7";
const std::string kHeatingOff = "FF 00 10 02 F0";
const std::string kHeatingFrame = "FF 00 10 07 F0";

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// The bound of every wait for something that comes: only a stuck program
// reaches it, a busy machine may take many seconds for a start.
constexpr int kStuckMs = 120000;
constexpr std::chrono::milliseconds kStuck{kStuckMs};

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Every file and folder below `folder` with its bytes and its change time.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string rel = fs::relative(e.path(), folder).string();
        if (!e.is_regular_file()) {
            out[rel + "/"] = "";
            continue;
        }
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        out[rel] = bytes.str() + "@" + std::to_string(e.last_write_time().time_since_epoch().count());
    }
    return out;
}

class ProgramProcess : public ::testing::Test {
protected:
    ProgramProcess() { App(); }
    ~ProgramProcess() override {
        for (auto& p : started_) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        // A copy the automatic restart left behind when a test failed.
        for (pid_t copy = DetachedCopy(); copy > 0; copy = DetachedCopy()) {
            testing::SignalProcess(copy, SIGKILL);
            WaitFor([&] { return !testing::ProcessExists(copy); }, 5s);
        }
    }

    // Prepares the program folder as the run command does.
    void InitHome(const QStringList& options = {"--demo-project"}) {
        QProcess init;
        init.start(VONDREL_INIT_HOME, options + QStringList{QString::fromStdString(home.Path())});
        ASSERT_TRUE(init.waitForFinished(kStuckMs));
        ASSERT_EQ(init.exitCode(), 0) << init.readAllStandardError().toStdString();
    }

    // `outputFile`: the program's output goes there instead of a pipe, which
    // a copy it starts can outlive. `outputFd`: its output goes to that
    // descriptor instead (the write end of a pipe whose reader has gone).
    // The copy starts as from a shell: every signal at its default action
    // and none blocked, whatever the test process has; no core file.
    // `childSetup` then runs in the new process before the program starts
    // (limits).
    QProcess& Start(const QStringList& args, double timeScale = 0.05, const std::string& outputFile = "",
                    int outputFd = -1, const std::function<void()>& childSetup = {}) {
        auto p = std::make_unique<QProcess>();
        if (!outputFile.empty()) {
            p->setStandardOutputFile(QString::fromStdString(outputFile));
            p->setStandardErrorFile(QString::fromStdString(outputFile));
        }
        p->setChildProcessModifier([outputFd, childSetup] {
            for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            if (outputFd >= 0) {
                ::dup2(outputFd, STDOUT_FILENO);
                ::dup2(outputFd, STDERR_FILENO);
            }
            if (childSetup) childSetup();
        });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VONDREL_HOME", QString::fromStdString(home.Path()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (const auto& [name, value] : environment_) env.insert(name, value);
        env.insert("VONDREL_TIME_SCALE", QString::number(timeScale));
        // Qt's note on a missing runtime folder would be the first line on
        // standard error; the lines that matter here come from the run.
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path()));
        p->setProcessEnvironment(env);
        p->start(program_, args);
        EXPECT_TRUE(p->waitForStarted(kStuckMs));
        started_.push_back(std::move(p));
        return *started_.back();
    }

    // True while some process holds the program folder's lock.
    bool Locked() const { return ProgramFolderLock(home.Path(), 0).state() == ProgramFolderLock::State::Busy; }

    // Waits until `p` holds the lock (it has passed the check at its start).
    void WaitUntilLocked(QProcess& p) {
        ASSERT_TRUE(WaitFor([&] { return Locked() || p.state() == QProcess::NotRunning; }, kStuck));
        ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();
    }

    // Station 1's counts.bin of the runs in project 1, "" when none.
    std::string CountsFile() const {
        const fs::path project = home / "p00001";
        if (!fs::exists(project)) return "";
        for (const auto& e : fs::directory_iterator(project))
            if (e.is_directory() && e.path().string().ends_with("_s1") && fs::exists(e.path() / "counts.bin"))
                return (e.path() / "counts.bin").string();
        return "";
    }
    std::uintmax_t CountsBytes() const {
        const std::string f = CountsFile();
        return f.empty() ? 0 : fs::file_size(f);
    }

    // The copy of the program that runs on this folder and is not a child of
    // the test (the one the automatic restart started; `child` is the test's
    // own); -1 when none.
    pid_t DetachedCopy(pid_t child = -1) const {
        const fs::path program = fs::canonical(program_.toStdString());
        const std::string mark = "VONDREL_HOME=" + home.Path();
        for (const auto& e : fs::directory_iterator("/proc")) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos || name == std::to_string(child)) continue;
            std::error_code ec;
            if (fs::read_symlink(e.path() / "exe", ec) != program || ec) continue;
            std::ifstream in(e.path() / "environ", std::ios::binary);
            std::string entry;
            while (std::getline(in, entry, '\0'))
                if (entry == mark) return static_cast<pid_t>(std::stoi(name));
        }
        return -1;
    }

    static std::string Said(QProcess& p) { return p.readAllStandardError().toStdString(); }

    // The value of `name` in the environment process `pid` started with.
    static std::string Environment(pid_t pid, const std::string& name) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
        std::string entry;
        while (std::getline(in, entry, '\0'))
            if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
        return "";
    }

    // The names of project 1's run folders, each marked when it holds no
    // counts.bin.
    std::vector<std::string> RunFolders() const {
        std::vector<std::string> out;
        const fs::path project = home / "p00001";
        for (const auto& e : fs::directory_iterator(project))
            if (e.is_directory()) out.push_back(e.path().filename().string() + (fs::exists(e.path() / "counts.bin") ? "" : " (no counts.bin)"));
        std::sort(out.begin(), out.end());
        return out;
    }

    // True once `p` has ended (its end is taken in here: the test runs no
    // event loop that would).
    static bool Ended(QProcess& p) { return p.state() == QProcess::NotRunning || p.waitForFinished(0); }

    // The demo project with the light on by the hour (every hour but the
    // one before this) and the temperature control on at 50 degrees, which
    // the simulated plate (at 22) does not reach in a test: a run heats with
    // the light on.
    void HeatWithTheLightOn() {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        const std::string light =
            "1," + std::to_string(local.tm_hour) + "," + std::to_string((local.tm_hour + 23) % 24) + ",0,0,0";
        for (const char* name : {"setup.dat", "p00001/setup.dat"}) {
            std::string text = home.Read(name);
            const auto setRowAfter = [&](const std::string& heading, const std::string& row) {
                const size_t at = text.find("\"" + heading);
                ASSERT_NE(at, std::string::npos) << name << ": " << heading;
                const size_t from = text.find("\r\n", at) + 2, to = text.find("\r\n", from);
                text.replace(from, to - from, row);
            };
            setRowAfter("Tools:", "1,1,1,0,0,0");
            setRowAfter("Mn2:", light);
            setRowAfter("Mn3:", "1,500,0,0,0,0");
            home.Write(name, text);
        }
    }

    // Starts "/run" on a program folder that heats with the light on and
    // waits until the run records with heater and light on.
    QProcess& StartHeatingRun(testing::SimProcess& sim, const std::string& outputFile = "", int outputFd = -1,
                              const std::function<void()>& childSetup = {}) {
        QProcess& program = Start({"/run"}, 0.1, outputFile, outputFd, childSetup);
        const bool recording = WaitFor([&] {
            return (CountsBytes() >= kRecordBytes && sim.Command("get actuator") == kHeatingWithTheLight) ||
                   Ended(program);
        }, kStuck);
        EXPECT_TRUE(recording);
        EXPECT_EQ(program.state(), QProcess::Running) << Said(program);
        return program;
    }

    // Frames of one command received since the mark ("21": the temperature
    // query each window close starts with).
    static size_t FramesOf(testing::SimProcess& sim, const std::string& command) {
        size_t n = 0;
        for (const auto& f : sim.FramesSinceMark())
            if (f.size() == 14 && f.compare(6, 2, command) == 0) ++n;
        return n;
    }
    // The window closes since the mark, by their temperature query (0x21).
    // A reading's replies are followed by one more request of another
    // length that proves the line in step, the temperature request too:
    // a 0x21 right after a block request (0x30, 0x33) is that, no close.
    static size_t WindowCloses(testing::SimProcess& sim) {
        size_t n = 0;
        std::string before;
        for (const auto& f : sim.FramesSinceMark()) {
            if (f.size() != 14) continue;
            const std::string command = f.substr(6, 2);
            if (command == "21" && before != "30" && before != "33") ++n;
            before = command;
        }
        return n;
    }

    testing::TempFolder home, runtime;
    // Set for the copies started from then on, over the ones above.
    std::map<QString, QString> environment_;
    std::vector<std::unique_ptr<QProcess>> started_;
    // The program file Start runs (a copy of it kept in programFolder_, which
    // outlives the cleanup above).
    QString program_ = VONDREL_PROGRAM;
    std::optional<testing::TempFolder> programFolder_;
};

// ---------------------------------------------------------------------------
// One copy per program folder
// ---------------------------------------------------------------------------

TEST_F(ProgramProcess, SecondStartIsRefusedWithoutTouchingAFileAndKillMinus9LeavesNoLock) {
    InitHome();
    QProcess& first = Start({});
    WaitUntilLocked(first);
    std::this_thread::sleep_for(1s);  // the first is at its launcher, writing nothing
    const auto before = Snapshot(home.Path());

    // No wait without "/run": at this time scale a wait for the lock would
    // last far longer than the bound.
    QProcess& second = Start({}, 1000.0);
    ASSERT_TRUE(second.waitForFinished(kStuckMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_NE(Said(second).find("Vondrel is already running with the program folder " + home.Path() + "\n"),
              std::string::npos);
    EXPECT_EQ(Snapshot(home.Path()), before);
    EXPECT_EQ(first.state(), QProcess::Running);

    // Killed without a chance to clean up, the first leaves no lock behind.
    testing::SignalRunning(first, SIGKILL);
    ASSERT_TRUE(first.waitForFinished(kStuckMs));
    QProcess& third = Start({});
    WaitUntilLocked(third);
    EXPECT_FALSE(third.waitForFinished(1000));
    EXPECT_EQ(Said(third).find("already running"), std::string::npos);
}

// A program folder that cannot be locked (here a missing one) is told, and
// the program ends with status 1 rather than run where a second copy could
// run beside it; nothing is made there.
TEST_F(ProgramProcess, AProgramFolderThatCannotBeLockedIsToldAndTheProgramEnds) {
    std::filesystem::remove_all(home.Path());
    QProcess& p = Start({});
    ASSERT_TRUE(p.waitForFinished(kStuckMs));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_NE(Said(p).find("Vondrel cannot lock the program folder " + home.Path() + ": No such file or directory."),
              std::string::npos)
        << Said(p);
    EXPECT_FALSE(std::filesystem::exists(home.Path()));
}

// The automatic restart starts its new copy ("/run") before it ends: that
// copy waits for the lock and goes on once the copy before it has ended; a
// "/run" copy whose wait runs out says why and ends with status 1.
TEST_F(ProgramProcess, AnUnattendedCopyWaitsForTheCopyBeforeIt) {
    InitHome();
    QProcess& first = Start({});
    WaitUntilLocked(first);
    // Waits up to 9 s: room for a busy machine between its start and the
    // first copy's end.
    QProcess& waiting = Start({"/run"}, 0.6);
    EXPECT_FALSE(waiting.waitForFinished(1000));
    testing::SignalRunning(first, SIGKILL);
    ASSERT_TRUE(first.waitForFinished(kStuckMs));
    ASSERT_TRUE(WaitFor([&] { return Locked(); }, kStuck));
    EXPECT_FALSE(waiting.waitForFinished(9000)) << Said(waiting);  // still there after its wait would have run out
    EXPECT_EQ(Said(waiting).find("already running"), std::string::npos);

    QProcess& late = Start({"/run"}, 0.02);  // waits 0.3 s
    ASSERT_TRUE(late.waitForFinished(kStuckMs));
    EXPECT_EQ(late.exitCode(), 1);
    EXPECT_NE(Said(late).find("Vondrel is already running with the program folder " + home.Path()), std::string::npos);
}

// The real restart: lasting communication faults in a run make the program
// start its new copy and end; the new copy takes the folder over, connects
// to the instrument (back by then) and can itself be ended cleanly.
TEST_F(ProgramProcess, TheAutomaticRestartHandsTheFolderToItsNewCopy) {
    InitHome();
    testing::SimProcess sim(home.Path(), 4);
    testing::TempFolder output;
    QProcess& first = Start({"/run"}, 0.1, output / "program.out");
    // Recording, past Play's calibration and zeroing (a silence during those
    // is a box, not a fault of the tick).
    ASSERT_TRUE(WaitFor([&] { return CountsBytes() >= kRecordBytes; }, kStuck)) << output.Read("program.out");
    sim.Set("silent", "1");
    ASSERT_TRUE(first.waitForFinished(kStuckMs)) << output.Read("program.out");
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    sim.MarkLog();
    sim.Set("silent", "0");

    pid_t copy = -1;
    ASSERT_TRUE(WaitFor([&] { return (copy = DetachedCopy()) > 0; }, kStuck));
    // The run goes on in the copy: station 1 under the run's name, started
    // when the run started, for the project's lapse.
    const std::string handed = Environment(copy, "VONDREL_RUN_HANDOVER");
    EXPECT_EQ(handed.substr(0, 5), "1000 ") << handed;
    EXPECT_NE(handed.find(" 30 Autorun project"), std::string::npos) << handed;
    ASSERT_TRUE(WaitFor([&] { return Locked(); }, kStuck));
    ASSERT_TRUE(WaitFor([&] {
        const auto frames = sim.FramesSinceMark();
        return std::find(frames.begin(), frames.end(), kIdentify) != frames.end();
    }, kStuck));
    testing::SignalProcess(copy, SIGTERM);
    EXPECT_TRUE(WaitFor([&] { return !testing::ProcessExists(copy); }, kStuck));
    EXPECT_FALSE(Locked());
    EXPECT_EQ(CountsBytes() % kRecordBytes, 0u);
}

// The automatic restart cannot start its new copy: the program's file can
// no longer be executed (being replaced, its permissions changed). The copy
// that ran does not end the run for good without a word: it says why on
// standard error (once), keeps the heater and the light off and tries again
// every 10 s (scaled); once the file can be executed again its new copy
// starts and takes over, and meanwhile an ending signal still ends it.
class UnstartableCopy : public ProgramProcess, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnstartableCopy, TheRestartSaysSoKeepsTheActuatorsOffAndTriesAgain) {
    const std::string then = GetParam();
    InitHome();
    HeatWithTheLightOn();
    testing::SimProcess sim(home.Path(), 4);
    testing::TempFolder output;
    const fs::path program = fs::path(programFolder_.emplace().Path()) / "vondrel";
    fs::copy_file(VONDREL_PROGRAM, program);
    program_ = QString::fromStdString(program.string());
    QProcess& first = StartHeatingRun(sim, output / "program.out");
    ASSERT_EQ(first.state(), QProcess::Running) << output.Read("program.out");
    const pid_t pid = static_cast<pid_t>(first.processId());

    const fs::perms executable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(program, executable, fs::perm_options::remove);
    sim.Set("station", "all=silent");  // the stations stop answering; the instrument still takes frames
    const std::string said = "The automatic restart could not start the program again (" +
                             fs::canonical(program).string() + ": execv: Permission denied). Trying again every 10 s\n";
    ASSERT_TRUE(WaitFor([&] { return output.Read("program.out").find(said) != std::string::npos || Ended(first); }, kStuck))
        << output.Read("program.out");
    ASSERT_EQ(first.state(), QProcess::Running) << output.Read("program.out");
    EXPECT_EQ(sim.Command("get actuator"), "ok 2");  // off, the direction kept
    EXPECT_EQ(DetachedCopy(pid), -1);
    sim.Set("station", "all=ok");
    sim.MarkLog();

    if (then == "SIGTERM") {
        testing::SignalProcess(pid, SIGTERM);
        ASSERT_TRUE(first.waitForFinished(kStuckMs));
        EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(first.exitCode(), 0);
        EXPECT_EQ(sim.Command("get actuator"), "ok 2");
        EXPECT_FALSE(Locked());
        EXPECT_EQ(DetachedCopy(), -1);
    } else {
        fs::permissions(program, executable, fs::perm_options::add);
        ASSERT_TRUE(first.waitForFinished(kStuckMs)) << output.Read("program.out");
        EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(first.exitCode(), 0);
        pid_t copy = -1;
        ASSERT_TRUE(WaitFor([&] { return (copy = DetachedCopy()) > 0; }, kStuck));
        ASSERT_TRUE(WaitFor([&] {
            const auto frames = sim.FramesSinceMark();
            return std::find(frames.begin(), frames.end(), kIdentify) != frames.end();
        }, kStuck));
        testing::SignalProcess(copy, SIGTERM);
        EXPECT_TRUE(WaitFor([&] { return !testing::ProcessExists(copy); }, kStuck));
    }
    const std::string out = output.Read("program.out");
    EXPECT_EQ(out.find(said), out.rfind(said)) << out;
    EXPECT_EQ(CountsBytes() % kRecordBytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(Then, UnstartableCopy, ::testing::Values("ExecutableAgain", "SIGTERM"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// The system clock set forward a day and then back two hours under a real
// "/run" copy (libfaketime steps the system clock the program reads and
// leaves its monotonic clocks alone): the minutes recorded stay those of the
// time that passed and the 30-minute run goes on.
TEST_F(ProgramProcess, ASteppedSystemClockLeavesTheRecordedMinutesAndTheRunAlone) {
    std::string faketime;
    for (const auto& e : fs::directory_iterator("/usr/lib"))
        if (fs::exists(e.path() / "faketime" / "libfaketime.so.1")) faketime = (e.path() / "faketime" / "libfaketime.so.1").string();
    ASSERT_FALSE(faketime.empty()) << "libfaketime is missing (Debian's faketime, see scripts/install-deps.sh)";
    InitHome();
    testing::SimProcess sim(home.Path(), 4);
    testing::TempFolder clock, output;
    const std::string offset = clock / "offset";
    auto setClock = [&](const std::string& by) {
        clock.Write("offset.new", by + "\n");
        fs::rename(offset + ".new", offset);  // read whole or not at all
    };
    setClock("-1d");
    environment_ = {{"LD_PRELOAD", QString::fromStdString(faketime)},
            {"FAKETIME_TIMESTAMP_FILE", QString::fromStdString(offset)},
            {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
            {"FAKETIME_CACHE_DURATION", "1"}};
    const auto started = std::chrono::steady_clock::now();
    const std::time_t before = std::time(nullptr);
    QProcess& program = Start({"/run"}, 0.1, output / "program.out");

    // The minutes of station 1's records; none may be more than the minutes
    // that really passed since the program started.
    auto minutes = [&] {
        std::vector<int32_t> out;
        const std::string file = CountsFile();
        if (file.empty()) return out;
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t at = 0; at + kRecordBytes <= bytes.size(); at += kRecordBytes) {
            int32_t m = 0;
            std::memcpy(&m, bytes.data() + at, sizeof m);
            out.push_back(m);
        }
        return out;
    };
    auto passed = [&] {
        return std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now() - started).count();
    };
    auto beyondTime = [&] {
        for (int32_t m : minutes())
            if (m < 0 || m > passed()) return true;
        return false;
    };
    ASSERT_TRUE(WaitFor([&] { return !minutes().empty() || Ended(program); }, kStuck)) << output.Read("program.out");
    ASSERT_EQ(program.state(), QProcess::Running) << output.Read("program.out");
    // The run's folder is named by the system clock the program reads: a day back.
    const std::string folder = fs::path(CountsFile()).parent_path().filename().string();
    auto dayBefore = [](std::time_t t) {
        t -= 86400;
        std::tm local{};
        ::localtime_r(&t, &local);
        char text[16];
        std::strftime(text, sizeof text, "%Y%m%d_", &local);
        return std::string(text);
    };
    EXPECT_TRUE(folder.starts_with(dayBefore(before)) || folder.starts_with(dayBefore(std::time(nullptr)))) << folder;

    for (const char* by : {"+0", "-2h"}) {  // forward one day, then back two hours
        SCOPED_TRACE(by);
        setClock(by);
        const size_t from = minutes().size();
        ASSERT_TRUE(WaitFor([&] { return minutes().size() >= from + 3 || beyondTime() || Ended(program); }, kStuck))
            << output.Read("program.out");
        ASSERT_EQ(program.state(), QProcess::Running) << output.Read("program.out");
    }
    const std::vector<int32_t> recorded = minutes();
    EXPECT_FALSE(beyondTime()) << ::testing::PrintToString(recorded) << " after " << passed() << " minutes";
    EXPECT_TRUE(std::is_sorted(recorded.begin(), recorded.end())) << ::testing::PrintToString(recorded);
    testing::SignalRunning(program, SIGTERM);
    ASSERT_TRUE(program.waitForFinished(kStuckMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// The light by the hour in a real "/run" copy in Europe/Berlin, its system
// clock set by libfaketime to moments around the changes of 2027 (28 March
// 01:00 UTC the clock jumps from 02:00 to 03:00; 31 October 01:00 UTC it
// goes back from 03:00 to 02:00). Each step sets the clock and, two window
// closes later, the instrument's light is as the named hours passed say:
// the hour summer time skips still switches; the hour shown twice does not
// switch before its time.
struct LightStep {
    std::time_t utc;  // the clock set to this moment
    bool light;       // the light after two window closes
};
struct LightAcrossAChange {
    const char* name;
    int on, off;
    std::vector<LightStep> steps;  // the first is the clock at the start
};

std::time_t Utc2027(int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = 2027 - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    return ::timegm(&tm);
}

void PrintTo(const LightAcrossAChange& c, std::ostream* os) { *os << c.name; }

class LightByTheHourClock : public ProgramProcess, public ::testing::WithParamInterface<LightAcrossAChange> {};

TEST_P(LightByTheHourClock, SwitchesAtTheNamedTimesAcrossTheChangeOfTime) {
    const LightAcrossAChange& c = GetParam();
    std::string faketime;
    for (const auto& e : fs::directory_iterator("/usr/lib"))
        if (fs::exists(e.path() / "faketime" / "libfaketime.so.1")) faketime = (e.path() / "faketime" / "libfaketime.so.1").string();
    ASSERT_FALSE(faketime.empty()) << "libfaketime is missing (Debian's faketime, see scripts/install-deps.sh)";
    InitHome();
    HeatWithTheLightOn();
    for (const char* name : {"setup.dat", "p00001/setup.dat"}) {
        std::string text = home.Read(name);
        const size_t at = text.find("\"Mn2:");
        ASSERT_NE(at, std::string::npos) << name;
        const size_t from = text.find("\r\n", at) + 2, to = text.find("\r\n", from);
        text.replace(from, to - from, "1," + std::to_string(c.on) + "," + std::to_string(c.off) + ",0,0,0");
        home.Write(name, text);
    }
    testing::SimProcess sim(home.Path(), 4);
    testing::TempFolder clock, output;
    const std::string offset = clock / "offset";
    // The offset from the real clock that shows `utc` now.
    auto setClock = [&](std::time_t utc) {
        const long long by = static_cast<long long>(utc) - static_cast<long long>(std::time(nullptr));
        clock.Write("offset.new", (by >= 0 ? "+" : "") + std::to_string(by) + "\n");
        fs::rename(offset + ".new", offset);  // read whole or not at all
    };
    setClock(c.steps.front().utc);
    environment_ = {{"LD_PRELOAD", QString::fromStdString(faketime)},
                    {"FAKETIME_TIMESTAMP_FILE", QString::fromStdString(offset)},
                    {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                    {"FAKETIME_CACHE_DURATION", "1"},
                    {"TZ", "Europe/Berlin"}};
    QProcess& program = Start({"/run"}, 0.1, output / "program.out");
    const auto light = [&] {
        const std::string state = sim.Command("get actuator");  // "ok N"
        return state.size() > 3 && (std::stoi(state.substr(3)) & 4) != 0;
    };
    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        if (i > 0) setClock(c.steps[i].utc);
        sim.MarkLog();
        // Two window closes (each starts with the temperature query) after
        // the clock was read again (within a second; a close takes longer).
        ASSERT_TRUE(WaitFor([&] { return WindowCloses(sim) >= 3 || Ended(program); }, kStuck))
            << output.Read("program.out");
        ASSERT_EQ(program.state(), QProcess::Running) << output.Read("program.out");
        EXPECT_EQ(light(), c.steps[i].light);
    }
    testing::SignalRunning(program, SIGTERM);
    ASSERT_TRUE(program.waitForFinished(kStuckMs));
    EXPECT_EQ(program.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Berlin, LightByTheHourClock,
    ::testing::Values(
        // On 20, off 2: on at 01:50; 02:00 is skipped, and at 03:10 the light is off.
        LightAcrossAChange{"SpringOffHourSkipped", 20, 2, {{Utc2027(3, 28, 0, 50), true}, {Utc2027(3, 28, 1, 10), false}}},
        // On 2, off 12: off at 01:50, on at 03:10.
        LightAcrossAChange{"SpringOnHourSkipped", 2, 12, {{Utc2027(3, 28, 0, 50), false}, {Utc2027(3, 28, 1, 10), true}}},
        // On 20, off 3: on at 02:30 summer time, still on at 02:30 winter
        // time (03:00 not yet shown again), off at 03:05.
        LightAcrossAChange{"AutumnHourShownTwice", 20, 3,
                           {{Utc2027(10, 31, 0, 30), true}, {Utc2027(10, 31, 1, 30), true}, {Utc2027(10, 31, 2, 5), false}}}),
    [](const ::testing::TestParamInfo<LightAcrossAChange>& i) { return std::string(i.param.name); });

// Writes one frame to the instrument as a copy of the program before this
// one would have, through the simulator's link.
void SendToInstrument(const std::string& link, const std::string& frame) {
    const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0) << link;
    termios tio{};
    ASSERT_EQ(::tcgetattr(fd, &tio), 0);
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B1000000);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &tio), 0);
    EXPECT_EQ(::write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    ::tcdrain(fd);
    ::close(fd);
}

// An unattended copy at the end of its run, with repoconf.dat read-only (the
// report window made at the end writes it): standard error tells the run's
// end and its counts first, then the refused save with its reason; no box
// waits for an answer, and the copy ends, leaving the program folder to the
// next copy started on it (a scheduled run), which starts.
TEST_F(ProgramProcess, AnUnattendedCopyEndsItsRunWithoutWaitingAtABoxAndLeavesTheFolder) {
    InitHome();
    // Each run ends at its first window close.
    for (const char* name : {"setup.dat", "p00001/setup.dat"}) {
        std::string text = home.Read(name);
        const size_t header = text.find("\"<Aq_mode>");
        ASSERT_NE(header, std::string::npos) << name;
        const size_t from = text.find("\r\n", header) + 2;
        const size_t first = text.find(',', from), second = text.find(',', first + 1);
        text.replace(first + 1, second - first - 1, "0");
        home.Write(name, text);
    }
    // The report settings are not the user's: the end writes them anew.
    home.Write("repoconf.dat",
               "\"<User_defined>, <Bin>, <filetype>, <spacer>, <stdError>, <stdDev>, <n>, <out_format>, <organism>, "
               "<method>, <threshold>, <rawexport>\"\r\n0,30,0,\",\",1,0,1,0,0,1,18,0\r\n");
    ASSERT_EQ(::chmod((home / "repoconf.dat").c_str(), 0444), 0);
    testing::SimProcess sim(home.Path(), 4);
    const std::string output = runtime / "program.out";
    QProcess& program = Start({"/run"}, 0.1, output);
    ASSERT_TRUE(program.waitForFinished(kStuckMs)) << "still running: it waits at a box";
    std::ifstream in(output, std::ios::binary);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said;
    EXPECT_EQ(program.exitCode(), 0) << said;
    EXPECT_GE(CountsBytes(), static_cast<std::uintmax_t>(kRecordBytes));
    EXPECT_EQ(CountsBytes() % kRecordBytes, 0u);
    const size_t end = said.find("Acquisition finished. Every record was written.\n");
    const size_t refused = said.find("Error Writing Report Configuration (repoconf.dat)");
    ASSERT_NE(end, std::string::npos) << said;
    ASSERT_NE(refused, std::string::npos) << said;
    EXPECT_LT(end, refused) << said;
    EXPECT_NE(said.find(home / "repoconf.dat" + ": Permission denied", refused), std::string::npos) << said;
    EXPECT_EQ(sim.Command("get actuator"), "ok 0");
    // The next scheduled copy gets the folder.
    QProcess& next = Start({"/run"}, 0.1);
    WaitUntilLocked(next);
}

// The automatic restart may meet a full disk: its new "/run" copy cannot
// prepare its run folder, and nobody may be there to answer a box. The copy
// says why on standard error (once, not every round), switches the heater
// and the light off (left on here, as by a copy that died) and tries again
// every 10 s; once there is space again it records by itself.
TEST_F(ProgramProcess, AnUnattendedCopyOnAFullDiskRecordsOnceThereIsSpaceAgain) {
    InitHome();
    testing::SimProcess sim(home.Path(), 4);
    SendToInstrument(sim.LinkPath(), std::string("\xFF\x00\x10\x07\xF0", 5));
    ASSERT_TRUE(WaitFor([&] { return sim.Command("get actuator") == "ok 7"; }, kStuck));
    sim.MarkLog();

    // No byte can be added to a file: the disk is full. The limit's signal
    // keeps its default action, as in a shell under `ulimit -f`.
    QProcess& program = Start({"/run"}, 0.1, "", -1, [] {
        rlimit full{};
        ::getrlimit(RLIMIT_FSIZE, &full);
        full.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &full);
    });
    const pid_t pid = static_cast<pid_t>(program.processId());

    std::string said;
    auto read = [&] {
        program.waitForReadyRead(50);
        said += Said(program);
    };
    auto offFrames = [&] {
        const auto frames = sim.FramesSinceMark();
        return std::count(frames.begin(), frames.end(), kActuatorsOff);
    };
    // Three rounds: each switches the actuators off once more (an off state
    // goes out three times).
    ASSERT_TRUE(WaitFor([&] {
        read();
        return offFrames() >= 9 || program.state() == QProcess::NotRunning;
    }, kStuck)) << said;
    ASSERT_EQ(program.state(), QProcess::Running) << said;
    // Said once, also when the rounds cross into another minute (which
    // names another run folder).
    const std::string reason = "The run folder could not be prepared: ";
    EXPECT_NE(said.find(reason), std::string::npos) << said;
    // The reason: the file-size limit.
    EXPECT_NE(said.find("could not be written: File too large. Trying again every 10 s\n"), std::string::npos) << said;
    EXPECT_EQ(said.find(reason), said.rfind(reason)) << said;
    EXPECT_EQ(sim.Command("get actuator"), "ok 0");
    EXPECT_EQ(CountsBytes(), 0u);
    // A failed round leaves no empty run folder behind.
    EXPECT_EQ(RunFolders(), std::vector<std::string>{}) << said;

    // Space again: the next round records.
    rlimit space{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, nullptr, &space), 0);
    space.rlim_cur = space.rlim_max;
    ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, &space, nullptr), 0);
    ASSERT_TRUE(WaitFor([&] {
        read();
        return CountsBytes() >= kRecordBytes || program.state() == QProcess::NotRunning;
    }, kStuck)) << said;
    EXPECT_EQ(program.state(), QProcess::Running) << said;
    EXPECT_GE(CountsBytes(), static_cast<std::uintmax_t>(kRecordBytes));
    testing::SignalProcess(pid, SIGTERM);
    ASSERT_TRUE(program.waitForFinished(kStuckMs));
    EXPECT_EQ(program.exitCode(), 0);
}

// What would stop an attended copy at a box does not stop an unattended one
// (nobody may be there to answer): it takes the way a user would take,
// records, and says the cause once on standard error however many rounds it
// takes. `fix` is what gives the copy its way again, done once the cause is
// said ("" when the copy goes on by itself).
enum class Fault {
    StatusFileMissing,
    ConfigGoneForAWhile,
    InstrumentSilentForAWhile,
    CalibrationReadUnansweredForAWhile,
    CalibrationFileReadOnly,
    ProgramFolderAwayForAWhile,
    RunFolderNamesLinkedToARecording
};
struct UnattendedFault {
    const char* name;
    Fault fault;
};
void PrintTo(const UnattendedFault& c, std::ostream* os) { *os << c.name; }

class UnattendedCopy : public ProgramProcess, public ::testing::WithParamInterface<UnattendedFault> {};

// The folders made in and removed from a folder, as the kernel reports them
// (queued, so none is missed however late they are read).
class FolderEvents {
public:
    explicit FolderEvents(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
    }
    ~FolderEvents() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;
    bool Watching() const { return fd_ >= 0; }
    // Folders made (+1) and removed (-1) since the last call, by name.
    std::map<std::string, std::pair<int, int>> Take() {
        alignas(inotify_event) char buf[64 * 1024];
        for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if ((e->mask & IN_ISDIR) && e->len > 0) {
                    auto& counts = seen_[e->name];
                    if (e->mask & (IN_CREATE | IN_MOVED_TO)) ++counts.first;
                    if (e->mask & (IN_DELETE | IN_MOVED_FROM)) ++counts.second;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        return seen_;
    }

private:
    int fd_;
    std::map<std::string, std::pair<int, int>> seen_;
};

TEST_P(UnattendedCopy, RecordsAndSaysTheCauseOnce) {
    InitHome();
    testing::TempFolder elsewhere;
    const std::string away = elsewhere / "away";
    constexpr int kMutedRegister = 7;  // one of the registers the calibration reads back
    testing::SimProcess sim(home.Path(), 4);
    std::string cause;
    const std::string config = home.Read("config.dat");
    switch (GetParam().fault) {
        case Fault::StatusFileMissing:
            fs::remove(home / "p00001/status.dat");
            cause = "Error [/p0001/status.dat] => Loading default values...";
            break;
        case Fault::ConfigGoneForAWhile:
            fs::remove(home / "config.dat");
            cause = "Config file not found: Check correct software installation. Trying again every 10 s";
            break;
        case Fault::InstrumentSilentForAWhile:
            sim.Set("silent", "1");
            cause = "Equipment not found. Trying again every 10 s";
            break;
        case Fault::CalibrationReadUnansweredForAWhile:
            sim.Set("mute-read", std::to_string(kMutedRegister));
            cause = "COM Error. Trying again every 10 s";
            break;
        case Fault::CalibrationFileReadOnly:
            fs::permissions(home / "calvalue.dat", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            cause = "The calibration values could not be saved in " + home / "calvalue.dat" + ".\r\nPermission denied";
            break;
        case Fault::ProgramFolderAwayForAWhile:
            // A disk unplugged, a share remounting: the folder is not there.
            fs::rename(home.Path(), away);
            cause = "The program folder " + home.Path() + " cannot be opened: No such file or directory. Trying again every 10 s";
            break;
        case Fault::RunFolderNamesLinkedToARecording: {
            // The run folders' names of this minute and the next ones lead
            // to a recording kept elsewhere.
            elsewhere.Write("recording/counts.bin", std::string(kRecordBytes, '\0'));
            const std::time_t now = std::time(nullptr);
            for (int minute = -1; minute <= 30; ++minute) {
                const std::time_t t = now + minute * 60;
                std::tm local{};
                ::localtime_r(&t, &local);
                char stamp[32];
                std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M", &local);
                for (int n = 1; n <= 4; ++n)
                    fs::create_directory_symlink(elsewhere / "recording",
                                                 home / ("p00001/" + std::string(stamp) + "_s" + std::to_string(n)));
            }
            cause = "is a link, which a run never records through. Trying again every 10 s";
            break;
        }
    }
    FolderEvents folders(home / "p00001");
    ASSERT_TRUE(folders.Watching());
    QProcess& program = Start({"/run"}, 0.1);
    std::string said;
    auto saidNow = [&] {
        program.waitForReadyRead(50);
        said += Said(program);
        return said;
    };
    ASSERT_TRUE(WaitFor([&] { return saidNow().find(cause + "\n") != std::string::npos || Ended(program); }, kStuck))
        << said;
    ASSERT_EQ(program.state(), QProcess::Running) << said;

    switch (GetParam().fault) {
        case Fault::ConfigGoneForAWhile:
            // The folder stays away for some rounds (no round can be seen
            // from here: fewer rounds only make the test prove less).
            std::this_thread::sleep_for(3s);
            home.Write("config.dat", config);
            break;
        case Fault::InstrumentSilentForAWhile:
            // Another round's scan, then the instrument answers again.
            sim.MarkLog();
            ASSERT_TRUE(WaitFor([&] {
                saidNow();
                const auto frames = sim.FramesSinceMark();
                return std::find(frames.begin(), frames.end(), kIdentify) != frames.end() || Ended(program);
            }, kStuck)) << said;
            sim.Set("silent", "0");
            break;
        case Fault::CalibrationReadUnansweredForAWhile:
            // Another round's calibration, then the instrument answers again.
            sim.MarkLog();
            ASSERT_TRUE(WaitFor([&] { saidNow(); return FramesOf(sim, "40") > 0 || Ended(program); }, kStuck)) << said;
            sim.Set("mute-read", "-1");
            break;
        case Fault::ProgramFolderAwayForAWhile:
            // Away for some rounds (fewer only make the test prove less).
            std::this_thread::sleep_for(3s);
            fs::rename(away, home.Path());
            break;
        case Fault::RunFolderNamesLinkedToARecording:
            for (const auto& e : fs::directory_iterator(home / "p00001"))
                if (e.is_symlink()) fs::remove(e.path());
            break;
        default: break;
    }
    ASSERT_TRUE(WaitFor([&] { saidNow(); return CountsBytes() >= kRecordBytes || Ended(program); }, kStuck)) << said;
    ASSERT_EQ(program.state(), QProcess::Running) << said;
    EXPECT_EQ(said.find(cause), said.rfind(cause)) << said;
    // Every run folder left is the run's: none from a failed round. A
    // round that failed after making its run folders removed them (the run
    // of the same minute makes them again), so each folder there now was
    // made once more than it was removed, and none that is gone was left.
    for (const std::string& folder : RunFolders()) EXPECT_EQ(folder.find("no counts.bin"), std::string::npos) << folder;
    int removed = 0;
    for (const auto& [name, counts] : folders.Take()) {
        const bool there = fs::is_directory(fs::path(home / "p00001") / name);
        EXPECT_EQ(counts.first - counts.second, there ? 1 : 0) << name;
        removed += counts.second;
    }
    // Only a calibration left unanswered fails its rounds after the run
    // folders are made.
    if (GetParam().fault == Fault::CalibrationReadUnansweredForAWhile) EXPECT_GE(removed, 1) << said;
    else EXPECT_EQ(removed, 0) << said;
    testing::SignalRunning(program, SIGTERM);
    ASSERT_TRUE(program.waitForFinished(kStuckMs));
    EXPECT_EQ(program.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, UnattendedCopy,
                         ::testing::Values(UnattendedFault{"StatusFileMissing", Fault::StatusFileMissing},
                                           UnattendedFault{"ConfigGoneForAWhile", Fault::ConfigGoneForAWhile},
                                           UnattendedFault{"InstrumentSilentForAWhile", Fault::InstrumentSilentForAWhile},
                                           UnattendedFault{"CalibrationReadUnansweredForAWhile",
                                                           Fault::CalibrationReadUnansweredForAWhile},
                                           UnattendedFault{"CalibrationFileReadOnly", Fault::CalibrationFileReadOnly},
                                           UnattendedFault{"ProgramFolderAwayForAWhile", Fault::ProgramFolderAwayForAWhile},
                                           UnattendedFault{"RunFolderNamesLinkedToARecording",
                                                           Fault::RunFolderNamesLinkedToARecording}),
                         [](const ::testing::TestParamInfo<UnattendedFault>& c) { return std::string(c.param.name); });

// ---------------------------------------------------------------------------
// Ending signals
// ---------------------------------------------------------------------------

TEST_F(ProgramProcess, SigtermDuringARunSwitchesTheActuatorsOffAndEndsCleanly) {
    InitHome();
    testing::SimProcess sim(home.Path(), 4);
    QProcess& program = Start({"/run"}, 0.1);
    ASSERT_TRUE(WaitFor([&] { return CountsBytes() >= kRecordBytes; }, kStuck)) << Said(program);
    sim.MarkLog();
    testing::SignalRunning(program, SIGTERM);
    ASSERT_TRUE(program.waitForFinished(kStuckMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const auto frames = sim.FramesSinceMark();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), kActuatorsOff);
    EXPECT_EQ(CountsBytes() % kRecordBytes, 0u);
    EXPECT_FALSE(Locked());
    // The port was closed: the instrument's link can be opened again at once.
    QProcess& next = Start({});
    WaitUntilLocked(next);
}

TEST_F(ProgramProcess, SigintAndSighupEndTheProgramWithoutAQuestion) {
    InitHome();
    for (int signal : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        QProcess& program = Start({});
        WaitUntilLocked(program);
        testing::SignalRunning(program, signal);
        ASSERT_TRUE(program.waitForFinished(kStuckMs));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);  // not killed by the signal
        EXPECT_EQ(program.exitCode(), 0);
    }
}

// ---------------------------------------------------------------------------
// A window thread that stops, a display that goes away
// ---------------------------------------------------------------------------

// Stops one thread of a child process as a debugger does (ptrace), while its
// other threads go on; goes on again when released.
class StoppedThread {
public:
    explicit StoppedThread(pid_t tid) : tid_(tid) {
        if (::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) {
            error_ = std::string("PTRACE_SEIZE: ") + std::strerror(errno);
            return;
        }
        seized_ = true;
        if (::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) {
            error_ = std::string("PTRACE_INTERRUPT: ") + std::strerror(errno);
            return;
        }
        int status = 0;
        const bool waited = WaitFor([&] { return ::waitpid(tid, &status, __WALL | WNOHANG) == tid; }, 30s);
        if (!waited || !WIFSTOPPED(status)) {
            error_ = "the thread did not stop";
            return;
        }
        // A signal stopped it before the interruption did: it is handed on
        // at the release.
        if (status >> 16 != PTRACE_EVENT_STOP) pending_signal_ = WSTOPSIG(status);
        stopped_ = true;
    }
    ~StoppedThread() { Release(); }
    StoppedThread(const StoppedThread&) = delete;
    StoppedThread& operator=(const StoppedThread&) = delete;

    void Release() {
        if (seized_) ::ptrace(PTRACE_DETACH, tid_, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(pending_signal_)));
        seized_ = stopped_ = false;
    }
    bool Stopped() const { return stopped_; }
    const std::string& Error() const { return error_; }

private:
    pid_t tid_;
    bool seized_ = false, stopped_ = false;
    int pending_signal_ = 0;
    std::string error_;
};

// The window thread of a recording program stops (here stopped from outside;
// for a user a disk that does not answer, a blocking open, a box laid out for
// seconds): its tick no longer regulates the temperature, so the heater and
// the light go off within seconds, from another thread, and the tick drives
// them again once the thread goes on. An ending signal that comes while the
// thread is stopped has them switched off again within seconds (the stop
// above has already sent its one frame) and the program's end runs when the
// thread goes on (one held longer than 4 s has the program end without it:
// Ends/HeldWindowThread).
TEST_F(ProgramProcess, AStoppedWindowThreadHasTheActuatorsSwitchedOffUntilItGoesOn) {
    InitHome();
    HeatWithTheLightOn();
    testing::SimProcess sim(home.Path(), 4);
    testing::TempFolder output;
    QProcess& program = StartHeatingRun(sim, output / "program.out");
    ASSERT_EQ(program.state(), QProcess::Running) << output.Read("program.out");
    const pid_t pid = static_cast<pid_t>(program.processId());  // also the window thread's id
    const auto actuator = [&](const std::string& state) {
        return WaitFor([&] { return sim.Command("get actuator") == state; }, 30s);
    };
    const auto offSinceMark = [&] {
        const auto frames = sim.FramesSinceMark();
        return std::find(frames.begin(), frames.end(), kHeatingOff) != frames.end();
    };

    {
        StoppedThread stopped(pid);
        ASSERT_TRUE(stopped.Stopped()) << stopped.Error();
        EXPECT_TRUE(actuator("ok 2"));
    }
    EXPECT_TRUE(actuator(kHeatingWithTheLight));
    ASSERT_EQ(program.state(), QProcess::Running) << output.Read("program.out");

    {
        StoppedThread stopped(pid);
        ASSERT_TRUE(stopped.Stopped()) << stopped.Error();
        ASSERT_TRUE(actuator("ok 2"));
        sim.MarkLog();
        testing::SignalProcess(pid, SIGTERM);
        EXPECT_TRUE(WaitFor(offSinceMark, 30s));
    }
    ASSERT_TRUE(program.waitForFinished(kStuckMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << output.Read("program.out");
    const auto frames = sim.FramesSinceMark();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), kHeatingOff);
    EXPECT_EQ(sim.Command("get actuator"), "ok 2");
    EXPECT_EQ(CountsBytes() % kRecordBytes, 0u);
    EXPECT_FALSE(Locked());
}

// The actuator frame has no reply: the first one or two frames that switch
// the actuators off are lost on the line (the simulator drops them), and
// the heater and the light still go off, whether SIGTERM ends the run or
// the watchdog switches them off for a stopped window thread.
struct LostOffFrames {
    const char* name;
    bool sigterm;  // else the window thread stops and the watchdog acts
    int lost;
};

void PrintTo(const LostOffFrames& c, std::ostream* os) { *os << c.name; }

class OffFramesLost : public ProgramProcess, public ::testing::WithParamInterface<LostOffFrames> {};

TEST_P(OffFramesLost, TheActuatorsStillGoOff) {
    const LostOffFrames c = GetParam();
    InitHome();
    HeatWithTheLightOn();
    testing::SimProcess sim(home.Path(), 4);
    testing::TempFolder output;
    QProcess& program = StartHeatingRun(sim, output / "program.out");
    ASSERT_EQ(program.state(), QProcess::Running) << output.Read("program.out");
    const pid_t pid = static_cast<pid_t>(program.processId());  // also the window thread's id
    const std::string lose = "0x10:" + std::to_string(c.lost);
    const auto offFrames = [&] {
        const auto frames = sim.FramesSinceMark();
        return static_cast<int>(std::count(frames.begin(), frames.end(), kHeatingOff));
    };
    if (c.sigterm) {
        sim.MarkLog();
        sim.Set("ignore-frame", lose);
        testing::SignalProcess(pid, SIGTERM);
        ASSERT_TRUE(program.waitForFinished(kStuckMs));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << output.Read("program.out");
    } else {
        StoppedThread stopped(pid);
        ASSERT_TRUE(stopped.Stopped()) << stopped.Error();
        sim.MarkLog();
        sim.Set("ignore-frame", lose);
        // The frames the stall sends once, the lost ones logged too.
        EXPECT_TRUE(WaitFor([&] { return offFrames() > c.lost; }, 30s));
    }
    EXPECT_EQ(sim.Command("get actuator"), "ok 2");  // light and heater off, the direction kept
    EXPECT_GT(offFrames(), c.lost);
    if (!c.sigterm) {
        sim.Set("ignore-frame", "off");
        testing::SignalProcess(pid, SIGTERM);
        ASSERT_TRUE(program.waitForFinished(kStuckMs));
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, OffFramesLost,
                         ::testing::Values(LostOffFrames{"SigtermFirstLost", true, 1},
                                           LostOffFrames{"SigtermFirstTwoLost", true, 2},
                                           LostOffFrames{"WatchdogFirstLost", false, 1},
                                           LostOffFrames{"WatchdogFirstTwoLost", false, 2}),
                         [](const ::testing::TestParamInfo<LostOffFrames>& i) { return std::string(i.param.name); });

// An X server of the test's own, on a display number it finds free itself.
class XServer {
public:
    XServer() {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
        if (!process_.waitForStarted(10000)) return;
        std::string number;
        WaitFor([&] {
            process_.waitForReadyRead(50);
            number += process_.readAllStandardOutput().toStdString();
            return number.find('\n') != std::string::npos || process_.state() == QProcess::NotRunning;
        }, kStuck);
        if (number.find('\n') != std::string::npos) display_ = ":" + QString::fromStdString(number).trimmed();
    }
    ~XServer() { End(); }

    // "" when the server did not start.
    const QString& Display() const { return display_; }
    pid_t Pid() const { return static_cast<pid_t>(process_.processId()); }
    std::string Said() { return process_.readAllStandardError().toStdString(); }
    void End() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    QProcess process_;
    QString display_;
};

// A recording program on a real display that goes away (a logout, a remote
// display dropped): the window library ends the program with its own status
// 1, which the program does not choose, but the heater and the light go off
// first, and the records waiting in memory (here: the disk takes no more
// bytes) are written or, as here, counted on standard error.
TEST_F(ProgramProcess, TheDisplayGoingAwayEndsTheRunWithTheActuatorsOffAndItsRecordsCounted) {
    InitHome();
    HeatWithTheLightOn();
    XServer display;
    ASSERT_FALSE(display.Display().isEmpty()) << display.Said();
    environment_["QT_QPA_PLATFORM"] = "xcb";
    environment_["DISPLAY"] = display.Display();
    testing::SimProcess sim(home.Path(), 4);
    testing::TempFolder output;
    QProcess& program = StartHeatingRun(sim, output / "program.out");
    ASSERT_EQ(program.state(), QProcess::Running) << output.Read("program.out");
    const pid_t pid = static_cast<pid_t>(program.processId());

    const std::uintmax_t held = CountsBytes();
    const rlimit limited{held, RLIM_INFINITY};
    ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, &limited, nullptr), 0);
    sim.MarkLog();
    // Two window closes whose records could not be written.
    ASSERT_TRUE(WaitFor([&] { return WindowCloses(sim) >= 3 || Ended(program); }, kStuck));
    ASSERT_EQ(program.state(), QProcess::Running) << output.Read("program.out");
    EXPECT_EQ(sim.Command("get actuator"), kHeatingWithTheLight);

    sim.MarkLog();
    display.End();
    ASSERT_TRUE(program.waitForFinished(kStuckMs));
    const std::string said = output.Read("program.out");
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said;
    EXPECT_EQ(program.exitCode(), 1) << said;
    EXPECT_NE(said.find("The X11 connection broke"), std::string::npos) << said;
    const auto frames = sim.FramesSinceMark();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), kHeatingOff);
    EXPECT_EQ(sim.Command("get actuator"), "ok 2");
    EXPECT_NE(said.find("Not written: "), std::string::npos) << said;
    EXPECT_EQ(CountsBytes(), held);
    EXPECT_FALSE(Locked());
}

// The new copy an automatic restart starts, as the restart starts it: "/run"
// with the run in its environment, here a four-station run named "Plate
// run" that started 20 s ago for one minute. On the offscreen platform and
// under a real X server alike it records the four stations under that name
// and ends at the run's planned end, long before a minute of its own: the
// copy is unattended, so it then ends by itself (status 0), its end said on
// standard error, and leaves the program folder to the next copy.
class HandedRun : public ProgramProcess, public ::testing::WithParamInterface<const char*> {};

TEST_P(HandedRun, TheCopyRecordsEveryStationUnderTheRunsNameUntilItsPlannedEnd) {
    std::optional<XServer> display;
    if (std::string(GetParam()) == "Xvfb") {
        display.emplace();
        ASSERT_FALSE(display->Display().isEmpty()) << display->Said();
        environment_["QT_QPA_PLATFORM"] = "xcb";
        environment_["DISPLAY"] = display->Display();
    }
    InitHome();
    testing::SimProcess sim(home.Path(), 4);
    testing::TempFolder output;
    timespec boot{};
    ASSERT_EQ(::clock_gettime(CLOCK_BOOTTIME, &boot), 0);
    const int64_t bootMs = static_cast<int64_t>(boot.tv_sec) * 1000 + boot.tv_nsec / 1000000;
    const auto copyStart = std::chrono::steady_clock::now();
    const auto plannedEnd = copyStart + 40s;
    environment_["VONDREL_RUN_HANDOVER"] = QString::fromStdString("1111 " + std::to_string(bootMs - 20000) + " 1 Plate run");
    QProcess& copy = Start({"/run"}, 0.1, output / "program.out");

    const auto stationFolders = [&] {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(home / "p00001"))
            if (e.is_directory() && fs::exists(e.path() / "counts.bin")) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    };
    ASSERT_TRUE(WaitFor([&] { return stationFolders().size() == 4 || Ended(copy); }, kStuck)) << output.Read("program.out");
    const std::vector<fs::path> folders = stationFolders();
    ASSERT_EQ(folders.size(), 4u) << output.Read("program.out");
    for (int n = 1; n <= 4; ++n) {
        const fs::path& f = folders[static_cast<size_t>(n - 1)];
        EXPECT_TRUE(f.string().ends_with("_s" + std::to_string(n))) << f;
        std::ifstream in(f / "subproj.dat", std::ios::binary);
        std::string first;
        std::getline(in, first);
        EXPECT_EQ(first, "\"Plate run\"\r") << f;
    }

    // The instrument is asked for samples until the run ends; the end is
    // taken as the last request before the copy ended or after which none
    // came for 3 s.
    std::string frames = sim.Command("get frames");
    auto lastChange = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] {
        const std::string now = sim.Command("get frames");
        if (now != frames) {
            frames = now;
            lastChange = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - lastChange > 3s || Ended(copy);
    }, kStuck));
    ASSERT_TRUE(Ended(copy) || copy.waitForFinished(kStuckMs))
        << "still running after the run's end: it waits at a box\n"
        << output.Read("program.out");
    const std::string said = output.Read("program.out");
    EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit) << said;
    EXPECT_EQ(copy.exitCode(), 0) << said;
    EXPECT_GE(lastChange, plannedEnd) << "ended before the run's planned end";
    EXPECT_LT(lastChange, copyStart + 60s) << "ran a whole lapse of its own";
    EXPECT_EQ(sim.Command("get actuator"), "ok 0");
    EXPECT_NE(said.find("The run \"Plate run\" goes on with stations 1, 2, 3, 4 until "), std::string::npos) << said;
    EXPECT_NE(said.find("Acquisition finished. Every record was written.\n"), std::string::npos) << said;
    for (const fs::path& f : folders) {
        EXPECT_GT(fs::file_size(f / "counts.bin"), 0u) << f;
        EXPECT_EQ(fs::file_size(f / "counts.bin") % kRecordBytes, 0u) << f;
    }
    EXPECT_FALSE(Locked()) << "the folder is kept from the next copy";
}

INSTANTIATE_TEST_SUITE_P(Platforms, HandedRun, ::testing::Values("Offscreen", "Xvfb"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// A recording program whose display stops answering (a remote display over
// a stalled link; here the X server stopped): every window call waits, so
// the tick does too; the watchdog switches the heater and the light off,
// and once the display answers again the run goes on and standard error
// (and the run's status line) says how long no sample was read and why.
TEST_F(ProgramProcess, ADisplayThatStopsAnsweringIsSaidWithTheGapItMade) {
    InitHome();
    HeatWithTheLightOn();
    XServer display;
    ASSERT_FALSE(display.Display().isEmpty()) << display.Said();
    environment_["QT_QPA_PLATFORM"] = "xcb";
    environment_["DISPLAY"] = display.Display();
    testing::SimProcess sim(home.Path(), 4);
    testing::TempFolder output;
    QProcess& program = StartHeatingRun(sim, output / "program.out");
    ASSERT_EQ(program.state(), QProcess::Running) << output.Read("program.out");

    sim.MarkLog();
    ASSERT_TRUE(testing::SignalProcess(display.Pid(), SIGSTOP));
    // Held: the watchdog's off frame comes once the tick has not run for its
    // limit, and the display, asked then, is said not to answer.
    const bool held = WaitFor([&] {
        const auto frames = sim.FramesSinceMark();
        return (std::find(frames.begin(), frames.end(), kHeatingOff) != frames.end() &&
                output.Read("program.out").find("The display does not answer: no sample is read until it does.\n") !=
                    std::string::npos) ||
               Ended(program);
    }, kStuck);
    testing::SignalProcess(display.Pid(), SIGCONT);
    ASSERT_TRUE(held) << output.Read("program.out");
    ASSERT_EQ(program.state(), QProcess::Running) << output.Read("program.out");
    const std::string gap = "No sample was read for ";
    ASSERT_TRUE(WaitFor([&] {
        return output.Read("program.out").find(gap) != std::string::npos || Ended(program);
    }, kStuck)) << output.Read("program.out");
    const std::string said = output.Read("program.out");
    const size_t at = said.find(gap);
    ASSERT_NE(at, std::string::npos) << said;
    const std::string line = said.substr(at, said.find('\n', at) - at);
    EXPECT_NE(line.find(" s: the display did not answer, and every window call waited for it."), std::string::npos)
        << line;
    EXPECT_GE(std::stod(line.substr(gap.size())), 3.0) << line;
    // The run goes on: the heater and the light are driven again.
    EXPECT_TRUE(WaitFor([&] { return sim.Command("get actuator") == kHeatingWithTheLight || Ended(program); }, kStuck));
    testing::SignalRunning(program, SIGTERM);
    ASSERT_TRUE(program.waitForFinished(kStuckMs));
    EXPECT_EQ(program.exitCode(), 0) << output.Read("program.out");
}

// ---------------------------------------------------------------------------
// Ends that come while the window thread is held or busy, and short limits
// ---------------------------------------------------------------------------

// Where the copies of a test show their windows: off screen, or on an X
// server of the test's own.
enum class Screen { kOffScreen, kX };
const char* ScreenName(Screen s) { return s == Screen::kX ? "X" : "OffScreen"; }

// The X server a test's copies show their windows on, when it asks for one;
// set up in the test's environment.
class TestScreen {
public:
    TestScreen(Screen screen, std::map<QString, QString>& environment) {
        if (screen != Screen::kX) return;
        x_.emplace();
        environment["QT_QPA_PLATFORM"] = "xcb";
        environment["DISPLAY"] = x_->Display();
    }
    bool Ready() const { return !x_ || !x_->Display().isEmpty(); }
    std::string Said() { return x_ ? x_->Said() : ""; }
    XServer* Server() { return x_ ? &*x_ : nullptr; }

private:
    std::optional<XServer> x_;
};

// The actuator frames since the mark that switch something on (the light,
// or the heater or cooler).
std::vector<std::string> FramesSwitchingOn(testing::SimProcess& sim) {
    std::vector<std::string> on;
    for (const auto& f : sim.FramesSinceMark())
        if (f.size() == 14 && f.compare(6, 2, "10") == 0 && (std::stoi(f.substr(9, 2), nullptr, 16) & 5) != 0)
            on.push_back(f);
    return on;
}

// An ending signal ends the program within seconds whatever holds its window
// thread: the window system at the start (a display that does not answer
// holds it inside Qt before any window is made), or a thread stopped during
// a run (then the off frame goes out first). Without the end's own timer
// the signal would wait for the thread for good.
struct HeldThread {
    const char* name;
    Screen screen;
    bool duringRun;  // else held at the start, by the display
};
void PrintTo(const HeldThread& c, std::ostream* os) { *os << c.name; }
class HeldWindowThread : public ProgramProcess, public ::testing::WithParamInterface<HeldThread> {};

TEST_P(HeldWindowThread, AnEndingSignalEndsTheProgramWithinSeconds) {
    const HeldThread c = GetParam();
    InitHome();
    HeatWithTheLightOn();
    TestScreen screen(c.screen, environment_);
    ASSERT_TRUE(screen.Ready()) << screen.Said();
    testing::SimProcess sim(home.Path(), 4);
    testing::TempFolder output;
    QProcess* started = nullptr;
    std::optional<StoppedThread> stopped;
    if (c.duringRun) {
        started = &StartHeatingRun(sim, output / "program.out");
        ASSERT_EQ(started->state(), QProcess::Running) << output.Read("program.out");
        stopped.emplace(static_cast<pid_t>(started->processId()));  // the window thread's id is the process's
        ASSERT_TRUE(stopped->Stopped()) << stopped->Error();
    } else {
        // The display takes the connection and answers nothing.
        ASSERT_TRUE(testing::SignalProcess(screen.Server()->Pid(), SIGSTOP));
        started = &Start({"/run"}, 0.1, output / "program.out");
        WaitUntilLocked(*started);
    }
    QProcess& program = *started;
    sim.MarkLog();
    const auto signalled = std::chrono::steady_clock::now();
    testing::SignalRunning(program, SIGTERM);
    const bool ended = program.waitForFinished(kStuckMs);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    if (screen.Server()) testing::SignalProcess(screen.Server()->Pid(), SIGCONT);
    ASSERT_TRUE(ended) << "SIGTERM not answered: " << output.Read("program.out");
    std::cout << c.name << ": ended " << seconds << " s after SIGTERM\n";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << output.Read("program.out");
    EXPECT_NE(output.Read("program.out").find("The program did not take the ending signal within 4 s"), std::string::npos)
        << output.Read("program.out");
    EXPECT_TRUE(FramesSwitchingOn(sim).empty());
    if (c.duringRun) {
        const auto frames = sim.FramesSinceMark();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back(), kHeatingOff);
        EXPECT_EQ(sim.Command("get actuator"), "ok 2");
        EXPECT_EQ(CountsBytes() % kRecordBytes, 0u);
    }
    EXPECT_FALSE(Locked());
}

INSTANTIATE_TEST_SUITE_P(Ends, HeldWindowThread,
                         ::testing::Values(HeldThread{"StoppedDuringARunOffScreen", Screen::kOffScreen, true},
                                           HeldThread{"StoppedDuringARunOnX", Screen::kX, true},
                                           HeldThread{"HeldByTheDisplayAtTheStart", Screen::kX, false}),
                         [](const ::testing::TestParamInfo<HeldThread>& i) { return std::string(i.param.name); });

// An ending signal that comes while an unattended copy connects to the
// instrument or calibrates its stations at Play starts no run: no light,
// heater or cooler goes on after it, the program ends with status 0 and no
// run folder is left behind (the run never recorded).
struct EndDuring {
    const char* name;
    Screen screen;
    const char* command;  // the instrument command the signal waits for
};
void PrintTo(const EndDuring& c, std::ostream* os) { *os << c.name; }
class EndBeforeTheRun : public ProgramProcess, public ::testing::WithParamInterface<EndDuring> {};

TEST_P(EndBeforeTheRun, StartsNoRunAndLeavesNoFolder) {
    const EndDuring c = GetParam();
    InitHome();
    HeatWithTheLightOn();
    TestScreen screen(c.screen, environment_);
    ASSERT_TRUE(screen.Ready()) << screen.Said();
    testing::SimProcess sim(home.Path(), 4);
    // A calibration long enough for the signal to come while it runs.
    sim.Set("cal-ms", "20000");
    testing::TempFolder output;
    sim.MarkLog();
    QProcess& program = Start({"/run"}, 0.1, output / "program.out");
    ASSERT_TRUE(WaitFor([&] { return FramesOf(sim, c.command) > 0 || Ended(program); }, kStuck))
        << output.Read("program.out");
    ASSERT_EQ(program.state(), QProcess::Running) << output.Read("program.out");
    sim.MarkLog();
    testing::SignalRunning(program, SIGTERM);
    ASSERT_TRUE(program.waitForFinished(kStuckMs)) << output.Read("program.out");
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << output.Read("program.out");
    EXPECT_EQ(FramesSwitchingOn(sim), std::vector<std::string>{}) << output.Read("program.out");
    EXPECT_EQ(sim.Command("get actuator").rfind("ok ", 0), 0u);
    EXPECT_EQ(std::stoi(sim.Command("get actuator").substr(3)) & 5, 0);
    EXPECT_EQ(RunFolders(), std::vector<std::string>{}) << output.Read("program.out");
}

INSTANTIATE_TEST_SUITE_P(Ends, EndBeforeTheRun,
                         ::testing::Values(EndDuring{"ConnectOffScreen", Screen::kOffScreen, "00"},
                                           EndDuring{"ConnectOnX", Screen::kX, "00"},
                                           EndDuring{"CalibrationOffScreen", Screen::kOffScreen, "40"},
                                           EndDuring{"CalibrationOnX", Screen::kX, "40"}),
                         [](const ::testing::TestParamInfo<EndDuring>& i) { return std::string(i.param.name); });

// A limit of open files too low for the program or for its run is said with
// its cause and figure, once: too low to start, before Qt starts (no word
// on a missing plugin, no wait for the display, no whole file read as
// missing); too low for the run, at Play (no station left unrecorded). At
// the figure the run says it needs, it records.
class OpenFilesLimit : public ProgramProcess, public ::testing::WithParamInterface<Screen> {
protected:
    QProcess& StartLimited(rlim_t files, const std::string& output) {
        return Start({"/run"}, 0.1, output, -1, [files] {
            // Only the standard three pass to the program, as from a shell:
            // what the test runner leaves open would change the figures from
            // one start to the next.
            for (int fd = 3; fd < 1024; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            const rlimit limit{files, files};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
    }
};

TEST_P(OpenFilesLimit, IsSaidWithItsFigureWhereItStopsTheProgramOrTheRun) {
    InitHome();
    TestScreen screen(GetParam(), environment_);
    ASSERT_TRUE(screen.Ready()) << screen.Said();
    testing::SimProcess sim(home.Path(), 4);
    testing::TempFolder output;
    const std::string said = output / "said";
    auto figure = [](const std::string& text, const std::string& before) {
        const size_t at = text.find(before);
        return at == std::string::npos ? -1L : std::stol(text.substr(at + before.size()));
    };

    // Too few to start: said before Qt starts, status 1.
    {
        QProcess& program = StartLimited(9, said);
        ASSERT_TRUE(program.waitForFinished(kStuckMs));
        const std::string text = output.Read("said");
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << text;
        EXPECT_EQ(program.exitCode(), 1) << text;
        EXPECT_EQ(text.rfind("Vondrel cannot start: Too many open files (the program needs ", 0), 0u) << text;
        EXPECT_NE(text.find(" open files; the limit is 9). Raise the limit of open files (ulimit -n)"), std::string::npos)
            << text;
        EXPECT_EQ(text.find("Reinstalling"), std::string::npos) << text;
    }
    // Where the program starts but its run cannot: refused at Play with the
    // figure, once however many rounds; nothing read at the start was
    // taken for missing.
    const long start = figure(output.Read("said"), "the program needs ");
    ASSERT_GT(start, 9);
    long run = -1;
    {
        sim.MarkLog();
        QProcess& program = StartLimited(static_cast<rlim_t>(start), said);
        const std::string refused = "The acquisition cannot start: Too many open files (a run of 1 station needs ";
        ASSERT_TRUE(WaitFor([&] {
            const std::string text = output.Read("said");
            const size_t at = text.find(refused);
            return (at != std::string::npos && text.find("Trying again every 10 s\n", at) != std::string::npos) ||
                   Ended(program);
        }, kStuck)) << output.Read("said");
        ASSERT_EQ(program.state(), QProcess::Running) << output.Read("said");
        // Another round (each sends the off state three times), said no
        // more; fewer rounds only make the test prove less.
        ASSERT_TRUE(WaitFor([&] {
            return FramesOf(sim, "10") >= 6 || Ended(program);
        }, kStuck)) << output.Read("said");
        testing::SignalRunning(program, SIGTERM);
        ASSERT_TRUE(program.waitForFinished(kStuckMs));
        const std::string text = output.Read("said");
        run = figure(text, refused);
        std::cout << ScreenName(GetParam()) << ": the program needs " << start << " open files, a run of 1 station "
                  << run << "\n";
        EXPECT_GT(run, start) << text;
        EXPECT_EQ(text.find(refused), text.rfind(refused)) << text;
        EXPECT_NE(text.find("open files; the limit is " + std::to_string(start) + ")."), std::string::npos) << text;
        for (const char* never : {"Loading default", "Loading DEFAULT", "Config file not found", "Loading plate format"})
            EXPECT_EQ(text.find(never), std::string::npos) << text;
        EXPECT_EQ(RunFolders(), std::vector<std::string>{});
    }
    // At the figure the run records.
    {
        sim.MarkLog();
        QProcess& program = StartLimited(static_cast<rlim_t>(run), said);
        ASSERT_TRUE(WaitFor([&] { return CountsBytes() >= 2 * kRecordBytes || Ended(program); }, kStuck))
            << output.Read("said");
        ASSERT_EQ(program.state(), QProcess::Running) << output.Read("said");
        testing::SignalRunning(program, SIGTERM);
        ASSERT_TRUE(program.waitForFinished(kStuckMs));
        EXPECT_EQ(program.exitCode(), 0);
        const std::string text = output.Read("said");
        EXPECT_EQ(text.find("Not written"), std::string::npos) << text;
        EXPECT_EQ(text.find("Too many open files"), std::string::npos) << text;
        EXPECT_EQ(text.find("could not be"), std::string::npos) << text;  // the calibration's values saved
        EXPECT_EQ(CountsBytes() % kRecordBytes, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, OpenFilesLimit, ::testing::Values(Screen::kOffScreen, Screen::kX),
                         [](const ::testing::TestParamInfo<Screen>& i) { return std::string(ScreenName(i.param)); });

// ---------------------------------------------------------------------------
// The run's files: a disk that stops answering, names made mid-run
// ---------------------------------------------------------------------------

using testing::StallingDisk;

// The counts records of `file`: the minute of each, -1 for an all-zero
// record (a hole).
std::vector<int32_t> RecordMinutes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<int32_t> minutes;
    std::string record(kRecordBytes, '\0');
    while (in.read(record.data(), kRecordBytes)) {
        const bool hole = record.find_first_not_of('\0') == std::string::npos;
        int32_t minute = 0;
        std::memcpy(&minute, record.data(), 4);
        minutes.push_back(hole ? -1 : minute);
    }
    return minutes;
}

// The project folder on a disk that stops answering in the middle of a run
// that heats with the light on: the run goes on (window closes with their
// temperature query and actuator frame), an ending signal switches the
// heater off within seconds although a write is stuck, and once the disk
// answers again every record held meanwhile is in counts.bin at its place.
TEST_F(ProgramProcess, ADiskThatStopsAnsweringHoldsUpNeitherTheRunNorTheOffFrame) {
    InitHome();
    HeatWithTheLightOn();
    testing::SimProcess sim(home.Path(), 4);
    testing::TempFolder disk;
    StallingDisk stall(home / "p00001", disk.Path());
    ASSERT_TRUE(stall.Mounted()) << stall.Why();
    testing::TempFolder output;
    QProcess& program = StartHeatingRun(sim, output / "program.out");
    ASSERT_EQ(program.state(), QProcess::Running) << output.Read("program.out");
    const fs::path counts = stall.Backing(CountsFile());

    stall.Hold();
    ASSERT_TRUE(WaitFor([&] { return stall.Holding() || Ended(program); }, kStuck)) << "no write reached the disk";
    const size_t before = RecordMinutes(counts).size();
    sim.MarkLog();
    // Three window closes while a write waits for the disk.
    ASSERT_TRUE(WaitFor([&] { return WindowCloses(sim) >= 3 || Ended(program); }, kStuck))
        << "the tick stopped with the disk: " << WindowCloses(sim) << " window closes " << stall.Said();
    ASSERT_EQ(program.state(), QProcess::Running) << output.Read("program.out");
    EXPECT_GE(FramesOf(sim, "10"), 3u) << "no actuator frame at the window closes";
    EXPECT_EQ(sim.Command("get actuator"), kHeatingWithTheLight);
    EXPECT_EQ(RecordMinutes(counts).size(), before) << "the disk was not held";
    const size_t closes = WindowCloses(sim);

    sim.MarkLog();
    testing::SignalRunning(program, SIGTERM);
    EXPECT_TRUE(WaitFor([&] {
        const auto frames = sim.FramesSinceMark();
        return std::find(frames.begin(), frames.end(), kHeatingOff) != frames.end();
    }, 30s)) << "no off frame while the disk is held";
    EXPECT_EQ(sim.Command("get actuator"), "ok 2");

    stall.Release();
    ASSERT_TRUE(program.waitForFinished(kStuckMs)) << output.Read("program.out");
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const std::string said = output.Read("program.out");
    EXPECT_EQ(said.find("Not written"), std::string::npos) << said;
    EXPECT_EQ(fs::file_size(counts) % kRecordBytes, 0u);
    const std::vector<int32_t> minutes = RecordMinutes(counts);
    EXPECT_GE(minutes.size(), before + closes);
    for (size_t i = 0; i < minutes.size(); ++i) {
        EXPECT_GE(minutes[i], 0) << "a hole at record " << i;
        if (i > 0) {
            EXPECT_GE(minutes[i], minutes[i - 1]) << "record " << i << " out of its place";
        }
    }
}

// Names made for the run's files in the middle of a run: a second hard name
// for counts.bin (a hard-linked copy of the project, a de-duplicating tool)
// stops nothing, and the run folder swapped for a link to a folder elsewhere
// sends nothing there: the run goes on writing into its own folder.
TEST_F(ProgramProcess, NamesMadeForTheRunsFilesMidRunNeitherStopNorRedirectTheRecording) {
    for (const std::string change : {"second name", "folder swapped for a link"}) {
        SCOPED_TRACE(change);
        {
            InitHome();
            testing::SimProcess sim(home.Path(), 4);
            testing::TempFolder output, elsewhere;
            QProcess& program = Start({"/run"}, 0.1, output / "program.out");
            ASSERT_TRUE(WaitFor([&] { return CountsBytes() >= 2 * kRecordBytes || Ended(program); }, kStuck))
                << output.Read("program.out");
            const fs::path folder = fs::path(CountsFile()).parent_path();
            fs::path counts = folder / "counts.bin";
            if (change == "second name") {
                ASSERT_EQ(::link(counts.c_str(), (elsewhere / "counts.bin").c_str()), 0);
            } else {
                const fs::path moved = folder.string() + ".moved";
                fs::rename(folder, moved);
                fs::create_directory_symlink(elsewhere.Path(), folder);
                counts = moved / "counts.bin";
            }
            const size_t changed = RecordMinutes(counts).size();
            sim.MarkLog();
            ASSERT_TRUE(WaitFor([&] { return WindowCloses(sim) >= 3 || Ended(program); }, kStuck));
            ASSERT_EQ(program.state(), QProcess::Running) << output.Read("program.out");
            // Every close since: its record written (the last one may be on its way).
            EXPECT_TRUE(WaitFor([&] { return RecordMinutes(counts).size() >= changed + 3; }, kStuck))
                << RecordMinutes(counts).size() << " records of " << changed << " + 3 " << output.Read("program.out");
            testing::SignalRunning(program, SIGTERM);
            ASSERT_TRUE(program.waitForFinished(kStuckMs));
            EXPECT_EQ(program.exitCode(), 0);
            const std::string said = output.Read("program.out");
            EXPECT_EQ(said.find("Cannot write"), std::string::npos) << said;
            EXPECT_EQ(said.find("Not written"), std::string::npos) << said;
            if (change == "second name") {
                EXPECT_EQ(fs::file_size(elsewhere / "counts.bin"), fs::file_size(counts));  // one file, two names
            } else {
                EXPECT_TRUE(fs::is_empty(elsewhere.Path())) << "written outside the run's folder";
            }
            const std::vector<int32_t> minutes = RecordMinutes(counts);
            for (size_t i = 0; i < minutes.size(); ++i) EXPECT_GE(minutes[i], 0) << "a hole at record " << i;
        }
        fs::remove_all(home.Path());
        fs::create_directory(home.Path());
    }
}

// ---------------------------------------------------------------------------
// Faults that must not leave the heater and the light on
// ---------------------------------------------------------------------------

// Mid-run, with heater and light on, the program's files meet a file-size
// limit (a quota) while its output goes to a pipe whose reader has ended
// (`... 2>&1 | logger` with the logger gone) or to a file. Every window's
// data write then fails and is said on standard error; the run goes on,
// holding its records. With the limit lifted the held records are written;
// with it kept until SIGTERM they are counted as not written. Either way
// the end switches heater and light off and counts.bin holds whole records.
struct LimitedRun {
    const char* name;
    bool closedPipe;  // else the output goes to a file the test reads
    bool liftLimit;   // else SIGTERM comes with the limit still there
};

void PrintTo(const LimitedRun& c, std::ostream* os) { *os << c.name; }

class FileSizeLimit : public ProgramProcess, public ::testing::WithParamInterface<LimitedRun> {};

TEST_P(FileSizeLimit, TheRunGoesOnHoldingItsRecordsAndCountsWhatItCannotWrite) {
    const LimitedRun& c = GetParam();
    InitHome();
    HeatWithTheLightOn();
    testing::SimProcess sim(home.Path(), 4);
    testing::TempFolder output;
    int ends[2] = {-1, -1};
    if (c.closedPipe) {
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        ::close(ends[0]);  // nobody reads
    }
    QProcess& program = StartHeatingRun(sim, c.closedPipe ? "" : output / "program.out", ends[1]);
    if (ends[1] >= 0) ::close(ends[1]);
    ASSERT_EQ(program.state(), QProcess::Running);
    const pid_t pid = static_cast<pid_t>(program.processId());

    // No file of the program may grow from here on.
    const std::uintmax_t held = CountsBytes();
    const rlimit limited{held, RLIM_INFINITY};
    ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, &limited, nullptr), 0);
    sim.MarkLog();
    // Three more window closes: the two before the last have tried to write.
    ASSERT_TRUE(WaitFor([&] { return WindowCloses(sim) >= 3 || Ended(program); }, kStuck));
    ASSERT_EQ(program.state(), QProcess::Running) << "ended by the failed writes: "
                                                  << (program.exitStatus() == QProcess::CrashExit ? "signal " : "status ")
                                                  << program.exitCode() << " " << output.Read("program.out");
    EXPECT_EQ(sim.Command("get actuator"), kHeatingWithTheLight);
    EXPECT_LE(CountsBytes(), held);
    if (!c.closedPipe) {
        const std::string said = output.Read("program.out");
        EXPECT_NE(said.find("counts.bin"), std::string::npos) << said;
    }

    if (c.liftLimit) {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, &unlimited, nullptr), 0);
        // The held records and the next ones reach the file.
        ASSERT_TRUE(WaitFor([&] { return CountsBytes() >= held + 3 * kRecordBytes || Ended(program); }, kStuck));
        ASSERT_EQ(program.state(), QProcess::Running);
    }
    sim.MarkLog();
    testing::SignalProcess(pid, SIGTERM);
    ASSERT_TRUE(program.waitForFinished(kStuckMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const auto frames = sim.FramesSinceMark();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), kHeatingOff);
    EXPECT_EQ(sim.Command("get actuator"), "ok 2");
    EXPECT_EQ(CountsBytes() % kRecordBytes, 0u);
    if (!c.closedPipe && !c.liftLimit) {
        const std::string said = output.Read("program.out");
        EXPECT_NE(said.find("Not written: "), std::string::npos) << said;
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, FileSizeLimit,
                         ::testing::Values(LimitedRun{"ToAPipeNobodyReads", true, true},
                                           LimitedRun{"ToAFile", false, false}),
                         [](const ::testing::TestParamInfo<LimitedRun>& i) { return std::string(i.param.name); });

// A crash in the middle of a run with heater and light on (the signal sent
// here stands for the fault): the off frame reaches the instrument, then the
// signal ends the program as it would have.
class CrashSignal : public ProgramProcess, public ::testing::WithParamInterface<int> {};

TEST_P(CrashSignal, SendsTheOffFrameAndEndsTheProgram) {
    const int signal = GetParam();
    InitHome();
    HeatWithTheLightOn();
    testing::SimProcess sim(home.Path(), 4);
    QProcess& program = StartHeatingRun(sim);
    ASSERT_EQ(program.state(), QProcess::Running);
    sim.MarkLog();
    testing::SignalRunning(program, signal);
    ASSERT_TRUE(program.waitForFinished(kStuckMs));
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(program.exitCode(), signal);
    EXPECT_EQ(sim.Command("get actuator"), "ok 2");
    const auto frames = sim.FramesSinceMark();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), kHeatingOff);
    EXPECT_FALSE(Locked());
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashSignal, ::testing::Values(SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(sigabbrev_np(i.param)); });

// Every signal whose default action ends or stops a process (signal(7)),
// SIGKILL and SIGSTOP aside, sent to a run with heater and light on. The
// cases come from the default actions, written out here on their own, not
// from a list of the signals the program handles: a signal the program
// leaves at its default action ends or stops it with the heater on, and its
// case fails.
enum class Outcome {
    kEnds,          // ends as SIGTERM does: off frame, status 0, counts.bin whole
    kCrashes,       // dumps core: off frame, then ended by the signal itself
    kStops,         // off while stopped; driven again after SIGCONT
    kIsIgnored,     // SIGPIPE, SIGXFSZ: the run goes on (a failed write)
};

std::vector<int> SignalsThatEndOrStop() {
    std::vector<int> out;
    for (int s = 1; s <= SIGRTMAX; ++s) {
        if (s > SIGSYS && s < SIGRTMIN) continue;  // the C library's own
        if (s == SIGKILL || s == SIGSTOP) continue;
        if (s == SIGCHLD || s == SIGURG || s == SIGWINCH || s == SIGCONT) continue;  // ignored, continue
        out.push_back(s);
    }
    return out;
}

Outcome OutcomeOf(int s) {
    switch (s) {
        case SIGPIPE: case SIGXFSZ: return Outcome::kIsIgnored;
        case SIGQUIT: case SIGILL: case SIGTRAP: case SIGABRT: case SIGBUS: case SIGFPE:
        case SIGSEGV: case SIGXCPU: case SIGSYS: return Outcome::kCrashes;
        case SIGTSTP: case SIGTTIN: case SIGTTOU: return Outcome::kStops;
        default: return Outcome::kEnds;
    }
}

std::string SignalName(int s) {
    if (s >= SIGRTMIN) return "RTMINplus" + std::to_string(s - SIGRTMIN);
    const char* name = sigabbrev_np(s);
    return name ? name : "SIG" + std::to_string(s);
}

// The state letter of process `pid` (R, S, T for stopped, ...).
char ProcessState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// Whether some process runs with `uid` as one of its user ids.
bool UserHasProcesses(uid_t uid) {
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::ifstream status(it->path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (!line.starts_with("Uid:")) continue;
            std::istringstream ids(line.substr(4));
            for (uid_t id = 0; ids >> id;)
                if (id == uid) return true;
            break;
        }
    }
    return false;
}

class EverySignal : public ProgramProcess, public ::testing::WithParamInterface<int> {};

TEST_P(EverySignal, SwitchesTheActuatorsOffBeforeItEndsOrStopsTheRun) {
    const int signal = GetParam();
    InitHome();
    HeatWithTheLightOn();
    testing::SimProcess sim(home.Path(), 4);
    // A job of its own, as a shell starts it (a stop in a process group no
    // shell could continue is discarded by the system).
    QProcess& program = StartHeatingRun(sim, "", -1, [] { ::setpgid(0, 0); });
    ASSERT_EQ(program.state(), QProcess::Running);
    const pid_t pid = static_cast<pid_t>(program.processId());
    if (OutcomeOf(signal) == Outcome::kStops) {
        // Stopped just after a window close, the next close (whose climate
        // control sends the actuator state anyway) is a whole window away.
        sim.MarkLog();
        ASSERT_TRUE(WaitFor([&] { return WindowCloses(sim) >= 1 || Ended(program); }, kStuck));
    }
    sim.MarkLog();
    ASSERT_TRUE(testing::SignalProcess(pid, signal));
    const auto offSinceMark = [&] {
        const auto frames = sim.FramesSinceMark();
        return !frames.empty() && frames.back() == kHeatingOff && sim.Command("get actuator") == "ok 2";
    };

    switch (OutcomeOf(signal)) {
        case Outcome::kCrashes:
            ASSERT_TRUE(program.waitForFinished(kStuckMs));
            EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
            EXPECT_EQ(program.exitCode(), signal);
            EXPECT_TRUE(offSinceMark()) << sim.Command("get actuator");
            EXPECT_FALSE(Locked());
            return;
        case Outcome::kEnds:
            break;
        case Outcome::kIsIgnored:
            // Still recording with heater and light on; SIGTERM ends it below.
            EXPECT_EQ(program.state(), QProcess::Running);
            sim.MarkLog();
            ASSERT_TRUE(WaitFor([&] { return WindowCloses(sim) >= 1 || Ended(program); }, kStuck));
            ASSERT_EQ(program.state(), QProcess::Running) << "ended by " << SignalName(signal);
            EXPECT_EQ(sim.Command("get actuator"), kHeatingWithTheLight);
            testing::SignalProcess(pid, SIGTERM);
            break;
        case Outcome::kStops:
            ASSERT_TRUE(WaitFor([&] { return ProcessState(pid) == 'T' || Ended(program); }, 30s));
            ASSERT_EQ(program.state(), QProcess::Running) << "ended by " << SignalName(signal);
            ASSERT_TRUE(WaitFor(offSinceMark, 30s)) << "stopped with actuator " << sim.Command("get actuator");
            EXPECT_EQ(ProcessState(pid), 'T');
            // Going on, the program drives heater and light again at the
            // tick's next actuator step, within 25 ticks (about 100 frames;
            // a window is 500 ticks), long before that close.
            sim.MarkLog();
            ASSERT_TRUE(testing::SignalProcess(pid, SIGCONT));
            EXPECT_TRUE(WaitFor([&] { return sim.Command("get actuator") == kHeatingWithTheLight || Ended(program); },
                                kStuck));
            ASSERT_EQ(program.state(), QProcess::Running);
            const auto frames = sim.FramesSinceMark();
            const auto driven = std::find(frames.begin(), frames.end(), kHeatingFrame);
            ASSERT_NE(driven, frames.end());
            EXPECT_LT(driven - frames.begin(), 200) << "driven again only by the next window close";
            // And it records on.
            const std::uintmax_t before = CountsBytes();
            EXPECT_TRUE(WaitFor([&] { return CountsBytes() > before || Ended(program); }, kStuck));
            sim.MarkLog();
            testing::SignalProcess(pid, SIGTERM);
            break;
    }
    ASSERT_TRUE(program.waitForFinished(kStuckMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(offSinceMark()) << sim.Command("get actuator");
    EXPECT_EQ(CountsBytes() % kRecordBytes, 0u);
    EXPECT_FALSE(Locked());
}

INSTANTIATE_TEST_SUITE_P(Signals, EverySignal, ::testing::ValuesIn(SignalsThatEndOrStop()),
                         [](const ::testing::TestParamInfo<int>& i) { return SignalName(i.param); });

// ---------------------------------------------------------------------------
// Threads that cannot be started
// ---------------------------------------------------------------------------

// An unattended copy run as a user of its own (a uid nobody else uses, so
// that the process limit counts this copy's threads alone) under a process
// limit at the program's own thread count and one, two and three below it,
// and under address-space limits above the program's size (its peak varies
// by some hundred megabytes from run to run, and near it Qt's drawing fails
// on its own allocations first): each copy
// either records or says on its status line that it cannot start its threads
// and tries again, never aborts, loses no window without counting it, and
// ends on SIGTERM with status 0. One thread fewer than the run needs beside
// the counting has Play refused; below the threads its windows are drawn
// with, down to its single first thread, the program ends at its start,
// saying so, with status 1. Off screen and on a display, where Qt starts
// threads of its own as the program starts and would wait for good for one
// it could not start.
class ThreadLimit : public ProgramProcess, public ::testing::WithParamInterface<Screen> {};

TEST_P(ThreadLimit, AThreadThatCannotStartEndsAndFreezesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as users of its own";
    // The build folder may lie in a folder only its owner can enter (a
    // clone in a private folder): the users of this test run a copy of the
    // program in a folder of its own that everyone may enter.
    const fs::path copy = fs::path(programFolder_.emplace().Path()) / "vondrel";
    fs::copy_file(VONDREL_PROGRAM, copy);
    ASSERT_EQ(::chmod(programFolder_->Path().c_str(), 0755), 0);
    program_ = QString::fromStdString(copy.string());
    InitHome();
    TestScreen screen(GetParam(), environment_);
    ASSERT_TRUE(screen.Ready()) << screen.Said();
    for (const fs::path& reached : {copy, fs::path(home.Path()), fs::path(runtime.Path())})
        for (fs::path above = reached.parent_path(); !above.empty(); above = above.parent_path()) {
            struct stat st {};
            if (::stat(above.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
                GTEST_SKIP() << "the users of this test could not reach " << reached << ": " << above
                             << " is closed to other users (the temporary folder lies in a private one)";
            if (above == above.root_path()) break;
        }
    testing::SimProcess sim(home.Path(), 4);
    ASSERT_EQ(::chmod(sim.SlavePath().c_str(), 0666), 0);
    // A uid nobody uses, so that the process limit counts the copy's own
    // threads alone: checked free of processes before each copy starts.
    uid_t lastUid = 200000 + static_cast<uid_t>(::getpid() % 20000) * 16;
    auto freshUid = [&] {
        for (++lastUid; UserHasProcesses(lastUid); ++lastUid) {
        }
        return lastUid;
    };

    struct Row {
        std::string what;
        int resource = -1;  // -1: no limit (the row that measures the program)
        rlim_t limit = 0;
    };
    struct Seen {
        bool recorded = false, refused = false, endedAtStart = false;
        long threads = 0, peakKb = 0;
        std::string said;
        std::string Outcome() const {
            return recorded ? "recorded" : refused ? "refused" : endedAtStart ? "ended at its start" : "neither";
        }
    };
    const std::string noThreadsAtStart = "Vondrel cannot start: the program could not start its threads (";
    // Runs one copy for `row` as `uid` until it records, refuses Play or
    // ends, then ends it with SIGTERM.
    auto runRow = [&](const Row& row, uid_t uid) {
        Seen seen;
        EXPECT_FALSE(UserHasProcesses(uid)) << row.what << ": user " << uid << " is not new";
        for (const auto& e : fs::directory_iterator(home / "p00001"))
            if (e.is_directory()) fs::remove_all(e.path());
        for (const auto& e : fs::recursive_directory_iterator(home.Path()))
            ::lchown(e.path().c_str(), uid, uid);
        ::chown(home.Path().c_str(), uid, uid);
        ::chown(runtime.Path().c_str(), uid, uid);
        testing::TempFolder logs;
        const std::string output = (fs::path(logs.Path()) / "said").string();
        QProcess& program = Start({"/run"}, 0.1, output, -1, [row, uid] {
            if (row.resource >= 0) {
                const rlimit limit{row.limit, row.limit};
                ::setrlimit(row.resource, &limit);
            }
            ::setgroups(0, nullptr);
            if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(121);
        });
        auto said = [&] {
            std::ifstream in(output, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        if (program.state() != QProcess::Running) {
            ADD_FAILURE() << row.what << ": the program did not start as user " << uid << " ("
                          << program.errorString().toStdString() << "): " << said();
            return seen;
        }
        const pid_t pid = static_cast<pid_t>(program.processId());
        auto look = [&] {
            std::error_code ec;
            long threads = 0;
            for (auto it = fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec);
                 !ec && it != fs::directory_iterator(); it.increment(ec))
                ++threads;
            seen.threads = std::max(seen.threads, threads);
            std::ifstream status(fs::path("/proc") / std::to_string(pid) / "status");
            for (std::string line; std::getline(status, line);)
                if (line.starts_with("VmPeak:")) seen.peakKb = std::max(seen.peakKb, std::stol(line.substr(7)));
        };
        EXPECT_TRUE(WaitFor([&] {
            look();
            seen.recorded = CountsBytes() >= 2 * kRecordBytes;
            seen.refused = said().find("The acquisition cannot start: the program could not start its threads") !=
                           std::string::npos;
            return seen.recorded || seen.refused || Ended(program);
        }, kStuck)) << row.what << ": " << said();
        if (Ended(program)) {
            // Ended by itself: only at its start, for want of the threads
            // its windows are drawn with, and saying so.
            seen.said = said();
            seen.endedAtStart = seen.said.find(noThreadsAtStart) != std::string::npos;
            EXPECT_TRUE(seen.endedAtStart) << row.what << ": ended without a word: " << seen.said;
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << row.what << ": " << seen.said;
            EXPECT_EQ(program.exitCode(), 1) << row.what << ": " << seen.said;
            EXPECT_FALSE(seen.recorded || seen.refused) << row.what << ": " << seen.said;
        } else {
            testing::SignalRunning(program, SIGTERM);
            EXPECT_TRUE(program.waitForFinished(kStuckMs)) << row.what << ": SIGTERM not answered";
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished(kStuckMs);
            }
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << row.what << ": " << said();
            EXPECT_EQ(program.exitCode(), 0) << row.what << ": " << said();
            seen.said = said();
        }
        for (const char* never : {"terminate called", "Unexpected Error", "Window close failed"})
            EXPECT_EQ(seen.said.find(never), std::string::npos) << row.what << ": " << seen.said;
        if (seen.recorded) {
            EXPECT_EQ(CountsBytes() % kRecordBytes, 0u) << row.what;
        }
        if (seen.refused) {
            EXPECT_NE(seen.said.find("The acquisition cannot start: the program could not start its threads (Resource "
                                     "temporarily unavailable). Close other programs and try again. Trying again "
                                     "every 10 s\n"),
                      std::string::npos)
                << row.what << ": " << seen.said;
        }
        if (seen.refused || seen.endedAtStart) {
            EXPECT_EQ(sim.Command("get actuator"), "ok 0") << row.what;
        }
        EXPECT_TRUE(WaitFor([&] { return !UserHasProcesses(uid); }, kStuck)) << row.what << ": user " << uid
                                                                             << " left a process behind";
        return seen;
    };

    const Seen measured = runRow({"no limit"}, freshUid());
    ASSERT_TRUE(measured.recorded) << measured.said;
    ASSERT_GT(measured.threads, 3);
    std::vector<Row> rows;
    for (long below = 0; below <= 3; ++below)
        rows.push_back({"threads " + std::to_string(measured.threads - below), RLIMIT_NPROC,
                        static_cast<rlim_t>(measured.threads - below)});
    for (long mb : {512, 256})
        rows.push_back({"address space " + std::to_string(measured.peakKb / 1024 + mb) + " MB", RLIMIT_AS,
                        static_cast<rlim_t>(measured.peakKb + mb * 1024) * 1024});
    for (const Row& row : rows) {
        const Seen seen = runRow(row, freshUid());
        std::cout << row.what << ": " << seen.Outcome() << "\n";
    }
    // Fewer threads than the run needs once the counting has no worker
    // left: the run's writer cannot start, and Play is refused; fewer than
    // the windows are drawn with, and the program ends at its start saying
    // why. Every limit down to a single thread, the program's own.
    const long workers = std::clamp(static_cast<long>(std::thread::hardware_concurrency()) - 1, 0L, 3L);
    bool refused = false;
    Seen fewest;
    for (long fewer = measured.threads - workers - 1; fewer >= 1; --fewer) {
        fewest = runRow({"threads " + std::to_string(fewer), RLIMIT_NPROC, static_cast<rlim_t>(fewer)}, freshUid());
        std::cout << "threads " << fewer << ": " << fewest.Outcome() << "\n";
        refused = refused || fewest.refused;
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(fewest.endedAtStart) << fewest.said;
}

INSTANTIATE_TEST_SUITE_P(Limits, ThreadLimit, ::testing::Values(Screen::kOffScreen, Screen::kX),
                         [](const ::testing::TestParamInfo<Screen>& i) { return std::string(ScreenName(i.param)); });

// ---------------------------------------------------------------------------
// Program-folder preparation
// ---------------------------------------------------------------------------

TEST_F(ProgramProcess, TheDemoProjectIsMadeOnlyInANewProgramFolder) {
    fs::remove(home.Path());
    InitHome();
    EXPECT_TRUE(home.Exists("p00001/setup.dat"));
    const std::string config = home.Read("config.dat");
    EXPECT_TRUE(config.ends_with("\r\n1,1,4,0\r\n")) << config;

    testing::TempFolder used;
    QProcess plain;
    plain.start(VONDREL_INIT_HOME, {QString::fromStdString(used.Path())});
    ASSERT_TRUE(plain.waitForFinished(kStuckMs));
    const auto before = Snapshot(used.Path());
    QProcess demo;
    demo.start(VONDREL_INIT_HOME, {"--demo-project", QString::fromStdString(used.Path())});
    ASSERT_TRUE(demo.waitForFinished(kStuckMs));
    EXPECT_EQ(demo.exitCode(), 0);
    EXPECT_EQ(Snapshot(used.Path()), before);  // a folder in use is left as it is
}

TEST_F(ProgramProcess, TheHelpFileIsPrintedFromTheBuiltInGuide) {
    fs::remove(home.Path());
    InitHome({});
    ASSERT_TRUE(home.Exists("qvr_help.pdf"));
    const std::string pdf = home.Read("qvr_help.pdf");
    EXPECT_TRUE(pdf.starts_with("%PDF")) << pdf.substr(0, 16);
    EXPECT_GT(pdf.size(), 2000u);
}

}  // namespace
}  // namespace vondrel
