/*
 * Builds and runs a technical panel for a grid of 24 columns by 16 rows of channels, in a Mini or
 * a Twin variant. MakeControls lays out and wires the widgets once, and Form_Load then fills the
 * selectors and draws the empty grid. Cmd_online_Click runs a live loop that calls
 * ReadRealTimeLevels on each step; that call fills m_history and redraws the well map and the
 * selected channel's trace. Cmd_offline_Click ends the loop by resetting m_online, a flag that the
 * loop, the gain-curve test and the register writes all check. Register writes, Auto-Gain,
 * autocalibration and the test refuse to run during acquisition and hold the port through
 * PortHold; one Mini panel is kept in g_panel and created on demand.
 */
#include "techpanel/Frm_Vetrol.h"
#include "platform/qt/EditableComboBox.h"
#include "platform/qt/NamedWidget.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>
#include <optional>
#include <QSignalBlocker>
#include <QTimer>

#include "device/ModCOMM.h"
#include "device/PortHold.h"
#include "mainwindow/Canvas.h"
#include "mainwindow/Frm_Init.h"
#include "mainwindow/Frm_Main.h"
#include "mainwindow/MainGlobals.h"
#include "mainwindow/ProgramEnd.h"
#include "mainwindow/QtText.h"
#include "mainwindow/Shape.h"
#include "mainwindow/Windows.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/Files.h"
#include "platform/ProgramFolder.h"
#include "platform/qt/WindowPlacement.h"
#include "store/FileLinks.h"
#include "store/Globals.h"
#include "store/SettingsText.h"
#include "techpanel/AutoGain.h"
#include "techpanel/PanelDevice.h"

namespace vondrel {

using namespace techpanel;

namespace {

// Colours for the canvases; kMarkerGrey paints over the red hover markers that Picwell_MouseMove
// draws along Picwell's top and left edges.
constexpr uint32_t kRed = Rgb(255, 0, 0);
constexpr uint32_t kBlue = Rgb(0, 0, 255);
constexpr uint32_t kWhite = Rgb(255, 255, 255);
constexpr uint32_t kBlack = 0;
constexpr uint32_t kMarkerGrey = Rgb(224, 224, 224);
// Refusal texts used by OperationAllowed, SendSelectedChannel and cmdTEST_Click, so each refusal
// reads the same wherever it happens.
const char* const kOfflineRefusal = "Operation not possible in OFFLINE mode";
const char* const kRunRefusal = "Stop acquisition before Testing";

// The Mini panel that FrmVetrolMini hands out. The destructor and FinishUnload reset it when that
// panel goes, so the next call builds a new one.
Frm_Vetrol* g_panel = nullptr;

// Where the user left the technical menu's panel when closing it with its
// title bar: the next panel opens there, as after EXIT, which only hides it.
std::optional<QRect>& ClosedPanelPlace() {
    // A function-local static outlives each panel, so a place recorded by one closed panel is used
    // by the next one created. It stays empty until closeEvent records a spontaneous close.
    static std::optional<QRect> place;
    return place;
}

}  // namespace

// The controls must exist before Form_Load runs, because Form_Load fills the selectors and draws
// on the canvases.
Frm_Vetrol::Frm_Vetrol(PanelVariant variant, QWidget* parent) : QWidget(parent), variant_(variant) {
    setObjectName(variant == PanelVariant::Mini ? "Frm_Vetrol_mini" : "Frm_Vetrol");
    setWindowTitle("Form1");
    MakeControls();
    Form_Load();
}

Frm_Vetrol::~Frm_Vetrol() {
    if (g_panel == this) g_panel = nullptr;
}

// Places the controls at fixed pixel positions: three canvases on the left and a column of rows at
// x=620. It then moves them all onto a scrollable page and connects each signal to its handler.
void Frm_Vetrol::MakeControls() {
    auto place = [](QWidget* w, int x, int y, int wd, int ht) { w->setGeometry(x, y, wd, ht); };
    Picwell = Make<Canvas>(this, "Picwell");
    place(Picwell, 10, 10, 600, 400);
    Picwell->SetBackColor(kBlack);
    Picwell->setMouseTracking(true);
    // The filter sends Picwell's mouse moves and presses to eventFilter, which turns pixels into
    // grid coordinates.
    Picwell->installEventFilter(this);
    Picwell_out = Make<Canvas>(this, "Picwell_out");
    place(Picwell_out, 620, 10, 240, 160);
    Picwell_out->SetBackColor(kBlack);
    Picreal = Make<Canvas>(this, "Picreal");
    place(Picreal, 10, 420, 600, 270);
    Picreal->SetBackColor(kWhite);

    Combofila = Make<QComboBox>(this, "Combofila");
    place(Combofila, 620, 180, 50, 24);
    Combocol = Make<QComboBox>(this, "Combocol");
    place(Combocol, 675, 180, 55, 24);
    lblcanal = Make<QLabel>(this, "lblcanal", "0");
    place(lblcanal, 740, 180, 50, 24);
    lblnchannel = Make<QLabel>(this, "lblnchannel", "A0");
    place(lblnchannel, 800, 180, 60, 24);

    // Running top of the next row in the right-hand column; each helper below moves it down 28
    // pixels after placing its row.
    int y = 210;
    // Places one row of caption, box, "+" and "-". The first call lands at y=210, the second at
    // 238 and the third at 266, and the status row then follows at 294.
    auto stepper = [&](QLineEdit*& box, QPushButton*& up, QPushButton*& down, const char* boxName, const char* upName,
                       const char* downName, const char* start, const char* label) {
        auto* l = new QLabel(label, this);
        place(l, 620, y, 90, 24);
        box = Make<QLineEdit>(this, boxName, start);
        place(box, 710, y, 50, 24);
        up = Make<QPushButton>(this, upName, "+");
        place(up, 765, y, 30, 24);
        down = Make<QPushButton>(this, downName, "-");
        place(down, 800, y, 30, 24);
        y += 28;
    };
    stepper(txtzoom, Command10, Command11, "txtzoom", "Command10", "Command11", "0", "Zoom");
    stepper(txt_brillo, mas, menos, "txt_brillo", "mas", "menos", "255", "Brillo Pixels");
    stepper(txt_pixsize, pix_mas, pix_menos, "txt_pixsize", "pix_mas", "pix_menos", "1", "Pixel_Size");

    auto* ls = new QLabel("Status:", this);
    place(ls, 620, y, 90, 24);
    lblstatus = Make<QLabel>(this, "lblstatus", "ENABLED");
    place(lblstatus, 710, y, 100, 24);
    // A double-click on the status text toggles the selected channel's enabled flag through
    // eventFilter.
    lblstatus->installEventFilter(this);
    y += 28;
    // Places a caption, a box and a horizontal bar. Threshold runs 0..20 (ShowChannel can raise
    // the top), while gain and power run 0..7, the same range the write handlers accept.
    auto scrollRow = [&](QLineEdit*& box, QScrollBar*& bar, const char* boxName, const char* barName, int max,
                         const char* label) {
        auto* l = new QLabel(label, this);
        place(l, 620, y, 90, 24);
        box = Make<QLineEdit>(this, boxName, "0");
        place(box, 710, y, 50, 24);
        bar = new QScrollBar(Qt::Horizontal, this);
        bar->setObjectName(barName);
        bar->setRange(0, max);
        place(bar, 765, y, 120, 20);
        y += 28;
    };
    scrollRow(txt_threshold, Scroll_threshold, "txt_threshold", "Scroll_threshold", 20, "Threshold:");
    scrollRow(txtgain, scrollgain, "txtgain", "scrollgain", 7, "Gain");
    scrollRow(txtpower, scrollpower, "txtpower", "scrollpower", 7, "Power");
    lblout = Make<QLabel>(this, "lblout", "OUT");
    place(lblout, 620, y, 100, 24);
    y += 28;

    Cmd_online = Make<QPushButton>(this, "Cmd_online", "ONLINE");
    place(Cmd_online, 620, y, 90, 28);
    shapeonline = new Shape(this);
    shapeonline->setObjectName("shapeonline");
    place(shapeonline, 715, y + 4, 20, 20);
    Cmd_offline = Make<QPushButton>(this, "Cmd_offline", "OFFLINE");
    place(Cmd_offline, 740, y, 90, 28);
    shapeoffline = new Shape(this);
    shapeoffline->setObjectName("shapeoffline");
    place(shapeoffline, 835, y + 4, 20, 20);
    y += 32;
    TXT_com = Make<QLabel>(this, "TXT_com", "OFFLINE Mode");
    place(TXT_com, 620, y, 120, 24);
    y += 28;

    // Hidden while the page is built; Form_Load shows the station choice only for the Mini
    // variant.
    frame_station = new QGroupBox("STATION NUMBER", this);
    frame_station->setObjectName("frame_station");
    place(frame_station, 620, y, 380, 50);
    for (int k = 0; k < 4; ++k) {
        const std::string name = "option_station" + std::to_string(k);
        // Buttons are named option_station0..3 and captioned STATION 1..4; Station() returns the
        // zero-based index of the checked one.
        option_station[static_cast<size_t>(k)] =
            Make<QRadioButton>(frame_station, name.c_str(), Q("STATION " + std::to_string(k + 1)));
        place(option_station[static_cast<size_t>(k)], 8 + 92 * k, 20, 90, 24);
    }
    option_station[0]->setChecked(true);
    frame_station->setVisible(false);
    y += 56;

    Combomode = Make<QComboBox>(this, "Combomode");
    // An editable combo returns its edit text from currentText, which is what Cmdcalibrar_Click
    // compares with "Max.Gain".
    MakeEditable(Combomode);
    Combomode->setEditText("Max.Gain");
    place(Combomode, 620, y, 100, 24);
    auto* la = new QLabel("Auto-Adjust to:", this);
    place(la, 725, y, 95, 24);
    Txtajuste = Make<QLineEdit>(this, "Txtajuste", "90");
    place(Txtajuste, 820, y, 40, 24);
    Cmdcalibrar = Make<QPushButton>(this, "Cmdcalibrar", "<CALIBRATE>& Auto-Gain");
    place(Cmdcalibrar, 865, y, 140, 24);
    Cmdcalibrar->setMinimumWidth(140);
    y += 28;
    lblcalibrando = Make<QLabel>(this, "lblcalibrando", "Setting blank...");
    place(lblcalibrando, 620, y, 200, 24);
    lblcalibrando->setVisible(false);
    y += 28;
    txt_ganancia = Make<QLineEdit>(this, "txt_ganancia", "6");
    place(txt_ganancia, 620, y, 40, 24);
    txt_power = Make<QLineEdit>(this, "txt_power", "6");
    place(txt_power, 665, y, 40, 24);
    cmd_setcalibra = Make<QPushButton>(this, "cmd_setcalibra", "SET");
    place(cmd_setcalibra, 710, y, 60, 24);
    Cmd_setall = Make<QPushButton>(this, "Cmd_setall", "Set All");
    place(Cmd_setall, 775, y, 70, 24);
    cmd_autocalibra = Make<QPushButton>(this, "cmd_autocalibra", "Autocalibra");
    place(cmd_autocalibra, 850, y, 90, 24);
    txt_autocal = Make<QLineEdit>(this, "txt_autocal", "120");
    place(txt_autocal, 945, y, 50, 24);
    // Autocalibration exists only for Mini, and cmd_autocalibra_Click also returns at once for any
    // other variant.
    if (variant_ == PanelVariant::Twin) {
        cmd_autocalibra->setVisible(false);
        txt_autocal->setVisible(false);
    }
    y += 28;
    cmdTEST = Make<QPushButton>(this, "cmdTEST", "TEST CURVA DE GANANCIA");
    place(cmdTEST, 620, y, 180, 24);
    txt_test = Make<QLineEdit>(this, "txt_test", "Gain=0;Pinhole=0");
    place(txt_test, 805, y, 140, 24);
    y += 28;
    picturecal = Make<Canvas>(this, "picturecal");
    place(picturecal, 620, y, 380, 16);
    y += 22;
    Cmdsend = Make<QPushButton>(this, "Cmdsend", "Auto-Adjust");
    place(Cmdsend, 620, y, 90, 24);
    Command1 = Make<QPushButton>(this, "Command1", "Auto Set Blank");
    place(Command1, 715, y, 110, 24);
    CmdCalibrate = Make<QPushButton>(this, "CmdCalibrate", "Calibrate");
    place(CmdCalibrate, 830, y, 80, 24);
    y += 30;
    // The three tables line up by index: name, caption and member pointer of each navigation
    // button along the bottom row.
    const char* names[] = {"Command2", "Command21", "Command22", "Command24"};
    const char* captions[] = {"EXIT", "Main", "Setup", "OffLine"};
    QPushButton** nav[] = {&Command2, &Command21, &Command22, &Command24};
    for (int k = 0; k < 4; ++k) {
        *nav[k] = Make<QPushButton>(this, names[k], captions[k]);
        place(*nav[k], 620 + 95 * k, y, 90, 28);
    }
    // The window holds its last row with the margin it keeps at the top, and
    // is never made smaller than its contents, which stay where they are.
    const QSize whole(1010, y + 28 + 10);
    // The controls stand on a page of that size inside a scroll area, so that
    // on a screen too small for the page the window is smaller and scrolls.
    auto* page = new QWidget;
    page->setObjectName("panel_page");
    // Every non-window child widget moves onto the page, and the page then becomes the scroll
    // area's only content.
    for (QObject* child : children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow()) continue;
        // setParent hides a widget, so each one is shown again unless it was explicitly hidden
        // before. This keeps frame_station and lblcalibrando hidden.
        const bool hidden = w->isHidden();
        w->setParent(page);
        w->setVisible(!hidden);
    }
    // The page has a fixed size, so its controls keep their positions and the scroll area supplies
    // scroll bars when the window is smaller.
    page->setFixedSize(whole);
    auto* scroll = Named(new QScrollArea(this), "panel_scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    setMinimumSize(whole);
    resize(whole);
    // Created after the reparenting loop, so it stays a child of the panel itself;
    // Cmd_offline_Click stops it.
    Timerreal = new QTimer(this);
    Timerreal->setObjectName("Timerreal");

    // activated is emitted only when the user picks an item, so ShowChannel's setCurrentIndex
    // calls do not run these handlers again.
    connect(Combocol, &QComboBox::activated, this, [this] { Combocol_Click(); });
    connect(Combofila, &QComboBox::activated, this, [this] { Combofila_Click(); });
    connect(Command10, &QPushButton::clicked, this, [this] { Command10_Click(); });
    connect(Command11, &QPushButton::clicked, this, [this] { Command11_Click(); });
    connect(mas, &QPushButton::clicked, this, [this] { mas_Click(); });
    connect(menos, &QPushButton::clicked, this, [this] { menos_Click(); });
    connect(pix_mas, &QPushButton::clicked, this, [this] { pix_mas_Click(); });
    connect(pix_menos, &QPushButton::clicked, this, [this] { pix_menos_Click(); });
    // valueChanged also fires on setValue from code, which is why ShowChannel and
    // Picwell_MouseDown block these bars while they fill them.
    connect(Scroll_threshold, &QScrollBar::valueChanged, this, [this] { Scroll_threshold_Change(); });
    connect(scrollgain, &QScrollBar::valueChanged, this, [this] { scrollgain_Change(); });
    connect(scrollpower, &QScrollBar::valueChanged, this, [this] { scrollpower_Change(); });
    connect(Cmd_online, &QPushButton::clicked, this, [this] { Cmd_online_Click(); });
    connect(Cmd_offline, &QPushButton::clicked, this, [this] { Cmd_offline_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(Command21, &QPushButton::clicked, this, [this] { Command21_Click(); });
    connect(Command22, &QPushButton::clicked, this, [this] { Command22_Click(); });
    connect(Command24, &QPushButton::clicked, this, [this] { Command24_Click(); });
    connect(Cmd_setall, &QPushButton::clicked, this, [this] { Cmd_setall_Click(); });
    connect(cmd_setcalibra, &QPushButton::clicked, this, [this] { cmd_setcalibra_Click(); });
    connect(Cmdcalibrar, &QPushButton::clicked, this, [this] { Cmdcalibrar_Click(); });
    connect(cmd_autocalibra, &QPushButton::clicked, this, [this] { cmd_autocalibra_Click(); });
    connect(cmdTEST, &QPushButton::clicked, this, [this] { cmdTEST_Click(); });
    connect(Timerreal, &QTimer::timeout, this, [this] { Timerreal_Timer(); });
}

// Resets the hover cell, the online flag, the history and the trace maxima. It fills the row
// selector A..P and the column selector 1..24, then draws the empty grid and trace area.
void Frm_Vetrol::Form_Load() {
    frame_station->setVisible(variant_ == PanelVariant::Mini);
    m_hover_column = 0;
    m_hover_row = 0;
    m_online = 0;
    Combomode->clear();
    Combomode->addItems({"Max.Gain", "Max.Power"});
    Combomode->setCurrentIndex(-1);
    Combomode->setEditText("Max.Gain");
    // The item index is the row within a column, so ShowChannel can select it with channel % 16:
    // channel 37 gives index 5, "F".
    for (int j = 0; j < 16; ++j) Combofila->addItem(QString(QChar(65 + j)));
    for (int c = 1; c <= 24; ++c) Combocol->addItem(QString::number(c));
    // Index -1 leaves both selectors blank until a channel is chosen with them or by clicking the
    // grid.
    Combofila->setCurrentIndex(-1);
    Combocol->setCurrentIndex(-1);
    m_history.ClearLevels();
    m_trace_max.fill(0);
    Txtajuste->setText(QString::number(g_cal_value));
    if (g_cal_mode == 0) Combomode->setEditText("0_Max.Gain");
    SetIndicators(false);
    DrawPanelAxes();
    m_history.slot = 0;
    Picreal->Scale(-60, 2150, 620, -250);
    Picreal->Cls();
    m_panel_zoom = 0;
    ClearPanelTrace();
    // Reserves room for four segments per history slot, so refills in DrawPanelTrace need not
    // reallocate.
    segments_.reserve(4 * kHistorySlots);
}

// Online shows a green online shape and a grey offline one; offline shows grey and red. The
// well-out canvas border also changes with the mode.
void Frm_Vetrol::SetIndicators(bool online) {
    shapeonline->SetFill(online ? std::optional<uint32_t>(Rgb(0, 255, 0)) : std::optional<uint32_t>(Rgb(128, 128, 128)));
    shapeoffline->SetFill(online ? std::optional<uint32_t>(Rgb(128, 128, 128)) : std::optional<uint32_t>(Rgb(255, 0, 0)));
    Picwell_out->SetBorderStyle(online ? 0 : 1);
    // The mode's label says the mode the panel is in.
    if (TXT_com) TXT_com->setText(online ? "ONLINE Mode" : "OFFLINE Mode");
}

// Twin always uses station 0. Mini returns the checked button's index, or -1 if none is checked;
// callers either clamp that to 0 or skip the live read.
int Frm_Vetrol::Station() const {
    if (variant_ == PanelVariant::Twin) return 0;
    for (int k = 0; k < 4; ++k)
        if (option_station[static_cast<size_t>(k)]->isChecked()) return k;
    return -1;
}

// Reads the channel back from lblcanal, the one place it is stored. For example "37" gives 37 and
// "-2" gives 0; the result is kept within 0..384.
int Frm_Vetrol::SelectedChannel() const {
    const double c = RoundHalfEven(Val(Str(lblcanal->text())));
    return c < 0 ? 0 : c > 384 ? 384 : static_cast<int>(c);
}

// Expects a channel within the selectors and the per-channel arrays. Channel 37 selects row index
// 5 and column index 2 (column "3"), then shows its threshold and enabled state.
void Frm_Vetrol::ShowChannel(int channel) {
    Combofila->setCurrentIndex(channel % 16);
    Combocol->setCurrentIndex(channel / 16);
    lblcanal->setText(QString::number(channel));
    const double t = g_channel_threshold[static_cast<size_t>(channel)][0];
    txt_threshold->setText(Q(FormatReal(t)));
    {
        // The scroll bar follows without storing its rounded value back.
        const QSignalBlocker block(Scroll_threshold);
        // The top is raised to the rounded threshold when it exceeds 20, so setValue does not clip
        // it. A threshold of 35.4 sets both the maximum and the value to 35.
        Scroll_threshold->setMaximum(t > 20 ? static_cast<int>(RoundHalfEven(t)) : 20);
        Scroll_threshold->setValue(static_cast<int>(RoundHalfEven(t)));
    }
    // Zero is stored as disabled; lblstatus_DblClick stores -1 for enabled, and any non-zero value
    // reads as ENABLED.
    lblstatus->setText(g_channel_enabled[static_cast<size_t>(channel)] == 0 ? "DISABLED" : "ENABLED");
}

// A running acquisition is checked first, so it is reported even when the panel is also offline.
// The offline check applies only to operations that talk to the instrument.
bool Frm_Vetrol::OperationAllowed(bool needsInstrument) {
    if (g_run_state != 0) {
        platform::MsgBox(kRunRefusal);
        return false;
    }
    if (needsInstrument && g_offline != 0) {
        platform::MsgBox(kOfflineRefusal);
        return false;
    }
    return true;
}

// With either selector blank or not mapping to a channel, nothing changes; otherwise the channel
// becomes the global selection and is shown.
void Frm_Vetrol::Combocol_Click() {
    const auto ch = SelectorChannel(Str(Combocol->currentText()), Str(Combofila->currentText()));
    if (!ch) return;
    g_selected_channel = static_cast<int16_t>(*ch);
    lblcanal->setText(QString::number(*ch));
    ShowChannel(*ch);
}
// Both selectors share one handler, so a channel is shown once both of its parts are set,
// whichever is picked last.
void Frm_Vetrol::Combofila_Click() { Combocol_Click(); }

// Works in Picwell's scaled units, where each cell is 100 units square. When the cell changes or
// the pointer leaves the grid, the old markers are painted grey; the new ones are painted red.
// Column 2, row 5 puts the top bar at x 210..280 and the left bar at y 510..580.
void Frm_Vetrol::Picwell_MouseMove(int /*button*/, double x, double y) {
    const Cell c = HoverCell(x, y);
    const bool outside = c.column < 0 || c.row < 0;
    if (c.column != m_hover_column || outside)
        Picwell->FilledBox(100 * m_hover_column + 10, 0, 100 * m_hover_column + 80, 4, kMarkerGrey);
    if (c.row != m_hover_row || outside)
        Picwell->FilledBox(0, 100 * m_hover_row + 10, 4, 100 * m_hover_row + 80, kMarkerGrey);
    if (!outside) {
        Picwell->FilledBox(0, 100 * c.row + 10, 4, 100 * c.row + 80, kRed);
        Picwell->FilledBox(100 * c.column + 10, 0, 100 * c.column + 80, 4, kRed);
        lblnchannel->setText(Q(CellName(c.column, c.row)));
    }
    // Negative cells are stored as well, so Picwell_MouseDown can see through CellInGrid that the
    // pointer is off the grid.
    m_hover_column = c.column;
    m_hover_row = c.row;
}

// Only the left button, mapped to 1 by eventFilter, selects a channel. Column 2, row 5 gives
// channel 16*2+5 = 37. The instrument is read only in ONLINE mode with no acquisition running and
// the port available.
void Frm_Vetrol::Picwell_MouseDown(int button, double /*x*/, double /*y*/) {
    if (button != 1 || !CellInGrid({m_hover_column, m_hover_row})) return;
    const int ch = 16 * m_hover_column + m_hover_row;
    ShowChannel(ch);
    if (m_online != -1) return;
    Picreal->Cls();
    ClearPanelTrace();
    if (g_offline != 0 || g_run_state != 0) return;
    int16_t b = -1;
    {
        // The inner scope releases the port before the controls are updated.
        const PortHold hold;
        b = ReadSettingByte(variant_, ch, 3);
    }
    lblout->setText(QString::number(b));
    // A negative byte means the read failed; the gain and power controls then keep their values.
    if (b < 0) return;
    // Fill the controls without any write: the byte read is what the
    // instrument already holds.
    const QSignalBlocker bg(scrollgain), bp(scrollpower);
    scrollgain->setValue(SettingGain(b));
    txtgain->setText(QString::number(SettingGain(b)));
    scrollpower->setValue(SettingPower(b));
    txtpower->setText(QString::number(SettingPower(b)));
}

// Zoom steps up to at most 10. The peak of each channel's history is taken again so the redrawn
// trace fits the new zoom.
void Frm_Vetrol::Command10_Click() {
    if (m_panel_zoom < 10) ++m_panel_zoom;
    txtzoom->setText(QString::number(m_panel_zoom));
    for (int ch = 0; ch < kHistoryChannels; ++ch) m_trace_max[static_cast<size_t>(ch)] = m_history.TraceMax(ch);
    Picreal->Cls();
    ClearPanelTrace();
    DrawPanelTrace();
}

// Zoom steps down to at least 0, and the maxima are refreshed only while still zoomed in.
void Frm_Vetrol::Command11_Click() {
    if (m_panel_zoom > 0) --m_panel_zoom;
    txtzoom->setText(QString::number(m_panel_zoom));
    if (m_panel_zoom > 0)
        for (int ch = 0; ch < kHistoryChannels; ++ch) m_trace_max[static_cast<size_t>(ch)] = m_history.TraceMax(ch);
    Picreal->Cls();
    ClearPanelTrace();
    DrawPanelTrace();
}

// The stepped brightness and dot size go back into their boxes only. The online loop reads those
// boxes on each scan step, so a change shows at the next step.
void Frm_Vetrol::mas_Click() { txt_brillo->setText(QString::number(BrightnessUp(BoxNumber(Str(txt_brillo->text()))))); }
void Frm_Vetrol::menos_Click() { txt_brillo->setText(QString::number(BrightnessDown(BoxNumber(Str(txt_brillo->text()))))); }
void Frm_Vetrol::pix_mas_Click() { txt_pixsize->setText(QString::number(DotSizeUp(BoxNumber(Str(txt_pixsize->text()))))); }
void Frm_Vetrol::pix_menos_Click() { txt_pixsize->setText(QString::number(DotSizeDown(BoxNumber(Str(txt_pixsize->text()))))); }

// Asks before toggling the state the label shows; any reply but Yes leaves both the label and
// g_channel_enabled unchanged.
void Frm_Vetrol::lblstatus_DblClick() {
    const int ch = SelectedChannel();
    const bool enabled = lblstatus->text() == "ENABLED";
    const std::string q = std::string(enabled ? "Do you like to Disable Channel " : "Do you like to Enable Channel ") +
                          Str(lblcanal->text()) + "?";
    if (platform::Ask(q, platform::Buttons::YesNoCancel) != platform::Reply::Yes) return;
    lblstatus->setText(enabled ? "DISABLED" : "ENABLED");
    g_channel_enabled[static_cast<size_t>(ch)] = enabled ? 0 : -1;
}

// EXIT. When Twin is online, the current COM port's entry in multitsk.dat is set to 0 for ports
// 1..15, and close() then runs closeEvent and the unload. Mini goes offline and only hides, so
// FrmVetrolMini can show the same panel again.
void Frm_Vetrol::Command2_Click() {
    if (variant_ == PanelVariant::Twin) {
        if (g_offline == 0) {
            const std::string path = platform::JoinPath(platform::ProgramFolder(), "multitsk.dat");
            if (const auto text = platform::ReadTextFile(path)) {
                PortTable t = ParseMultitsk(*text);
                platform::SleepMs(50);
                // A port number outside 1..15 leaves the table as it was read, and the file is
                // then rewritten unchanged.
                if (g_com_port >= 1 && g_com_port <= 15) t[static_cast<size_t>(g_com_port)] = 0;
                platform::ReplaceTextFile(path, FormatMultitsk(t), store::LinksFor(path));
            }
        }
        FrmInit().show();
        close();
        return;
    }
    Cmd_offline_Click();
    FrmInit().show();
    hide();
}

// Twin switches to the main window and keeps this panel; the other variant treats Main the same as
// EXIT.
void Frm_Vetrol::Command21_Click() {
    if (variant_ == PanelVariant::Twin) {
        FrmMain().show();
        hide();
        return;
    }
    Command2_Click();
}

// Without a registered hook the panel explains and stays open; otherwise it hides after handing
// over.
void Frm_Vetrol::Command22_Click() {
    if (!Hooks().showSetup) {
        platform::MsgBox("The project setup window is not available in this version.");
        return;
    }
    Hooks().showSetup();
    hide();
}

void Frm_Vetrol::Command24_Click() {
    if (!Hooks().showBrowser) {
        platform::MsgBox("The recorded experiments browser is not available in this version.");
        return;
    }
    Hooks().showBrowser();
    hide();
}

// Runs from FinishUnload, so the main window comes back whenever the panel is finally unloaded.
void Frm_Vetrol::Form_Unload() { FrmMain().show(); }

// Only a spontaneous close of the current g_panel while it is visible records its place; close()
// called from code is not spontaneous. Going offline makes a running live loop stop at its next
// check.
void Frm_Vetrol::closeEvent(QCloseEvent* event) {
    if (event->spontaneous() && g_panel == this && isVisible()) ClosedPanelPlace() = geometry();
    Cmd_offline_Click();
    if (loopDepth_ > 0) {
        // The loop returns at its next check and the window goes then.
        unloadPending_ = true;
        hide();
        event->ignore();
        return;
    }
    event->accept();
    FinishUnload();
}

// Both closeEvent and the end of the live loop can reach here, and unloaded_ makes the second call
// do nothing. deleteLater keeps the object alive while the calling frame returns.
void Frm_Vetrol::FinishUnload() {
    if (unloaded_) return;
    unloaded_ = true;
    hide();
    Form_Unload();
    if (g_panel == this) g_panel = nullptr;
    deleteLater();
}

// Converts the pointer from pixels into Picwell's scale. A press first runs the move handler so
// the hover cell matches the click point, and any button other than left arrives as 2. Handled
// events return true and go no further.
bool Frm_Vetrol::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Picwell && (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress)) {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPointF p = Picwell->FromPixel(me->position().x(), me->position().y());
        if (event->type() == QEvent::MouseMove) Picwell_MouseMove(0, p.x(), p.y());
        else {
            Picwell_MouseMove(0, p.x(), p.y());
            Picwell_MouseDown(me->button() == Qt::LeftButton ? 1 : 2, p.x(), p.y());
        }
        return true;
    }
    if (watched == lblstatus && event->type() == QEvent::MouseButtonDblClick) {
        lblstatus_DblClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- register writing ---------------------------------------------------------

void Frm_Vetrol::Scroll_threshold_Change() {
    // Stores only the bar's integer value as the channel's threshold; nothing is written to the
    // instrument, and ReadRealTimeLevels uses it for the peak line.
    txt_threshold->setText(QString::number(Scroll_threshold->value()));
    g_channel_threshold[static_cast<size_t>(SelectedChannel())][0] = Scroll_threshold->value();
}

// Each step of the bar writes the selected channel at once, through SendSelectedChannel.
void Frm_Vetrol::scrollgain_Change() {
    txtgain->setText(QString::number(scrollgain->value()));
    SendSelectedChannel();
}

void Frm_Vetrol::scrollpower_Change() {
    txtpower->setText(QString::number(scrollpower->value()));
    SendSelectedChannel();
}

// Offline or not online, it returns without a message; during acquisition it explains. Both boxes
// must parse as 0..7. Mini addresses a register from SelectedRegisterOf under a fixed first byte,
// other variants use WriteAddressOf for station 0, and the reply is shown in lblout.
void Frm_Vetrol::SendSelectedChannel() {
    if (m_online != -1 || g_offline != 0) return;
    if (g_run_state != 0) {
        platform::MsgBox(kRunRefusal);
        return;
    }
    const auto gain = ParseSettingBox(Str(txtgain->text())), power = ParseSettingBox(Str(txtpower->text()));
    if (!gain || !power) {
        platform::MsgBox("Invalid value: 0 to 7");
        return;
    }
    const int ch = SelectedChannel();
    const int reg = SelectedRegisterOf(variant_, ch);
    const RegisterAddress a = variant_ == PanelVariant::Mini ? RegisterAddress{0x80, reg} : WriteAddressOf(variant_, 0, ch);
    const PortHold hold;
    WriteRegisterUnchecked(a, ChannelSettingByte(*gain, *power), [&](int16_t r) { lblout->setText(QString::number(r)); });
}

// Writes one byte built from the gain and power boxes to every register of the variant, holding
// the port for the whole loop. An invalid box stops the loop at its first pass, before any write.
void Frm_Vetrol::Cmd_setall_Click() {
    if (m_online != -1) return;
    if (!OperationAllowed(true)) return;
    const int count = variant_ == PanelVariant::Mini ? kMiniRegisters : kPanelChannels;
    const PortHold hold;
    for (int r = 0; r < count; ++r) {
        const auto gain = ParseSettingBox(Str(txtgain->text())), power = ParseSettingBox(Str(txtpower->text()));
        if (!gain || !power) {
            platform::MsgBox("Invalid value: 0 to 7");
            return;
        }
        const RegisterAddress a = variant_ == PanelVariant::Mini ? RegisterAddress{0x80, r} : WriteAddressOf(variant_, 0, r);
        WriteRegisterUnchecked(a, ChannelSettingByte(*gain, *power), [&](int16_t b) { lblout->setText(QString::number(b)); });
    }
}

// Writes the calibration gain and power to each register and draws one red mark per register on
// picturecal, whose scale is 0..383. "6,5" is read as 6.5 and written as 6, while 7.9 gives 7.
void Frm_Vetrol::cmd_setcalibra_Click() {
    if (!OperationAllowed(true)) return;
    picturecal->Scale(0, 0, 383, 10);
    picturecal->Cls();
    double gv = 0, pv = 0;
    auto number = [](QLineEdit* box, double& v) {
        std::string t = Str(box->text());
        std::replace(t.begin(), t.end(), ',', '.');
        return ParseNumber(t, v);
    };
    // The whole part of each value is written; one outside 0..7, however
    // large, is refused as a box that holds no number is.
    const auto inRange = [](double v) { return std::floor(v) >= 0 && std::floor(v) <= 7; };
    if (!number(txt_ganancia, gv) || !number(txt_power, pv) || !inRange(gv) || !inRange(pv)) {
        platform::MsgBox("Invalid value: 0 to 7");
        return;
    }
    const int gain = static_cast<int>(std::floor(gv)), power = static_cast<int>(std::floor(pv));
    // With no station checked, station 0 is used.
    const int station = std::max(0, Station());
    const int last = variant_ == PanelVariant::Mini ? kMiniRegisters : kPanelChannels - 1;
    const PortHold hold;
    for (int r = 0; r <= last; ++r) {
        // A write result of -1 stops the loop, so the marks show how far the writes got.
        if (WriteChannelRegister(variant_, station, r, power, gain) == -1) {
            platform::MsgBox("Communication error. Check COM PORT and equipment connection.");
            return;
        }
        picturecal->Line(r, 0, r, 10, kRed);
    }
}

// Reads the calibration back through techpanel::ReadBackCalibration with the port held, showing
// each channel's number as it is saved. repaint draws the label at once because no events are
// handled during the read.
void Frm_Vetrol::ReadBackCalibration() {
    if (!OperationAllowed(true)) return;
    techpanel::ReadBackResult r;
    {
        const PortHold hold;
        lblcalibrando->setVisible(true);
        r = techpanel::ReadBackCalibration(variant_, [this](int ch) {
            lblcalibrando->setText(Q("Saving CH" + std::to_string(ch)));
            lblcalibrando->repaint();
        });
        lblcalibrando->setVisible(false);
    }
    if (!r.saved) {
        const std::string path = platform::JoinPath(platform::ProgramFolder(), "calvalue.dat");
        platform::MsgBox(SaveFailedMessage("Error writing " + path, path));
        return;
    }
    if (r.unanswered.empty()) {
        platform::MsgBox("Calibration Saving OK");
        return;
    }
    // The file holds old values for these: saying OK would hide it.
    std::string list;
    // At most ten channels are named. With 12 unanswered the message lists the first ten and adds
    // "and 2 more".
    constexpr size_t kNamed = 10;
    for (size_t i = 0; i < std::min(r.unanswered.size(), kNamed); ++i)
        list += (i == 0 ? "CH" : ", CH") + std::to_string(r.unanswered[i]);
    if (r.unanswered.size() > kNamed) list += " and " + std::to_string(r.unanswered.size() - kNamed) + " more";
    platform::MsgBox("Calibration saved, but no reply came from " + list + ": " +
                     (r.unanswered.size() == 1 ? "it keeps its" : "they keep their") + " old values.");
}

// ---- Auto-Gain, autocalibration, gain-curve test ---------------------------------

namespace {

// Lets RunAutoGain ask the panel whether to go on, take a measurement, or write a register,
// without the search knowing the panel.
class PanelAutoGainLink : public AutoGainLink {
public:
    PanelAutoGainLink(Frm_Vetrol& f, int station) : f_(f), station_(station) {}
    // Handles pending events first, so OFFLINE (which hides lblcalibrando) or a close can end the
    // search. The search also stops when acquisition starts or the program ends. A Mini register
    // covers channel 2*reg, so register 5 shows CH10.
    bool Continue(int reg) override {
        platform::PumpEvents();
        if (!f_.lblcalibrando->isVisible() || g_run_state != 0 || ProgramEndRequested()) {
            f_.Cmd_online->setEnabled(true);
            return false;
        }
        const int ch = f_.Variant() == PanelVariant::Mini ? 2 * reg : reg;
        f_.lblcalibrando->setText(Q("Calibrating CH" + std::to_string(ch)));
        f_.lblcalibrando->repaint();
        return true;
    }
    // Waits 100 ms, then reads the register's group into the panel's m_history. m_io_status is set
    // to -1 on failure and 0 on success.
    bool Measure(int reg, int& level) override {
        platform::SleepMs(100);  // WaitDevice
        if (!ReadGroupLevels(f_.Variant(), station_, reg, f_.m_history)) {
            f_.m_io_status = -1;
            return false;
        }
        f_.m_io_status = 0;
        level = GroupLevelOf(f_.Variant(), f_.m_history, reg);
        return true;
    }
    // A failed write on a live port is told and the search goes on; once the
    // port is lost, the one message of the failed write ends it.
    bool Write(int reg, int power, int gain) override {
        return WriteChannelRegister(f_.Variant(), station_, reg, power, gain) == 1 || !CommPortLost(g_com_port);
    }

private:
    // A reference to the panel; the link lives only on Cmdcalibrar_Click's stack, inside the
    // panel's lifetime.
    Frm_Vetrol& f_;
    int station_;
};

}  // namespace

// Stops the live loop first, so the search does not share the port with it, and keeps ONLINE
// disabled while searching. Only the Max.Gain mode runs the search, over every register of the
// variant.
void Frm_Vetrol::Cmdcalibrar_Click() {
    if (!OperationAllowed(true)) return;
    const int station = std::max(0, Station());
    m_io_status = 0;
    Cmd_offline_Click();
    Cmd_online->setEnabled(false);
    // The target window comes from the Auto-Adjust box, so it is read before the mode check.
    const LevelWindow w = AutoGainWindow(BoxNumber(Str(Txtajuste->text())));
    if (Combomode->currentText() != "Max.Gain") {
        lblcalibrando->setVisible(false);
        return;
    }
    lblcalibrando->setText("starting");
    lblcalibrando->setVisible(true);
    lblcalibrando->repaint();
    const PortHold hold;
    PanelAutoGainLink link(*this, station);
    const AutoGainResult r = RunAutoGain(link, w, variant_ == PanelVariant::Mini ? kMiniRegisters : kPanelChannels);
    // A search that could not read its levels ends with its caption still
    // shown (the message said why), not as after a search that went through.
    if (r.end == AutoGainEnd::Done || r.end == AutoGainEnd::PortLost) lblcalibrando->setVisible(false);
}

// Mini only. When AutocalTarget reports a corrected value, the box is set to "110". Progress
// appears in the button's own caption, repainted at each step.
void Frm_Vetrol::cmd_autocalibra_Click() {
    if (variant_ != PanelVariant::Mini || !OperationAllowed(true)) return;
    const int station = std::max(0, Station());
    bool corrected = false;
    const int target = AutocalTarget(BoxNumber(Str(txt_autocal->text())), corrected);
    if (corrected) txt_autocal->setText("110");
    const PortHold hold;
    RunAutocalibration(station, target, [this](int b) {
        cmd_autocalibra->setText(QString::number(b));
        cmd_autocalibra->repaint();
    });
}

// Needs ONLINE mode (m_online -1). For each pinhole 0..7 and gain 0..7 it sets the instrument,
// takes a set of live samples and appends them to the gain-curve files. OFFLINE, acquisition or
// program end stops it.
void Frm_Vetrol::cmdTEST_Click() {
    if (!OperationAllowed(true)) return;
    if (m_online != -1) {
        platform::MsgBox(kOfflineRefusal);
        return;
    }
    const int station = Station();
    const GainCurveFiles files;
    // The old files are cleared first; a failure names the file and nothing is started.
    if (const auto bad = files.DeleteAll()) {
        platform::MsgBox("Error writing " + *bad);
        return;
    }
    txt_test->setText("Gain=0;Pinhole=0");
    picturecal->Scale(0, 0, 383, 10);
    m_test_running = -1;
    lblcalibrando->setText("");
    lblcalibrando->setVisible(true);
    // Each setting records 6 samples on Mini and 21 on the other variants.
    const int samplesPer = variant_ == PanelVariant::Mini ? 6 : 21;
    std::vector<std::array<int16_t, kPanelChannels>> samples(static_cast<size_t>(samplesPer));
    // The stop conditions: the test flag was reset, OFFLINE was pressed, acquisition started, or
    // the program is ending.
    auto stopped = [this] { return m_test_running == 0 || m_online != -1 || g_run_state != 0 || ProgramEndRequested(); };
    // Takes one live read and waits until ReadRealTimeLevels marks it done. With a negative
    // station nothing is read, so the wait ends only when the test flag is reset.
    auto sample = [&] {
        platform::PumpEvents();
        m_sample_done = 0;
        if (station >= 0) ReadRealTimeLevels(station);
        while (m_sample_done == 0 && m_test_running == -1) platform::SleepPumping(1);
    };
    auto end = [this] {
        m_test_running = 0;
        lblcalibrando->setVisible(false);
    };
    // That is 64 settings. The mark for pinhole 2, gain 3 sits at 6*(8*2+3) = 114 on the 0..383
    // bar, and the last mark is at 378.
    for (int p = 0; p <= 7; ++p) {
        for (int g = 0; g <= 7; ++g) {
            picturecal->Cls();
            {
                const PortHold hold;
                SetTestGainPinhole(variant_, std::max(0, station), p, g);
            }
            txt_test->setText(Q("Gain=" + std::to_string(g) + ";Pinhole=" + std::to_string(p)));
            txt_test->repaint();
            platform::PumpEvents();
            picturecal->Line(6 * (8 * p + g), 0, 6 * (8 * p + g), 10, kRed);
            if (stopped()) return end();
            platform::SleepMs(10);
            // Two reads are taken before the slot is reset, and their levels are not copied into
            // the samples.
            sample();
            sample();
            // Restarts the ring at slot 0, so the samples of this setting fill it from the start.
            m_history.slot = 0;
            std::string caption = "Reading";
            for (int s = 0; s < samplesPer; ++s) {
                lblcalibrando->setText(Q(caption));
                lblcalibrando->repaint();
                caption += ".";
                sample();
                // ReadRealTimeLevels advances the slot after filling it, so the newest row is the
                // one before the current slot. Slot 0 wraps to kHistorySlots-1.
                const int last = m_history.slot == 0 ? kHistorySlots - 1 : m_history.slot - 1;
                const auto& row = m_history.LevelRow(last);
                std::copy(row.begin(), row.begin() + kPanelChannels, samples[static_cast<size_t>(s)].begin());
                if (stopped()) return end();
            }
            // One block per setting is appended; a write failure names the file and ends the test.
            if (const auto bad = files.Append(p, g, samples)) {
                platform::MsgBox(SaveFailedMessage("Error writing " + *bad, *bad));
                return end();
            }
        }
    }
    end();
}

// ---- live loop and display ---------------------------------------------------------

void Frm_Vetrol::ReadRealTimeLevels(int station) {
    // Reads the sample blocks with the port held; the predicate lets the read stop once the panel
    // leaves ONLINE. A failed read drops to offline, which ends the live loop and the test.
    bool ok = true;
    {
        const PortHold hold;
        ok = ReadSampleBlocks(variant_, station, m_history, [this] { return m_online == -1; });
    }
    if (!ok) {
        m_online = 0;
        SetIndicators(false);
        platform::MsgBox(variant_ == PanelVariant::Mini ? "COM ERROR" : "COM Error");
    }
    // Updates the peak line against each channel's threshold, then redraws from the slot just
    // filled. m_sample_done releases the waits in the loop and the test, and Advance then moves to
    // the next slot.
    m_history.UpdatePeakLine([](int ch) { return g_channel_threshold[static_cast<size_t>(ch)][0]; });
    DrawPanelWellMap();
    DrawPanelTrace();
    m_sample_done = 1;
    m_history.Advance();
}

// Draws a lattice of 25 by 17 dots spaced cw and ch apart, shifted by x and y. Calling it again
// with black erases the same dots.
void Frm_Vetrol::ScanStep(const ScanGeometry& g, int x, int y, uint32_t colour) {
    for (int k = 0; k <= 24; ++k)
        for (int r = 0; r <= 16; ++r) Picwell_out->PSet(k * g.cw + x, r * g.ch + y, colour);
}

// loopDepth_ blocks re-entry through the events the loop pumps. The loop runs while m_online stays
// -1, moving a dot lattice across Picwell_out, taking one live reading per step and erasing the
// dots afterwards.
void Frm_Vetrol::Cmd_online_Click() {
    if (loopDepth_ > 0) return;
    if (g_run_state != 0) {
        platform::MsgBox(kRunRefusal);
        return;
    }
    ++loopDepth_;
    Cmd_online->setEnabled(false);
    m_history.count = 0;
    SetIndicators(true);
    DrawPanelAxes();
    Picreal->Cls();
    ClearPanelTrace();
    m_online = -1;
    m_history.ClearLevels();
    Picwell_out->Cls();
    Picwell_out->ScalePixels();
    // Picwell_out's scale is set to its rounded pixel size, so a 240 by 160 canvas spans 0..240
    // and 0..160.
    const double w = Picwell_out->width(), h = Picwell_out->height();
    Picwell_out->Scale(0, 0, RoundHalfEven(w), RoundHalfEven(h));
    const ScanGeometry g = ScanGeometryOf(w, h);
    for (int y = 0; m_online == -1;) {
        for (int x = 0; x <= g.cw; ++x) {
            // Brightness and dot size are read from their boxes on every step, so the stepper
            // buttons take effect while the loop runs.
            const int b = DrawnBrightness(BoxNumber(Str(txt_brillo->text())));
            Picwell_out->SetDrawWidth(DrawnDotSize(BoxNumber(Str(txt_pixsize->text()))));
            ScanStep(g, x, y, Rgb(b, b, b));
            platform::PumpEvents();
            // A run that has started, or the end of the program, stops the loop.
            if ((g_run_state != 0 || ProgramEndRequested()) && m_online == -1) Cmd_offline_Click();
            m_sample_done = 0;
            const int station = Station();
            if (station >= 0) ReadRealTimeLevels(station);
            while (m_sample_done == 0 && m_online == -1) platform::SleepPumping(5);
            // Twin handles events once more before erasing the lattice.
            if (variant_ == PanelVariant::Twin) platform::PumpEvents();
            ScanStep(g, x, y, kBlack);
        }
        // x runs 0..cw inside each pass, and y wraps to 0 once it reaches cw.
        if (++y >= g.cw) y = 0;
    }
    // Once the loop has ended, an unload asked for by closeEvent during the loop is finished here.
    --loopDepth_;
    Cmd_online->setEnabled(true);
    if (unloadPending_) FinishUnload();
}

// Resets the flags that keep the live loop and the gain-curve test running and hides the progress
// label. Calling it when already offline changes nothing, which is why the close and EXIT paths
// call it without checking.
void Frm_Vetrol::Cmd_offline_Click() {
    m_test_running = 0;
    Timerreal->stop();
    m_online = 0;
    SetIndicators(false);
    lblcalibrando->setVisible(false);
    Cmd_online->setEnabled(true);
}

// The scale gives each cell 100 units, with a 75-unit margin for the labels. Columns are labelled
// 1..24. Mini labels only every second row, A..H (j/2, so j=4 gives "C"); other variants label all
// rows A..P.
void Frm_Vetrol::DrawPanelAxes() {
    Picwell->Scale(-75, -75, 2400, 1600);
    Picwell->Cls();
    Picwell->SetTextColor(kWhite);
    for (int i = 0; i < 24; ++i) Picwell->Print(100 * i + 25, -75, std::to_string(i + 1));
    for (int j = 0; j < 16; ++j) {
        if (variant_ == PanelVariant::Mini && j % 2 != 0) continue;
        const char letter = static_cast<char>(65 + (variant_ == PanelVariant::Mini ? j / 2 : j));
        Picwell->Print(-50, 100 * j, std::string(1, letter));
    }
    for (int c = 0; c < 24; ++c)
        for (int r = 0; r < 16; ++r) {
            Picwell->Box(100 * c, 100 * r, 100 * c + 100, 100 * r + 100, kRed);
            Picwell->Circle(100 * c + 50, 100 * r + 50, 5, kBlue);
        }
}

// The fill of each cell comes from the level of channel 16*c+r, the same numbering as
// Picwell_MouseDown. The outlines and centre dots are drawn again because the fills cover them.
void Frm_Vetrol::DrawPanelWellMap() {
    const int s = m_history.slot;
    for (int c = 0; c < 24; ++c)
        for (int r = 0; r < 16; ++r) {
            const int grey = GreyOfLevel(m_history.Level(s, 16 * c + r));
            Picwell->FilledBox(100 * c, 100 * r, 100 * c + 100, 100 * r + 100, Rgb(grey, grey, grey));
        }
    for (int c = 0; c < 24; ++c)
        for (int r = 0; r < 16; ++r) {
            Picwell->Box(100 * c, 100 * r, 100 * c + 100, 100 * r + 100, kRed);
            Picwell->Circle(100 * c + 50, 100 * r + 50, 5, kBlue);
        }
}

// Paints the fixed parts of the trace area and its "Time" caption; DrawPanelTrace calls it last so
// they sit on top of the trace.
void Frm_Vetrol::ClearPanelTrace() {
    Picreal->FilledBox(0, 0, -250, 2000, kWhite);
    Picreal->FilledBox(0, 0, 600, 20, kBlack);
    Picreal->FilledBox(0, 0, 6, 2000, kBlack);
    Picreal->SetTextColor(kBlack);
    Picreal->Print(200, -65, "Time");
}

void Frm_Vetrol::DrawPanelTrace() {
    // Capped at 383, the last grid channel, because SelectedChannel allows 384. The capped channel
    // also becomes the global selection.
    const int ch = std::min(SelectedChannel(), 383);
    g_selected_channel = static_cast<int16_t>(ch);
    Picreal->Cls();
    // Rebuilds segments_ from the history at the current zoom and the channel's stored maximum,
    // then draws each segment in blue or red as it is flagged.
    BuildTraceSegments(m_history, ch, m_panel_zoom, m_trace_max[static_cast<size_t>(ch)], segments_);
    for (const TraceSegment& s : segments_) Picreal->Line(s.x0, s.y0, s.x1, s.y1, s.blue ? kBlue : kRed);
    ClearPanelTrace();
}

// ---- the one panel of the technical menu ----------------------------------------------

Frm_Vetrol& FrmVetrolMini() {
    // Builds the panel on first use. A place remembered from a title-bar close is kept for the
    // first show of the new panel.
    if (!g_panel) {
        g_panel = new Frm_Vetrol(PanelVariant::Mini);
        if (ClosedPanelPlace()) platform::KeepPlaceAtFirstShow(g_panel, *ClosedPanelPlace());
    }
    return *g_panel;
}

// True while a Mini panel exists, whether shown or hidden.
bool FrmVetrolMiniLoaded() { return g_panel != nullptr; }

void ShowTechnicalPanel() {
    // Builds the panel if needed, then shows and raises the existing one, so a hidden panel comes
    // back as it was left.
    Frm_Vetrol& p = FrmVetrolMini();
    p.show();
    p.raise();
}

}  // namespace vondrel
