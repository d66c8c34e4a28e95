/*
 * Tests of the technician panel window, driven through its click handlers and the globals it
 * reads, some with no instrument and some against a simulator process answering on COM4. The
 * fixture's constructor resets the calibration globals. StartSim then starts the simulator, opens
 * COM4 and marks its log, and Panel makes and shows the window; the tests call StartSim before
 * Panel. Online presses ONLINE, whose loop runs inside the click until it ends, and reaches into
 * that loop from a 1 ms timer. On teardown the panel is taken off line and its loop waited out
 * before the window is deleted.
 */
#include <optional>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include "WindowFixture.h"
#include "mainwindow/Canvas.h"
#include "platform/Files.h"
#include "techpanel/Frm_Vetrol.h"
#include "techpanel/PanelRules.h"

namespace vondrel::testing {
namespace {

class PanelWindowTest : public WindowTest {
protected:
    // Every test starts from calibration value 80 in mode 1, a threshold of 3.0 in each channel's
    // first slot, and every channel enabled: -1 is enabled and 0 disabled, as the status test
    // shows.
    PanelWindowTest() {
        g_cal_value = 80;
        g_cal_mode = 1;
        for (auto& t : g_channel_threshold) t[0] = 3.0;
        g_channel_enabled.fill(-1);
    }
    // panel_ is null when the window was already deleted, as after a close; otherwise OFFLINE is
    // pressed and events pumped until the loop reports it stopped, and only then is the window
    // deleted.
    ~PanelWindowTest() override {
        if (panel_) {
            panel_->Cmd_offline_Click();
            PumpUntil([&] { return !panel_->LoopRunning(); });
            // QPointer does not own its widget, so the fixture deletes it through the raw pointer.
            delete panel_.data();
        }
    }
    // Each call makes a new window and points panel_ at it; the fixture's teardown handles only
    // the last one made here, and each test calls it once. show() is what makes the isVisible
    // checks of later steps hold.
    Frm_Vetrol& Panel(techpanel::PanelVariant v = techpanel::PanelVariant::Mini) {
        panel_ = new Frm_Vetrol(v);
        panel_->show();
        return *panel_;
    }
    void StartSim(std::vector<std::string> args = {}) {
        // The test's own options come last and win.
        std::vector<std::string> all{"--mode", "parity48", "--noise", "0", "--activity", "0", "--time-scale", "0.5"};
        // Defaults first and the test's arguments after, so StartSim({"--mode", "word192"}) runs
        // in word192 mode with every other default kept.
        all.insert(all.end(), args.begin(), args.end());
        args = all;
        // The simulator serves the program folder `home` on port 4, the port the window will use.
        sim_ = std::make_unique<SimProcess>(home.Path(), 4, args);
        // Matches the --time-scale 0.5 given to the simulator, so both sides shorten their pauses
        // alike.
        platform::SetTimeScale(0.5);
        // Pauses shrink with the time scale; the simulator's answers get
        // the designed read time-outs, which a busy machine meets.
        platform::SetReplyTimeoutScale(1.0);
        // The window talks to whichever port g_com_port names; it must be 4 before the port is
        // opened and the panel made.
        g_com_port = 4;
        // The port is opened here, not by the window, so a window made after StartSim finds it
        // open.
        ASSERT_EQ(CommOpen(4, "COM4", "baud=1000000 parity=N data=8 stop=1"), 0);
        // Frames sent while the port was being opened are not counted by FramesSinceMark.
        sim_->MarkLog();
    }
    // Presses ONLINE; the loop runs here until it ends. Once `samples`
    // samples have been taken, `during` runs inside the loop's yields and
    // then OFFLINE is pressed (also after 120 s, a guard only a stuck loop
    // reaches).
    void Online(int samples, const std::function<void()>& during) {
        Frm_Vetrol& p = *panel_;
        // A timer on the test's thread fires only while the loop yields to the event loop, so
        // `during` runs inside the loop with the window live.
        QTimer watch;
        watch.setInterval(1);
        // Also checked after the click returns: false means the loop ended before `samples`
        // samples were taken.
        bool ran = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (ran) return;
            // m_history.count counts the samples taken; the 120 s deadline lets a stuck loop still
            // be stopped.
            if (p.m_history.count >= samples || std::chrono::steady_clock::now() > until) {
                ran = true;
                // Stopped before `during` runs, because `during` may pump events itself and the
                // timer must not fire into it.
                watch.stop();
                during();
                p.Cmd_offline_Click();
            }
        });
        watch.start();
        // Returns only once the loop has ended, which happens after OFFLINE is pressed from the
        // timer.
        p.Cmd_online_Click();
        EXPECT_TRUE(ran);
        EXPECT_FALSE(p.LoopRunning());
    }
    // The folder comes from the build; grab() paints the widget as it is now, including the map.
    void Save(QWidget& w, const std::string& name) {
        QDir().mkpath(VONDREL_SCREENSHOT_DIR);
        w.grab().save(QString::fromStdString(std::string(VONDREL_SCREENSHOT_DIR) + "/" + name));
    }
    // Becomes null by itself when the window is deleted, which ClosingDuringTheLoopEndsItFirst
    // relies on.
    QPointer<Frm_Vetrol> panel_;
    std::unique_ptr<SimProcess> sim_;
};

TEST_F(PanelWindowTest, LoadGivesTheStartTexts) {
    g_cal_value = 85;
    g_cal_mode = 0;
    Frm_Vetrol& p = Panel();
    // The caption and object name tell the Mini window from the Twin one.
    EXPECT_EQ(p.windowTitle(), "Form1");
    EXPECT_EQ(p.objectName(), "Frm_Vetrol_mini");
    EXPECT_EQ(p.Txtajuste->text(), "85");
    EXPECT_EQ(p.Combomode->currentText(), "0_Max.Gain");
    EXPECT_EQ(p.lblcanal->text(), "0");
    EXPECT_EQ(p.lblnchannel->text(), "A0");
    EXPECT_EQ(p.lblstatus->text(), "ENABLED");
    EXPECT_EQ(p.txt_test->text(), "Gain=0;Pinhole=0");
    EXPECT_EQ(p.Cmdcalibrar->text(), "<CALIBRATE>& Auto-Gain");
    EXPECT_EQ(p.txt_autocal->text(), "120");
    EXPECT_TRUE(p.frame_station->isVisible());
    EXPECT_TRUE(p.option_station[0]->isChecked());
    EXPECT_FALSE(p.Timerreal->isActive());
    // 16 rows by 24 columns give the 384 channels.
    EXPECT_EQ(p.Combofila->count(), 16);
    EXPECT_EQ(p.Combocol->count(), 24);
    EXPECT_EQ(p.Combomode->count(), 2);
    for (const char* name : {"Cmdsend", "Command1", "CmdCalibrate", "Command2", "Command21", "Command22", "Command24"})
        EXPECT_NE(p.findChild<QPushButton*>(name), nullptr) << name;

    // This window is never shown, so isVisibleTo tells whether the widgets would be shown with it.
    Frm_Vetrol twin(techpanel::PanelVariant::Twin);
    EXPECT_EQ(twin.objectName(), "Frm_Vetrol");
    EXPECT_FALSE(twin.frame_station->isVisibleTo(&twin));
    EXPECT_FALSE(twin.cmd_autocalibra->isVisibleTo(&twin));
}

// A channel's number is its column index times 16 plus its row index: B2 is column index 1 and row
// index 1, so 1 × 16 + 1 = 17, and column 24, row P is 23 × 16 + 15 = 383.
TEST_F(PanelWindowTest, ChoosingAChannelOfflineKeepsItsThresholdAndShowsItsState) {
    Frm_Vetrol& p = Panel();
    g_channel_threshold[17][0] = 3.5;
    g_channel_enabled[17] = 0;
    // A move only updates the hovered label; the chosen channel changes only on a left-button
    // press.
    p.Picwell_MouseMove(0, 150, 150);
    EXPECT_EQ(p.lblnchannel->text(), "B2");
    p.Picwell_MouseDown(2, 150, 150);  // right button: nothing
    EXPECT_EQ(p.lblcanal->text(), "0");
    p.Picwell_MouseDown(1, 150, 150);
    EXPECT_EQ(p.lblcanal->text(), "17");
    EXPECT_EQ(p.Combofila->currentText(), "B");
    EXPECT_EQ(p.Combocol->currentText(), "2");
    // Choosing a channel shows its threshold without changing the stored 3.5.
    EXPECT_EQ(p.txt_threshold->text(), "3.5");
    EXPECT_EQ(p.Scroll_threshold->value(), 4);
    EXPECT_EQ(g_channel_threshold[17][0], 3.5);
    EXPECT_EQ(p.lblstatus->text(), "DISABLED");

    p.Combocol->setCurrentIndex(23);
    p.Combofila->setCurrentIndex(15);
    // The row combo's click applies both combos, column index 23 and row index 15: channel 383.
    p.Combofila_Click();
    EXPECT_EQ(p.lblcanal->text(), "383");
    EXPECT_EQ(p.lblstatus->text(), "ENABLED");

    // A point outside the map keeps the last hovered name and chosen channel.
    p.Picwell_MouseMove(0, -40, 100);  // outside: nothing new marked
    EXPECT_EQ(p.lblnchannel->text(), "B2");
    p.Picwell_MouseDown(1, -40, 100);
    EXPECT_EQ(p.lblcanal->text(), "383");
}

TEST_F(PanelWindowTest, StatusDoubleClickAsksAndCancelKeeps) {
    Frm_Vetrol& p = Panel();
    p.Combocol->setCurrentIndex(1);
    p.Combofila->setCurrentIndex(1);
    p.Combocol_Click();  // channel 17
    // Cancel leaves the channel as it was; Yes toggles between -1 and 0.
    boxes.ExpectMessage("Do you like to Disable Channel 17?", platform::Reply::Cancel);
    p.lblstatus_DblClick();
    EXPECT_EQ(p.lblstatus->text(), "ENABLED");
    EXPECT_EQ(g_channel_enabled[17], -1);
    boxes.ExpectMessage("Do you like to Disable Channel 17?", platform::Reply::Yes);
    p.lblstatus_DblClick();
    EXPECT_EQ(p.lblstatus->text(), "DISABLED");
    EXPECT_EQ(g_channel_enabled[17], 0);
    boxes.ExpectMessage("Do you like to Enable Channel 17?", platform::Reply::Yes);
    p.lblstatus_DblClick();
    EXPECT_EQ(g_channel_enabled[17], -1);
}

// Each control is pushed past its end: dots top out at 255 and one step down gives 240, a pixel
// size above 30 becomes 30, text that is no number gives 1, and eleven zoom steps stop at 10 and
// at 0.
TEST_F(PanelWindowTest, DotAndZoomControlsAtTheirEnds) {
    Frm_Vetrol& p = Panel();
    p.mas_Click();
    EXPECT_EQ(p.txt_brillo->text(), "255");
    p.menos_Click();
    EXPECT_EQ(p.txt_brillo->text(), "240");
    p.txt_pixsize->setText("45");
    p.pix_mas_Click();
    EXPECT_EQ(p.txt_pixsize->text(), "30");
    p.txt_pixsize->setText("abc");
    p.pix_menos_Click();
    EXPECT_EQ(p.txt_pixsize->text(), "1");
    for (int i = 0; i < 11; ++i) p.Command10_Click();
    EXPECT_EQ(p.txtzoom->text(), "10");
    for (int i = 0; i < 11; ++i) p.Command11_Click();
    EXPECT_EQ(p.txtzoom->text(), "0");
}

// g_offline -1 stands for no instrument: each of the four operations shows one message and sends
// nothing.
TEST_F(PanelWindowTest, WithoutAnInstrumentOrDuringARunOperationsRefuse) {
    Frm_Vetrol& p = Panel();
    g_offline = -1;
    for (auto click : {&Frm_Vetrol::cmd_setcalibra_Click, &Frm_Vetrol::Cmdcalibrar_Click,
                       &Frm_Vetrol::cmd_autocalibra_Click, &Frm_Vetrol::cmdTEST_Click}) {
        boxes.ExpectMessage("Operation not possible in OFFLINE mode");
        (p.*click)();
    }
    EXPECT_TRUE(boxes.Done());
    g_offline = 0;
    // With a run going, ONLINE refuses and no loop starts, and Set refuses alike.
    g_run_state = 1;
    boxes.ExpectMessage("Stop acquisition before Testing");
    p.Cmd_online_Click();
    EXPECT_FALSE(p.LoopRunning());
    boxes.ExpectMessage("Stop acquisition before Testing");
    p.cmd_setcalibra_Click();
}

// Without a hook the setup and browser buttons show a message and the panel stays; with showSetup
// set, the hook runs and the panel hides.
TEST_F(PanelWindowTest, NavigationWithoutSetupOrBrowserKeepsThePanel) {
    Frm_Vetrol& p = Panel();
    boxes.ExpectMessage("The project setup window is not available in this version.");
    p.Command22_Click();
    EXPECT_TRUE(p.isVisible());
    boxes.ExpectMessage("The recorded experiments browser is not available in this version.");
    p.Command24_Click();
    EXPECT_TRUE(p.isVisible());
    bool setup = false;
    Hooks().showSetup = [&] { setup = true; };
    p.Command22_Click();
    EXPECT_TRUE(setup);
    EXPECT_FALSE(p.isVisible());
}

TEST_F(PanelWindowTest, TheTwinsExitFreesItsPortInThePortTable) {
    // Each line of multitsk.dat is a port and whether a program holds it.
    const std::string path = platform::JoinPath(platform::ProgramFolder(), "multitsk.dat");
    ASSERT_TRUE(platform::WriteTextFile(path, "4,1\r\n7,1\r\n"));
    g_com_port = 4;
    g_offline = 0;
    Frm_Vetrol& p = Panel(techpanel::PanelVariant::Twin);
    // The Twin's exit clears this program's entry, port 4, and leaves port 7's.
    p.Command2_Click();
    const auto table = techpanel::ParseMultitsk(*platform::ReadTextFile(path));
    EXPECT_EQ(table[4], 0);  // this program's port is free again
    EXPECT_EQ(table[7], 1);  // another program's stays taken
    g_offline = -1;
}

TEST_F(PanelWindowTest, OnlineReadsTheStationAndAMapClickOnlyReads) {
    StartSim();
    Frm_Vetrol& p = Panel();
    // Station 2 is read: the block requests go to address 02.
    p.option_station[2]->setChecked(true);
    g_channel_threshold[33][0] = 3.5;
    // 231 is 0xE7, 11100111 in binary: bits 5 to 7 give gain 7 and bits 0 to 2 give power 7, as
    // the click on channel 33 then shows.
    sim_->Set("setting", "33=231");
    EXPECT_EQ(p.TXT_com->text().toStdString(), "OFFLINE Mode");
    Online(3, [&] {
        EXPECT_EQ(p.TXT_com->text().toStdString(), "ONLINE Mode");
        EXPECT_FALSE(p.Cmd_online->isEnabled());
        p.Cmd_online_Click();  // a second press does not nest a loop
        const auto frames = sim_->FramesSinceMark();
        // Block reads carry their offset in the last data byte, 00 for the first block and 38 for
        // the eighth.
        EXPECT_NE(std::find(frames.begin(), frames.end(), "FF 02 30 00 F0"), frames.end());
        EXPECT_NE(std::find(frames.begin(), frames.end(), "FF 02 30 38 F0"), frames.end());
        // slot - 1 is the slot of the newest sample.
        const int last = p.m_history.slot - 1;
        EXPECT_GT(p.m_history.Level(last, 32), 0);
        // In parity48 mode the odd channels are cleared, so channel 33 reads 0.
        EXPECT_EQ(p.m_history.Level(last, 33), 0);
        // The cell of channel 32 (column 2, row 0) is grey, an odd row black.
        const QPointF cell = p.Picwell->ToPixel(220, 20), odd = p.Picwell->ToPixel(220, 120);
        const uint32_t grey = p.Picwell->PixelAt(static_cast<int>(cell.x()), static_cast<int>(cell.y()));
        // Only the low byte of the pixel is compared, against the grey that GreyOfLevel gives for
        // channel 32's level.
        EXPECT_EQ(grey & 0xFF, static_cast<uint32_t>(techpanel::GreyOfLevel(p.m_history.Level(last, 32))));
        EXPECT_EQ(p.Picwell->PixelAt(static_cast<int>(odd.x()), static_cast<int>(odd.y())), 0u);
        sim_->MarkLog();
        p.Picwell_MouseMove(0, 250, 150);  // column 2, row 1: channel 33
        p.Picwell_MouseDown(1, 250, 150);
        EXPECT_EQ(p.lblout->text(), "231");
        EXPECT_EQ(p.scrollgain->value(), 7);
        EXPECT_EQ(p.txtpower->text(), "7");
        EXPECT_EQ(g_channel_threshold[33][0], 3.5);
        // Writes carry 0x80 in their second byte (82, 81), so a first hex digit below 8 marks a
        // read.
        for (const std::string& f : sim_->FramesSinceMark()) EXPECT_LT(f.substr(3, 1), "8") << "no write: " << f;
        p.Picwell_MouseMove(0, 250, 50);  // channel 32: a lit beam for the picture
        p.Picwell_MouseDown(1, 250, 50);
        p.DrawPanelTrace();
        Save(p, "techpanel_online.png");
        p.Command10_Click();
        p.Command10_Click();
        Save(p, "techpanel_zoomed.png");
    });
    EXPECT_TRUE(p.Cmd_online->isEnabled());
    EXPECT_EQ(p.TXT_com->text().toStdString(), "OFFLINE Mode");
}

TEST_F(PanelWindowTest, SetWritesEveryRegisterOfTheStationAndStopsAtADeafOne) {
    StartSim();
    Frm_Vetrol& p = Panel();
    p.option_station[2]->setChecked(true);
    // A gain or power whose whole part is outside 0..7, however large, and
    // one that is no number are refused alike: nothing is written and the
    // box keeps what was typed.
    for (const char* typed : {"9", "8", "-1", "-0.5", "3e9", "1e308", "-1e10", "nan", "x"}) {
        // Each bad value is tried in the gain box and in the power box, with the other box holding
        // a valid value.
        for (QLineEdit* box : {p.txt_ganancia, p.txt_power}) {
            SCOPED_TRACE(std::string(typed) + (box == p.txt_power ? " power" : " gain"));
            p.txt_ganancia->setText("0");
            p.txt_power->setText("3");
            box->setText(typed);
            sim_->MarkLog();
            boxes.ExpectMessage("Invalid value: 0 to 7");
            p.cmd_setcalibra_Click();
            EXPECT_TRUE(sim_->FramesSinceMark().empty());
            EXPECT_EQ(box->text().toStdString(), typed);
        }
    }
    // Gain 0 and power 3 make the setting byte 0x03, seen in the first write, FF 82 00 03 F0.
    p.txt_ganancia->setText("0.9");  // the whole part: 0
    p.txt_power->setText("3");
    sim_->MarkLog();
    p.cmd_setcalibra_Click();
    auto frames = sim_->FramesSinceMark();
    // Ten frames per register for registers 0 through 192 (hex C0, the last register written).
    ASSERT_EQ(frames.size(), 193u * 10);  // nine writes, then the request that proves the line in step
    EXPECT_EQ(frames[0], "FF 82 00 03 F0");
    EXPECT_EQ(frames[frames.size() - 2], "FF 82 C0 03 F0");

    sim_->MarkLog();
    p.Cmd_setall_Click();  // off line: nothing
    EXPECT_TRUE(sim_->FramesSinceMark().empty());

    // The simulator stops echoing register 5.
    sim_->Set("no-echo", "ch:5");
    sim_->MarkLog();
    p.option_station[0]->setChecked(true);
    p.txt_ganancia->setText("2");
    boxes.ExpectMessage("Ops...Data Writing ERROR: reg(5)... Check COM and Try again");
    boxes.ExpectMessage("Communication error. Check COM PORT and equipment connection.");
    p.cmd_setcalibra_Click();
    frames = sim_->FramesSinceMark();
    // Registers 0 to 4 take ten frames each; register 5 takes three tries of nine writes, with a
    // resync after the first two.
    ASSERT_EQ(frames.size(), 5u * 10 + 27 + 2);
    // Frame 59 is the resync after register 5's first nine writes.
    EXPECT_EQ(frames[50 + 9], "FF 00 21 00 F0");
    // 67 is 01000011: gain 2 in bits 5 to 7 and power 3 in bits 0 to 2, the values typed.
    EXPECT_EQ(sim_->Command("get setting 4"), "ok 67");  // earlier registers stay written
}

TEST_F(PanelWindowTest, AutoGainOnADeadBlockTellsItAndKeepsItsCaption) {
    StartSim();
    Frm_Vetrol& p = Panel();
    // The station of the default choice gives no replies, so the first group read fails at
    // register 0.
    sim_->Set("station", "1=silent");
    boxes.ExpectMessage("Ops...Data Sending ERROR reg(0)... Try again");
    p.Cmdcalibrar_Click();
    auto frames = sim_->FramesSinceMark();
    ASSERT_GE(frames.size(), 192u * 9);
    // The third byte of a frame is its register; none above 191 may be asked.
    for (size_t i = 0; i < 192u * 9; ++i) EXPECT_LT(frames[i].substr(6, 2), "C0") << "register above 191: " << frames[i];
    EXPECT_TRUE(p.lblcalibrando->isVisible());  // not as after a search that went through
    EXPECT_FALSE(p.Cmd_online->isEnabled());  // until OFFLINE
    p.Cmd_offline_Click();
    EXPECT_TRUE(p.Cmd_online->isEnabled());
}

TEST_F(PanelWindowTest, AutoGainAfterTheInstrumentWasUnpluggedTellsItOnceAndEnds) {
    StartSim();
    Frm_Vetrol& p = Panel();
    // The simulator drops the line, so the first write fails and the port is taken as lost.
    ASSERT_EQ(sim_->Command("unplug"), "ok");
    boxes.ExpectMessage("Ops...Data Writing ERROR: reg(0)... Check COM and Try again");
    p.Cmdcalibrar_Click();
    EXPECT_TRUE(CommPortLost(4));
    EXPECT_FALSE(p.lblcalibrando->isVisible());
}

TEST_F(PanelWindowTest, AutoGainBringsEveryRegisterOfTheStationIntoItsWindow) {
    StartSim();
    platform::SetTimeScale(0.01);
    Frm_Vetrol& p = Panel();
    p.option_station[1]->setChecked(true);
    struct Case {
        const char* target;
        int lo, hi;
    };
    // Each target has the range of levels a register's channel must end in.
    for (const Case& c : {Case{"80", 1536, 1741}, Case{"90", 1741, 1946}}) {
        sim_->MarkLog();
        p.Txtajuste->setText(c.target);
        p.Cmdcalibrar_Click();
        EXPECT_FALSE(p.lblcalibrando->isVisible());
        const auto frames = sim_->FramesSinceMark();
        EXPECT_GT(frames.size(), 2u * 192 * 9) << "the preset and at least one step per register";
        for (const std::string& f : frames) {
            // Only writes (81) are checked for their register bound, and no frame may go to
            // address 80.
            if (f.substr(3, 2) == "81") {
                EXPECT_LT(f.substr(6, 2), "C0") << "register above 191: " << f;
            }
            EXPECT_NE(f.substr(3, 2), "80") << "a write to another station: " << f;
        }
        for (int r = 0; r < 192; ++r) {
            // Register r's level is read on channel 2r.
            const int level = std::stoi(sim_->Command("get level 2 " + std::to_string(2 * r)).substr(3));
            EXPECT_GE(level, c.lo) << "T " << c.target << " register " << r;
            EXPECT_LE(level, c.hi) << "T " << c.target << " register " << r;
        }
        p.Cmd_offline_Click();
    }
}

// Copies of block replies on the line (a repeating adapter), target 80 on
// station 2: a few copies cost reads again and every register ends in its
// window (each level comes from a reply the line was proven in step after);
// with a copy of the block reply before sent ahead of each, no level stands, so no register is moved from its preset, and the
// search says so and keeps its caption. With every block reply copied 2 ms
// after it, whether a group read stands depends on the machine's speed (a
// copy found before the proof after the blocks costs the round): the search
// goes through or stops with its message, and a register it moved was moved
// on its own levels, into its window (the one it stopped at aside).
TEST_F(PanelWindowTest, AutoGainMovesNoRegisterOnAReplyThatDidNotStand) {
    StartSim();
    platform::SetTimeScale(0.01);
    Frm_Vetrol& p = Panel();
    p.option_station[1]->setChecked(true);
    p.Txtajuste->setText("80");
    struct Case {
        const char* name;
        // Pairs of option and value given to the simulator before the search.
        std::vector<std::pair<std::string, std::string>> line;  // the simulator's line faults
        std::optional<bool> through;  // none: either, as the machine's speed has it
    };
    boxes.AllowAnyMessages();
    const std::vector<Case> cases = {
        {"two copies", {{"reply-again", "0x30:2:2"}}, true},
        {"a copy of the last block reply before each", {{"copy-before", "1/0x30/*:1/0x30/*"}}, false},
        {"every reply copied", {{"reply-again", "0x30:2"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t shownBefore = boxes.Shown().size();
        for (const auto& [key, value] : c.line) sim_->Set(key, value);
        p.Cmdcalibrar_Click();
        // Faults are switched off before the checks, so the simulator's get commands and the next
        // case see a clean line.
        sim_->Set("reply-again", "off");
        sim_->Set("copy-before", "off");
        // The caption hides only after a search that went through.
        const bool through = !p.lblcalibrando->isVisible();
        if (c.through) {
            EXPECT_EQ(through, *c.through);
        }
        const std::vector<std::string> shown(boxes.Shown().begin() + static_cast<std::ptrdiff_t>(shownBefore),
                                             boxes.Shown().end());
        if (through) {
            EXPECT_TRUE(shown.empty()) << shown.front();
        } else {
            ASSERT_EQ(shown.size(), 1u) << shown.front();
            // rfind at position 0 returning 0 means the message starts with this text.
            EXPECT_EQ(shown[0].rfind("Ops...Data Sending ERROR reg(", 0), 0u) << shown[0];
        }
        int astray = 0;  // moved from the preset, yet out of the window
        for (int r = 0; r < 192; ++r) {
            const int level = std::stoi(sim_->Command("get level 2 " + std::to_string(2 * r)).substr(3));
            const std::string setting = sim_->Command("get register 2 " + std::to_string(r));
            const bool inWindow = level >= 1536 && level <= 1741;
            if (through) {
                EXPECT_TRUE(inWindow) << "register " << r << " at level " << level;
            } else if (c.through) {
                // 227 is 11100011: gain 7 and power 3, the preset the search starts from.
                EXPECT_EQ(setting, "ok 227") << "register " << r << " moved from its preset (power 3, gain 7)";
            } else if (setting != "ok 227" && !inWindow) {
                ++astray;
            }
        }
        // At most one register, the one the search stopped at, may be moved out of its window.
        EXPECT_LE(astray, 1) << "registers moved on levels not their own";
        p.Cmd_offline_Click();
    }
}

// The read-back says "Calibration Saving OK" only when every channel it
// asked answered; otherwise it names the channels that kept their values.
TEST_F(PanelWindowTest, ReadBackSaysOkOnlyWhenEveryChannelAnswered) {
    StartSim();
    Frm_Vetrol& p = Panel();
    platform::SetTimeScale(0.001);
    // Channel 17's reply is withheld, so only it keeps its old values.
    sim_->Set("mute-read", "17");
    boxes.ExpectMessage("Calibration saved, but no reply came from CH17: it keeps its old values.");
    p.ReadBackCalibration();
    EXPECT_TRUE(boxes.Done());
}

TEST_F(PanelWindowTest, ReadBackSaysWhetherTheFileWasWritten) {
    StartSim();
    Frm_Vetrol& p = Panel();
    platform::SetTimeScale(0.01);
    boxes.ExpectMessage("Calibration Saving OK");
    p.ReadBackCalibration();
    const std::string cal = platform::JoinPath(home.Path(), "calvalue.dat");
    // The file is removed so that a folder can be made at its path and the write fail.
    std::remove(cal.c_str());
    platform::MakeFolder(cal);  // a folder where the file should go
    // The message carries the system's reason after the path.
    boxes.ExpectMessage("Error writing " + cal + "\r\nIs a directory");  // with why
    p.ReadBackCalibration();
}

TEST_F(PanelWindowTest, TheTwinReadsWholeBlocksAndScrollWritesGoToItsBank) {
    // word192 mode, with the Twin made directly here instead of through Panel().
    StartSim({"--mode", "word192"});
    panel_ = new Frm_Vetrol(techpanel::PanelVariant::Twin);
    panel_->show();
    Frm_Vetrol& p = *panel_;
    p.Combocol->setCurrentIndex(12);
    p.Combofila->setCurrentIndex(8);
    p.Combocol_Click();  // channel 200
    Online(2, [&] {
        const auto frames = sim_->FramesSinceMark();
        // The Twin reads whole blocks at offsets 00, 20, 40 and 60.
        for (const char* f : {"FF 00 30 00 F0", "FF 00 30 20 F0", "FF 00 30 40 F0", "FF 00 30 60 F0"})
            EXPECT_NE(std::find(frames.begin(), frames.end(), f), frames.end()) << f;
        const int last = p.m_history.slot - 1;
        EXPECT_GT(p.m_history.Level(last, 1), 0);  // no odd-channel clearing
        EXPECT_GT(p.m_history.Level(last, 383), 0);
        sim_->MarkLog();
        // A scroll change while on line writes the channel's setting at once; off line, as below,
        // it sends nothing.
        p.scrollgain->setValue(5);  // online: nine unchecked writes to the channel's bank
        const auto writes = sim_->FramesSinceMark();
        // Each echo shown once the line was proven in step after it.
        ASSERT_EQ(writes.size(), 18u);
        EXPECT_EQ(writes[0], "FF 81 48 A0 F0");
        EXPECT_EQ(writes[2], "FF 81 48 A0 F0");
    });
    sim_->MarkLog();
    p.scrollgain->setValue(6);  // off line: nothing
    EXPECT_TRUE(sim_->FramesSinceMark().empty());
}

TEST_F(PanelWindowTest, ACutReplyTellsOnceAndGoesOffline) {
    StartSim();
    Frm_Vetrol& p = Panel();
    // The eleventh block reply is cut short, which ends the loop with one message.
    sim_->Set("cut-block", "10:20");
    boxes.ExpectMessage("COM ERROR");
    p.Cmd_online_Click();  // returns once the loop has ended
    EXPECT_GE(p.m_history.count, 2);
    // m_online 0: the loop left the window off line itself.
    EXPECT_EQ(p.m_online, 0);
    EXPECT_TRUE(p.Cmd_online->isEnabled());
}

TEST_F(PanelWindowTest, GainCurveTestStoppedInTheSecondCombinationKeepsTheFirst) {
    StartSim();
    Frm_Vetrol& p = Panel();
    Online(1, [&] {
        QTimer watch;
        watch.setInterval(1);
        bool shot = false;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // The second combination has started once the text reads Gain=1; stopping then must
            // keep the first one whole.
            if (p.txt_test->text() == "Gain=1;Pinhole=0" && !shot) {
                shot = true;
                Save(p, "techpanel_test.png");
                p.Cmd_offline_Click();
            }
        });
        watch.start();
        p.cmdTEST_Click();
        EXPECT_TRUE(shot);
    });
    const auto mean = platform::ReadTextFile(platform::JoinPath(home.Path(), "test_mean.txt"));
    ASSERT_TRUE(mean);
    // The first combination's mean takes one line; its raw file takes seven: a header and six
    // samples.
    EXPECT_EQ(platform::SplitLines(*mean).size(), 1u);
    EXPECT_EQ(mean->substr(0, 8), "[p0,g0] ");
    const auto bk = platform::ReadTextFile(platform::JoinPath(home.Path(), "test_bk.txt"));
    ASSERT_TRUE(bk);
    EXPECT_EQ(platform::SplitLines(*bk).size(), 7u);
    EXPECT_EQ(p.m_test_running, 0);
    EXPECT_FALSE(p.lblcalibrando->isVisible());
}

TEST_F(PanelWindowTest, ClosingDuringTheLoopEndsItFirst) {
    StartSim();
    Frm_Vetrol& p = Panel();
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Closing inside the loop; the window is deleted only later, through a deferred delete.
        if (p.m_history.count >= 2 && p.isVisible()) p.close();
    });
    watch.start();
    // The close ends the loop first, so the window still exists when the click returns.
    p.Cmd_online_Click();  // the close ends the loop, which returns first
    EXPECT_FALSE(panel_.isNull());
    ASSERT_TRUE(PumpUntil([&] {
        // Deferred deletes are delivered by hand until the QPointer reports the window gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return panel_.isNull();
    }));
}

TEST_F(PanelWindowTest, EndingTheProgramOrStartingARunEndsTheLoop) {
    StartSim();
    Frm_Vetrol& p = Panel();
    for (int stopBy = 0; stopBy < 2; ++stopBy) {
        // Counted from this round's start, so each round waits for two new samples.
        const int32_t from = p.m_history.count;
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (p.m_history.count < from + 2) return;
            // Round 0 starts a run and round 1 ends the program; either must end the loop with the
            // window off line.
            if (stopBy == 0) g_run_state = 1;
            else EndProgram(0);
        });
        watch.start();
        p.Cmd_online_Click();  // returns once the loop has stopped itself
        EXPECT_FALSE(p.LoopRunning());
        EXPECT_EQ(p.m_online, 0);
        // Reset so the second round's ONLINE is not refused.
        g_run_state = 0;
    }
}

}  // namespace
}  // namespace vondrel::testing
