// Run controls of the main window: connect and disconnect, Play, Stop, the
// report list, the run options (organism threshold, body-bends mode, light
// and temperature enables) and the manual actuator buttons with the one
// procedure that sends the actuator state.
#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "acquisition/Acquisition.h"
#include "acquisition/RunClock.h"
#include "acquisition/RunDataFiles.h"
#include "acquisition/SampleReading.h"
#include "detection/WorkerPool.h"
#include "device/COM_Module.h"
#include "device/DevicePort.h"
#include "device/FactoryCal.h"
#include "device/ModCOMM.h"
#include "mainwindow/Canvas.h"
#include "mainwindow/Frm_Init.h"
#include "mainwindow/Frm_Main.h"
#include "mainwindow/TracePlot.h"
#include "mainwindow/MainGlobals.h"
#include "mainwindow/MainLayout.h"
#include "mainwindow/PortHold.h"
#include "mainwindow/ProgramEnd.h"
#include "mainwindow/QtText.h"
#include "mainwindow/RunWatchdog.h"
#include "platform/OpenFiles.h"
#include "mainwindow/Windows.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/FaultSignals.h"
#include "platform/Files.h"
#include "platform/Beneath.h"
#include "platform/Locale.h"
#include "platform/Numbers.h"
#include "platform/qt/GuardedApplication.h"
#include "store/Detection.h"
#include "store/PlateMap.h"
#include "store/Project.h"
#include "store/RunFiles.h"
#include "store/SettingsText.h"

namespace vondrel {

using platform::MsgBox;

namespace {

const std::string kCrLf = "\r\n";
const std::string kAsterisks(49, '*');

bool PortOpen(int port) {
    return port >= 1 && port <= kCommPortCount && g_comm_port_record[static_cast<size_t>(port - 1)].open != 0;
}

void PumpTimes(int n) {
    for (int i = 0; i < n; ++i) platform::PumpEvents();
}

// An unattended start without the instrument looks for it again this often.
constexpr int kConnectRetryMs = 10000;
const std::string kEquipmentNotFound = "Equipment not found. Trying again every 10 s";
// An unattended start whose Play could not start yet (its run folder, a
// calibration read) tries Play again this often.
constexpr int kPlayRetryMs = 10000;

// A run folder of the project that holds a recording: looked at relative to
// the folder opened without following a link, so a link at the run folder's
// name (or a counts.bin that is one) is no recording of this project; Play
// then meets the link and says so.
// The wall-clock time `days` from now, "hh:mm:ss".
std::string ClockText(double days) {
    const auto at = platform::Now() + std::chrono::milliseconds(std::llround(days * 86400000.0));
    const platform::LocalTime t = platform::ToLocal(std::chrono::time_point_cast<platform::TimePoint::duration>(at));
    return FormatPadded(t.hour, 2) + ":" + FormatPadded(t.minute, 2) + ":" + FormatPadded(t.second, 2);
}

bool RecordedRunFolder(const std::string& folder) {
    const int dir = platform::OpenFolderBeneath(folder);
    if (dir < 0) return false;
    struct stat st {};
    const bool recorded = ::fstatat(dir, "counts.bin", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    ::close(dir);
    return recorded;
}

}  // namespace

// A check box's Click runs whenever its value changes, from the user or from
// code, as on the original toolkit. Buttons that talk to the instrument wait
// for the port when another device operation holds it.
void Frm_Main::ConnectRunControls() {
    connect(cmd_connect, &QPushButton::clicked, this, [this] { WhenPortFree(this, [this] { cmd_connect_Click(); }); });
    connect(Cmd_disconnect, &QPushButton::clicked, this,
            [this] { WhenPortFree(this, [this] { Cmd_disconnect_Click(); }); });
    connect(CmdPlay, &QPushButton::clicked, this, [this] { WhenPortFree(this, [this] { CmdPlay_Click(); }); });
    // Stop reaches the calibration and zeroing while they pump events: it
    // runs there, and they see the stopped run at their next check.
    connect(CmdStop, &QPushButton::clicked, this, [this] { StopWhenReachable(); });
    connect(Cmdreport, &QPushButton::clicked, this, [this] { Cmdreport_Click(); });
    connect(lst_report_export, &QListWidget::itemDoubleClicked, this, [this] { lst_report_export_DblClick(); });
    connect(Cmdsetup, &QPushButton::clicked, this, [this] { Cmdsetup_Click(); });
    connect(Cmdoffline, &QPushButton::clicked, this, [this] { Cmdoffline_Click(); });
    connect(Chk_lenabled, &QCheckBox::stateChanged, this, [this] { Chk_lenabled_Click(); });
    connect(Chk_tenabled, &QCheckBox::stateChanged, this, [this] { Chk_tenabled_Click(); });
    connect(chk_bodybends, &QCheckBox::stateChanged, this, [this] { chk_bodybends_Click(); });
    connect(Cmb_organism, &QComboBox::activated, this, [this] { Cmb_organism_Click(); });
    connect(cmd_luz, &QPushButton::clicked, this, [this] { WhenPortFree(this, [this] { cmd_luz_Click(); }); });
    connect(cmd_ontemp, &QPushButton::clicked, this, [this] { WhenPortFree(this, [this] { cmd_ontemp_Click(); }); });
    connect(cmd_frio, &QPushButton::clicked, this, [this] { WhenPortFree(this, [this] { cmd_frio_Click(); }); });
    connect(Cmd_settemp, &QPushButton::clicked, this, [this] { Cmd_settemp_Click(); });
    connect(cmd_cyclepulse, &QPushButton::clicked, this, [this] { cmd_cyclepulse_Click(); });
    connect(cmd_nextwindows1, &QPushButton::clicked, this, [this] { cmd_nextwindows1_Click(); });
    connect(cmd_nextwindows2, &QPushButton::clicked, this, [this] { cmd_nextwindows2_Click(); });
    // The tick, like every timer handler, returns at once while the port is
    // held by a device operation (or by the tick itself).
    connect(Timeradq, &QTimer::timeout, this, [this] {
        NoteTickGap();
        if (!PortHeld()) Timeradq_Timer();
        m_tick_handled_at = std::chrono::steady_clock::now();
    });
    m_connect_retry = new QTimer(this);
    m_connect_retry->setObjectName("m_connect_retry");
    m_connect_retry->setSingleShot(true);
    connect(m_connect_retry, &QTimer::timeout, this, [this] { RetryAutorunConnect(); });
    m_play_retry = new QTimer(this);
    m_play_retry->setObjectName("m_play_retry");
    m_play_retry->setSingleShot(true);
    connect(m_play_retry, &QTimer::timeout, this, [this] { RetryAutorunPlay(); });
    WatchBoxesDuringRun();
    // An unattended copy on its own way (start-up, connect, Play) shows no
    // box: nobody may be there to answer it.
    platform::SetUnattendedBoxes([this](const std::string& text) {
        if (!m_autorun || m_unattended_depth == 0) return false;
        if (platform::PumpDepth() > m_unattended_pump_depth) return false;  // a person's box
        SayUnattended(text);
        return true;
    });
    // Nor does a failure that no handler caught wait at a box there.
    platform::GuardedApplication::SetFailureSay([this](const std::string& text) {
        if (!m_autorun) return false;
        SayUnattended(text);
        return true;
    });
    SetAutoChannelCaptionSink([this](const std::string& text) {
        lbl_autochannel->setText(Q(text));
        lbl_autochannel->repaint();
    });
}

// ---------------------------------------------------------------------------
// Connect and disconnect
// ---------------------------------------------------------------------------

void Frm_Main::cmd_connect_Click() {
    PortHold hold;
    lbl_autochannel->setText("STARTING.....");
    lbl_autotext->setText("CONNECTING:");
    picturecal->hide();
    lbl_autotext->repaint();
    lbl_autochannel->repaint();
    frm_autotext->show();

    // An unattended run never stops at a box: without the instrument it
    // looks again later (below).
    OpenDevicePort(!m_autorun);

    // The port menu has COM1..COM15; items 10 to 15 keep their marks, as
    // only the first nine are cleared.
    for (int i = 1; i <= 9; ++i) mncom1[i]->setChecked(false);
    if (g_com_port >= 1 && g_com_port <= 15) mncom1[g_com_port]->setChecked(true);

    g_temp_offset = 0.0;
    g_temp_slope = 0.219;

    if (g_offline == kTrue) {
        lbl_autochannel->setText("Equipment not found");
        lbl_autochannel->repaint();
        if (!m_autorun) MsgBox("PORT NOT FOUND");
        FrmInit().show();
        hide();
    } else {
        lbl_autochannel->setText("Reading Factory Calibration...");
        lbl_autochannel->repaint();
        g_connected = kTrue;
        // An unattended copy (the automatic restart's, after a pulled plug)
        // may find the heater and the light as the copy before it left them,
        // without the off frame it had no port for; Play may then wait for
        // the next minute before anything drives them. Off at once.
        if (m_autorun) SwitchActuatorsOff();
        if (!ReadSensorCalibration()) {
            // Runs go on without a temperature and without climate control:
            // said on standard error and, unless nobody may be there, in a
            // box; the status bar keeps it.
            std::cerr << kSensorLineUnreadText << std::endl;
            statusBar()->showMessage(kSensorLineUnreadText);
            if (!m_autorun) MsgBox(kSensorLineUnreadText);
        }
    }

    frm_autotext->hide();
    picturecal->show();
    lbl_autotext->show();
    lbl_autochannel->show();
    lbl_autotext->setText("");
    lbl_autochannel->setText("");

    if (m_autorun) {
        if (g_offline == kTrue) {
            // Play would refuse offline with a box nobody answers: the
            // launcher and standard error say so and the scan runs again
            // until the instrument answers; the user can still close the
            // program meanwhile.
            LookForTheInstrumentAgain();
            return;
        }
        m_startup_step = 6;
        Timerinicio->start();
    }
}

void Frm_Main::LookForTheInstrumentAgain() {
    SayUnattended(kEquipmentNotFound);
    // The launcher shows the wait with its Stop.
    FrmInit().cmd_stopwait->show();
    m_connect_retry->start(platform::ScaledMs(kConnectRetryMs));
}

bool Frm_Main::PersonAtWork() const {
    if (QApplication::activeModalWidget()) return true;
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w == this || w == &FrmInit()) continue;
        // Windows of the program only (not a menu or a tool tip).
        if (w->isWindow() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog)) return true;
    }
    return false;
}

void Frm_Main::UseSavedProject() {
    LoadProject(g_project_number);
    ShowDetectionSummary();
}

void Frm_Main::RetryAutorunConnect() {
    if (!m_autorun || g_connected == kTrue || ProgramEndRequested()) return;
    if (m_handover && SteadyDays() >= m_handover->EndDays()) {
        RunOverBeforeItWentOn();
        return;
    }
    // Not in the middle of another device operation or of a person's work
    // (a question such as "Sure to Quit?", the setup window): the next
    // round then.
    if (PortHeld() || PersonAtWork()) {
        m_connect_retry->start(platform::ScaledMs(kConnectRetryMs));
        return;
    }
    UnattendedRoad road(*this);
    FrmInit().ShowNews("status = looking for the equipment...");
    cmd_connect_Click();
    if (g_offline != kTrue) {
        // As the start-up's step 5: the launcher gives way to the main
        // window, and the run starts at the next step.
        FrmInit().cmd_stopwait->hide();
        FrmInit().hide();
        showMaximized();
    }
}

void Frm_Main::ClearLastRun() {
    if (g_run_state != 0) return;
    txt_subproject->clear();
    Txt_time->setText(Q(ElapsedTimeText(0)));
    picturetime->Cls();
}

void Frm_Main::Cmd_disconnect_Click() {
    PortHold hold;
    if (g_offline != 0) return;
    CommClose(g_com_port);
    g_connected = 0;
}

// ---------------------------------------------------------------------------
// Play
// ---------------------------------------------------------------------------

// As Stop does: station 1's box stays as it is.
void Frm_Main::RestoreStationChoice() {
    for (int k = 0; k < kStations; ++k) cmd_stack_pos[k]->setEnabled(true);
    for (int k = 1; k < kStations; ++k) chk_enabled[k]->setEnabled(true);
}

// Creates the folder of every ticked station with the project's files and
// subproj.dat. On a failure the folders it made are removed, the user is
// told, nothing runs and the station choice is given back.
bool Frm_Main::CreateRunFolders(const std::string& name) {
    const std::string description = Str(Txt_description->text());
    m_round_folders.clear();
    for (int n = 1; n <= kStations; ++n) {
        if (chk_enabled[n - 1]->checkState() == Qt::Checked) {
            const std::string folder = AcquisitionFolder(g_project_folder, m_run.m_acquisition_stamp, n);
            std::error_code ec;
            if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ec)))
                m_round_folders.push_back(folder);
            std::string failed;
            if (!SaveRunFolder(folder, n - 1, name, description, &failed)) {
                // A link where the run folder goes (or where it went) is
                // never recorded through: the message says so.
                struct stat st {};
                const bool link = ::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
                // No empty or half-made folder is left by a Play that did
                // not start.
                RemoveRoundFolders();
                if (link) RunFolderNotPrepared(folder, "is a link, which a run never records through");
                else RunFolderNotPrepared(failed, "could not be written: " + SaveFailureReason(failed));
                g_recording = 0;
                RestoreStationChoice();
                return false;
            }
            cmd_stack_pos[n - 1]->setEnabled(true);
        } else {
            cmd_stack_pos[n - 1]->setEnabled(false);
        }
        chk_enabled[n - 1]->setEnabled(false);
    }
    return true;
}

void Frm_Main::RemoveRoundFolders() {
    // Below the program folder's descriptor, never through a link (a folder
    // swapped for one is left as it is) and never outside.
    for (auto it = m_round_folders.rbegin(); it != m_round_folders.rend(); ++it) platform::RemoveTreeBeneath(*it);
    m_round_folders.clear();
}

void Frm_Main::RemoveUnrecordedRoundFolders() {
    if (std::none_of(m_round_folders.begin(), m_round_folders.end(), RecordedRunFolder)) RemoveRoundFolders();
}

void Frm_Main::RunFolderNotPrepared(const std::string& failed, const std::string& why) {
    const std::string what = "The run folder could not be prepared: " + failed + " " + why + (why.ends_with('.') ? "" : ".");
    if (!m_autorun) {
        MsgBox(what + kCrLf + "The acquisition was not started.");
        return;
    }
    // Started unattended (the automatic restart may have met a full disk):
    // nobody may be there to answer a box, and space may come back. The
    // cause is the file, whatever the minute the folder is named after.
    std::string cause = failed;
    const std::string& stamp = m_run.m_acquisition_stamp;
    if (const size_t at = stamp.empty() ? std::string::npos : cause.find(stamp); at != std::string::npos)
        cause.replace(at, stamp.size(), "*");
    RetryPlayLater(what, "run folder: " + cause + " " + why);
}

void Frm_Main::RetryPlayLater(const std::string& text, const std::string& cause) {
    // The actuators stay off until the run starts; the launcher's status
    // line, the status bar and standard error say why nothing records.
    SwitchActuatorsOff();
    SayUnattended(text + (text.ends_with('.') ? "" : ".") + " Trying again every 10 s", cause);
    m_play_retry->start(platform::ScaledMs(kPlayRetryMs));
}

void Frm_Main::PlayFailedUnattended(const std::string& text) {
    const int16_t autorun = m_autorun;
    CmdStop_Click();
    m_autorun = autorun;
    RemoveRoundFolders();
    RetryPlayLater(text, text);
}

void Frm_Main::SayUnattended(const std::string& text, const std::string& cause) {
    const std::string& key = cause.empty() ? text : cause;
    FrmInit().ShowNews("status = " + text);
    statusBar()->showMessage(Q(text));
    if (key != m_said_cause) {
        std::cerr << text << std::endl;
        m_said_cause = key;
    }
}

void Frm_Main::RetryAutorunPlay() {
    // Stopped by the user, ended or already running: no more rounds.
    if (!m_autorun || g_run_state != 0 || ProgramEndRequested() || EndSignal() != 0) return;
    // The instrument went away meanwhile (a pulled plug): it is looked for
    // again as at the start, and the run starts once it answers.
    if (g_connected != kTrue) {
        LookForTheInstrumentAgain();
        return;
    }
    // Not in the middle of another device operation or of a person's work:
    // the next round then.
    if (PortHeld() || PersonAtWork()) {
        m_play_retry->start(platform::ScaledMs(kPlayRetryMs));
        return;
    }
    UnattendedRoad road(*this);
    UseSavedProject();
    CmdPlay_Click();
    if (g_run_state != 0) {
        m_said_cause.clear();
        statusBar()->clearMessage();
    }
}

namespace {
// Descriptors a run needs for each station: its folder, held for the whole
// run, and the station's file the writer has open or its flusher still holds;
// and beside them those Play's calibration takes to save its values (the
// file, its replacement, their folder), with room for what a run opens
// for a moment (its settings files, a flusher behind on a slow disk, the
// window system's).
constexpr int kRunDescriptorsPerStation = 2;
constexpr int kPlayDescriptors = 16;

// An ending signal taken (here or in any event pumped meanwhile): no run
// starts, nothing more goes to the instrument but the end's off frames.
bool Ending() { return ProgramEndRequested() || EndSignal() != 0; }
}  // namespace

void Frm_Main::AbandonPlayForTheEnd() {
    g_run_state = 0;
    g_recording = 0;
    Timeradq->stop();
    // The writer lets the folders go before they are removed; nothing was
    // recorded in them.
    if (!m_round_folders.empty()) SyncRunFiles(m_run);
    RemoveRoundFolders();
}

void Frm_Main::CmdPlay_Click() {
    PortHold hold;

    // 1-2. Stations and the station shown. A run handed on by the automatic
    // restart goes on with its own stations and lapse, not with the boxes
    // and the project's lapse of a copy that has just started.
    lst_report_export->hide();
    if (m_autorun && m_handover) {
        for (int k = 1; k < kStations; ++k)
            chk_enabled[k]->setCheckState(m_handover->stations[static_cast<size_t>(k)] ? Qt::Checked : Qt::Unchecked);
        g_acq_lapse = static_cast<int16_t>(std::clamp<int32_t>(m_handover->lapse_minutes, 1, 32767));
    }
    std::array<bool, kStations> ticked{};
    for (int k = 0; k < kStations; ++k) ticked[k] = chk_enabled[k]->checkState() == Qt::Checked;
    m_run.SetTickedStations(ticked);
    // The run shows station 1: when another station was shown, the view
    // moves there as the STATION1 button moves it (label, group selector,
    // well list, well selectors, trace and panel together).
    if (m_run.m_station != 0) cmd_stack_pos_Click(0);
    m_run.m_station = 0;
    lbl_station->setText("STATION 1");
    Timer_test->stop();

    // 3. The run's name.
    std::string name;
    // A plate with wells that no run reads: said with the name's question,
    // or on standard error in an unattended copy.
    const std::string readNote = WellsARunReadsNote();
    if (m_autorun && m_handover && SteadyDays() >= m_handover->EndDays()) {
        RunOverBeforeItWentOn();
        return;
    }
    if (m_autorun) {
        name = m_handover ? m_handover->name : "Autorun project";
        if (!readNote.empty()) std::cerr << readNote << std::endl;
    } else {
        std::string prompt = kAsterisks + kCrLf + "***   Enter a Name for this Experiment  ***" + kCrLf + kAsterisks + kCrLf;
        const bool calibrationOff = !(mnCalibra->checkState() == Qt::Checked && mnZero->checkState() == Qt::Checked);
        if (calibrationOff || !readNote.empty()) prompt += "Comments:" + kCrLf + "~~~~~~~" + kCrLf;
        if (calibrationOff) prompt += "> Auto Calibration is OFF: Remember to read Blank." + kCrLf;
        if (!readNote.empty()) prompt += "> " + readNote + kCrLf;
        name = platform::InputBox(prompt, "New Acquisition");
    }
    if (name.empty()) {
        MsgBox("Each Experiment Requires a name");
        return;
    }
    // The name is one quoted field of subproj.dat: a double quote becomes a
    // single quote and a line break cannot be stored.
    std::optional<std::string> storable = StorableName(name);
    if (!storable) {
        MsgBox("The name of an experiment must be one line.");
        return;
    }
    name = *storable;

    // 4-6. Refusals.
    m_run.m_reply_error_count = 0;
    txt_subproject->setText(Q(name));
    txt_subproject->repaint();
    if (g_project_number == 0) {
        MsgBox("Operation not allowed in Project #0:Default. Go to <Setup> and Save it with another name");
        Cmdsetup_Click();
        return;
    }
    if (g_offline == kTrue) {
        MsgBox("Acquisition not allowed in OFFLINE MODE. Connect the equipment and restart the program.");
        return;
    }
    // A run without a ticked station, without an open port, or with a window
    // length or detection interval the tick cannot use would record nothing
    // or never end.
    if (m_run.m_station_count == 0) {
        MsgBox("No station is ticked. Tick at least one station before starting the acquisition.");
        return;
    }
    if (!PortOpen(g_com_port)) {
        MsgBox("The instrument port COM" + std::to_string(g_com_port) +
               " is not open. Connect the equipment before starting the acquisition.");
        if (m_autorun) {
            // Unattended: the instrument is looked for again.
            g_connected = 0;
            LookForTheInstrumentAgain();
        }
        return;
    }
    if (g_rt_buffer < 500 || g_rt_buffer > 502) {
        MsgBox("The window length of this project (" + std::to_string(g_rt_buffer) +
               " samples) cannot be acquired: it must be 500 to 502 samples. Correct it in <Setup>.");
        return;
    }
    if (g_dsp_interval < 0 || g_dsp_interval > g_rt_buffer + 1) {
        MsgBox("The detection interval of this project (" + std::to_string(g_dsp_interval) + ") must be 0 to " +
               std::to_string(g_rt_buffer + 1) + ". Correct it in <Setup>.");
        return;
    }
    // The run's own threads (the watchdog, the writer and its flusher), and
    // the counting workers, before anything goes to the instrument: a run
    // without them would freeze or lose its windows. The counting goes on
    // with the workers that could be started, on the tick's thread at least.
    if (!StartRunWatchdog() || !StartRunFileWriter()) {
        const int why = errno;
        const std::string text = std::string("The acquisition cannot start: the program could not start its threads (") +
                                 std::strerror(why) + "). Close other programs and try again.";
        if (!m_autorun) MsgBox(text);
        else RetryPlayLater(text, "threads");
        return;
    }
    CountingPool().StartMissing();
    // The run's writer holds each station's folder for the whole run, and a
    // file of each station until it is synced; the calibration saves files. A limit of open files below
    // that would lose whole stations: the run is refused, with the figure.
    if (long needed = 0; !platform::RoomForDescriptors(kRunDescriptorsPerStation * m_run.m_station_count + kPlayDescriptors, needed)) {
        const std::string text = "The acquisition cannot start: " +
                                 platform::TooFewDescriptorsText("a run of " + std::to_string(m_run.m_station_count) +
                                                                     (m_run.m_station_count == 1 ? " station" : " stations"),
                                                                 needed) +
                                 ". Raise the limit of open files (ulimit -n) and start the program again.";
        if (!m_autorun) MsgBox(text);
        else RetryPlayLater(text, "open files");
        return;
    }

    // 7. Clear the link.
    PumpTimes(10);
    CommFlush(g_com_port);
    PumpTimes(10);
    // An ending signal taken in these events: no folder, no light.
    if (Ending()) return;

    // An unattended copy starts a run only when every ticked station answers.
    // Without one (an instrument back with a station missing) the run would
    // fault from its first tick, drive the light and the climate for nothing
    // and leave a folder without records at each automatic restart: it waits
    // as for a calibration that was not read, with the actuators off, no
    // folder made, the cause said once, Play tried again.
    // A run handed on goes on without a station that does not answer
    // (station 1 excepted: without it the instrument is taken as not back
    // yet), said; it ends when it was to end, and is over when that time has
    // passed.
    if (m_autorun && m_handover) {
        for (int silent = FirstSilentStation(m_run); silent > 0; silent = FirstSilentStation(m_run)) {
            ticked[static_cast<size_t>(silent)] = false;
            m_handover->stations[static_cast<size_t>(silent)] = false;
            chk_enabled[silent]->setCheckState(Qt::Unchecked);
            m_run.SetTickedStations(ticked);
            SayUnattended("Station " + std::to_string(silent + 1) + " does not answer: the run \"" + name +
                          "\" goes on without it.");
        }
    }
    if (m_autorun) {
        if (const int silent = FirstSilentStation(m_run); silent >= 0) {
            const std::string text = "Station " + std::to_string(silent + 1) + " does not answer";
            RetryPlayLater(text, text);
            return;
        }
    }

    // 8. The empty activity panel.
    Picact->Cls();
    if (auto s = ActivityScale(m_plot_type, g_plate_col_offset, g_plate_row_offset)) {
        Picact->Scale(s->x1, s->y1, s->x2, s->y2);
        Picact->SetDrawMode(13);
        Picact->SetAutoRedraw(true);
        Picact->SetForeColor(0);
        switch (m_plot_type) {
            case 0: DrawActivityAxes(); DrawGroupWells(m_run.m_station); break;
            case 1: Dibujar_ejes_barplot(); DrawGroupBars(m_run.m_station); break;
            case 2: Dibujar_ejes_gridplot(); DrawGridCells(m_run.m_station); break;
            case 3: Dibujar_ejes_histoplot(); DrawHistogram(m_run.m_station); break;
            default: break;
        }
    }

    // 9. Disk space for a long named run with raw recording: the raw blocks
    // of the ticked stations at the designed sample rate.
    const int interval = TickIntervalMs(m_run.m_station_count);
    if (g_save_real == 1 && g_acq_lapse > 30 && !m_autorun) {
        const int64_t free = GetFreeDiskSpace(g_project_folder);
        const int64_t need = RawRecordingMegabytes(g_acq_lapse, m_run.m_station_count, g_rt_buffer, interval);
        std::string report = "Programmed Acquisition lapse = " + std::to_string(g_acq_lapse) +
                             "minutes & RealTime_recording=YES" + kCrLf + "Required Disk space for RealTime Saving = " +
                             std::to_string(need) + "MB" + kCrLf + "Current Disk Space=" + std::to_string(free) + "MB" +
                             kCrLf;
        bool warned = false;
        if (free - need <= 999) {
            report += "LOW DISK SPACE" + kCrLf;
            warned = true;
        }
        if (free - need < 200)
            report += "NOT ENOUGH DISK SPACE" + kCrLf +
                      " (Please, Increase Disk Space Availablility or Deselect Realtime recording)";
        if (need > 1000 || warned) {
            if (!platform::AskYesNo("WARNING:" + kCrLf + report + kCrLf + "PROCEED?")) {
                Cmdsetup_Click();
                return;
            }
        }
    }

    // A second Play in the same minute would get the same folders and append
    // to the last run's files: ask first, or in autorun wait for the next
    // minute.
    m_run.m_acquisition_stamp = AcquisitionStamp(platform::Now());
    auto recordedFolder = [&]() -> std::string {
        for (int k = 0; k < kStations; ++k) {
            if (!ticked[k]) continue;
            const std::string folder = AcquisitionFolder(g_project_folder, m_run.m_acquisition_stamp, k + 1);
            if (RecordedRunFolder(folder)) return folder;
        }
        return "";
    };
    if (m_autorun) {
        while (!recordedFolder().empty()) {
            platform::SleepPumping(1000);
            if (EndSignal() != 0) return;  // the program is ending: no run
            m_run.m_acquisition_stamp = AcquisitionStamp(platform::Now());
        }
    } else if (std::string used = recordedFolder(); !used.empty()) {
        if (!platform::AskYesNo("A run started in the same minute is recorded in " + used + "." + kCrLf +
                                "Append this run to its files? (No: wait for the next minute and press Play again.)"))
            return;
    }

    // 10. Run folders.
    g_recording = kTrue;
    if (!CreateRunFolders(name)) return;

    // 11-13. Resets, tick interval, group wells.
    m_tick_interval_ms = interval;
    if (interval > 0) Timeradq->setInterval(platform::ScaledMs(interval));
    const int16_t group = g_channel_group_s1[static_cast<size_t>(std::clamp<int>(g_selected_channel, 0, kChannels - 1))];
    if (group >= 0) ListGroupWells(g_channel_group_s1, group);

    // 14. Running state, locked options, cleared tables.
    g_run_state = 1;
    ShowRunLabels();
    CmdPlay->setEnabled(false);
    Cmdsetup->setEnabled(false);
    Cmdoffline->setEnabled(false);
    CmdPause->setEnabled(true);
    Cmb_organism->setEnabled(false);
    txt_snr_umbral->setReadOnly(true);
    if (Hooks().hideSetup) Hooks().hideSetup();
    if (Hooks().hideBrowser) Hooks().hideBrowser();
    if (m_run.WindowLength() != g_rt_buffer) AllocateRunArrays();
    m_run.SetTickedStations(ticked);
    m_run.ResetForPlay();
    {
        // A run appended to the folders of a run of the same minute goes on
        // with histogram files numbered after the ones already there; its
        // counts records and raw blocks follow the records of counts.bin.
        std::vector<std::string> folders;
        for (int k = 0; k < kStations; ++k)
            folders.push_back(AcquisitionFolder(g_project_folder, m_run.m_acquisition_stamp, k + 1));
        m_run.m_raw_file_number = FirstFreeFileNumber(folders);
        // The run's writer holds the folders Play made from now on.
        OpenRunFolders(m_run, folders);
    }
    m_trace_bottom.fill(0);
    m_trace_top.fill(2259);
    m_run_messages.clear();

    // 15-16. Set-point and temperature.
    g_temperature_setpoint = NumberIn(txttemp);
    ApplyTemperatureReading(m_run, QueryByte(kCmdTemperature, 0, 3));  // the temperature of station address 3

    // 17. Light by the hour, unless pulses are programmed. The window
    // closes look for the named hours passed since now. An unattended copy
    // may meet an instrument that does not answer its calibration yet and
    // wait for it round after round: its light goes on only once the run
    // really starts.
    const platform::LocalTime playTime = platform::ToLocal(platform::Now());
    m_run.m_light_last_look = playTime;
    bool lightWaits = false;
    if (NumberIn(txt_pulsetimes) == 0 && m_run.m_light_schedule == kTrue) {
        m_run.m_light_on = LightAtPlay(playTime.hour, static_cast<int>(RoundHalfEven(NumberIn(txt_lon))),
                                       static_cast<int>(RoundHalfEven(NumberIn(txt_loff))));
        lightWaits = m_autorun && m_run.m_light_on == kTrue;
        if (!lightWaits) SendActuatorState();
    }

    // 18-19. Station auto-calibration and auto-zero, when enabled. A stop
    // requested meanwhile leaves the tick off.
    // An ending signal taken meanwhile (the calibration pumps events)
    // leaves no light switched on and no folder of a run that never ran.
    const bool ran = RunPlayDeviceSteps();
    if (Ending()) {
        AbandonPlayForTheEnd();
        return;
    }
    if (!ran || g_run_state == 0) return;
    if (lightWaits) SendActuatorState();

    // 20. Start the tick.
    Picreal->Cls();
    if (m_run.m_trace_zoom == 0) {
        PlotScale ts = PlayTraceScale(g_rt_buffer);
        Picreal->Scale(ts.x1, ts.y1, ts.x2, ts.y2);
    }
    m_activity_zoom = 1.0;
    ClearRealtimePlot();
    picturetime->Cls();
    m_run.m_tick_count = 0;
    m_run.m_run_start = SteadyDays();
    m_run.m_window_start = m_run.m_run_start;
    chk_bodybends->setEnabled(false);
    m_run.m_seconds_per_sample_total = 0;
    m_run.m_histogram_record_count = 0;
    m_run.m_com_error_count = 0;
    m_run.m_run_name = name;
    m_run.m_before_days = 0;
    if (m_handover) {
        // The run goes on from where it was: its time before this copy
        // counts toward its end.
        m_run.m_before_days = std::max(0.0, m_run.m_run_start - m_handover->StartDays());
        std::string stations;
        for (int k = 0; k < kStations; ++k)
            if (m_run.StationTicked(k)) stations += (stations.empty() ? "" : ", ") + std::to_string(k + 1);
        const std::string text = "The run \"" + name + "\" goes on with station" +
                                 (m_run.m_station_count > 1 ? "s " : " ") + stations + " until " +
                                 ClockText(m_handover->EndDays() - m_run.m_run_start) + ".";
        m_handover.reset();
        ShowRunMessage(text);
    }
    Timeradq->start();
    g_run_state = 1;
    ShowRunLabels();
}

// The run handed on by the automatic restart reached its planned end before
// this copy could take it up (the instrument came back too late): nothing
// more is recorded, the actuators stay off, and the copy waits for a person.
void Frm_Main::RunOverBeforeItWentOn() {
    const std::string text = "The run \"" + m_handover->name + "\" was to end at " +
                             ClockText(m_handover->EndDays() - SteadyDays()) + ": it is over, nothing more is recorded.";
    m_handover.reset();
    SwitchActuatorsOff();
    SayUnattended(text);
    FrmInit().cmd_stopwait->hide();
    m_autorun = 0;
}

// ---------------------------------------------------------------------------
// Stop, report list, setup, back
// ---------------------------------------------------------------------------

// Stop waits for the port like the other buttons, except that it runs at
// once inside an operation it may end (Play's calibration and zeroing, the
// whole-plate calibration and zeroing), which sees the stopped run at its
// next check.
void Frm_Main::StopWhenReachable() {
    if (m_stoppable_depth > 0 || !PortHeld()) {
        CmdStop_Click();
        return;
    }
    QTimer::singleShot(5, this, [this] { StopWhenReachable(); });
}

void Frm_Main::CmdStop_Click() {
    PortHold hold;
    const bool running = g_run_state == 1 || g_run_state == 2;
    Timer_test->stop();
    // Stop ends the waiting of an unattended copy for good (for its run
    // folder, its instrument, its configuration): no round runs again, and
    // the copy is attended from now on.
    const bool waiting = m_autorun && (m_play_retry->isActive() || m_connect_retry->isActive());
    m_play_retry->stop();
    m_connect_retry->stop();
    m_autorun = 0;
    if (FrmInitLoaded()) FrmInit().cmd_stopwait->hide();
    if (waiting) {
        // What said the rounds no longer holds.
        statusBar()->clearMessage();
        if (FrmInitLoaded()) FrmInit().ShowNews("status = stopped: nothing is tried again");
    }
    lst_report_export->hide();
    if (running) {
        CmdPause->setEnabled(false);
        CmdPlay->setEnabled(true);
        g_run_state = 0;
        ShowRunLabels();
    }
    Txt_description->setReadOnly(false);
    for (int k = 0; k < kStations; ++k) cmd_stack_pos[k]->setEnabled(true);
    for (int k = 1; k < kStations; ++k) chk_enabled[k]->setEnabled(true);
    StopAcquisitionTick();
    // The actuators go off first: writing the run's files may take long and
    // the heater must not run on meanwhile.
    SwitchActuatorsOff();
    // The run's files reach the disk before the controls come back. A run
    // ended by Stop tells here how it ended; at the end of its lapse (or
    // any other end told before) its end was told already.
    if (running) EndRunFiles(RunEnding::Stop);
    else for (const std::string& m : SyncRunFiles(m_run, [this](const std::string& s) { ShowRunMessage(s); })) ShowRunMessage(m);
    frm_autotext->hide();
    chk_bodybends->setEnabled(true);
    Cmdsetup->setEnabled(true);
    Cmdoffline->setEnabled(true);
    Cmb_organism->setEnabled(true);
    txt_snr_umbral->setReadOnly(false);
    PumpTimes(10);
    CommFlush(g_com_port);
    platform::SleepMs(5);
    PumpTimes(10);
    lblcalibrando->hide();
    m_run.m_tick_count = 0;
}

void Frm_Main::EndOnSignal() { CloseInstrument(true, RunEnding::Signal); }

void Frm_Main::CloseInstrument(bool actuatorsOff, RunEnding how) {
    PortHold hold;
    const bool running = g_run_state == 1 || g_run_state == 2;
    StopAcquisitionTick();
    Timerinicio->stop();
    Timer_test->stop();
    m_connect_retry->stop();
    m_play_retry->stop();
    g_run_state = 0;
    g_recording = 0;
    m_autorun = 0;
    // The instrument first: actuators off, then the port closed; then the
    // records of a run still waiting in memory go to disk, and what stays
    // unwritten is told.
    if (actuatorsOff) {
        m_run.m_temp_actuator_on = 0;
        m_run.m_light_on = 0;
    }
    if (g_offline == 0 && PortOpen(g_com_port)) {
        if (actuatorsOff) SendActuatorState();
        CommClose(g_com_port);
    }
    g_connected = 0;
    if (running) EndRunFiles(how);
}

void Frm_Main::WatchBoxesDuringRun() {
    platform::SetBoxWatch([this]() -> std::function<void()> {
        // Outside a device operation the tick runs under a box; offline
        // nothing is sent.
        if (!(g_run_state == 1 || g_run_state == 2) || !PortHeld() || g_offline != 0) return {};
        const int16_t light = m_run.m_light_on, on = m_run.m_temp_actuator_on;
        if (light != kTrue && on != kTrue) return {};
        SwitchActuatorsOff();
        return [this, light, on] {
            // A run stopped meanwhile, or a program that is ending, keeps
            // them off.
            if (!(g_run_state == 1 || g_run_state == 2) || EndSignal() != 0 || ProgramEndRequested()) return;
            m_run.m_light_on = light;
            m_run.m_temp_actuator_on = on;
            SendActuatorState();
        };
    });
}

void Frm_Main::Cmdreport_Click() {
    if (Hooks().setReportBinSize) Hooks().setReportBinSize(Str(combo_minutes->currentText()));
    if (lst_report_export->isVisible()) {
        lst_report_export->hide();
        return;
    }
    if (m_run.m_acquisition_stamp.empty()) {
        // Nothing recorded since the start: the button says where reports come from.
        MsgBox("No run recorded since the program started: press Play to record one. Earlier runs are reported "
               "from \"Analyze recorded experiments\" in the first window.");
        return;
    }
    lst_report_export->clear();
    for (int k = 0; k < kStations; ++k)
        if (chk_enabled[k]->checkState() == Qt::Checked) lst_report_export->addItem("STATION_" + QString::number(k + 1));
    if (lst_report_export->count() > 0) lst_report_export->setCurrentRow(0);
    lst_report_export->show();
}

void Frm_Main::Cmdsetup_Click() {
    lst_report_export->hide();
    if (!Hooks().showSetup) return;  // no setup window in this build: stay here
    Hooks().showSetup();
    if (Hooks().setSetupDescription) Hooks().setSetupDescription(Str(Txt_description->text()));
    if (Hooks().hideSetupAnnotation) Hooks().hideSetupAnnotation();
    hide();
}

void Frm_Main::Cmdoffline_Click() {
    lst_report_export->hide();
    FrmInit().show();
    if (Hooks().setSetupDescription) Hooks().setSetupDescription(Str(Txt_description->text()));
    hide();
}

// ---------------------------------------------------------------------------
// Run options
// ---------------------------------------------------------------------------

void Frm_Main::ApplyOrganismThreshold() {
    switch (g_tool_param[1][0]) {
        case 0:
        case 1:
            txt_snr_umbral->setText(g_tool_param[1][0] == 0 ? "1.8" : "2.8");
            m_run.m_snr_threshold = NumberIn(txt_snr_umbral);
            lbl_umbral->setText(">>>>");
            txt_snr_umbral->hide();
            break;
        case 2:
            lbl_umbral->setText("> Zero SNR:");
            txt_snr_umbral->show();
            m_run.m_snr_threshold = NumberIn(txt_snr_umbral);
            break;
        default: break;
    }
    if (!(m_run.m_snr_threshold > 1.4)) {
        m_run.m_snr_threshold = 1.8;
        txt_snr_umbral->setText("1.8");
    }
}

// Whenever the window becomes active. Without a running tick the labels
// and selectors follow the current project; the run's tables are cleared
// only for a stopped run, so a paused run resumes with its window, counts
// and histogram intact.
void Frm_Main::Form_Activate() {
    try {
        if (!Timeradq->isActive()) {
            txt_projecto->setText(QString::number(g_project_number) + "_" + Q(g_project_name));
            ShowRunLabels();
            txt_wellformat->setText(Q(g_plate_format));
            ShowDetectionSummary();
            if (g_run_state == 0) {
                AllocateRunArrays();
                m_run.m_actuator_pending = 0;
            }
            m_trace_top.fill(2040);
            FollowProjectInSelectors();
        }
        Txt_description->setReadOnly(false);
        if (txt_wellformat->text() != "w96u") {
            chk_bodybends->setEnabled(false);
            chk_bodybends->setCheckState(Qt::Unchecked);
            chk_bodybends->hide();
        } else {
            chk_bodybends->setEnabled(true);
            chk_bodybends->show();
        }
    } catch (...) {
        MsgBox("Error loading parameters");
    }
}

void Frm_Main::ShowDetectionSummary() {
    const ToolsTable& t = g_tool_param;
    txt_detection->setText(
        Q(DetectionSummary(g_dsp_method, t[1][0], t[1][3], platform::LocaleDecimalSeparator())));
}

void Frm_Main::Cmb_organism_Click() {
    g_tool_param[1][0] = static_cast<int16_t>(Cmb_organism->currentIndex());
    ApplyOrganismThreshold();
}

void Frm_Main::Chk_lenabled_Click() {
    const bool on = Chk_lenabled->checkState() == Qt::Checked;
    m_run.m_light_schedule = on ? kTrue : int16_t{0};
    g_tool_param[2][0] = on ? 1 : 0;
}

void Frm_Main::Chk_tenabled_Click() {
    const bool on = Chk_tenabled->checkState() == Qt::Checked;
    m_run.m_temp_control = on ? kTrue : int16_t{0};
    g_tool_param[3][0] = on ? 1 : 0;
}

void Frm_Main::chk_bodybends_Click() {
    const bool w96u = txt_wellformat->text() == "w96u";
    if (chk_bodybends->checkState() == Qt::Checked) {
        if (w96u) {
            g_body_bends_mode = 1;
            MsgBox("WARNING!" + kCrLf + "Experimental functionality! Beta testing." + kCrLf +
                   "Contact us for more information");
            Cmd_histoplot->show();
        } else {
            g_body_bends_mode = 0;
            QSignalBlocker block(chk_bodybends);
            chk_bodybends->setCheckState(Qt::Unchecked);
            chk_bodybends->hide();
        }
    } else {
        g_body_bends_mode = 0;
        Cmd_histoplot->hide();
        chk_bodybends->setVisible(w96u);
    }
}

void Frm_Main::cmd_cyclepulse_Click() { frm_pulse->setVisible(!frm_pulse->isVisible()); }

// The light and temperature frames share a place; each has a button that
// brings the other one to the front.
void Frm_Main::cmd_nextwindows1_Click() {
    if (Frame_light->isVisible()) Frame_light->raise();
}

void Frm_Main::cmd_nextwindows2_Click() {
    if (Frame_temp->isVisible()) Frame_temp->raise();
}

// ---------------------------------------------------------------------------
// Actuators
// ---------------------------------------------------------------------------

void Frm_Main::SendActuatorState() {
    PortHold hold;
    // A run whose instrument gave no reply for seconds keeps heating and
    // cooling off until a temperature is read again, whatever asks for them.
    const bool climateHeld = g_run_state != 0 && m_run.m_climate_held;
    if (climateHeld) m_run.m_temp_actuator_on = 0;
    const bool light = m_run.m_light_on == kTrue, heat = m_run.m_heating == kTrue, on = m_run.m_temp_actuator_on == kTrue;
    const int value = 4 * light + 2 * heat + on;
    if (g_offline == 0) {
        // The instrument answers no actuator frame: a state with light and
        // heater or cooler off goes out several times, so that a frame lost
        // on the line still leaves them off (a repeated state is the same
        // state to the instrument); so does one that holds the climate off
        // with the light on.
        const int copies = on || (light && !climateHeld) ? 1 : platform::kOffFrameCopies;
        for (int copy = 0; copy < copies; ++copy) SendFrame(kCmdActuators, value, 0);
        // A crash from now on switches both off as Stop does: light and
        // actuator off, the direction kept.
        SendFrameOnCrash(kCmdActuators, 2 * heat, 0);
    }
    cmd_luz->setText(light ? "ON" : "OFF");
    shape_light->SetFill(light ? 65280u : 255u);
    cmd_frio->setText(heat ? "HEAT" : "COOL");
    cmd_ontemp->setText(on ? "ON" : "OFF");
    shape_temp->SetFill(!on ? 0xFFFFFFu : (heat ? 255u : 0xFF0000u));
}

void Frm_Main::DriveActuatorsAgain() {
    if (g_run_state == 1) m_run.m_actuator_pending = kTrue;
    else SendActuatorState();
}

// While a run is running the buttons only mark the change; the tick sends it
// at its next sample position that is a multiple of 25.
void Frm_Main::cmd_luz_Click() {
    m_run.m_light_on = m_run.m_light_on == kTrue ? int16_t{0} : kTrue;
    shape_light->SetFill(m_run.m_light_on == kTrue ? 65280u : 255u);
    if (g_run_state == 1) m_run.m_actuator_pending = kTrue;
    else SendActuatorState();
}

void Frm_Main::cmd_ontemp_Click() {
    m_run.m_temp_actuator_on = m_run.m_temp_actuator_on == kTrue ? int16_t{0} : kTrue;
    if (g_run_state == 1) m_run.m_actuator_pending = kTrue;
    else SendActuatorState();
}

void Frm_Main::cmd_frio_Click() {
    m_run.m_heating = m_run.m_heating == kTrue ? int16_t{0} : kTrue;
    m_run.m_temp_actuator_on = 0;
    if (g_run_state == 1) m_run.m_actuator_pending = kTrue;
    else SendActuatorState();
}

void Frm_Main::Cmd_settemp_Click() { g_temperature_setpoint = NumberIn(txttemp); }

}  // namespace vondrel
