// The plate side of the setup window: the plate format, the station, the
// drawing, the group list and channel lists, the mouse on the plate, the
// automatic arrangement, and the window's layout.
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

#include "mainwindow/Canvas.h"
#include "mainwindow/QtText.h"
#include "mainwindow/Shaping.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/Numbers.h"
#include "platform/ProgramFolder.h"
#include "setup/Frm_setup.h"

#include <QMenuBar>
#include "setup/Annotation.h"
#include "setup/PlateGroups.h"
#include "setup/SetupLayout.h"
#include "store/Globals.h"
#include "store/PlateMap.h"
#include "store/SettingsText.h"

namespace vondrel {

using platform::MsgBox;


// The first checked button of the four wins; when none is checked, station 0 is used.
int Frm_setup::SelectedStation() const {
    for (int k = 0; k < 4; ++k)
        if (plate_option[k]->isChecked()) return k;
    return 0;
}

// The group number is read from the text of combogrup's current entry; with no current entry the
// result is group 0.
int Frm_setup::CurrentGroup() const {
    QListWidgetItem* item = combogrup->currentItem();
    return item ? setup::EntryGroup(Str(item->text())) : 0;
}

// ---------------------------------------------------------------------------
// Plate format
// ---------------------------------------------------------------------------

void Frm_setup::Combowell_Click() {
    EnsureLoaded();
    // The format is not changed here; Timer1_Timer makes the change on its tick.
    Timer1->start();
}

// The timer is stopped before the change: its boxes let further ticks in,
// and one choice must change the format once.
void Frm_setup::Timer1_Timer() {
    Timer1->stop();
    ChangePlateFormat();
}

void Frm_setup::ChangePlateFormat() {
    const std::string code = Str(Combowell->currentText());
    // An empty path means no map file was found for the chosen code, and nothing is changed.
    const std::string path = FindPlateMapFile(platform::ProgramFolder(), code);
    if (path.empty()) {
        MsgBox("Selection Error");
        return;
    }
    // The map is read before anything changes: a damaged file leaves the
    // plate and the groups as they are.
    PlateMapValue map;
    try {
        map = ParsePlateMapFile(path);
    } catch (const SettingsError&) {
        MsgBox("Selection Error\r\nThe plate map " + path + " cannot be read.");
        return;
    }
    if (!platform::AskYesNo("Load New Plate configuration?")) {
        // Declining puts the format in use back into the box, so the box keeps matching the plate
        // as it stands.
        Combowell->setEditText(Q(g_plate_format));
        return;
    }
    // Only the selected station's groups are cleared, and they are redrawn while the old map still
    // applies.
    ClearStationGroups();
    const std::string info = setup::PlateFormatInfo(code);
    if (!info.empty()) MsgBox(info);
    // The new code and its map are both in place before Form_Load runs again.
    g_plate_format = code;
    ApplyPlateMap(map);
    Form_Load();
    // A plate with wells that no run reads says which wells a run reads.
    if (const std::string note = WellsARunReadsNote(); !note.empty()) MsgBox(note);
}

void Frm_setup::ClearStationGroups() {
    // The group list, the channel lists and the drawing are rebuilt in that order, each from the
    // cleared table.
    setup::ClearGroups(setup::StationGroups(SelectedStation()));
    BuildGroupCombo(0);
    RefreshChannelLists(0);
    DrawPlateLayout();
}

void Frm_setup::Cmd_clear_Click() {
    if (platform::AskYesNo("Do you like to Clear Group lists?")) ClearStationGroups();
}

void Frm_setup::plate_option_Click(int) {
    // The index is not used: every list and the drawing read the station through SelectedStation,
    // so choosing a station rebuilds them all from that station's tables.
    EnsureLoaded();
    RefreshChannelLists(0);
    BuildGroupCombo(0);
    DrawPlateLayout();
}

void Frm_setup::DrawPlateLayout() {
    const setup::PlatePlan plan = setup::BuildPlatePlan(StationChannelGroups(SelectedStation()));
    Picwell->Cls();
    // The drawing's coordinates are set to the plan's bounds, and the mouse handlers take their X
    // and Y in these units.
    Picwell->Scale(plan.left, plan.top, plan.right, plan.bottom);
    Picwell->SetDrawMode(13);
    Picwell->SetAutoRedraw(true);
    QFont font("Segoe UI");
    for (const setup::PlateLine& l : plan.outlines) Picwell->Box(l.x1, l.y1, l.x2, l.y2, l.colour);
    for (const setup::PlateCircle& c : plan.beams) Picwell->Circle(c.x, c.y, c.r, c.colour);
    auto print = [&](const setup::PlateText& t) {
        font.setPointSize(t.size);
        Picwell->setFont(font);
        Picwell->SetTextColor(t.colour);
        Picwell->Print(t.x, t.y, t.text);
    };
    // Labels are printed before headings, so a heading lands on top of a label it overlaps; each
    // text item sets its own point size on the shared font.
    for (const setup::PlateText& t : plan.labels) print(t);
    for (const setup::PlateText& t : plan.headings) print(t);
}

// ---------------------------------------------------------------------------
// Group list and channel lists
// ---------------------------------------------------------------------------

void Frm_setup::BuildGroupCombo(int group) {
    const std::vector<std::string> entries = setup::BuildGroupEntries(setup::StationGroups(SelectedStation()));
    // m_in_handler stays set while the list is cleared and refilled; combogrup_Click is then
    // called once by hand, so the assigned list follows the final selection.
    m_in_handler = true;
    combogrup->clear();
    int select = -1;
    for (size_t k = 0; k < entries.size(); ++k) {
        combogrup->addItem(Q(entries[k]));
        if (select < 0 && setup::EntryGroup(entries[k]) == group) select = static_cast<int>(k);
    }
    // When no entry has the asked group, row 0 is selected; with no entries at all nothing is
    // selected, and CurrentGroup then gives 0.
    if (select < 0) select = 0;
    if (!entries.empty()) combogrup->setCurrentRow(select);
    m_in_handler = false;
    combogrup_Click();
}

void Frm_setup::ListGroupChannels(int group) {
    // The list is appended to and not cleared, so each caller clears lstgrup first.
    for (const std::string& s : setup::GroupChannelLabels(StationChannelGroups(SelectedStation()), group))
        lstgrup->addItem(Q(s));
}

void Frm_setup::ListFreeChannels() {
    for (const std::string& s : setup::FreeChannelLabels(StationChannelGroups(SelectedStation())))
        lstchgrup->addItem(Q(s));
}

void Frm_setup::RefreshChannelLists(int group) {
    lstgrup->clear();
    lstchgrup->clear();
    ListGroupChannels(group);
    ListFreeChannels();
}

void Frm_setup::combogrup_Click() {
    lstgrup->clear();
    ListGroupChannels(CurrentGroup());
}

void Frm_setup::combogrup_DblClick() {
    QListWidgetItem* item = combogrup->currentItem();
    if (!item) return;
    const std::string entry = Str(item->text());
    // An entry such as "002_Control" gives the number "002" and the proposed name "Control".
    const std::string number = entry.substr(0, 3);
    const std::string answer = platform::InputBox("Enter New Group (" + number + ") Name", "",
                                                  entry.size() > 4 ? entry.substr(4) : std::string());
    // An empty answer, whether cancelled or left blank, keeps the old name.
    if (answer.empty()) return;
    // When StorableName gives nothing back, the answer is stored as typed.
    const std::string name = StorableName(answer).value_or(answer);
    StationGroupNames(SelectedStation())[static_cast<size_t>(setup::EntryGroup(entry))] = name;
    item->setText(Q(number + "_" + name));
}

namespace {
// Moves the well of the selected entry of `list` to `group` and gives back
// the position to select again.
int MoveSelectedWell(QListWidget* list, ChannelTable16& groups, int group) {
    if (list->count() == 0) return -1;
    // With no row selected, the first row is taken.
    if (list->currentRow() < 0) list->setCurrentRow(0);
    const int position = list->currentRow();
    const int well = setup::WellOfLabel(Str(list->currentItem()->text()));
    // A label with no well (-1) moves nothing, but its position is still returned, so the lists
    // are refreshed anyway.
    if (well >= 0) setup::MoveWell(groups, well, group);
    return position;
}

void Reselect(QListWidget* list, int position) {
    // Position 0 keeps the refreshed list's own selection.
    if (position <= 0) return;
    // When the moved row was the last one, the row before it is selected; e.g. moving row 4 of 5
    // leaves 4 rows, and row 3 is selected.
    if (position >= list->count()) --position;
    if (position >= list->count()) position = list->count() - 1;
    if (position >= 0) list->setCurrentRow(position);
}
}  // namespace

void Frm_setup::lstchgrup_DblClick() {
    // Moves the selected free well into the current group.
    const int position = MoveSelectedWell(lstchgrup, StationChannelGroups(SelectedStation()), CurrentGroup());
    if (position < 0) return;
    RefreshChannelLists(CurrentGroup());
    Reselect(lstchgrup, position);
    DrawPlateLayout();
}

void Frm_setup::lstgrup_DblClick() {
    // Group -1 takes the well out of its group and returns it to the free list.
    const int position = MoveSelectedWell(lstgrup, StationChannelGroups(SelectedStation()), -1);
    if (position < 0) return;
    RefreshChannelLists(CurrentGroup());
    Reselect(lstgrup, position);
    DrawPlateLayout();
}

void Frm_setup::cmd_goset_Click() { mngroup->popup(QCursor::pos()); }

void Frm_setup::mnopciongrup_Click(int index) {
    AutoArrangeGroups(Str(mnopciongrup[index]->text()));
    // The menu acts as a single choice: after the arrangement, only the chosen entry stays
    // checked.
    for (QAction* a : mnopciongrup) a->setChecked(false);
    mnopciongrup[index]->setChecked(true);
}

void Frm_setup::AutoArrangeGroups(const std::string& caption) {
    // The arrangement is chosen by the menu entry's caption text.
    setup::AutoArrangeGroups(setup::StationGroups(SelectedStation()), caption);
    RefreshChannelLists(0);
    BuildGroupCombo(0);
    DrawPlateLayout();
}

// ---------------------------------------------------------------------------
// The mouse on the plate
// ---------------------------------------------------------------------------

// With the annotation frame shown, a release gives the group of the grid's
// selected row (group 0 when no row is selected).
int Frm_setup::ReleaseGroup() const {
    if (frm_advance->isHidden()) return CurrentGroup();
    for (int k = 0; k < setup::kAnnotationRows; ++k)
        if (adv_group[k]->isChecked()) return m_annotation_first_row + k;
    return 0;
}

void Frm_setup::Picwell_MouseDown(int button, double x, double y) {
    // Presses are ignored for other buttons, while the last move left the pointer off the plate,
    // and until LayoutSetupForm has set m_plate_ready.
    if ((button != 1 && button != 2) || m_pointer_off_plate != 0 || m_plate_ready != 1) return;
    const setup::PlateCell cell = setup::CellAt(x, y);
    // A press may come without a move before it: past the plate it does nothing.
    if (!setup::CellOnPlate(cell)) return;
    // Wells are numbered down each column; on a plate of 8 rows, row 2 of column 3 is well 26.
    const int well = cell.col * g_plate_rows + cell.row;
    lblnchannel->setText(QString::number(well));
    ChannelTable16& groups = StationChannelGroups(SelectedStation());
    const int group = CurrentGroup();
    setup::PressWell(groups, well, group, button == 1);
    // Only a left press rebuilds the group list.
    if (button == 1) BuildGroupCombo(group);
    RefreshChannelLists(group);
    m_drag_start_row = static_cast<int16_t>(cell.row);
    m_drag_start_col = static_cast<int16_t>(cell.col);
    // -1 marks a drag in progress, which MouseMove and MouseUp read together with the start cell.
    m_drag_active = -1;
    DrawPlateLayout();
}

void Frm_setup::Picwell_MouseMove(int, double x, double y) {
    m_pointer_off_plate = 0;
    const setup::PlateCell at = setup::CellAt(x, y);
    setup::PlateCell near = at, far = at;
    if (m_drag_active == -1) {
        // During a drag the rectangle runs between the start and the pointer; start row 5, column
        // 2 and pointer row 1, column 4 give near (1,2) and far (5,4).
        near = {std::min<int>(at.row, m_drag_start_row), std::min<int>(at.col, m_drag_start_col)};
        far = {std::max<int>(at.row, m_drag_start_row), std::max<int>(at.col, m_drag_start_col)};
    }
    const setup::PlateCell last{m_last_far_row, m_last_far_col};
    // The previous far cell must be on the plate as well, so the first move back onto the plate
    // still sets the off-plate flag, and presses are ignored until the next move.
    if (setup::CellOnPlate(far) && setup::CellOnPlate(last)) {
        for (const setup::PlateStrip& s : setup::BuildStrips(near, far)) {
            if (s.filled) Picwell->FilledBox(s.x1, s.y1, s.x2, s.y2, s.colour);
            else Picwell->Line(s.x1, s.y1, s.x2, s.y2, s.colour);
        }
        // The row is shown as a letter and the column counted from 1; row 1, column 4 shows "B5".
        lblnchannel->setText(QString(QChar(65 + far.row)) + QString::number(far.col + 1));
    } else {
        m_pointer_off_plate = -1;
    }
    // The far cell is kept even when it is off the plate, and the next move checks it.
    m_last_far_row = static_cast<int16_t>(far.row);
    m_last_far_col = static_cast<int16_t>(far.col);
}

void Frm_setup::Picwell_MouseUp(int button, double x, double y) {
    if ((button != 1 && button != 2) || m_pointer_off_plate != 0 || m_plate_ready != 1) return;
    const setup::PlateCell at = setup::CellAt(x, y);
    if (!setup::CellOnPlate(at)) return;
    // Without a drag the rectangle is the single cell under the pointer.
    const setup::PlateCell from = m_drag_active == -1 ? setup::PlateCell{m_drag_start_row, m_drag_start_col} : at;
    const int group = ReleaseGroup();
    const int well =
        setup::ReleaseRectangle(StationChannelGroups(SelectedStation()), from, at, group, button == 1);
    lblnchannel->setText(QString::number(well));
    BuildGroupCombo(group);
    RefreshChannelLists(group);
    // Ends the drag, so the next move draws around the pointer alone.
    m_drag_active = 0;
    DrawPlateLayout();
}

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

void Frm_setup::LayoutSetupForm() {
    try {
        const double tpp = kTwipsPerPixel;
        // Below its smallest size the window scrolls a page laid out as at
        // that size (frame included).
        const QSize smallest(setup::kSetupMinimumWidth, setup::kSetupMinimumHeight);
        // How far the window falls short of its smallest size; a window 200 pixels narrower than
        // the smallest width is laid out as if it were 200 pixels wider.
        const QSize grow = (smallest - size()).expandedTo(QSize(0, 0));
        const QSize outer = frameGeometry().size() + grow;
        const WindowUnits u = ComputeWindowUnits(outer.width() * tpp, outer.height() * tpp);
        auto place = [&](QWidget* parent, const Placement& p, double unitsPerPixel) {
            // A place whose name matches no child of that parent is skipped.
            if (QWidget* w = parent->findChild<QWidget*>(Q(p.name)))
                ApplyPlacementByEdges(w, p.left, p.top, p.width, p.height, unitsPerPixel);
        };

        const PanelPlace lp = LeftPanelPlace(u);
        ApplyPlacement(PicPanel1, lp.left, lp.top, lp.width, lp.height, tpp);
        RoundWindow(PicPanel1);
        const LeftUnits lu = ComputeLeftUnits(PicPanel1->width() * tpp, PicPanel1->height() * tpp, tpp, tpp);
        for (const Placement& p : setup::PlateAndAdvancePlaces(lu)) place(PicPanel1, p, 1.0);
        Picwell->SetBorderStyle(0);
        const setup::AdvanceUnits au = setup::ComputeAdvanceUnits(frm_advance->width(), frm_advance->height(), tpp, tpp);
        for (const Placement& p : setup::AdvanceContents(au)) {
            place(frm_advance, p, tpp);
            // The annotation grid is laid out right after cmd_setglobal is placed, before the up
            // and down buttons and Shape1.
            if (p.name == "cmd_setglobal") ShowAnnotationGrid();
        }
        for (const Placement& p : setup::LeftPanelSetupContents(lu)) place(PicPanel1, p, 1.0);
        RoundWindowInset(cmd_goset);
        RoundWindowInsetPixels(cmd_askai);
        RoundWindowInsetPixels(cmd_searchDB);

        // The working-folder controls are hidden, but they are still placed.
        Label_workingfolder->hide();
        Txtfolder->hide();
        for (const Placement& p : setup::WorkingFolderPlaces(u)) place(m_page, p, tpp);

        const PanelPlace rp = RightPanelPlace(u);
        ApplyPlacement(PicPanel2, rp.left, rp.top, rp.width, rp.height, tpp);
        RoundWindow(PicPanel2);
        const RightUnits ru = ComputeRightUnits(PicPanel2->width() * tpp, PicPanel2->height() * tpp, tpp, tpp);
        QWidget* frame = nullptr;
        for (const setup::FramedPlacement& f : setup::RightPanelSetupContents(ru)) {
            // Each entry outside a frame becomes the frame for the entries after it; for example
            // Label16, List_project and Cmd_cancel go into frm_project, and txtprj through
            // ComboDSP go into Frame_setup.
            if (!f.inFrame) {
                frame = PicPanel2->findChild<QWidget*>(Q(f.place.name));
                place(PicPanel2, f.place, 1.0);
            } else if (frame) {
                place(frame, f.place, tpp);
            }
        }
        Frame_setup->show();
        for (QWidget* b : {static_cast<QWidget*>(Command_main), static_cast<QWidget*>(Cmdoffline)}) RoundWindowInset(b);
        for (QWidget* b : {static_cast<QWidget*>(cmdLoad), static_cast<QWidget*>(Cmdsavepj),
                           static_cast<QWidget*>(Cmdnewpj)})
            RoundWindowInsetPixels(b);

        const Placement fc = setup::FrameconfigPlace(u);
        ApplyPlacement(Frameconfig, fc.left, fc.top, fc.width, fc.height, tpp);
        for (const Placement& p : setup::FrameconfigContents(u)) place(Frameconfig, p, tpp);

        // The page is never smaller than the window's smallest size less the
        // menu bar above it, nor than what stands on it: the places follow the
        // window's outer size, frame included, so under a frame the row below
        // the panels may reach lower than the window's inside, and the window
        // then scrolls to it instead of cutting it off.
        const QRect placed = m_page->childrenRect();
        m_page->setMinimumSize((smallest - QSize(0, menuBar()->sizeHint().height()))
                                   .expandedTo(QSize(placed.right() + 1, placed.bottom() + 1)));

        // The plate takes mouse presses only after a layout has got this far.
        m_plate_ready = 1;
        DrawPlateLayout();
        update();
        // The round frames are drawn after update, once the panels have their final size.
        DrawRoundFrame(PicPanel1);
        DrawRoundFrame(PicPanel2);
    } catch (const std::exception&) {
        // A layout that fails ends here, quietly, until the next resize.
    }
}

}  // namespace vondrel
