// The program as a process on a program folder: one copy per folder (a second
// start refused without touching a file, a copy killed with -9 leaving no
// lock, an unattended copy waiting for the one before it, the automatic
// restart handing the folder to its new copy, an unattended copy on a full
// disk trying again), the ending signals (the run's actuators switched off,
// counts.bin whole, the port closed), the faults that must not end a run with
// the heater and the light on (a standard error nobody reads, a file-size
// limit) and the crashes that end it only after the off frame, and the
// program-folder preparation with its demo project. Every copy starts with
// the signal dispositions a shell gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "SimProcess.h"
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
            ::kill(copy, SIGKILL);
            WaitFor([&] { return ::kill(copy, 0) != 0; }, 5s);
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
        env.insert("VONDREL_TIME_SCALE", QString::number(timeScale));
        // Qt's note on a missing runtime folder would be the first line on
        // standard error; the lines that matter here come from the run.
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path()));
        p->setProcessEnvironment(env);
        p->start(VONDREL_PROGRAM, args);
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
    // the test (the one the automatic restart started); -1 when none.
    pid_t DetachedCopy() const {
        const fs::path program = fs::canonical(VONDREL_PROGRAM);
        const std::string mark = "VONDREL_HOME=" + home.Path();
        for (const auto& e : fs::directory_iterator("/proc")) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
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
    QProcess& StartHeatingRun(testing::SimProcess& sim, const std::string& outputFile = "", int outputFd = -1) {
        QProcess& program = Start({"/run"}, 0.1, outputFile, outputFd);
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

    testing::TempFolder home, runtime;
    std::vector<std::unique_ptr<QProcess>> started_;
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
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(kStuckMs));
    QProcess& third = Start({});
    WaitUntilLocked(third);
    EXPECT_FALSE(third.waitForFinished(1000));
    EXPECT_EQ(Said(third).find("already running"), std::string::npos);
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
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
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
    ASSERT_TRUE(WaitFor([&] { return Locked(); }, kStuck));
    ASSERT_TRUE(WaitFor([&] {
        const auto frames = sim.FramesSinceMark();
        return std::find(frames.begin(), frames.end(), kIdentify) != frames.end();
    }, kStuck));
    ::kill(copy, SIGTERM);
    EXPECT_TRUE(WaitFor([&] { return ::kill(copy, 0) != 0; }, kStuck));
    EXPECT_FALSE(Locked());
    EXPECT_EQ(CountsBytes() % kRecordBytes, 0u);
}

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

// The automatic restart may meet a full disk: its new "/run" copy cannot
// prepare its run folder, and nobody may be there to answer a box. The copy
// says why on standard error (once, not every round), switches the heater
// and the light off (left on here, as by a copy that died) and tries again
// every 10 s; once there is space again it records by itself.
TEST_F(ProgramProcess, AnUnattendedCopyOnAFullDiskRecordsOnceThereIsSpaceAgain) {
    InitHome();
    testing::SimProcess sim(home.Path(), 4);
    SendToInstrument(sim.LinkPath(), std::string("\xFF\x00\x10\x07\xF0", 5));
    ASSERT_TRUE(WaitFor([&] { return sim.Command("get actuator") == "ok 7"; }, 10s));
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
    // Three rounds: each switches the actuators off once more.
    ASSERT_TRUE(WaitFor([&] {
        read();
        return offFrames() >= 3 || program.state() == QProcess::NotRunning;
    }, 60s)) << said;
    ASSERT_EQ(program.state(), QProcess::Running) << said;
    const std::string reason = "The run folder could not be prepared: ";
    EXPECT_NE(said.find(reason), std::string::npos) << said;
    EXPECT_NE(said.find("could not be written. Trying again every 10 s\n"), std::string::npos) << said;
    EXPECT_EQ(said.find(reason), said.rfind(reason)) << said;
    EXPECT_EQ(sim.Command("get actuator"), "ok 0");
    EXPECT_EQ(CountsBytes(), 0u);

    // Space again: the next round records.
    rlimit space{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, nullptr, &space), 0);
    space.rlim_cur = space.rlim_max;
    ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, &space, nullptr), 0);
    ASSERT_TRUE(WaitFor([&] {
        read();
        return CountsBytes() >= kRecordBytes || program.state() == QProcess::NotRunning;
    }, 60s)) << said;
    EXPECT_EQ(program.state(), QProcess::Running) << said;
    EXPECT_GE(CountsBytes(), static_cast<std::uintmax_t>(kRecordBytes));
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
}

// ---------------------------------------------------------------------------
// Ending signals
// ---------------------------------------------------------------------------

TEST_F(ProgramProcess, SigtermDuringARunSwitchesTheActuatorsOffAndEndsCleanly) {
    InitHome();
    testing::SimProcess sim(home.Path(), 4);
    QProcess& program = Start({"/run"}, 0.1);
    ASSERT_TRUE(WaitFor([&] { return CountsBytes() >= kRecordBytes; }, kStuck)) << Said(program);
    sim.MarkLog();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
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
        ::kill(static_cast<pid_t>(program.processId()), signal);
        ASSERT_TRUE(program.waitForFinished(kStuckMs));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);  // not killed by the signal
        EXPECT_EQ(program.exitCode(), 0);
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
    ASSERT_TRUE(WaitFor([&] { return FramesOf(sim, "21") >= 3 || Ended(program); }, kStuck));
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
    ::kill(pid, SIGTERM);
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
    ::kill(static_cast<pid_t>(program.processId()), signal);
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
