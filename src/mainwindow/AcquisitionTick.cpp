// The acquisition tick: one sample of every channel of the ticked stations
// per tick and, when a window of samples is full, the window close with its
// counting and run files; the run clock, the end of the run, the progress
// bar, the light pulses and the pending actuator change. While a run is
// paused with its time counter on, the tick keeps only the clock, the end
// test, the progress bar and the pulses going.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>

#include "acquisition/Acquisition.h"
#include "acquisition/RunClock.h"
#include "acquisition/SampleReading.h"
#include "acquisition/WindowClose.h"
#include "device/COM_Module.h"
#include "device/DevicePort.h"
#include "device/ModCOMM.h"
#include "mainwindow/Canvas.h"
#include "mainwindow/Frm_Main.h"
#include "mainwindow/MainGlobals.h"
#include "mainwindow/PortHold.h"
#include "mainwindow/ProgramEnd.h"
#include "mainwindow/QtText.h"
#include "mainwindow/RunWatchdog.h"
#include "mainwindow/Windows.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/Numbers.h"

namespace vondrel {

namespace {

// The consecutive faulty ticks counted silently before the user is told, and
// the count at which the automatic restart happens.
constexpr int16_t kSilentFaultTicks = 20;
constexpr int16_t kRestartFaultTicks = 30;
// The time between two tries to start the new copy of the automatic restart.
constexpr int kRestartRetryMs = 10000;

}  // namespace

void Frm_Main::Timeradq_Timer() {
    if (m_in_tick) return;
    m_in_tick = true;
    PortHold hold;
    // A tick that did not come for seconds had the actuators switched off
    // by the watchdog: their state goes out again with the next schedule
    // step.
    if (g_offline == 0 && FeedRunWatchdog()) m_run.m_actuator_pending = kTrue;
    try {
        RunTick();
    } catch (...) {
        // A run-time error ends this tick only; the next tick starts afresh.
    }
    m_in_tick = false;
}

void Frm_Main::RunTick() {
    AcquisitionState& st = m_run;
    CountLinkFaults(st);
    // The replies the run rejected so far, named: a bare number below the
    // panels says nothing of what it counts.
    lbl_autostart->setText("Reply errors: " + QString::number(st.m_reply_error_count));
    lbl_autostart->show();

    std::array<bool, kStations> ticked{};
    for (int k = 0; k < kStations; ++k) ticked[k] = chk_enabled[k]->checkState() == Qt::Checked;
    st.SetTickedStations(ticked);
    // A failure the run's writer met since the last tick is told now.
    if (g_recording == kTrue)
        for (const std::string& m : TakeRunFileReports(st).messages) ShowRunMessage(m);

    if (g_run_state != 1) {
        // Paused with the time counter on: clock, end test, progress, pulses.
        if (RunClockStep(true)) return;
        ScheduleStep();
        return;
    }

    // Every request the running tick writes (the priming, the sample reads,
    // the temperature at a window close) is looked at:
    // when none has taken a reply for seconds, the heater or cooler would run
    // on a temperature that old. The instrument may still hear the program
    // (its replies lost on the way): the state goes out with the climate
    // off, and stays so until a temperature is read. Each request is looked
    // at by itself, as a silent instrument's requests of one tick take
    // seconds together.
    // An actuator state asks for no reply: it is no request left unanswered.
    const CommWriteWatch watch = [this](int16_t port, const std::string& frame) {
        if (port != g_com_port || (frame.size() == 5 && static_cast<uint8_t>(frame[2]) == kCmdActuators)) return;
        if (!HoldClimateAtRequest(m_run, LastReplyNumber(port), SteadyDays())) return;
        SendActuatorState();
        ShowRunMessage("No reply from the instrument for " + FormatFixed(kNoReplyClimateSeconds, 0) +
                       " s: heating and cooling are off until a temperature is read again.");
    };
    SetCommWriteWatch(&watch);
    struct Unwatch {
        ~Unwatch() { SetCommWriteWatch(nullptr); }
    } unwatch;

    std::vector<CommittedReading> committed;
    const bool fault = ReadSamples(committed);
    // A tick whose reading is still pending says nothing yet of the faults
    // in a row; one that met a fault stores its reading at once.
    if (!committed.empty() && CountCommFault(fault)) return;
    // The readings stored on this tick are conditioned in the order taken,
    // each as of its own tick.
    auto condition = [&](bool current) {
        for (const CommittedReading& r : committed)
            if ((r.position == st.m_sample_index) == current) ConditionSample(st, r.position, r.tick);
    };
    // The instrument answers again after a silence long enough for it to
    // have restarted (a power blip that left the link up): it comes back
    // with its start settings. What it holds is looked at, and set again,
    // before the run takes more samples: this tick's, read before the look,
    // are read again by the next tick.
    if (st.m_instrument_check_due && !fault) {
        const bool calibrated = std::any_of(st.m_station_settings.begin(), st.m_station_settings.end(),
                                            [](const auto& set) { return set.has_value(); });
        const RunWatchdogExchange exchange;
        CheckInstrumentAfterSilence();
        if (calibrated) {
            condition(false);
            return;
        }
    }

    // The whole trace is refreshed once, when the detection interval has
    // gone by after Play or resume.
    if (st.m_tick_count == g_dsp_interval) RefreshTracePlot();

    const auto conditioning_start = CloseTiming::Clock::now();
    condition(false);
    condition(true);
    const double conditioning_ms = CloseTiming::Since(conditioning_start);
    // A tick whose reading waits for the next is put off to it: the sample
    // before a pending one may still be smoothed when that one is stored.
    if (st.m_display_tick > 1 && st.m_pending_readings.empty()) {
        DrawTraceStep(st.m_station);
        ShowTemperature();
        st.m_display_tick = 0;
    }

    if (AdvanceSample(st)) {
        // A failure inside the window close must not skip the run clock and
        // the end test below, or the run would never end.
        try {
            CloseSampleWindow(conditioning_ms);
        } catch (const std::exception& e) {
            ShowRunMessage(std::string("Window close failed: ") + e.what());
        } catch (...) {
            ShowRunMessage("Window close failed.");
        }
    }

    if (RunClockStep(st.m_sample_index == 0)) return;
    if (st.m_sample_index % 25 == 0) ScheduleStep();

    st.m_display_tick = static_cast<int16_t>(st.m_display_tick + 1);
    if (st.m_interval_tick >= g_dsp_interval) {
        st.m_interval_tick = 0;
        st.m_interval_phase = st.m_interval_phase == 0 ? int16_t{1} : int16_t{0};
    } else {
        st.m_interval_tick = static_cast<int16_t>(st.m_interval_tick + 1);
    }
    ++st.m_tick_total;
    ++st.m_tick_count;
}

// Priming and the reading of the ticked stations; offline nothing is sent or
// read and no fault is seen.
// Each of the two is a device exchange for the watchdog: a silent instrument
// lets every read run to its time-out, seconds in all, without the tick being
// stalled.
bool Frm_Main::ReadSamples(std::vector<CommittedReading>& committed) {
    committed.clear();
    if (g_offline != 0) {
        // Nothing read: the position is conditioned as it stands.
        committed.push_back({m_run.m_sample_index, m_run.m_tick_count, false});
        return false;
    }
    if (NeedsPriming(m_run)) {
        const RunWatchdogExchange exchange;
        PrimeStations(m_run);
    }
    const RunWatchdogExchange exchange;
    const bool faultSeen = TakeReading(m_run);
    if (!CommitDue(m_run, faultSeen)) return false;
    committed = CommitReadings(m_run);
    return std::any_of(committed.begin(), committed.end(), [](const CommittedReading& r) { return r.fault; });
}

bool Frm_Main::CountCommFault(bool fault) {
    AcquisitionState& st = m_run;
    if (!fault) {
        st.m_com_error_count = 0;
        return false;
    }
    if (st.m_com_error_count < kSilentFaultTicks) {
        ++st.m_com_error_count;
        return false;
    }
    frm_autotext->show();
    lbl_autotext->setText("<COM ERROR>");
    lbl_autotext->repaint();
    if (chk_zmonitor->isChecked()) {
        lbl_autochannel->setText("Restarting COM.." + QString::number(kRestartFaultTicks - st.m_com_error_count));
        lbl_autochannel->repaint();
        if (st.m_com_error_count < kRestartFaultTicks) {
            ++st.m_com_error_count;
            return false;
        }
        // The new copy may never reach the instrument (its replies broken),
        // and this one ends without its exit steps: the heater and the light
        // must not run on unwatched, nor the records waiting in memory be
        // dropped unseen. One off frame (no wait beyond the port's own write
        // time-out), then the waiting records go to disk and what stays
        // unwritten is said on standard error; no box, nobody may be there.
        // A port that a hang-up closed (the plug pulled) is opened once more
        // for the frame: the instrument may be back on it by now.
        if (CommPortLost(g_com_port) && CommOpen(g_com_port, DevicePortName(g_com_port), DevicePortSettings()) != 0)
            CommClose(g_com_port);
        SwitchActuatorsOff();
        // The new copy's run records in folders of its own: said here, as
        // the user would otherwise find two folders for one run and no
        // reason.
        ShowRunMessage("The instrument was lost: the run goes on in a new folder.");
        EndRunFiles(RunEnding::Restart);
        m_restart_said.clear();
        return !RestartProgram();
    }
    lbl_autochannel->setText("VERIFY COM PORT!");
    lbl_autochannel->repaint();
    return false;
}

// A new copy of the program connects and starts a run by itself; this one
// ends at once. A copy that cannot be started (the program's file removed or
// no longer executable, no process to be had) must not end the run for good
// without a word, nor leave it without climate control: the tick stays
// stopped with the actuators off, the status line and standard error say why,
// and the copy is tried again; the window answers meanwhile, so the user can
// stop the run or end the program.
bool Frm_Main::RestartProgram() {
    std::string reason;
    if (Hooks().restartProgram) {
        if (Hooks().restartProgram(reason)) {
            RemoveUnrecordedRoundFolders();
            return true;
        }
    } else {
        QProcess copy;
        copy.setProgram(QCoreApplication::applicationFilePath());
        copy.setArguments({"/run"});
        // The run goes on in the copy: its stations, name and planned end.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kRunHandoverVariable, Q(FormatRunHandover(HandoverOfRun())));
        copy.setProcessEnvironment(environment);
        if (copy.startDetached()) {
            RemoveUnrecordedRoundFolders();
            std::_Exit(0);
        }
        reason = Str(copy.program()) + ": " + Str(copy.errorString());
    }
    StopAcquisitionTick();
    const std::string text =
        "The automatic restart could not start the program again (" + reason + "). Trying again every 10 s";
    if (text != m_restart_said) {
        ShowRunMessage(text);
        m_restart_said = text;
    } else {
        statusBar()->showMessage(Q(text));
    }
    if (!m_restart_retry) {
        m_restart_retry = new QTimer(this);
        m_restart_retry->setObjectName("m_restart_retry");
        m_restart_retry->setSingleShot(true);
        connect(m_restart_retry, &QTimer::timeout, this, [this] { RetryRestart(); });
    }
    m_restart_retry->start(platform::ScaledMs(kRestartRetryMs));
    return false;
}

RunHandover Frm_Main::HandoverOfRun() const {
    RunHandover h;
    for (int k = 0; k < kStations; ++k) h.stations[static_cast<size_t>(k)] = m_run.StationTicked(k);
    h.name = m_run.m_run_name;
    h.start_ms = static_cast<int64_t>(std::llround((m_run.m_run_start - m_run.m_before_days) * 86400000.0));
    h.lapse_minutes = g_acq_lapse;
    return h;
}

void Frm_Main::RetryRestart() {
    // Stopped by the user, ended, or going on in this copy (resumed): no
    // more tries.
    if (g_run_state == 0 || Timeradq->isActive() || ProgramEndRequested() || EndSignal() != 0) return;
    // Not in the middle of a device operation or of a question put to the
    // user (such as "Sure to Quit?"): the next round then.
    if (PortHeld() || QApplication::activeModalWidget()) {
        m_restart_retry->start(platform::ScaledMs(kRestartRetryMs));
        return;
    }
    RestartProgram();
}

void Frm_Main::CloseSampleWindow(double conditioning_ms) {
    AcquisitionState& st = m_run;
    // The close's durations by part, kept when the close went through.
    const auto start = CloseTiming::Clock::now();
    CloseTiming::Close timing;
    timing[ClosePart::kConditioning] = conditioning_ms;
    // A failure before the window's records reach the writer loses them: they
    // are counted as not written, as the writer counts records it gives up
    // (RecordWindow counts its own failures before the hand-over).
    struct CountWhenLost {
        AcquisitionState& st;
        const int exceptions = std::uncaught_exceptions();
        bool toWriter = false;
        ~CountWhenLost() {
            if (g_recording == kTrue && !toWriter && std::uncaught_exceptions() > exceptions)
                CountWindowNotRecorded(st, g_body_bends_mode);
        }
    } lost{st};
    const platform::TimePoint now = platform::Now();
    const int raw = g_offline == 0 ? QueryByte(kCmdTemperature, 0, TemperatureAddress(st)) : -1;
    if (raw >= 0) NoteReplyAfterSilence(st, SteadyDays());
    ApplyTemperatureReading(st, raw);
    DecideWindowClose(st, SteadyDays(), platform::ToLocal(now), static_cast<int>(RoundHalfEven(NumberIn(txt_lon))),
                      static_cast<int>(RoundHalfEven(NumberIn(txt_loff))));
    // The next window is timed from now even when something below fails.
    struct NextWindowStart {
        AcquisitionState& st;
        ~NextWindowStart() { st.m_window_start = SteadyDays(); }
    } nextWindowStart{st};
    SendActuatorState();
    auto part_start = CloseTiming::Clock::now();
    ThresholdAndCountWindow(st, g_body_bends_mode);
    timing[ClosePart::kCounting] = CloseTiming::Since(part_start);
    part_start = CloseTiming::Clock::now();
    // Drawing must never cost the window its records.
    try {
        if (g_body_bends_mode == 1) AdvanceBendsPlot(st);
        RefreshActivityPanel(st.m_station);
    } catch (const std::exception& e) {
        ShowRunMessage(std::string("Activity panel not drawn: ") + e.what());
    }
    timing[ClosePart::kPanel] = CloseTiming::Since(part_start);
    if (g_recording == kTrue) {
        part_start = CloseTiming::Clock::now();
        // The records go to the run's writer; the disk never holds up the tick.
        lost.toWriter = true;
        const RecordingResult result = RecordWindow(st, g_body_bends_mode);
        timing[ClosePart::kFiles] = CloseTiming::Since(part_start);
        for (const std::string& m : result.messages) ShowRunMessage(m);
    }
    timing[ClosePart::kWhole] = conditioning_ms + CloseTiming::Since(start);
    st.m_close_timing.Add(timing);
}

bool Frm_Main::RunClockStep(bool endTest) {
    AcquisitionState& st = m_run;
    // On the elapsed-time clock: a step of the system clock moves neither
    // the minutes recorded nor the end of the run.
    const double days = SteadyDays() - st.m_run_start;
    st.m_elapsed_time = days;
    Txt_time->setText(Q(ElapsedTimeText(days)));
    st.m_elapsed_minutes = ElapsedMinutes(days);
    st.m_elapsed_minutes_exact = RoundDecimals(days * 1440.0, 2);
    // A run taken over from the copy before (the automatic restart) ends
    // when the run was to end, its time before this copy counted.
    if (!endTest || ElapsedMinutes(days + st.m_before_days) < g_acq_lapse) return false;
    EndRun();
    return true;
}

void Frm_Main::EndRun() {
    AcquisitionState& st = m_run;
    StopAcquisitionTick();
    SwitchActuatorsOff();
    // The run's files reach the disk, and its end and counts are told on
    // standard error and the status line, before anything else of the end
    // (a box of the report window's settings, the end's own box) can wait.
    EndRunFiles(RunEnding::LapseEnd);
    // An unattended copy ("/run") waits at no box at its end: what a box
    // would say is said (its end was told above), and it leaves the program
    // folder to the next copy started on it (below).
    const bool unattended = m_autorun != 0;
    {
        std::optional<UnattendedRoad> road;
        if (unattended) road.emplace(*this);
        if (mn_userbin->isChecked()) {
            // The report window writes its report by itself when it next opens.
            if (Hooks().tickAutoReport) Hooks().tickAutoReport();
            Cmdreport_Click();
            show();
        } else {
            Cmdreport_Click();
            // Unattended, the line above has said what the box would.
            if (!unattended) platform::MsgBox(RunFinishedMessage(st));
        }
    }
    chk_bodybends->setEnabled(true);
    CmdStop_Click();
    if (unattended) LeaveTheFolderToTheNextCopy();
}

void Frm_Main::LeaveTheFolderToTheNextCopy() {
    // A person at work in another window of the program keeps it open:
    // the copy is theirs from now on.
    if (PersonAtWork() || ProgramEndRequested()) return;
    SayUnattended("The unattended run is over: the program ends and leaves its folder to the next copy started on it.");
    CloseInstrument(false, RunEnding::LapseEnd);
    EndProgram(0);
}

// Progress bar, light pulses and the pending actuator change.
void Frm_Main::ScheduleStep() {
    AcquisitionState& st = m_run;
    // The progress and the pulses are the run's, with its time before this
    // copy.
    const double runDays = st.m_elapsed_time + st.m_before_days;
    if (g_acq_lapse > 0) {
        const double p = static_cast<double>(ElapsedMinutes(runDays)) / g_acq_lapse * 100.0;
        picturetime->FilledBox(0, 0, p, 100, 0xFF0000);
    }
    const ToolsTable& t = g_tool_param;
    if (t[2][3] >= 1 && st.m_light_schedule == kTrue) {
        st.m_light_on = PulseLight(runDays * 1440.0, t[2][3], t[2][4] / 10.0, t[2][5] / 10.0, st.m_light_on);
        SendActuatorState();
    }
    if (st.m_actuator_pending == kTrue) {
        st.m_actuator_pending = 0;
        SendActuatorState();
    }
}

void Frm_Main::StopAcquisitionTick() {
    Timeradq->stop();
    DisarmRunWatchdog();
    m_tick_handled_at = {};
}

namespace {
// The tick's events come every few milliseconds; none for this long (the
// watchdog's own limit, after which the climate control and the light are
// switched off) means that the window thread was held.
constexpr auto kTickGapLimit = std::chrono::seconds(3);
}  // namespace

void Frm_Main::NoteTickGap() {
    const auto now = std::chrono::steady_clock::now();
    const auto before = m_tick_handled_at;
    m_tick_handled_at = now;
    if (before == std::chrono::steady_clock::time_point{} || now - before < kTickGapLimit) return;
    const double seconds = std::chrono::duration<double>(now - before).count();
    // The watchdog asked the display while the thread was held.
    const std::optional<bool> display = TakeDisplayHeldTheTick();
    std::string cause;
    if (display && *display) cause = "the display did not answer, and every window call waited for it";
    else if (PortHeld()) cause = "a device operation held the window thread";
    else if (display) cause = "the window thread was held (the display answered)";
    else cause = "the window thread was held";
    ShowRunMessage("No sample was read for " + FormatFixed(seconds, 1) + " s: " + cause + ".");
}

void Frm_Main::SwitchActuatorsOff() {
    m_run.m_temp_actuator_on = 0;
    m_run.m_light_on = 0;
    SendActuatorState();
}

std::string Frm_Main::RunEndingText(RunEnding how) {
    switch (how) {
        case RunEnding::LapseEnd: return "Acquisition finished";
        case RunEnding::Stop: return "Acquisition stopped";
        case RunEnding::Exit: return "Acquisition ended: the program was closed";
        case RunEnding::Restart: return "Acquisition ended: the program starts again";
        case RunEnding::Signal: break;
    }
    // An ending signal, or exit() called from a library (the display gone).
    const int signal = EndSignal();
    const char* name = signal > 0 ? ::sigabbrev_np(signal) : nullptr;
    if (name) return std::string("Acquisition ended: the program received SIG") + name;
    return "Acquisition ended: the program is ending";
}

void Frm_Main::EndRunFiles(RunEnding how) {
    for (const std::string& m : SyncRunFiles(m_run, [this](const std::string& s) { ShowRunMessage(s); })) ShowRunMessage(m);
    if (m_run.m_run_finished == kTrue) return;  // told before
    m_run.m_run_finished = kTrue;
    ShowRunMessage(RunEndLine(m_run, RunEndingText(how)));
}

// A message of the run (a data file that cannot be written) goes to the
// status line and to standard error; a box would stop the tick.
void Frm_Main::ShowRunMessage(const std::string& text) {
    m_run_messages.push_back(text);
    statusBar()->showMessage(Q(text));
    std::cerr << text << std::endl;
}

// ---------------------------------------------------------------------------
// Live display steps of the tick
// ---------------------------------------------------------------------------

void Frm_Main::RefreshActivityPanel(int16_t station) {
    switch (m_plot_type) {
        case 0: DrawGroupWells(station); break;
        case 1: DrawGroupBars(station); break;
        case 2: DrawGridCells(station); break;
        case 3: DrawHistogram(station); break;
        default: break;
    }
}

}  // namespace vondrel
