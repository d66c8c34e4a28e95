/*
 * The browser window: it lists projects and their recordings through the browser:: list functions,
 * opens a recording by reading its settings and filling the selectors and details, then reads
 * counts.bin beside the window and draws the group plot when that read is done. The pop-up menu
 * tags, renames, archives and explores the folders of the selected lines; the watched folders and
 * the protocol comments are saved from here too. m_acquisition_open is 0 after every list rebuild
 * and 1 once a recording is opened or the flat list is shown, and the commands that need a
 * recording check it. Pending comment edits are saved through Txt_description_LostFocus before
 * anything changes the open recording or the list. A read in flight is ended through
 * StopOpeningRead before the window goes.
 */
#include "browser/Frm_offline.h"
#include "platform/qt/MenuBarStatus.h"
#include "platform/qt/NamedWidget.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QTimer>
#include <QScrollBar>
#include <QFrame>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <optional>

#include "acquisition/RecordingDamage.h"
#include "browser/BrowserExports.h"
#include "browser/BrowserWindow.h"
#include "mainwindow/Canvas.h"
#include "mainwindow/Frm_Init.h"
#include "mainwindow/QtText.h"
#include "mainwindow/Windows.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/Locale.h"
#include "platform/Numbers.h"
#include "platform/ProgramFolder.h"
#include "platform/RecordReader.h"
#include "store/Globals.h"
#include "store/PairReplace.h"
#include "store/RunFiles.h"
#include "store/SettingsText.h"

namespace vondrel {

using platform::JoinPath;
using platform::ProgramFolder;

Frm_offline::Frm_offline(QWidget* parent) : QMainWindow(parent) {
    setObjectName("Frm_offline");
    setWindowTitle("<Vondrel> Acquisition Software  --------> Report analysis");
    BuildControls();
    // The layout scales with the window; below this size the captions of
    // the narrow frames beside the plot (Liberation Sans 8 pt) no longer fit
    // their places, so the window opens at least this large.
    setMinimumSize(kMinimumSize);
    resize(800, 600);  // 12000 x 9000 twips
    // The status beside the menu says where the last export was written.
    lbl_written = Make<QLabel>(menuBar(), "lbl_written");  // shows a path: plain text
    lbl_written->setTextInteractionFlags(Qt::TextSelectableByMouse);
    menuBar()->setCornerWidget(lbl_written, Qt::TopRightCorner);
    // The QPointer turns null once the label is destroyed, so the export callback set next then
    // does nothing.
    QPointer<QLabel> status = lbl_written;
    browser::SetExportStatus([this, status](const std::string& text, const std::string& path) {
        if (!status) return;
        ShowMenuBarStatus(menuBar(), status, QStringLiteral("Export written to "), Q(path), Q(text));
    });
}

// Resetting the read inside StopOpeningRead waits for its worker, so the read has ended before any
// member is torn down.
Frm_offline::~Frm_offline() { StopOpeningRead(); }


// ---- start and end ------------------------------------------------------------

void Frm_offline::Form_Load() {
    // The show hook calls Form_Load on every show; this guard runs the set-up only once per
    // window, so later shows keep the list, its expansion and the search.
    if (m_loaded) return;
    m_loaded = true;
    Txt_description->hide();
    Txt_description->setReadOnly(true);
    chk_bmp->hide();
    Cmd_cloud->hide();
    // The channel view's selectors, lists and analysis strip show with that
    // view; the group view shows its plot list.
    for (QWidget* c : {static_cast<QWidget*>(Combofila), static_cast<QWidget*>(Combocol),
                       static_cast<QWidget*>(txtsub), static_cast<QWidget*>(lblcanal),
                       static_cast<QWidget*>(combogrup), static_cast<QWidget*>(lstgrup),
                       static_cast<QWidget*>(Pic_status), static_cast<QWidget*>(fmranalizar),
                       static_cast<QWidget*>(Framegrup), static_cast<QWidget*>(Frame_bisize)})
        c->hide();
    Timer_button->stop();
    lbl_tagplot->hide();
    List_tags->hide();
    m_tag_kinetics = 0;
    m_search_active = false;
    m_search_text.clear();
    m_raw_file_count = 0;
    m_list_descending = true;
    lbl_orden->setText("^");
    ShowPageControls(false);
    // Lines naming a missing entry keep their design caption, so all five boxes always get a
    // caption.
    auto folders = browser::ReadWatchedFolders(ProgramFolder());
    for (int i = 0; i < browser::kWatchedFolders; ++i) Txtfolder[i]->setText(Q(folders[i]));
    m_project_expanded.clear();
    // m_project_expanded was just cleared, so every project line starts closed.
    ListProjects(m_list_descending);
    m_raw_page = 1;
    m_raw_page_count = 1;
    m_view_mode = 0;
    cmb_modeanalisis->clear();
    cmb_modeanalisis->addItems({"Mode:0", "Mode:1"});
    cmb_modeanalisis->setCurrentIndex(0);
    // The default threshold is written with the locale's decimal sign: with "," as the separator,
    // 1.8 shows as "1,8".
    std::string threshold = FormatFixed(1.8, 1);
    threshold.replace(threshold.find('.'), 1, platform::LocaleDecimalSeparator());
    frmtxt_threshold->setText(Q(threshold));
    Pic_status->Scale(0, 100, 100, 0);
    Pic_status->Cls();
    // These stay disabled until OpenAcquisition enables them for an opened recording.
    cmdchannels->setEnabled(false);
    Cmd_analyze->setEnabled(false);
    Cmd_report->setEnabled(false);
}

// Dropping the raw cube, its folder and file count makes the next raw page view load from disk
// again.
void Frm_offline::FreeRawPages() {
    m_raw_cube.Clear();
    m_raw_folder.clear();
    m_raw_file_count = 0;
}

// "< Back" only hides the window: the object, its list and its state remain for the next show.
void Frm_offline::Cmd_main_Click() {
    Txt_description_LostFocus();
    FreeRawPages();
    hide();
    FrmInit().show();
}

// The read is ended first, then pending comments are saved while m_acquisition_path still names
// their recording, then the raw pages go.
void Frm_offline::Form_Unload() {
    StopOpeningRead();
    Txt_description_LostFocus();
    FreeRawPages();
    cmdchannels->setText("Channel Signal");
    Cmd_leegroups->setText("[Group Activity]");
    m_view_mode = 0;
    cmdchannels->setEnabled(false);
    FrmInit().show();
}

void Frm_offline::hideEvent(QHideEvent* e) {
    // Hidden by "< Back", by a run starting or by the desktop: a pending
    // edit of the comments is saved before it could be lost.
    Txt_description_LostFocus();
    QMainWindow::hideEvent(e);
}

// UnloadBrowserWindow clears the global pointer and deletes the window later, so the next
// showBrowser builds a new window whose Form_Load runs in full again.
void Frm_offline::closeEvent(QCloseEvent* e) {
    Form_Unload();
    e->accept();
    UnloadBrowserWindow();
}

// ---- the list -------------------------------------------------------------------

std::vector<std::string> Frm_offline::Lines() const {
    // Each call copies every line of the list; the browser:: readers work on this copy, not on the
    // widget.
    std::vector<std::string> lines;
    for (int i = 0; i < Listpj->count(); ++i) lines.push_back(Str(Listpj->item(i)->text()));
    return lines;
}

std::string Frm_offline::CurrentText() const {
    auto* item = Listpj->currentItem();
    return item ? Str(item->text()) : "";
}

void Frm_offline::SetList(const std::vector<std::string>& lines) {
    Listpj->clear();
    for (const auto& line : lines) Listpj->addItem(Q(line));
    // NoUpdate moves the current row to the first line without selecting it, so a rebuilt list
    // starts with nothing selected.
    if (Listpj->count() > 0) Listpj->setCurrentRow(0, QItemSelectionModel::NoUpdate);
}

// An index past the end, such as a saved row after a rebuild with fewer lines, is ignored; Select
// adds the row to any selection already there.
void Frm_offline::SelectLine(int index) {
    if (index < 0 || index >= Listpj->count()) return;
    Listpj->setCurrentRow(index, QItemSelectionModel::Select);
}

void Frm_offline::ListProjects(bool descending) {
    browser::ListState state;
    state.descending = descending;
    state.expanded = m_project_expanded;
    SetList(browser::BuildProjectList(ProgramFolder(), state));
    // Every rebuild sets m_acquisition_open to 0, so the tag, archive and plate commands refuse
    // until a recording is opened again.
    m_acquisition_open = 0;
}

void Frm_offline::ListAcquisitionsFlat(bool descending) {
    auto lines = browser::BuildFlatList(ProgramFolder(), m_project_folder, descending);
    // An empty result leaves the shown list and m_acquisition_open unchanged.
    if (lines.empty()) return;
    SetList(lines);
    m_acquisition_open = 1;
}

// Fails when the line is no recording line, when its owning project line does not yield a "p" +
// five digits name, or when the folder is missing. The owning line "+
// 2023.0512_s1{Tab}p00003_Larvae test" gives the project folder "p00003", so the path is the
// program folder, p00003, then the recording name read from the line.
bool Frm_offline::LineFolder(int index, std::string& projectFolder, std::string& acquisitionPath) const {
    auto lines = Lines();
    if (index < 0 || index >= static_cast<int>(lines.size())) return false;
    auto name = browser::AcquisitionFolderOfLine(lines[static_cast<size_t>(index)]);
    if (!name) return false;
    projectFolder = browser::ProjectFolderOfLine(lines[static_cast<size_t>(browser::OwningProjectLine(lines, index))]);
    if (!browser::IsProjectFolderName(projectFolder)) return false;
    acquisitionPath = JoinPath(JoinPath(ProgramFolder(), projectFolder), *name);
    return platform::FolderExists(acquisitionPath);
}

void Frm_offline::Listpj_DblClick() {
    std::string line = CurrentText();
    if (line.empty()) return;
    int index = Listpj->currentRow();
    if (browser::IsProjectLine(line)) {
        Txt_description_LostFocus();
        std::string folder = browser::ProjectFolderOfLine(line);
        int n = browser::CountProjects(ProgramFolder());
        // Fewer lines than project folders on disk means the list is stale: with 12 projects and
        // 10 lines "ERROR:#pj12>10" is shown and the list is rebuilt with search and expansion
        // reset.
        if (Listpj->count() < n) {
            platform::MsgBox("ERROR:#pj" + std::to_string(n) + ">" + std::to_string(Listpj->count()));
            lblproject_Click();
            return;
        }
        // erase returns 0 when the project was closed, so the same click opens a closed project
        // and closes an open one.
        if (!m_project_expanded.erase(folder)) m_project_expanded.insert(folder);
        ListProjects(m_list_descending);
        cmdchannels->setEnabled(false);
        Cmd_analyze->setEnabled(false);
        Cmd_leegroups->setEnabled(true);
        Cmd_report->setEnabled(false);
        Cmd_report->setText("[ REPORT ]");
    } else {
        OpenAcquisition(index);
    }
    m_view_mode = 0;
    // Toggling a project only adds or removes lines below it, so the same index still points at
    // the clicked line; ClearAndSelect drops any other selection.
    if (index < Listpj->count()) {
        Listpj->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    }
}

void Frm_offline::OpenAcquisition(int index) {
    std::string projectFolder, path;
    if (!LineFolder(index, projectFolder, path)) return;
    // The read of the recording open before ends unseen.
    StopOpeningRead();
    // Comments of the recording open before are saved now, while m_acquisition_path still names
    // it; saved later they would land in the new recording.
    Txt_description_LostFocus();
    auto lines = Lines();
    const std::string& projectLine = lines[static_cast<size_t>(browser::OwningProjectLine(lines, index))];
    m_acquisition_open = 1;
    m_project_folder = projectFolder;
    m_selection_folder = std::filesystem::path(path).filename().string();
    m_acquisition_path = path;
    cmdchannels->setEnabled(true);
    Cmd_analyze->setEnabled(true);
    Cmd_report->setEnabled(true);
    Cmd_leegroups->setEnabled(true);

    // A replacement of counts.bin and setup.dat that a kill or a full disk
    // interrupted is completed or undone before the recording is read.
    if (const auto recovered = store::RecoverRecordingFolder(path); !recovered.ok)
        platform::MsgBox(store::PairErrorMessage(recovered));
    // Every message the settings reader collected is shown, one box each.
    m_config = browser::ReadAcquisitionConfig(path, ProgramFolder());
    for (const auto& message : m_config.messages) platform::MsgBox(message);
    Combofila->clear();
    Combocol->clear();
    // Rows are lettered from code 65: row 1 is "A", so eight rows give "A".."H".
    for (int r = 1; r <= m_config.plateRows; ++r) Combofila->addItem(QString(QChar(64 + r)));
    for (int c = 1; c <= m_config.plateCols; ++c) Combocol->addItem(QString::number(c));
    auto items = browser::GroupItems(m_config);
    combogrup->clear();
    lstgrup_plot->clear();
    for (const auto& item : items.combo) combogrup->addItem(Q(item));
    for (const auto& item : items.plot) lstgrup_plot->addItem(Q(item));
    combogrup->setCurrentIndex(0);
    combogrup_Click();  // the chosen group's channels, not the last recording's
    lstgrup_plot->setCurrentRow(0);

    // Details.
    lbl_pj_title->setText(Q(projectLine.substr(std::min(projectLine.find(projectFolder), projectLine.size()))));
    std::string title = lines[static_cast<size_t>(index)];
    // The three leading characters are the recording line's indent and marker; a line no longer
    // than that gives an empty title.
    title = title.size() > 3 ? title.substr(3) : "";
    lbl_subpj_title->setText(Q(browser::CutCharacters(title, 50)));
    const std::string sign = platform::LocaleDecimalSeparator();
    m_config_text = browser::ConfigText(m_config.setup, sign);
    if (Hooks().setReportSettings) {
        // Values outside 0..3 fall back to organism 0 and method 1; the threshold goes to the
        // report with "." whatever the locale.
        int organism = m_config.setup.Organism(), method = m_config.setup.dspMethod;
        if (organism < 0 || organism > 3) organism = 0;
        if (method < 0 || method > 3) method = 1;
        Hooks().setReportSettings(organism, method, browser::ThresholdText(m_config.setup, "."));
    }
    std::string comments = ReadSubprojectComments(path);
    // An empty comments file shows the caption "Protocol Comments:"; SetDescription leaves the
    // text unedited, so opening alone writes nothing back.
    SetDescription(comments.empty() ? "Protocol Comments:" : comments);
    Txt_description->setReadOnly(false);
    Txt_description->show();

    // The track command appears only for "w6" plates with organism 1 or 3.
    cmd_track->setVisible(m_config.setup.plateFormat == "w6" &&
                          (m_config.setup.Organism() == 1 || m_config.setup.Organism() == 3));
    ShowTags(GetSubprojectTags(JoinPath(ProgramFolder(), projectFolder), m_selection_folder));
    ShowGroupActivityControls();
    Picreal->Cls();
    m_plot_texts.clear();
    // Started last: EndOpeningRead may run inside StartOpeningRead and draws from the tables and
    // settings set above.
    StartOpeningRead(platform::JoinPath(path, "counts.bin"));
}

// What the opening's read hands back to the window.
struct Frm_offline::OpeningRead {
    // The worker fills these fields; the window reads them only once the read is done or through
    // EndOpeningRead.
    std::string countsPath;
    std::vector<int16_t> channelGroup;
    std::optional<CountsDamage> damage;
    browser::GroupBinTable table;
    browser::BinningResult binning;
    std::string failure;  // what the binning threw
};

void Frm_offline::StartOpeningRead(const std::string& countsPath) {
    auto opening = std::make_shared<OpeningRead>();
    opening->countsPath = countsPath;
    // The worker gets its own copy of the channel groups, so it never reads m_config, which a
    // later opening may replace.
    opening->channelGroup.assign(m_config.channelGroup.begin(), m_config.channelGroup.end());
    // The lambda holds its own reference, so the result object outlives a StopOpeningRead that
    // drops m_opening while the worker still runs.
    m_opening = opening;
    // The plots read the whole records of counts.bin and take their counts
    // as they are; what they read past or take from a damaged file is said
    // once, as the recording opens. Both reads go through the file once each.
    m_opening_read = std::make_unique<platform::ReadBeside>([opening](platform::ReadWatch& watch) {
        uint64_t size = 0;
        // A file that cannot be opened leaves the total at 0.
        if (const auto f = platform::RecordReader::Open(opening->countsPath)) size = f->Size();
        watch.Total(2 * size);
        opening->damage = ReadCountsDamage(opening->countsPath, &watch);
        // A read stopped during the damage scan skips the binning.
        if (watch.Stopped()) return;
        try {
            opening->binning =
                browser::BinGroupActivity(opening->countsPath, opening->channelGroup, 30, false, opening->table, &watch);
        } catch (const std::exception& e) {
            // The failure text makes EndOpeningRead leave the plot undrawn; the damage message is
            // still shown.
            opening->failure = e.what();
        }
    });
    m_opening_started = std::chrono::steady_clock::now();
    // When reads run in turn the window waits here, before the Done check below.
    if (platform::ReadsInTurn()) m_opening_read->Wait();
    // A read already done is handed back at once; otherwise the timer polls for it.
    if (m_opening_read->Done()) {
        EndOpeningRead();
        return;
    }
    Timer_opening->start();
}

// Polls the read: stops itself when no read exists, hands the result back when done, and shows
// progress only after 500 ms.
void Frm_offline::Timer_opening_Timer() {
    if (!m_opening_read) {
        Timer_opening->stop();
        return;
    }
    if (m_opening_read->Done()) {
        EndOpeningRead();
        return;
    }
    // A read that takes a while shows how far it has come, and can be stopped.
    if (std::chrono::steady_clock::now() - m_opening_started < std::chrono::milliseconds(500)) return;
    if (!m_opening_progress) {
        // One box for every opening, made when one first takes a while.
        m_opening_progress = new QProgressDialog(this);
        m_opening_progress->setObjectName("opening_progress");
        m_opening_progress->setWindowModality(Qt::NonModal);
        m_opening_progress->setWindowTitle("Opening");
        m_opening_progress->setCancelButtonText("Stop");
        m_opening_progress->setRange(0, 1000);
        m_opening_progress->setAutoClose(false);
        m_opening_progress->setAutoReset(false);
        // "Stop" ends the read through StopOpeningRead, so its result is dropped and nothing is
        // drawn.
        connect(m_opening_progress, &QProgressDialog::canceled, this, [this] { StopOpeningRead(); });
    }
    m_opening_progress->setLabelText(Q("Reading " + m_opening->countsPath));
    // The share from 0 to 1 maps onto the range 0..1000: a quarter read shows 250.
    m_opening_progress->setValue(static_cast<int>(m_opening_read->Share() * 1000));
    if (!m_opening_progress->isVisible()) m_opening_progress->show();
}

// Ends a read from every path: Stop, a new opening, unload, destruction and EndOpeningRead itself.
void Frm_offline::StopOpeningRead() {
    Timer_opening->stop();
    if (m_opening_progress) {
        m_opening_progress->reset();  // no showing of its own later
        m_opening_progress->hide();
    }
    m_opening_read.reset();  // asks the read to stop and waits for its piece
    // With m_opening gone, a later EndOpeningRead finds nothing to hand back.
    m_opening.reset();
}

void Frm_offline::EndOpeningRead() {
    // The result is taken before StopOpeningRead drops m_opening; the damage message is shown even
    // when binning failed or another view was chosen.
    const std::shared_ptr<OpeningRead> opening = m_opening;
    StopOpeningRead();
    if (!opening) return;
    if (opening->damage) {
        if (const std::string said = CountsOpeningMessage(opening->countsPath, *opening->damage); !said.empty())
            platform::MsgBox(said);
    }
    if (!opening->failure.empty()) return;  // the plot stays empty, as a failed drawing leaves it
    // A view chosen meanwhile stays, with its own tables.
    if (m_view_mode != 0) return;
    // With no activity found the plot is drawn with a largest value of 0.
    int64_t top = 0;
    if (opening->binning.found) {
        m_group_bin_means = std::move(opening->table);
        m_bin_count = m_group_bin_means.bin_count;
        m_bin_minutes = opening->binning.bin_minutes;
        top = opening->binning.largest;
    } else {
        platform::MsgBox("Activity file not Found");
    }
    DrawGroupBarPlotOf(top);
}

void Frm_offline::ShowTags(const std::string& tags) {
    auto pieces = browser::TagPieces(tags);
    List_tags->clear();
    for (const auto& piece : pieces) List_tags->addItem(Q(piece));
    // Empty tags hide both; a text with no whole bracket, such as "[K1 ", shows the caption over
    // an empty list.
    lbl_tagplot->setVisible(!tags.empty());
    List_tags->setVisible(!tags.empty());
}

void Frm_offline::lbl_date_Click() {
    // "^" marks descending order; the flat list is re-sorted when a recording is open, the full
    // list otherwise.
    m_list_descending = !m_list_descending;
    lbl_orden->setText(m_list_descending ? "^" : "v");
    lbl_orden->repaint();
    if (m_acquisition_open == 1) ListAcquisitionsFlat(m_list_descending);
    else ListProjects(m_list_descending);
}

void Frm_offline::lblproject_Click() {
    m_search_active = false;
    txt_search->clear();
    m_project_expanded.clear();
    ListProjects(m_list_descending);
    // Returns to the row saved by the last rename when it still exists; a negative or too large
    // row is ignored.
    if (m_saved_list_index <= Listpj->count() - 1) SelectLine(m_saved_list_index);
}

void Frm_offline::cmd_lupa_Click() {
    std::string text = Str(txt_search->text());
    if (text.empty()) {
        m_search_text.clear();
        lblproject_Click();
        return;
    }
    // The list is rebuilt with the current expansion and every hit line is selected; a project
    // line is a hit when one of its recordings holds a term, even while closed.
    ListProjects(m_list_descending);
    m_search_text = text;
    for (int j : browser::SearchHits(ProgramFolder(), Lines(), browser::SearchTerms(text)))
        Listpj->item(j)->setSelected(true);
    txt_search->clear();
    m_search_active = false;
}

// ---- the pop-up menu --------------------------------------------------------------

void Frm_offline::Listpj_MouseDown(int button, const QPoint& at) {
    // Only the right button (2) opens the menu; the tag items show only while a recording is open.
    if (button != 2) return;
    mntag_jk->menuAction()->setVisible(m_acquisition_open != 0);
    mntag_jr->menuAction()->setVisible(m_acquisition_open != 0);
    mnrename->popup(at);
}

bool Frm_offline::eventFilter(QObject* watched, QEvent* e) {
    // Hover handling sees every event; the editor's handler may consume the event before anything
    // else here.
    HoverEvent(watched, e);
    if (EditorEvent(watched, e)) return true;
    if (watched == Picreal && e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::RightButton) {
            if (QMenu* popup = PlotPopup()) popup->popup(me->globalPosition().toPoint());
        }
    }
    if (watched == lstgrup_plot && e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // Return or Enter in the plot list is passed on as key code 13, as the key-press handler
        // expects.
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) lstgrup_plot_KeyPress(13);
    }
    if (watched == Listpj->viewport() && e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::RightButton) {
            // A right click keeps a selection of several lines.
            Listpj_MouseDown(2, me->globalPosition().toPoint());
            return true;
        }
    }
    if (watched == Listpj && e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            // Enter on the list acts as a double click and is consumed.
            Listpj_DblClick();
            return true;
        }
    }
    if (e->type() == QEvent::MouseButtonRelease) {
        // The labels act on the release of a click.
        if (watched == lbl_date) lbl_date_Click();
        if (watched == lblproject) lblproject_Click();
    }
    if (watched == Txt_description && e->type() == QEvent::FocusOut) Txt_description_LostFocus();
    return QMainWindow::eventFilter(watched, e);
}

// Tags every selected recording line, skipping project lines and lines whose folder cannot be
// found; item 0 gives "" and clears their tags.
void Frm_offline::tagjk_Click(int index) {
    if (m_acquisition_open != 1) {
        platform::MsgBox("Tags Apply only to Subprojects (acquisitions)");
        return;
    }
    if (CurrentText().empty()) return;
    int current = Listpj->currentRow();
    std::string tag = browser::TagForItem(index);
    for (int k = 0; k < Listpj->count(); ++k) {
        if (!Listpj->item(k)->isSelected() || browser::IsProjectLine(Str(Listpj->item(k)->text()))) continue;
        std::string projectFolder, path;
        if (!LineFolder(k, projectFolder, path)) continue;
        std::string project = JoinPath(ProgramFolder(), projectFolder);
        const auto written = browser::WriteAcquisitionTag(project, std::filesystem::path(path).filename().string(), tag);
        // A tags file past its line limit ends the command where it stands,
        // silently, with that file unchanged.
        if (written == browser::TagWrite::TooManyLines) return;
        if (written == browser::TagWrite::Failed)
            platform::MsgBox(SaveFailedMessage("Error saving tags: " + JoinPath(project, "tags_id.dat"), JoinPath(project, "tags_id.dat")));
    }
    // The list is rebuilt so the lines show the new tags, and the current row is picked again.
    Txt_description_LostFocus();
    ListProjects(m_list_descending);
    SelectLine(current);
}

void Frm_offline::lst_rename_Click() {
    std::string line = CurrentText();
    if (line.empty()) return;
    int current = Listpj->currentRow();
    m_saved_list_index = current;
    // The line picked decides what is renamed: a rebuilt list (after a tag or
    // a rename) still shows the recordings of an expanded project while no
    // recording is open.
    if (browser::IsProjectLine(line)) {
        std::string folder = browser::ProjectFolderOfLine(line);
        std::string path = JoinPath(ProgramFolder(), folder);
        if (!browser::IsProjectFolderName(folder) || !platform::FileExists(JoinPath(path, "setup.dat"))) return;
        // The name starts eight characters after the Tab, past the Tab and "p00003_": that line
        // gives "Larvae test". The folder check above has already ensured a Tab exists.
        std::string name = line.substr(line.find('\t') + 8);
        std::string answer = platform::InputBox("Enter Name of project", "Rename", name);
        if (!answer.empty()) {
            // An empty result counts as failure; the list is rebuilt either way.
            if (RenameProject(path, answer).empty()) platform::MsgBox("Error Renaming");
            ListProjects(m_list_descending);
        }
    } else if (browser::AcquisitionFolderOfLine(line)) {
        std::string projectFolder, path;
        if (!LineFolder(current, projectFolder, path)) {
            platform::MsgBox("Error Renaming");
            return;
        }
        std::string answer = platform::InputBox("Enter Name of acquisition", "Rename", browser::RunNameOfLine(line));
        if (!answer.empty()) {
            // Pending comment edits are saved before the folder is renamed.
            Txt_description_LostFocus();
            if (RenameSubproject(path, answer).empty()) platform::MsgBox("Error Renaming");
            ListProjects(m_list_descending);
        }
    } else {
        return;
    }
    // The row picked is selected again when the rebuilt list still reaches it.
    if (m_saved_list_index <= Listpj->count() - 1) SelectLine(m_saved_list_index);
}

// Archives the recording of the current line after two confirmations; only a list with a recording
// open allows it.
void Frm_offline::lst_delete_Click() {
    if (m_acquisition_open == 0) {
        platform::MsgBox("Remove function only available for subprojects");
        return;
    }
    if (m_acquisition_open != 1) return;
    if (platform::Ask("Remove folder from the list?", platform::Buttons::YesNo) != platform::Reply::Yes) return;
    if (platform::Ask("Files are going to be archived!", platform::Buttons::OkCancel) != platform::Reply::Ok) return;
    if (CurrentText().empty()) return;
    std::string projectFolder, path;
    if (!LineFolder(Listpj->currentRow(), projectFolder, path)) {
        platform::MsgBox("Error");
        return;
    }
    // The newest recording of the project being recorded is the run in progress.
    std::string running;
    std::string project = JoinPath(ProgramFolder(), projectFolder);
    // A run counts only when the run state is non-zero and its project folder is this one; the
    // first 13 characters of the last listed recording folder, such as "20230512_1030" from
    // "20230512_1030_s1", are its stamp.
    if (g_run_state != 0 && std::filesystem::path(g_project_folder) == std::filesystem::path(project)) {
        auto names = browser::ListAcquisitionFolders(project, false);
        if (!names.empty()) running = names.back().substr(0, 13);
    }
    Txt_description_LostFocus();
    std::string moved;
    // The current time makes the archive stamp.
    switch (browser::ArchiveAcquisition(path, running, platform::Now(), &moved)) {
    case browser::ArchiveResult::RunInProgress:
        platform::MsgBox("Acquisition in progress: not archived");
        return;
    case browser::ArchiveResult::Failed:
        platform::MsgBox("Error");
        return;
    case browser::ArchiveResult::Done:
        break;
    }
    if (m_acquisition_path == path) {
        // The open recording follows its new name.
        m_acquisition_path = moved;
        m_selection_folder = std::filesystem::path(moved).filename().string();
    }
    // The archive name holds "removed", which no recording folder name may hold, so the folder
    // drops out of the list.
    ListProjects(m_list_descending);
}

void Frm_offline::lst_explorefind_Click() {
    std::string line = CurrentText();
    if (line.empty()) return;
    // A project opens its own folder, a recording its project's.
    std::string folder = browser::ProjectFolderOfLine(
        Lines()[static_cast<size_t>(browser::OwningProjectLine(Lines(), Listpj->currentRow()))]);
    if (!browser::IsProjectFolderName(folder)) return;
    std::string path = JoinPath(ProgramFolder(), folder);
    if (platform::FolderExists(path)) platform::OpenWithDesktop(path);
}

void Frm_offline::lst_plateconfig_Click() {
    if (CurrentText().empty()) return;
    if (m_acquisition_open == 0) platform::MsgBox("Only possible for SubProjects");
    else if (m_acquisition_open == 1) {
        // The editor works on the recording of the current line.
        std::string projectFolder, path;
        // When the current line names another recording than the open one it is opened first; if
        // that fails, the paths still differ and nothing happens.
        if (LineFolder(Listpj->currentRow(), projectFolder, path) && path != m_acquisition_path)
            OpenAcquisition(Listpj->currentRow());
        if (path != m_acquisition_path) return;
        // The plot buttons stay disabled while the group editor is shown.
        frame_plotbutton->setEnabled(false);
        EnterGroupEditor();
    }
}

// ---- watched folders and comments -----------------------------------------------------

void Frm_offline::Txtfolder_Click(int index) {
    std::string answer = platform::InputBox("Write folder to watch:", "Folder", Str(Txtfolder[index]->text()));
    // A cancelled or empty answer, or one naming nothing that exists, changes nothing.
    if (answer.empty() || !browser::WatchedFolderExists(ProgramFolder(), answer)) return;
    Txtfolder[index]->setText(Q(answer));
    browser::WatchedFolders folders;
    // All five boxes are written, design captions included, so the file keeps five lines.
    for (int i = 0; i < browser::kWatchedFolders; ++i) folders[i] = Str(Txtfolder[i]->text());
    if (!browser::WriteWatchedFolders(ProgramFolder(), folders))
        platform::MsgBox(SaveFailedMessage("Error saving watched folders: " + JoinPath(ProgramFolder(), "foldview.dat"),
                                           JoinPath(ProgramFolder(), "foldview.dat")));
}

void Frm_offline::SetDescription(const std::string& text) {
    std::string shown;
    // CR is dropped, so a CR LF file shows as LF lines in the box.
    for (char c : text)
        if (c != '\r') shown += c;
    // The flag is raised only while the box is filled; the dirty flag is cleared after the fill,
    // so a freshly shown text counts as unedited.
    m_filling_description = true;
    Txt_description->setPlainText(Q(shown));
    m_filling_description = false;
    m_description_dirty = false;
}

void Frm_offline::Txt_description_LostFocus() {
    // Called from many places, it saves only an edited text; the flag is cleared first, so a
    // failed save is not retried on the next call.
    if (!m_description_dirty) return;
    m_description_dirty = false;
    // With no recording opened the edit is dropped.
    if (m_acquisition_path.empty()) return;
    std::string text = Str(Txt_description->toPlainText());
    // The box shows line breaks as LF; the file keeps CR LF.
    std::string crlf;
    // Each LF becomes CR LF: "a\nb" is saved as "a\r\nb".
    for (char c : text) {
        if (c == '\n') crlf += "\r\n";
        else crlf += c;
    }
    // An empty result counts as a failed save.
    if (SaveSubprojectComments(m_acquisition_path, crlf).empty())
        platform::MsgBox(SaveFailedMessage("Error saving comments: " + m_acquisition_path,
                                           JoinPath(m_acquisition_path, "subproj.dat")));
}

}  // namespace vondrel
