// The main window's controls as created: names, kinds, captions, hidden and
// disabled flags, timers, menus and control arrays; and the screenshots of
// the launcher and the main window.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "WindowFixture.h"
#include "mainwindow/Canvas.h"
#include "platform/Files.h"
#include "store/Config.h"

namespace vondrel {
namespace {

// Bit flags, combined with `|` in each row's `flags`; `Hidden` is compared against `isHidden()`
// and `Disabled` against `!isEnabled()`, so `None` demands a control that is both unhidden and
// enabled.
enum Flags { None = 0, Hidden = 1, Disabled = 2 };

// One expected control, found on the window by its object name and then checked for kind, caption
// and flags.
struct Control {
    const char* name;
    const char* kind;     // Qt class the control is made of
    const char* caption;  // caption, text, title or tooltip; nullptr: not checked
    // Both flags are checked in both directions, so a row without `Hidden` fails if the control is
    // hidden.
    int flags;
};

// Reads the text a control shows according to its Qt class; a kind not listed here, such as a
// canvas, list or frame, yields an empty string, which is why those rows carry a null caption.
std::string CaptionOf(QObject* o) {
    // A button with empty text answers with its tooltip, so a picture button like `CmdPlay`, whose
    // text is empty, still matches "Start Acquisition" through its tooltip.
    if (auto* b = qobject_cast<QPushButton*>(o)) return (b->text().isEmpty() ? b->toolTip() : b->text()).toStdString();
    if (auto* l = qobject_cast<QLabel*>(o)) return l->text().toStdString();
    if (auto* t = qobject_cast<QLineEdit*>(o)) return t->text().toStdString();
    if (auto* c = qobject_cast<QCheckBox*>(o)) return c->text().toStdString();
    // A combo box answers with its selected item, so "A", "1" or "60" in the table pin the
    // selection the control starts with.
    if (auto* c = qobject_cast<QComboBox*>(o)) return c->currentText().toStdString();
    if (auto* g = qobject_cast<QGroupBox*>(o)) return g->title().toStdString();
    return "";
}

// Captions are compared exactly, trailing spaces included (as in "Test " and "T = __ °C "); an
// empty string demands an empty caption, while nullptr skips the comparison.
const Control kControls[] = {
    // On the window
    {"Framereal", "QGroupBox", "", Hidden},
    {"frame_config", "QGroupBox", "Tools", Hidden},
    {"PicPanel1", "vondrel::Canvas", nullptr, None},
    {"PicPanel2", "vondrel::Canvas", nullptr, None},
    {"lblcalibrando", "QLabel", "Setting blank...", Hidden},
    {"lbl_autostart", "QLabel", " Auto-Restart Enabled: [Cycle 1] . Restarting time = 4h", Hidden},
    {"Line1", "QFrame", nullptr, None},
    // Framereal
    {"txtzoom", "QLineEdit", "0", None},
    {"lstgrup", "QListWidget", nullptr, None},
    {"txtsub", "QLineEdit", "0", None},
    {"Combofila", "QComboBox", "A", None},
    {"Combocol", "QComboBox", "1", None},
    {"lbl_listwells", "QLabel", "Well:", None},
    {"Label3", "QLabel", "Channel:", None},
    {"lblcanal", "QLabel", "0", None},
    // frame_config, frm_mn1
    {"combo_minutes", "QComboBox", "60", None},
    {"lbl_binsize", "QLabel", "Bin size (min):", None},
    {"frm_mn1", "QGroupBox", "", None},
    {"Cmb_organism", "QComboBox", nullptr, None},
    {"txt_snr_umbral", "QLineEdit", "1.7", Hidden},
    {"mnCalibra", "QCheckBox", "Auto   Calibration", None},
    {"mnZero", "QCheckBox", "Auto   Zero", None},
    {"cmd_calibra", "QPushButton", "Fast CALIB", None},
    {"Cmd_autozero", "QPushButton", "Fast ZERO", None},
    {"Cmd_readblank", "QPushButton", "Read Blank", Hidden},
    {"Shape10", "vondrel::Shape", nullptr, None},
    {"lbl_umbral", "QLabel", ">>>>", None},
    // Left panel
    {"Cmd_gridplot", "QPushButton", "Heatmap PLOT", None},
    {"Cmd_barplot", "QPushButton", "Bar Plot", None},
    {"cmd_connect", "QPushButton", "Connect", Hidden},
    {"Cmd_disconnect", "QPushButton", "Disconnect", Hidden},
    {"Cmd_histoplot", "QPushButton", "BodyBends Histogram PLOT", Hidden},
    {"picturetime", "vondrel::Canvas", nullptr, None},
    {"Txt_time", "QLineEdit", "00:00", None},
    {"cmdbeam_plus", "QPushButton", ">", None},
    {"txtbeam", "QLineEdit", "", None},
    {"combogrup", "QComboBox", "Grupo 1", None},
    {"Cmdzoom_plus", "QPushButton", "+", None},
    {"Cmdzoom_minus", "QPushButton", "-", None},
    {"cmdbeam_minus", "QPushButton", "<", None},
    {"Picreal", "vondrel::Canvas", nullptr, None},
    {"cmd_pgdown", "QPushButton", "<", None},
    {"cmd_pgup", "QPushButton", ">", None},
    {"Picact", "vondrel::Canvas", nullptr, None},
    {"shape_real", "vondrel::Shape", nullptr, None},
    {"lbl_station", "QLabel", "STATION 1", None},
    {"lbl_temperature", "QLabel", "T = __ °C ", None},
    {"frm_autotext", "QGroupBox", "", None},
    {"picturecal", "vondrel::Canvas", nullptr, None},
    {"lbl_autochannel", "QLabel", "starting....", None},
    {"lbl_autotext", "QLabel", "<AUTOCALIBRATION>", None},
    {"Shape1", "vondrel::Shape", nullptr, None},
    // Right panel
    {"lst_report_export", "QListWidget", nullptr, Hidden},
    {"cmd_stack_pos_0", "QPushButton", "STATION1", None},
    {"cmd_stack_pos_1", "QPushButton", "STATION2", None},
    {"cmd_stack_pos_2", "QPushButton", "STATION3", None},
    {"cmd_stack_pos_3", "QPushButton", "STATION4", None},
    {"chk_enabled_0", "QCheckBox", "", Disabled},
    {"chk_enabled_1", "QCheckBox", "", None},
    {"chk_enabled_2", "QCheckBox", "", None},
    {"chk_enabled_3", "QCheckBox", "", None},
    {"Cmdoffline", "QPushButton", "< Back", None},
    {"Frame_light", "QGroupBox", "Light Control", Hidden},
    {"Frame_temp", "QGroupBox", "Temperature", Hidden},
    {"Frame_setup", "QGroupBox", "", Hidden},
    {"CmdStop", "QPushButton", "Stop Acquisition", None},
    {"CmdPause", "QPushButton", "", Hidden},
    {"CmdPlay", "QPushButton", "Start Acquisition", None},
    {"Cmdreport", "QPushButton", "Show my report", None},
    {"shape_stacks", "vondrel::Shape", nullptr, None},
    {"lbl_torun", "QLabel", "Ready to run?", None},
    // Frame_light
    {"Chk_lenabled", "QCheckBox", "Enable", None},
    {"cmd_luz", "QPushButton", "OFF", None},
    {"cmd_cyclepulse", "QPushButton", "Cycle/Pulse", None},
    {"frm_pulse", "QGroupBox", "Frame1", Hidden},
    {"cmd_nextwindows2", "QPushButton", "", None},
    {"txt_lon", "QLineEdit", "09", None},
    {"txt_loff", "QLineEdit", "21", None},
    {"Label_lon", "QLabel", "ON", None},
    {"Label_loff", "QLabel", "OFF", None},
    {"Label_lh", "QLabel", "h", None},
    {"shape_light", "vondrel::Shape", nullptr, None},
    {"Label_lbar", "QLabel", "/", None},
    // frm_pulse
    {"txt_pulsetimes", "QLineEdit", "0", None},
    {"txt_pulseoff", "QLineEdit", "9", None},
    {"txt_pulseon", "QLineEdit", "1", None},
    {"Shape_white", "vondrel::Shape", nullptr, None},
    {"Shape_dark", "vondrel::Shape", nullptr, None},
    {"Label_ltimes", "QLabel", "times", None},
    {"Label_X", "QLabel", "X", None},
    {"Label21", "QLabel", "min", None},
    {"Label19", "QLabel", "min", None},
    // Frame_temp
    {"Chk_tenabled", "QCheckBox", "Enabled", None},
    {"cmd_ontemp", "QPushButton", "OFF", None},
    {"cmd_frio", "QPushButton", "COOL", None},
    {"txttemp", "QLineEdit", "20", None},
    {"Cmd_settemp", "QPushButton", "SET", None},
    {"cmd_nextwindows1", "QPushButton", "", None},
    {"shape_temp", "vondrel::Shape", nullptr, None},
    {"Label_C", "QLabel", "*C", None},
    // Frame_setup
    {"txt_projecto", "QLineEdit", "Test ", Disabled},
    {"Txt_description", "QLineEdit", "", None},
    {"Cmdsetup", "QPushButton", ">Edit", None},
    {"txt_subproject", "QLineEdit", "Test ", Disabled},
    {"chk_bodybends", "QCheckBox", "Body-Bends Mode (Experimental)", Hidden},
    {"txt_detection", "QLineEdit", "Detection Mode=1, C.elegans [snr1.8]", Disabled},
    {"lbl_project", "QLabel", "PROJECT", None},
    {"Label_wellformat", "QLabel", "Format:", None},
    {"Label_acqlapse", "QLabel", "Time:", None},
    {"Lbl_keywords", "QLabel", "Notes:", None},
    {"txt_acqlapse", "QLabel", "30 min", None},
    {"txt_wellformat", "QLabel", "96f Microplate", None},
    {"lbl_subproject", "QLabel", "Current Acquisition", None},
    {"Shape_sq", "vondrel::Shape", nullptr, None},
};

// Uses the window fixture, which provides `Prepare`, `FrmMain`, `FrmInit`, `ScaleForSimulator` and
// the `home` folder used below.
class MainControls : public testing::WindowTest {};

TEST_F(MainControls, InventoryAsCreated) {
    // A window of its own, before any layout or start-up has touched it.
    Frm_Main main;
    // The whole title is compared, including the run of dashes and the arrow.
    EXPECT_EQ(main.windowTitle().toStdString(), "<Vondrel> Acquisition Software  --------> Main");
    for (const auto& c : kControls) {
        SCOPED_TRACE(c.name);
        // `findChild` searches all descendants, so controls nested inside group boxes are found by
        // name alone; `ASSERT_NE` returns from the whole test, so the first missing name ends the
        // inventory.
        QWidget* w = main.findChild<QWidget*>(c.name);
        ASSERT_NE(w, nullptr);
        // `inherits` goes through the meta-object, so a subclass of the listed kind also passes;
        // on failure the actual class name is printed.
        EXPECT_TRUE(w->inherits(c.kind)) << w->metaObject()->className();
        // Rows with a null caption skip the text comparison.
        if (c.caption) {
            EXPECT_EQ(CaptionOf(w), c.caption);
        }
        EXPECT_EQ(w->isHidden(), (c.flags & Hidden) != 0);
        // `isEnabled` is also false when an ancestor is disabled, so a control can meet `Disabled`
        // through its container.
        EXPECT_EQ(!w->isEnabled(), (c.flags & Disabled) != 0);
    }
    // Picture buttons show a picture, not a caption.
    for (QPushButton* b : {main.CmdPlay, main.CmdStop, main.CmdPause, main.Cmd_barplot, main.Cmd_gridplot,
                           main.Cmd_histoplot}) {
        // These buttons carry an icon and no text; their table captions come from the tooltip
        // fallback in `CaptionOf`.
        EXPECT_TRUE(b->text().isEmpty());
        EXPECT_FALSE(b->icon().isNull());
    }
    // The containers.
    EXPECT_EQ(main.frm_autotext->parentWidget(), main.Picact);
    // `parentWidget` is the immediate parent, so each line pins direct nesting rather than any
    // ancestor.
    EXPECT_EQ(main.frm_mn1->parentWidget(), main.frame_config);
    EXPECT_EQ(main.frm_pulse->parentWidget(), main.Frame_light);
    EXPECT_EQ(main.Cmdsetup->parentWidget(), main.Frame_setup);
    EXPECT_EQ(main.lstgrup->parentWidget(), main.Framereal);
    // The station buttons are reached through the `cmd_stack_pos` array as well as by their
    // numbered names in the table.
    EXPECT_EQ(main.cmd_stack_pos[3]->parentWidget(), main.PicPanel2);
    EXPECT_EQ(main.Picreal->parentWidget(), main.PicPanel1);
}

// Each timer exists with its interval in milliseconds but is not running until something starts
// it.
TEST_F(MainControls, TimersAreCreatedDisabled) {
    Frm_Main main;
    const struct {
        const char* name;
        int interval;
    } timers[] = {{"Timer_button", 1000}, {"Timerinicio", 1000}, {"Timeradq", 5}, {"Timer_test", 200}};
    for (const auto& t : timers) {
        SCOPED_TRACE(t.name);
        auto* timer = main.findChild<QTimer*>(t.name);
        ASSERT_NE(timer, nullptr);
        // For example, `Timeradq` ticks every 5 ms once started, while the other three tick at 200
        // or 1000 ms.
        EXPECT_EQ(timer->interval(), t.interval);
        EXPECT_FALSE(timer->isActive());
    }
}

TEST_F(MainControls, MenuTree) {
    Frm_Main main;
    const struct {
        const char* name;
        const char* caption;
        const char* parent;
    } items[] = {
        {"mn_settings", "Settings", "mnfile"},
        {"mn_commports", "COM Ports", "mn_settings"},
        {"mn_advanced", "Advanced", "mnfile"},
        {"mn_manualcal", "Manual_Calibration", "mn_advanced"},
        {"mncal_on", "ON", "mn_manualcal"},
        {"mncal_off", "OFF", "mn_manualcal"},
        {"mn_userbin", "User Defined BIN size", "mn_advanced"},
        {"mn_factory", "Factory Settings", "mn_advanced"},
        {"mn_more", "More...", "mn_advanced"},
        {"lght_ctl", "Light Control", "mn_more"},
        {"temp_ctl", "Temperature Control", "mn_more"},
        {"chk_zmonitor", "AutoRestart on ComError", "mn_more"},
        {"mn_technical", "Technical Menu (require password)", "mn_more"},
        {"mnstatustest", "Test DEVICE", "mnfile"},
        {"mn_", "", "mnfile"},
        {"mnexit", "Exit", "mnfile"},
        {"mncontent", "Content", "mnhelp"},
        {"mnbar2", "", "mnhelp"},
        {"mnabout", "About", "mnhelp"},
        {"mn_ascii", "Export ASCII", "mnMenuhide"},
        {"mn_bmp", "Export .BMP", "mnMenuhide"},
    };
    // Returns only the direct actions of the named menu, so each item is looked up under its
    // immediate parent.
    auto actionsOf = [&](const char* menu) { return main.findChild<QMenu*>(menu)->actions(); };
    for (const auto& it : items) {
        SCOPED_TRACE(it.name);
        QAction* found = nullptr;
        for (QAction* a : actionsOf(it.parent)) {
            // A submenu appears in its parent as an action whose `menu()` carries the name, so
            // both the action's own name and the submenu's name are matched; if several match, the
            // last one is kept.
            if (a->objectName() == it.name || (a->menu() && a->menu()->objectName() == it.name)) found = a;
        }
        ASSERT_NE(found, nullptr);
        // Separators such as `mn_` and `mnbar2` have empty text, which is why their rows expect
        // "".
        EXPECT_EQ(found->text().toStdString(), it.caption);
    }
    EXPECT_EQ(main.mnfile->title().toStdString(), "File");
    EXPECT_EQ(main.mnhelp->title().toStdString(), "Help");
    EXPECT_EQ(main.mnMenuhide->title().toStdString(), "Menuhide");
    // `mn_` must also be a real separator, not merely an action with empty text.
    EXPECT_TRUE(main.mn_->isSeparator());
    const auto ports = actionsOf("mn_commports");
    // The COM Ports submenu holds exactly 15 actions, in port order.
    ASSERT_EQ(ports.size(), 15);
    for (int i = 1; i <= 15; ++i) {
        // Port numbers start at 1 while the action list starts at 0, hence `i - 1`: the first
        // action is `mncom1_1`, captioned "COM1".
        EXPECT_EQ(ports[i - 1]->objectName().toStdString(), "mncom1_" + std::to_string(i));
        EXPECT_EQ(ports[i - 1]->text().toStdString(), "COM" + std::to_string(i));
    }
}

TEST_F(MainControls, ControlArraysReachOneHandlerWithTheIndex) {
    // The shared main window is loaded with an empty command line; `Form_Load` must succeed before
    // any handler runs.
    Prepare();
    Frm_Main& main = FrmMain();
    main.SetCommandLine("");
    ASSERT_TRUE(main.Form_Load());
    // Every station button reaches one handler with its array index; index 2 sets station 2 and
    // the label shows the one-based "STATION 3".
    main.cmd_stack_pos[2]->click();
    EXPECT_EQ(main.m_run.m_station, 2);
    EXPECT_EQ(main.lbl_station->text().toStdString(), "STATION 3");
    main.cmd_stack_pos[0]->click();
    EXPECT_EQ(main.m_run.m_station, 0);

    // Choosing port 3 and then port 7 leaves only 7 checked, so each choice unchecks the others.
    main.mncom1[3]->trigger();
    main.mncom1[7]->trigger();
    EXPECT_EQ(g_com_port, 7);
    // `mncom1` is indexed from 1 to 15, matching the port numbers.
    for (int i = 1; i <= 15; ++i) EXPECT_EQ(main.mncom1[i]->isChecked(), i == 7) << i;
    // The global is reset before `LoadConfig`, so reading back 7 shows that the choice was stored
    // on disk and not merely held in memory.
    g_com_port = 1;
    LoadConfig();
    EXPECT_EQ(g_com_port, 7);  // config.dat rewritten
}

TEST_F(MainControls, SelectorsFilledFromPlateAndGroups) {
    Prepare();
    Frm_Main& main = FrmMain();
    main.SetCommandLine("");
    ASSERT_TRUE(main.Form_Load());
    // The row selector has one letter per plate row, from "A" onward.
    ASSERT_EQ(main.Combofila->count(), g_plate_rows);
    EXPECT_EQ(main.Combofila->itemText(0).toStdString(), "A");
    // The last letter is `'A' + rows - 1`; with 8 rows that is "H".
    EXPECT_EQ(main.Combofila->itemText(g_plate_rows - 1).toStdString(), std::string(1, char('A' + g_plate_rows - 1)));
    ASSERT_EQ(main.Combocol->count(), g_plate_cols);
    // With 12 columns the last item is "12".
    EXPECT_EQ(main.Combocol->itemText(g_plate_cols - 1).toStdString(), std::to_string(g_plate_cols));
    ASSERT_GT(main.combogrup->count(), 0);
    EXPECT_EQ(main.combogrup->currentText().left(4).toStdString(), "000_");
    // Every listed channel is a ChannelLabel: letter, column, ".", beam.
    for (int i = 0; i < main.lstgrup->count(); ++i) {
        QString t = main.lstgrup->item(i)->text();
        // Only the shape of each entry is checked: an uppercase first character and a dot
        // somewhere in the text.
        EXPECT_TRUE(t.at(0).isUpper() && t.contains('.')) << t.toStdString();
    }
}

TEST_F(MainControls, ScreenshotsOfLauncherAndMainWindow) {
    Prepare();
    Frm_Main& main = FrmMain();
    main.SetCommandLine("");
    ASSERT_TRUE(main.Form_Load());
    // `mkpath` creates the folder and any missing parents, and succeeds if the folder is already
    // there.
    QDir().mkpath(VONDREL_SCREENSHOT_DIR);
    const std::string dir = VONDREL_SCREENSHOT_DIR;
    // The launcher is repainted so that the grab captures a finished picture.
    FrmInit().repaint();
    ASSERT_TRUE(FrmInit().grab().save(QString::fromStdString(dir + "/launcher.png")));
    // The simulated instrument is started on the test's home folder and the configured port before
    // the launcher's second option is clicked.
    ScaleForSimulator();
    testing::SimProcess sim(home.Path(), g_com_port);
    FrmInit().cmd_option2->click();
    main.resize(1024, 768);
    // Pending resize and paint events are handled before the grab, so the picture shows the
    // 1024×768 layout.
    QCoreApplication::processEvents();
    ASSERT_TRUE(main.grab().save(QString::fromStdString(dir + "/main_window.png")));
    // Both pictures must exist on disk after saving.
    EXPECT_TRUE(platform::FileExists(dir + "/launcher.png"));
    EXPECT_TRUE(platform::FileExists(dir + "/main_window.png"));
}

}  // namespace
}  // namespace vondrel

namespace vondrel {
namespace {

// A start removes what saves killed half-way left in the program folder (the
// folder of project 0 here); a file of the user's that only looks alike stays.
TEST_F(MainControls, AStartRemovesTheTemporariesOfInterruptedSaves) {
    // The stray files are written before `Form_Load`, since the removal happens during loading.
    Prepare();
    home.Write(".vondrel.tmp-Ab3xYz", "half a save");
    home.Write("config.dat.tmp-Q9w8E7", "half a save");
    home.Write("notes.txt.tmp-Ab3xYz", "the user's");
    Frm_Main& main = FrmMain();
    main.SetCommandLine("");
    ASSERT_TRUE(main.Form_Load());
    EXPECT_FALSE(home.Exists(".vondrel.tmp-Ab3xYz"));
    EXPECT_FALSE(home.Exists("config.dat.tmp-Q9w8E7"));
    // The user's file keeps its content as well as its name.
    EXPECT_EQ(home.Read("notes.txt.tmp-Ab3xYz"), "the user's");
}

}  // namespace
}  // namespace vondrel
