// Device operations of the main window: the factory settings window, the
// station auto-calibration and auto-zero that Play runs, the whole-plate
// calibration and zeroing buttons, and the device self-test.
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <array>
#include <vector>

#include "acquisition/RunDataFiles.h"
#include "acquisition/SampleReading.h"
#include "device/COM_Module.h"
#include "device/Calibration.h"
#include "device/SelfTest.h"
#include "device/DevicePort.h"
#include "device/ModCOMM.h"
#include "device/qt/Frm_Factory.h"
#include "mainwindow/Canvas.h"
#include "mainwindow/Frm_Main.h"
#include "mainwindow/MainGlobals.h"
#include "mainwindow/PortHold.h"
#include "mainwindow/QtText.h"
#include "mainwindow/Windows.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/Files.h"
#include "platform/ProgramFolder.h"
#include "store/CalReport.h"
#include "store/SettingsText.h"
#include "store/Setup.h"

namespace vondrel {

using platform::MsgBox;

namespace {

// Sizes every calibration array here. CalibrateStation reads the registers one by one, and
// RunStationAutoCalibration maps register i to channel i, so only channels 0..254 take new
// settings from a station.
constexpr int kCalibrationRegisters = 255;   // registers 0..254 of a station
// Sent as the argument of the auto-calibrate command in CalibrateStation.
constexpr int kAutoCalibrationTarget = 110;  // value of the 0x40 frame
// The value is in the order ToQColor reads, with the low byte as red, so 0xC0FFFF gives red 0xFF,
// green 0xFF and blue 0xC0.
constexpr uint32_t kCalibrationBack = 0xC0FFFF;  // light yellow

// Marks an operation that Stop may end while it pumps events.
class Stoppable {
public:
    // Raises the window's counter for as long as the object lives, so nested operations stack (two
    // open give 2). The destructor lowers it on every return path, early returns included.
    explicit Stoppable(int& depth) : depth_(depth) { ++depth_; }
    ~Stoppable() { --depth_; }
    // Copying is deleted so that no second object lowers the same counter again.
    Stoppable(const Stoppable&) = delete;
    Stoppable& operator=(const Stoppable&) = delete;

private:
    // Refers to the window's counter, which must outlive this object.
    int& depth_;
};

// calvalue.dat in the program folder. It is built again at each call and used both for the file
// operations and for the text of the failure boxes.
std::string CalValuesPath() { return platform::JoinPath(platform::ProgramFolder(), "calvalue.dat"); }

// Writes the whole global gain and pinhole table. A failed write only shows a box and does not end
// the caller's operation.
void SaveCalValuesTold() {
    if (!WriteCalValues()) MsgBox(SaveFailedMessage("The calibration values could not be saved in " + CalValuesPath() + ".", CalValuesPath()));
}

}  // namespace

// Every device button and menu item runs its handler through WhenPortFree with this window, rather
// than calling the handler straight from the signal.
void Frm_Main::ConnectDeviceOperations() {
    connect(mn_factory, &QAction::triggered, this, [this] { WhenPortFree(this, [this] { mn_factory_Click(); }); });
    // "Fast CALIB" and "Fast ZERO" sit in the Tools frame, which the layout
    // keeps hidden; they are wired like the other device buttons.
    connect(cmd_calibra, &QPushButton::clicked, this, [this] { WhenPortFree(this, [this] { cmd_calibra_Click(); }); });
    connect(Cmd_autozero, &QPushButton::clicked, this,
            [this] { WhenPortFree(this, [this] { Cmd_autozero_Click(); }); });
    connect(mnstatustest, &QAction::triggered, this, [this] { WhenPortFree(this, [this] { mnstatustest_Click(); }); });
    // A tick that finds the port held, or a step still running (its box
    // open), returns at once: each step runs once.
    connect(Timer_test, &QTimer::timeout, this, [this] {
        // Timer_test_Timer sets m_test_in_step for its whole run. A tick that arrives while one of
        // its boxes pumps events is therefore dropped instead of starting a second step on top of
        // the first.
        if (!PortHeld() && !m_test_in_step) Timer_test_Timer();
    });
}

// ---------------------------------------------------------------------------
// Factory settings
// ---------------------------------------------------------------------------

void Frm_Main::mn_factory_Click() {
    // The factory window needs the instrument online and no run in progress. A nonzero offline
    // flag or a positive run state ends the call with a box.
    if (g_offline == kTrue || g_run_state > 0) {
        MsgBox("Only possible to access in: ONLINE mode and STOP experiment");
        return;
    }
    // The main window is hidden before the factory window opens, and the factory window's
    // temperature timer starts only once that window is shown.
    hide();
    Frm_Factory& factory = FrmFactory();
    factory.show();
    factory.Timer_temp->start();
}

// ---------------------------------------------------------------------------
// Play's station auto-calibration and auto-zero
// ---------------------------------------------------------------------------

bool Frm_Main::RunPlayDeviceSteps() {
    // One marker covers both the auto-calibration and the auto-zero, so Stop may end either one.
    Stoppable stoppable(m_stoppable_depth);
    // A box value below 1.3 is raised to 1.8, so 1.0 becomes 1.8 while 2.5 stays 2.5.
    auto snrFromBox = [this] {
        const double snr = NumberIn(txt_snr_umbral);
        return snr < 1.3 ? 1.8 : snr;
    };
    if (m_auto_calibration == kTrue && g_offline == 0) {
        lbl_autotext->setText("<AUTOCALIBRATION>");
        frm_autotext->show();
        // The width of 383 matches the progress bar in CalibrateStation, which fills to 2*p: at
        // the final progress value of 191, 2*191 = 382 covers almost the full width.
        picturecal->Scale(0, 0, 383, 10);
        picturecal->SetBackColor(kCalibrationBack);
        picturecal->Cls();
        m_run.m_snr_threshold = snrFromBox();
        for (int st = 0; st < kStations; ++st) {
            // The run state is read again before each station. A Stop pressed while an earlier
            // station pumped events ends the loop here, and Play gets false.
            if (g_run_state == 0) return false;
            picturecal->Cls();
            // Only ticked stations are calibrated, and their folders are numbered from 1.
            // RunStationAutoCalibration's result is not checked; its failure path stops the run,
            // which the run-state test after the loop catches.
            if (m_run.StationTicked(st))
                RunStationAutoCalibration(AcquisitionFolder(g_project_folder, m_run.m_acquisition_stamp, st + 1), st);
        }
        frm_autotext->hide();
        if (g_run_state == 0) return false;
    }
    // Runs after the calibration has finished, so the zeroing measures the settings the
    // calibration has just written.
    if (m_auto_zero == kTrue && g_offline == 0) {
        lbl_autotext->setText("<AUTOCALIBRATION>");
        frm_autotext->show();
        picturecal->Cls();
        m_run.m_snr_threshold = snrFromBox();
        RunAutoZero();
        frm_autotext->hide();
    }
    // Reports whether the run is still on after both steps, because a Stop during the auto-zero
    // leaves the run state at 0.
    return g_run_state != 0;
}

// Makes up to three reads with a 1 ms sleep between them. The value -1 marks a failed read, and -1
// is what remains if all three reads fail.
void Frm_Main::ReadCalibrationByte(int reg, int station, int16_t& value) {
    PortHold hold;
    value = -1;
    for (int attempt = 0; attempt < 3 && value == -1; ++attempt) {
        value = QueryByte(kCmdReadRegister, reg, station);
        if (value == -1) platform::SleepMs(1);
    }
}

// A station outside 0..3 is treated as station 0, so 5 calibrates the first station.
bool Frm_Main::CalibrateStation(int station, std::array<int16_t, kCalibrationRegisters>& values) {
    PortHold hold;
    const int st = station < 0 || station > 3 ? 0 : station;
    // The instrument calibrates and streams its progress, 191 when done.
    // A stream followed by more bytes is no reply, and a link fault in the
    // read-back (a byte of the stream that came late, a reply out of step)
    // makes the values read back untrustworthy: either way the calibration
    // fails as an instrument that does not answer makes it fail.
    std::string stream;
    // The callback updates the caption and the bar for each progress value and pumps events, so
    // the window repaints and Stop can be pressed during the calibration.
    ExchangeOptions progress;
    progress.onProgress = [&](int p) {
        SetAutoChannelCaption("Calibrating[ST" + std::to_string(st + 1) + "]..." +
                              std::to_string(p * 100 / kCalibrationDone) + "%");
        picturecal->FilledBox(0, 0, 2 * p, 10, 0);
        platform::PumpEvents();
    };
    // Only a rejected exchange counts as failure at this point. Any other result goes on to the
    // read-back, which decides the outcome.
    bool failed = Exchange(g_com_port, kCmdAutoCalibrate, kAutoCalibrationTarget, st, ReplyForm::kProgress, stream,
                           progress) == ExchangeResult::kRejected;
    // The count is taken after the progress exchange, so a link fault that occurs during the
    // read-back, or a stream byte that arrives late, makes the counts differ.
    const uint64_t faultsBefore = LinkFaultCount();

    // Read-back, whether or not the progress reached its end.
    values.fill(-1);
    // The loop stops at the first register that is still -1 after its retries. The registers after
    // it keep the -1 set by fill.
    for (int i = 0; i < kCalibrationRegisters && !failed; ++i) {
        // The percent counts against the last register: i = 127 gives 127*100/254 = 50%.
        SetAutoChannelCaption("Saving Calibration values..." + std::to_string(i * 100 / (kCalibrationRegisters - 1)) + "%");
        ReadCalibrationByte(i, st, values[static_cast<size_t>(i)]);
        failed = values[static_cast<size_t>(i)] == -1;
    }
    // Success needs all 255 registers read and no new link fault since the exchange.
    return !failed && LinkFaultCount() == faultsBefore;
}

bool Frm_Main::RunStationAutoCalibration(const std::string& folder, int station) {
    PortHold hold;
    const int st = station < 0 || station > 3 ? 0 : station;
    // Zero-initialised here, then overwritten by CalibrateStation's read-back.
    std::array<int16_t, kCalibrationRegisters> values{};
    if (!CalibrateStation(st, values)) {
        // The run stops after the box: its actuators go off before it. The
        // saved values stay as they were.
        SwitchActuatorsOff();
        if (m_autorun) {
            // Unattended, nobody answers a box and the instrument may
            // answer again in a moment: Play is tried again.
            PlayFailedUnattended("COM Error");
            return false;
        }
        MsgBox("COM Error");
        // With a user present, the run is stopped only after the box has been closed.
        CmdStop_Click();
        return false;
    }
    // What the run set: a silence of the instrument later on is followed by
    // a look at whether it still holds these.
    m_run.m_station_settings[static_cast<size_t>(st)] = values;
    // Register i is channel i whatever the station; channels 255..383 keep
    // their settings, and the whole table is saved.
    for (int i = 0; i < kCalibrationRegisters; ++i) {
        // Each register byte is turned into a gain and a power, which go into the global channel
        // tables.
        const ChannelSetting s = SettingOfRegister(values[static_cast<size_t>(i)]);
        g_channel_gain[static_cast<size_t>(i)] = static_cast<int16_t>(s.gain);
        g_channel_pinhole[static_cast<size_t>(i)] = static_cast<int16_t>(s.power);
    }
    // The run's copy is made from the table the run works with, not from
    // calvalue.dat: a program folder that does not take the new values
    // (a link leading out of it, a file the user may not write) still leaves
    // the run its copy.
    const std::string copy = platform::JoinPath(folder, "calvalue" + std::to_string(st) + ".dat");
    // Save failures are only reported. The station still counts as calibrated, because the global
    // tables and the run's settings already hold the new values.
    if (!WriteCalValues()) MsgBox(SaveFailedMessage("The calibration values could not be saved in " + CalValuesPath() + ".", CalValuesPath()));
    if (!WriteCalValuesTo(copy)) MsgBox(SaveFailedMessage("The calibration values could not be copied to " + copy + ".", copy));
    return true;
}

// Used after the instrument has gone silent. For each ticked station that has recorded settings,
// all 255 registers are read back and compared with the recorded values, and a station that
// differs is calibrated again. Returning false leaves m_instrument_check_due set, so the check can
// run again.
bool Frm_Main::CheckInstrumentAfterSilence() {
    PortHold hold;
    AcquisitionState& st = m_run;
    for (int k = 0; k < kStations; ++k) {
        auto& set = st.m_station_settings[static_cast<size_t>(k)];
        // A station with no recorded settings is skipped, for example one that was not
        // auto-calibrated in this run.
        if (!st.StationTicked(k) || !set) continue;
        std::array<int16_t, kCalibrationRegisters> held{};
        for (int i = 0; i < kCalibrationRegisters; ++i) {
            ReadCalibrationByte(i, k, held[static_cast<size_t>(i)]);
            // One unreadable register ends the whole check with false. No station after it is
            // looked at.
            if (held[static_cast<size_t>(i)] == -1) return false;
        }
        // Counts the registers that differ from the recorded settings, for example 3 of 255.
        const auto differing = [&](const std::array<int16_t, kCalibrationRegisters>& v) {
            int n = 0;
            for (int i = 0; i < kCalibrationRegisters; ++i) n += v[static_cast<size_t>(i)] != (*set)[static_cast<size_t>(i)];
            return n;
        };
        const int lost = differing(held);
        if (lost == 0) continue;
        const std::string station = "Station " + std::to_string(k + 1);
        // On success, CalibrateStation overwrites held with the fresh read-back.
        if (!CalibrateStation(k, held)) {
            ShowRunMessage(station + " no longer holds the settings the run set (" + std::to_string(lost) + " of " +
                           std::to_string(kCalibrationRegisters) +
                           " differ) and could not be calibrated again yet: it is tried again.");
            return false;
        }
        // set has not been replaced yet, so still counts the difference from the run's first
        // calibration, not from the values held before this calibration.
        const int still = differing(held);
        ShowRunMessage(station + " had lost the settings the run set after a silence of the instrument (" +
                       std::to_string(lost) + " of " + std::to_string(kCalibrationRegisters) +
                       " differed): calibrated again" +
                       (still == 0 ? ", it holds them again."
                                   : "; " + std::to_string(still) + " settings now differ from the run's first calibration."));
        // The run goes on with what the instrument holds now; a restarted
        // instrument has its actuators off, so the run's state goes out
        // again with the next schedule step.
        set = held;
        // Once set is replaced, later checks compare against the new values.
        st.m_actuator_pending = kTrue;
    }
    // Cleared only after every station has either matched or been calibrated again.
    st.m_instrument_check_due = false;
    return true;
}

// Samples every ticked station for a number of cycles and derives each channel's threshold from
// its levels with the SNR threshold. A Stop seen during the cycles returns before any threshold is
// changed.
void Frm_Main::RunAutoZero() {
    PortHold hold;
    SetAutoChannelCaption("AutoZero Calculation .... <000>");
    picturecal->Cls();
    // 30 cycles when both auto steps are on, as Play runs them; 100 otherwise. The bar's width
    // follows the count.
    const int cycles = m_auto_calibration == kTrue && m_auto_zero == kTrue ? 30 : 100;
    picturecal->Scale(0, 0, cycles, 10);

    std::array<std::string, kStations> reply;
    // One request per station is sent before the cycles start. Its replies are not judged, and the
    // first cycle overwrites them.
    if (g_offline == 0) {
        platform::SleepMs(50);
        platform::PumpEvents();
        for (int st = 0; st < kStations; ++st) {
            if (!m_run.StationTicked(st)) continue;
            Exchange(g_com_port, kCmdStationSamples, 0, st, ReplyForm::kPackedBlock, reply[static_cast<size_t>(st)]);
        }
        platform::SleepMs(50);
        platform::SleepMs(50);
    }

    // A cycle's replies count only once the line was proven in step after
    // them; one that did not stand is held like a missing one.
    std::array<bool, kStations> readAny{};
    // Each cycle sends one request per ticked station and keeps the reply number of each answer.
    // Stations that gave no reply keep 0 in numbers. JudgeReplies then decides which replies
    // stood.
    for (int r = 0; r < cycles; ++r) {
        std::array<uint64_t, kStations> numbers{};
        for (int st = 0; st < kStations; ++st) {
            if (!m_run.StationTicked(st)) continue;
            if (Exchange(g_com_port, kCmdStationSamples, 0, st, ReplyForm::kPackedBlock, reply[static_cast<size_t>(st)]) ==
                ExchangeResult::kReply)
                numbers[static_cast<size_t>(st)] = LastReplyNumber(g_com_port);
        }
        const std::array<bool, kStations> stood = JudgeReplies(numbers);
        for (int st = 0; st < kStations; ++st) {
            if (!m_run.StationTicked(st)) continue;
            if (stood[static_cast<size_t>(st)]) {
                readAny[static_cast<size_t>(st)] = true;
                const int mismatches = DecodePackedSampleBlock(reply[static_cast<size_t>(st)], g_block_value);
                if (mismatches > 0) m_run.m_reply_error_count = AddReplyErrors(m_run.m_reply_error_count, mismatches);
                // Stored whatever the parity: the zeroing only counts the mismatches.
                StorePackedValues(m_run, st, r, g_block_value);
            } else if (r > 1) {
                HoldPackedValues(m_run, st, r);
            }
        }
        platform::SleepMs(90);
        SetAutoChannelCaption("AutoZero... <" + std::to_string(r) + ">");
        picturecal->FilledBox(0, 0, r, 10, 0);
        // Events are pumped and Stop is checked every 10 cycles, at r = 0, 10, 20 and so on.
        if (r % 10 == 0) {
            platform::PumpEvents();
            if (g_run_state == 0) return;
        }
    }

    // Reused for each channel. It holds that channel's level in every cycle.
    std::vector<int16_t> levels(static_cast<size_t>(cycles));
    std::string unread;
    for (int st = 0; st < kStations; ++st) {
        if (!m_run.StationTicked(st)) continue;
        // A station of which no reply stood gives no thresholds: its
        // windows hold nothing the instrument said. It keeps those it had.
        if (!readAny[static_cast<size_t>(st)]) {
            // Builds the list shown in the message, for example "1, 3".
            unread += (unread.empty() ? "" : ", ") + std::to_string(st + 1);
            continue;
        }
        for (int ch = 0; ch < kChannels; ++ch) {
            // Collects the channel's level from every cycle, in cycle order, for ZeroThreshold.
            for (int i = 0; i < cycles; ++i) levels[static_cast<size_t>(i)] = m_run.Sample(st, ch, i);
            g_channel_threshold[static_cast<size_t>(ch)][static_cast<size_t>(st)] =
                ZeroThreshold(levels, m_run.m_snr_threshold);
        }
    }
    if (!unread.empty()) {
        // Said, not passed over: the run goes on with the thresholds the
        // station had. Unattended, nobody answers a box.
        const bool one = unread.find(',') == std::string::npos;
        const std::string text = "AutoZero: no reply from station" + std::string(one ? " " : "s ") + unread +
                                 (one ? ": its" : ": their") + " thresholds were not changed.";
        if (m_autorun) ShowRunMessage(text);
        else MsgBox(text);
    }
}

// ---------------------------------------------------------------------------
// Whole-plate calibration and zeroing
// ---------------------------------------------------------------------------

void Frm_Main::RunFastCalibration() {
    PortHold hold;
    if (g_offline == kTrue) {
        MsgBox("Operation not possible in OFFLINE mode");
        return;
    }
    // Taken before any work starts. The write and step loops test the run state each time round,
    // so with no run they do nothing, yet the table is still saved and the box explains why.
    const bool running = g_run_state > 0;
    std::array<ChannelCalState, kChannels> state{};

    // An existing file supplies the starting settings. Without one, defaults are written first.
    if (platform::FileExists(CalValuesPath())) {
        SetAutoChannelCaption("Writing Calibration...");
        if (!ReadCalValues()) MsgBox("The calibration values could not be read from " + CalValuesPath() + ".");
    } else {
        SetAutoChannelCaption("Writing First Time Calibration...");
        if (!WriteDefaultCalValues()) MsgBox(SaveFailedMessage("The calibration values could not be saved in " + CalValuesPath() + ".", CalValuesPath()));
    }
    picturecal->Scale(0, 0, 383, 10);
    for (int c = 0; c < kChannels; ++c) {
        const auto i = static_cast<size_t>(c);
        // A channel with a negative well is set to zero and marked done, so the stepping loop
        // skips it.
        if (g_channel_well[i] < 0) {
            g_channel_gain[i] = 0;
            g_channel_pinhole[i] = 0;
            state[i].done = true;  // no well: written once, never stepped
        } else if (g_channel_gain[i] == 0 && g_channel_pinhole[i] == 0) {
            g_channel_pinhole[i] = 2;
        }
        state[i].gain = g_channel_gain[i];
        state[i].power = g_channel_pinhole[i];
    }

    // Writes each channel's starting setting. A failed write ends the calibration without saving.
    for (int c = 0; c < kChannels && g_run_state > 0; ++c) {
        SetAutoChannelCaption("Writing calibration..." + std::to_string(c));
        picturecal->FilledBox(0, 0, c, 10, 0);
        // Events are pumped every 21 channels: 0, 21, 42 and so on.
        if (c % 21 == 0) platform::PumpEvents();
        int16_t result = 0;
        WriteChannelSetting(c, g_channel_pinhole[static_cast<size_t>(c)], g_channel_gain[static_cast<size_t>(c)], result);
        if (result != 1) {
            MsgBox("Communication error. Check COM PORT and equipment connection.");
            return;
        }
    }

    // Column 0 of station 1's window holds each channel's latest level.
    m_run.m_sample_index = 0;
    // Starts at 383, so the first caption shows 383 and the bar starts empty (383 - 383 = 0).
    int rewritten = 383;
    picturecal->Cls();
    bool allInRange = false;
    while (!allInRange && g_run_state > 0) {
        SetAutoChannelCaption("Acquiring...");
        // k takes the values 0, 32, 64 and 96, one for each of the four blocks, and k/32 indexes
        // them 0..3. The replies to this first round are dropped; the round below reads the blocks
        // again.
        for (int k = 0; k < kChannels / 3; k += 32) {
            std::string dropped;
            Exchange(g_com_port, kCmdLevels, k, 0, ReplyForm::kWordBlock, dropped);
        }
        platform::SleepMs(50);
        // The four blocks count once the line was proven in step after them;
        // a block that did not stand keeps its channels' last level.
        std::array<std::string, 4> blocks;
        std::array<uint64_t, 4> numbers{};
        for (int k = 0; k < kChannels / 3; k += 32) {
            // The shared block buffer is reset to -1 for each block. While offline, no request is
            // sent.
            for (int v = 0; v < kBlockValues; ++v) g_block_value[static_cast<size_t>(v)] = -1;
            if (g_offline != 0) continue;
            if (Exchange(g_com_port, kCmdLevels, k, 0, ReplyForm::kWordBlock, blocks[static_cast<size_t>(k / 32)]) ==
                ExchangeResult::kReply)
                numbers[static_cast<size_t>(k / 32)] = LastReplyNumber(g_com_port);
        }
        const std::array<bool, 4> stood = JudgeReplies(numbers);
        for (int k = 0; k < kChannels / 3; k += 32) {
            // A block that did not stand is skipped, so its channels keep their earlier level in
            // column 0.
            if (!stood[static_cast<size_t>(k / 32)]) continue;
            DecodeWordSampleBlockClipped(blocks[static_cast<size_t>(k / 32)], g_block_value);
            for (int v = 0; v < kBlockValues; ++v)
                m_run.Sample(0, WordBlockChannel(k, v), 0) = static_cast<int16_t>(g_block_value[static_cast<size_t>(v)]);
        }
        SetAutoChannelCaption("Calibrating... [" + std::to_string(rewritten) + "]");
        // The bar shows the channels left untouched in the last pass: 100 rewritten gives a width
        // of 283.
        picturecal->FilledBox(0, 0, 383 - rewritten, 10, 0);
        rewritten = 0;
        allInRange = true;
        // allInRange stays true only when every channel not yet done has its level within
        // kCalLevelLow..kCalLevelHigh. Each channel that StepChannelCalibration changes is written
        // at once, and the passes repeat until all are in range or the run stops.
        for (int c = 0; c < kChannels; ++c) {
            ChannelCalState& s = state[static_cast<size_t>(c)];
            if (s.done) continue;
            const int level = m_run.Sample(0, c, 0);
            if (level < kCalLevelLow || level > kCalLevelHigh) allInRange = false;
            if (!StepChannelCalibration(level, s)) continue;
            ++rewritten;
            g_channel_gain[static_cast<size_t>(c)] = static_cast<int16_t>(s.gain);
            g_channel_pinhole[static_cast<size_t>(c)] = static_cast<int16_t>(s.power);
            int16_t result = 0;
            WriteChannelSetting(c, s.power, s.gain, result);
            // A failed write stops the run and returns without saving the table.
            if (result != 1) {
                CmdStop_Click();
                platform::PumpEvents();
                return;
            }
        }
        platform::PumpEvents();
    }
    if (running) SetAutoChannelCaption("Calibration OK");
    SaveCalValuesTold();
    if (!running) MsgBox("Calibration not performed: start an acquisition first");
}

// Unlike Play, the box value is used as it stands, without raising values below 1.3.
void Frm_Main::cmd_calibra_Click() {
    PortHold hold;
    Stoppable stoppable(m_stoppable_depth);
    frm_autotext->show();
    m_run.m_snr_threshold = NumberIn(txt_snr_umbral);
    RunFastCalibration();
    frm_autotext->hide();
}

void Frm_Main::Cmd_autozero_Click() {
    PortHold hold;
    Stoppable stoppable(m_stoppable_depth);
    frm_autotext->show();
    m_run.m_snr_threshold = NumberIn(txt_snr_umbral);
    // Taken before the zeroing, because RunAutoZero itself may see the run end.
    const bool running = g_run_state > 0;
    RunAutoZero();
    frm_autotext->hide();
    if (!running) MsgBox("Zero not performed: start an acquisition first");
}

// ---------------------------------------------------------------------------
// Device self-test
// ---------------------------------------------------------------------------

namespace {
// Line end used for the prompt and for every line of the report.
const std::string kTestCrLf = "\r\n";
}

// Puts the activity panel back after the test grid. The y scale runs from 300 at the top to -30 at
// the bottom.
void Frm_Main::RestoreActivityPanel() {
    Picact->Cls();
    Picact->Scale(-30, 300, 300, -30);
    Picact->SetDrawMode(13);
    Picact->SetAutoRedraw(true);
    Picact->SetForeColor(0);
    DrawActivityAxes();
}

void Frm_Main::AppendTestReport(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + kTestCrLf;
    // Only the first failed append of a test shows a box. mnstatustest_Click resets the flag at
    // each start.
    if (!platform::AppendTextFile(m_test_report_path, text) && !m_test_append_failed) {
        m_test_append_failed = true;
        MsgBox("The test report " + m_test_report_path + " could not be written; the test goes on.");
    }
}

void Frm_Main::mnstatustest_Click() {
    PortHold hold;
    if (g_run_state != 0) {
        MsgBox("Stop acquisition before Testing");
        return;
    }
    // Without the instrument the test would judge and report levels it never read.
    if (g_offline != 0) {
        MsgBox("Operation not possible in OFFLINE mode");
        return;
    }
    const std::string ask = "DEVICE TEST:" + kTestCrLf + "Ligth Microbeams will be adjusted to maximum and minimum." +
                            kTestCrLf + "Please, remove any microplate from the slot" + kTestCrLf +
                            " and close Vondrel door";
    // Cancel stops the timer, resets the step and puts the activity panel back.
    if (platform::Ask(ask, platform::Buttons::OkCancel) != platform::Reply::Ok) {
        Timer_test->stop();
        m_test_step = 0;
        RestoreActivityPanel();
        lbl_autostart->hide();
        return;
    }
    // If the query leaves id at -1, the report is named testdev-1.txt.
    int32_t id = -1;
    QueryDeviceId(g_com_port, id);
    const std::string path = platform::JoinPath(platform::ProgramFolder(), "testdev" + std::to_string(id) + ".txt");
    const platform::LocalTime t = platform::ToLocal(platform::Now());
    // The header write creates the report. If it fails, the test does not start and the timer is
    // not touched.
    if (!platform::WriteTextFile(path, TestReportHeader(id, t.year, t.month, t.day, t.hour, t.minute) + kTestCrLf)) {
        MsgBox("The test report " + path + " could not be created; the test was not started.");
        return;
    }
    m_test_report_path = path;
    m_test_append_failed = false;
    DrawTestGrid();
    m_test_step = 0;
    lbl_autostart->setText("Open and close Vondrel Door to see sensing changes");
    lbl_autostart->show();
    lbl_temperature->setText(Q("SN" + std::to_string(id)));
    Timer_test->start();
}

void Frm_Main::Timer_test_Timer() {
    PortHold hold;
    m_test_in_step = true;
    // Clears m_test_in_step on every return path, the COM Error path included.
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{m_test_in_step};
    Timer_test->setInterval(platform::ScaledMs(100));

    // Readings and steps run only below kTestFailedStep. After a failed write, the step number
    // lies past it, so later ticks skip straight to the end test.
    if (m_test_step <= kTestFailedStep - 1) {
        // Two readings 100 ms apart; the second one's levels stay.
        bool fault = false;
        // A fault in either pass stays set, so the second pass skips decoding and the step ends
        // with COM Error.
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) platform::SleepMs(100);
            std::array<std::string, 4> replies;
            std::array<uint64_t, 4> numbers{};
            for (int j = 0; j < kChannels / 3; j += 32) {
                if (g_offline != 0) {
                    for (int v = 0; v < kBlockValues; ++v)
                        m_test_level[static_cast<size_t>(WordBlockChannel(j, v))] =
                            static_cast<int16_t>(std::max(0, g_block_value[static_cast<size_t>(v)]));
                    continue;
                }
                std::string& reply = replies[static_cast<size_t>(j / 32)];
                // A failed exchange sets fault, but the loop goes on and sends the remaining block
                // requests.
                if (Exchange(g_com_port, kCmdLevels, j, 0, ReplyForm::kWordBlock, reply) != ExchangeResult::kReply)
                    fault = true;
                else
                    numbers[static_cast<size_t>(j / 32)] = LastReplyNumber(g_com_port);
            }
            if (g_offline != 0 || fault) continue;  // the remaining requests are still sent
            // The levels count once the line was proven in step after them.
            const std::array<bool, 4> stood = JudgeReplies(numbers);
            // The blocks are judged in order. The first one that did not stand ends decoding for
            // the pass, and blocks already decoded keep their new levels.
            for (int j = 0; j < kChannels / 3 && !fault; j += 32) {
                fault = !stood[static_cast<size_t>(j / 32)];
                if (fault) break;
                DecodeWordSampleBlockClipped(replies[static_cast<size_t>(j / 32)], g_block_value);
                for (int v = 0; v < kBlockValues; ++v)
                    m_test_level[static_cast<size_t>(WordBlockChannel(j, v))] =
                        static_cast<int16_t>(std::max(0, g_block_value[static_cast<size_t>(v)]));
            }
        }
        // A COM fault stops the timer without advancing the step, so the report ends at the last
        // step that finished.
        if (fault) {
            MsgBox("COM Error");
            Timer_test->stop();
            return;
        }
        PaintTestGrid();
        // The bar grows by 0.83 units per step.
        picturetime->FilledBox(0, 0, m_test_step * 0.83, 100, 0xFF0000);

        if (m_test_step >= 0 && m_test_step <= kTestLastStep) {
            const SelfTestStep& step = SelfTestPlan()[static_cast<size_t>(m_test_step)];
            if (!step.caption.empty()) lbl_temperature->setText(Q(step.caption));
            if (step.prompt == TestPrompt::Message) MsgBox(step.promptText);
            // Answering No stops the timer, but the rest of this step still runs and the step
            // number still advances.
            if (step.prompt == TestPrompt::Proceed &&
                platform::Ask(step.promptText, platform::Buttons::YesNo) != platform::Reply::Yes)
                Timer_test->stop();
            if (!step.reportLines.empty()) AppendTestReport(step.reportLines);
            auto show = [this](const TestCheckResult& r) {
                lbl_temperature->setText(Q(r.caption));
                AppendTestReport(r.lines);
            };
            switch (step.check) {
                case TestCheck::AllOn: show(CheckAllOn(m_test_level)); break;
                case TestCheck::AllOff: show(CheckAllOff(m_test_level)); break;
                case TestCheck::Column: CheckTestColumn(step.checkIndex); break;
                case TestCheck::Row: CheckTestRow(step.checkIndex); break;
                case TestCheck::None: break;
            }
            for (const TestWrite& w : step.writes) {
                int16_t result = 0;
                // A setting packs power in its low 5 bits and gain above them: 70 gives power 6
                // and gain 2.
                WriteChannelSetting(w.channel, w.setting % 32, w.setting / 32, result);
                if (result != 1) {
                    Timer_test->stop();
                    // After the increment below, the step is past kTestFailedStep - 1, so no
                    // further readings are taken.
                    m_test_step = kTestFailedStep;
                    break;
                }
            }
            if (step.levelList) {
                std::vector<std::string> lines;
                for (int ch = 0; ch < kChannels; ++ch) lines.push_back(TestLevelLine(ch, m_test_level[static_cast<size_t>(ch)]));
                AppendTestReport(lines);
            }
            if (step.openReport && !platform::OpenWithDesktop(m_test_report_path))
                MsgBox("The test report " + m_test_report_path + " could not be opened with the desktop's viewer.");
            // The pause happens inside the tick, so the next tick cannot come before it ends.
            if (step.pauseMs > 0) platform::SleepMs(step.pauseMs);
        }
        ++m_test_step;
    }
    // Reached both after the last planned step and after any tick that left the step past the
    // plan.
    if (m_test_step > kTestLastStep) {
        lbl_temperature->setText(QString::fromUtf8("T = __ °C"));
        Timer_test->stop();
        lbl_autostart->hide();
        RestoreActivityPanel();
    }
}

// The result's caption goes to the label and its lines to the report.
void Frm_Main::CheckTestColumn(int column) {
    const TestCheckResult r = vondrel::CheckColumn(m_test_level, column);
    lbl_temperature->setText(Q(r.caption));
    AppendTestReport(r.lines);
}

void Frm_Main::CheckTestRow(int row) {
    const TestCheckResult r = vondrel::CheckRow(m_test_level, row);
    lbl_temperature->setText(Q(r.caption));
    AppendTestReport(r.lines);
}

namespace {
// Draws 16 rows by 24 columns of 100-unit cells. In ToQColor's byte order, 255 is red and 0xFF0000
// is blue.
void DrawTestCells(Canvas& c) {
    for (int r = 0; r < 16; ++r)
        for (int col = 0; col < 24; ++col) {
            c.Box(100 * col, 100 * r, 100 * col + 100, 100 * r + 100, 255);
            c.Circle(100 * col + 50, 100 * r + 50, 5, 0xFF0000);
        }
}
}  // namespace

void Frm_Main::DrawTestGrid() {
    Picact->Cls();
    // The negative origin leaves a 75-unit margin above and to the left of the cells for the
    // labels.
    Picact->Scale(-75, -75, 2400, 1600);
    Picact->SetDrawMode(13);
    Picact->SetAutoRedraw(true);
    Picact->SetForeColor(255);
    Picact->SetTextColor(255);
    for (int col = 0; col < 24; ++col) Picact->Print(100 * col + 25, -75, std::to_string(col + 1));
    // Labels the rows A..P, where 'A' + 15 is 'P'.
    for (int r = 0; r < 16; ++r) Picact->Print(-50, 100 * r, std::string(1, static_cast<char>('A' + r)));
    DrawTestCells(*Picact);
}

void Frm_Main::PaintTestGrid() {
    for (int r = 0; r < 16; ++r)
        for (int col = 0; col < 24; ++col) {
            // Levels are read column by column: column 2, row C (col 1, r 2) is level 16*1 + 2 =
            // 18.
            const int g = TestGrey(m_test_level[static_cast<size_t>(16 * col + r)]);
            Picact->FilledBox(100 * col, 100 * r, 100 * col + 100, 100 * r + 100, Rgb(g, g, g));
        }
    // The cell outlines are drawn again over the grey fills.
    DrawTestCells(*Picact);
}

}  // namespace vondrel
