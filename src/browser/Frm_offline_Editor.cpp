// The browser's plate group editor: its panel, the plate picture's mouse in
// the editor, "Go...", "CLEAR LIST" and leaving with or without saving. The
// edits themselves are GroupEditor's; this file moves them to the controls.
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include "browser/Frm_offline.h"
#include "mainwindow/Canvas.h"
#include "mainwindow/QtText.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/Numbers.h"
#include "platform/ProgramFolder.h"
#include "store/SettingsText.h"

namespace vondrel {

namespace {

// Turns the plate picture's raw Qt mouse and key events into small integer codes and drawing
// coordinates for the group editor. The editor's pointer handlers pass those codes to
// browser::PointerPress, PointerMove and PointerRelease, which change m_config and m_group_editor.
// After each change the group combo, the channel lists and the plate picture are refilled from
// m_config. EnterGroupEditor sets m_view_mode to 3 and m_group_edit_open to 1, which every pointer
// handler checks first. cmdcancelgrups_Click either saves or discards, then brings back the browse
// controls and view 0.
int ButtonOf(Qt::MouseButton b) { return b == Qt::LeftButton ? 1 : b == Qt::RightButton ? 2 : 0; }
// A bit mask: 1 for left, 2 for right, so holding both gives 3. Every other button is dropped.
int ButtonsOf(Qt::MouseButtons b) { return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0); }
// 1 for Shift, 2 for Ctrl and 4 for Alt, so Shift+Alt gives 5.
int ShiftOf(Qt::KeyboardModifiers m) {
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

}  // namespace

// Called once from BuildControls, after all of these controls exist.
void Frm_offline::ConnectEditorAndTracking() {
    connect(cmd_goset, &QPushButton::clicked, this, [this] { cmd_goset_Click(); });
    connect(Cmd_clear, &QPushButton::clicked, this, [this] { Cmd_clear_Click(); });
    connect(cmdcancelgrups, &QPushButton::clicked, this, [this] { cmdcancelgrups_Click(); });
    // activated fires only on a user's choice, not on setCurrentIndex, so FillGroupCombo calls the
    // handler itself.
    connect(combogrup2, &QComboBox::activated, this, [this] { combogrup2_Click(); });
    connect(mn_plateedit, &QAction::triggered, this, [this] { mn_plateedit_Click(); });
    connect(cmd_track, &QPushButton::clicked, this, [this] { cmd_track_Click(); });
    connect(Timer_play, &QTimer::timeout, this, [this] { Timer_play_Timer(); });
    connect(mn_datatrack, &QAction::triggered, this, [this] { mn_datatrack_Click(); });
    connect(mn_bmptrack, &QAction::triggered, this, [this] { mn_bmptrack_Click(); });
    // The window filters the combo's events so EditorEvent can catch double-clicks and Enter.
    combogrup2->installEventFilter(this);
}

bool Frm_offline::EditorEvent(QObject* watched, QEvent* e) {
    if (watched == combogrup2) {
        // The double-click is consumed, so the combo's own handling does not run as well.
        if (e->type() == QEvent::MouseButtonDblClick) {
            combogrup2_DblClick();
            return true;
        }
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            // Both Return and Enter are passed on as key code 13 and consumed.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                combogrup2_KeyPress(13);
                return true;
            }
        }
        return false;
    }
    // Everything except Picreal in view mode 3 goes back to the normal filters untouched.
    if (watched != Picreal || m_view_mode != 3) return false;
    const auto type = e->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto* me = static_cast<QMouseEvent*>(e);
    // The widget-pixel position is converted by Picreal->FromPixel before any handler sees it.
    const QPointF at = Picreal->FromPixel(me->position().x(), me->position().y());
    const int shift = ShiftOf(me->modifiers());
    // A press or release reports the one button that changed; a move reports every button held, as
    // a mask from ButtonsOf.
    if (type == QEvent::MouseButtonPress) Picreal_MouseDown(ButtonOf(me->button()), shift, at.x(), at.y());
    else if (type == QEvent::MouseMove) Picreal_MouseMove(ButtonsOf(me->buttons()), shift, at.x(), at.y());
    else Picreal_MouseUp(ButtonOf(me->button()), shift, at.x(), at.y());
    // All three mouse event kinds are consumed while the editor is open.
    return true;
}

void Frm_offline::EnterGroupEditor() {
    Combo_sets->clear();
    const auto shapes = browser::BlockShapeItems(m_config.plateRows, m_config.plateCols);
    for (const auto& s : shapes) Combo_sets->addItem(Q(s));
    // The initial shape index is set only when the list has items, because the combo is empty for
    // a plate that offers no shapes.
    if (!shapes.empty()) Combo_sets->setCurrentIndex(browser::InitialBlockShape(static_cast<int>(shapes.size())));
    // The combo is filled first, because the next line reads its current text to pick the group.
    FillGroupCombo(0);
    RefreshEditorLists(browser::ItemGroup(Str(combogrup2->currentText())));
    // Every new editing session starts from a fresh pointer state.
    m_group_editor = browser::GroupEditorState{};
    // The press and release handlers require both of these flags.
    m_group_edit_open = 1;
    m_view_mode = 3;
    DisableBrowseControls();
    Frame_bisize->hide();  // the line plot's, which the editor may be entered from
    // Mouse tracking lets moves with no button held reach Picreal_MouseMove.
    Picreal->setMouseTracking(true);
    DrawPlateGroups();
    Framegrup->show();
}

void Frm_offline::DrawPlateGroups() { ReplayPlan(*Picreal, browser::PlateGroupsPlan(m_config), &m_plot_texts); }

void Frm_offline::ListGroupWells(int group) {
    // Appends only; callers clear lstgrup2 first. ListEditorGroupChannels and
    // ListEditorFreeChannels append in the same way.
    for (const auto& label : browser::ListGroupWells(m_config, group)) lstgrup2->addItem(Q(label));
}

void Frm_offline::ListEditorGroupChannels(int group) {
    for (const auto& label : browser::ListEditorGroupChannels(m_config, group)) lstgrup->addItem(Q(label));
}

void Frm_offline::ListEditorFreeChannels() {
    for (const auto& label : browser::ListEditorFreeChannels(m_config)) lstchgrup2->addItem(Q(label));
}

void Frm_offline::FillGroupCombo(int group) {
    const auto combo = browser::FillGroupCombo(m_config, group);
    // Signals are blocked while the combo is rebuilt, so clear and addItem do not notify anything
    // halfway through.
    combogrup2->blockSignals(true);
    combogrup2->clear();
    for (const auto& item : combo.items) combogrup2->addItem(Q(item));
    combogrup2->setCurrentIndex(combo.selected);
    combogrup2->blockSignals(false);
    combogrup2_Click();  // choosing an item lists its wells
}

void Frm_offline::combogrup2_Click() {
    lstgrup2->clear();
    ListGroupWells(browser::ItemGroup(Str(combogrup2->currentText())));
}

void Frm_offline::combogrup2_DblClick() {
    const int index = combogrup2->currentIndex();
    // An empty combo has index −1 and there is nothing to rename.
    if (index < 0) return;
    const std::string item = Str(combogrup2->currentText());
    // The item text starts with the group number and holds the name from its fifth character on.
    // For "007_Ctrl", the prompt shows 007 and suggests "Ctrl".
    const std::string number = item.substr(0, 3);
    const std::string answer = platform::InputBox("Enter New Group (" + number + ") Name", "",
                                                  item.size() > 4 ? item.substr(4) : "");
    // A cancelled or empty answer leaves the name unchanged; so does a name that StorableName
    // rejects.
    if (answer.empty()) return;
    const auto name = StorableName(answer);
    if (!name) return;
    const int n = browser::ItemGroup(item);
    // Only group numbers from 0 to kChannels − 1 index groupNames.
    if (n < 0 || n >= kChannels) return;
    m_config.groupNames[static_cast<size_t>(n)] = *name;
    // Only the edited item's text is rebuilt; its position in the combo stays the same.
    combogrup2->setItemText(index, Q(FormatPadded(n, 3) + "_" + *name));
}

void Frm_offline::combogrup2_KeyPress(int key) {
    if (key == 13) combogrup2_DblClick();
}

void Frm_offline::mn_plateedit_Click() {
    // The plot buttons stay disabled for the whole session; cmdcancelgrups_Click turns them back
    // on.
    frame_plotbutton->setEnabled(false);
    EnterGroupEditor();
}

void Frm_offline::RefreshEditorLists(int group) {
    lstgrup2->clear();
    lstchgrup2->clear();
    ListGroupWells(group);
    ListEditorFreeChannels();
}

void Frm_offline::Picreal_MouseDown(int button, int /*shift*/, double x, double y) {
    // 1 is a left press and 2 a right press; anything else, or a closed editor, is ignored.
    if (m_view_mode != 3 || (button != 1 && button != 2) || m_group_edit_open != 1) return;
    const int group = browser::ItemGroup(Str(combogrup2->currentText()));
    // A false result means nothing changed, so nothing is redrawn.
    if (!browser::PointerPress(m_config, m_group_editor, x, y, group, button == 1)) return;
    // Only a left press refills the combo; a right press only refreshes the lists and the plate.
    if (button == 1) FillGroupCombo(group);
    RefreshEditorLists(group);
    DrawPlateGroups();
}

void Frm_offline::Picreal_MouseMove(int /*button*/, int /*shift*/, double x, double y) {
    if (m_view_mode != 3) return;
    // Draws only the marks PointerMove returns, on top of the current plate picture without
    // clearing it. This handler does not check m_group_edit_open.
    const auto marks = browser::PointerMove(m_config, m_group_editor, x, y);
    if (marks.empty()) return;
    DrawPrimitives(*Picreal, marks);
    Picreal->update();
}

void Frm_offline::Picreal_MouseUp(int button, int /*shift*/, double x, double y) {
    if (m_view_mode != 3 || (button != 1 && button != 2) || m_group_edit_open != 1) return;
    const int group = browser::ItemGroup(Str(combogrup2->currentText()));
    // Unlike a press, a release that changed anything refills the combo for either button.
    if (!browser::PointerRelease(m_config, m_group_editor, x, y, group, button == 1)) return;
    FillGroupCombo(group);
    RefreshEditorLists(group);
    DrawPlateGroups();
}

void Frm_offline::cmd_goset_Click() {
    // The blocks are laid out using the shape text chosen in Combo_sets, and the view then returns
    // to group 0.
    browser::LayBlocks(m_config, Str(Combo_sets->currentText()));
    RefreshEditorLists(0);
    FillGroupCombo(0);
    DrawPlateGroups();
}

void Frm_offline::Cmd_clear_Click() {
    if (platform::AskYesNo("Do you like to Clear Group lists?")) ClearAllGroups();
}

void Frm_offline::ClearAllGroups() {
    browser::ClearAllGroups(m_config);
    FillGroupCombo(0);
    RefreshEditorLists(0);
    DrawPlateGroups();
}

int Frm_offline::SaveGroupFiles(const std::string& folder) {
    // The names, the channel assignments and the current time are all written to `folder`. The
    // caller treats 1 as success.
    return browser::SaveGroupFiles(folder, m_config.groupNames, m_config.channelGroup, platform::Now());
}

void Frm_offline::cmdcancelgrups_Click() {
    if (platform::AskYesNo("Do you like to Save Changes?")) {
        const std::string folder =
            platform::JoinPath(platform::JoinPath(platform::ProgramFolder(), m_project_folder), m_selection_folder);
        if (SaveGroupFiles(folder) == 1) platform::MsgBox("New Groups applied and saved");
        else platform::MsgBox(SaveFailedMessage("Error updating group files at " + folder, platform::LastWriteFailure().path));
        EnableBrowseControls();
        QThread::msleep(100);
        // Runs the list's double-click handler, as for a double-click on the selected recording.
        Listpj_DblClick();
        // Events pending after the list handler are processed before the panels change.
        QCoreApplication::processEvents();
    } else {
        EnableBrowseControls();
        // The browse view's group list comes back in the editor's place:
        // the editor's panel leaves before the box is shown.
        Framegrup->hide();
        Listpj_DblClick();
        QCoreApplication::processEvents();
        platform::MsgBox("Original groups restored");
    }
    // Both answers end here: tracking off, the panel hidden, the plot buttons back, view 0, then
    // the group activity view redrawn.
    Picreal->setMouseTracking(false);
    Framegrup->hide();
    frame_plotbutton->setEnabled(true);
    m_view_mode = 0;
    Cmd_leegroups_Click();
}

namespace {
// One switch for both directions. During editing it also hides the page controls and the channel
// frame, which the editor's panel replaces.
void SetBrowseControls(Frm_offline& f, bool on) {
    // The casts give the initializer list one element type.
    for (QWidget* w : {static_cast<QWidget*>(f.Cmd_report), static_cast<QWidget*>(f.Cmd_leegroups),
                       static_cast<QWidget*>(f.cmdchannels), static_cast<QWidget*>(f.Cmd_analyze),
                       static_cast<QWidget*>(f.Cmd_main), static_cast<QWidget*>(f.Listpj)})
        w->setEnabled(on);
    f.scrollpage->setEnabled(on);
    f.scrollpage->setVisible(on);
    f.Label_page->setVisible(on);
    f.Txtpage->setVisible(on);
    f.framecanal->setEnabled(on);
    f.frmtxt_threshold->setEnabled(on);
    f.cmb_modeanalisis->setEnabled(on);
    f.framecanal->setVisible(on);
}
}  // namespace

void Frm_offline::DisableBrowseControls() { SetBrowseControls(*this, false); }
void Frm_offline::EnableBrowseControls() { SetBrowseControls(*this, true); }

}  // namespace vondrel
