// The browser window's controls: made with their designed names in their
// designed containers, wired to their handlers, and placed by the layout
// table of BrowserLayout on every resize. The column captions' hover colour
// lives here too.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextOption>
#include <QTimer>
#include <algorithm>

#include "browser/BrowserLayout.h"
#include "browser/Frm_offline.h"
#include "mainwindow/Canvas.h"
#include "mainwindow/QtText.h"
#include "mainwindow/Shaping.h"
#include "platform/Numbers.h"
#include "platform/qt/NamedWidget.h"

namespace vondrel {

namespace {

// Builds every control of the browser window, gives each the object name the layout code looks it
// up by, and connects their signals to the window's handlers. On each resize,
// ArrangeBrowserControls hands a WidgetTarget to browser::ArrangeBrowserControls. That adapter
// finds controls by name anywhere under the window and converts between the layout's figures and
// Qt geometry: pixels for direct children of the two panels, twips for everything else.
// ProjectListColumns paints the project list so its second column lines up under the "Project"
// caption. HoverEvent and Timer_button together switch the two caption labels between their hover
// colour and their rest colour.
QAction* NamedAction(QMenu* menu, const QString& caption, const QString& name) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    return a;
}

// Creates a Canvas under `parent` and names it, so that WidgetTarget::Find can reach it by that
// name.
Canvas* Picture(QWidget* parent, const char* name) {
    auto* c = new Canvas(parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

// Gives the frame no border, so its whole area holds the controls placed inside it.
QFrame* Frame(QWidget* parent, const char* name) {
    auto* f = Make<QFrame>(parent, name);
    f->setFrameShape(QFrame::NoFrame);
    return f;
}

// The menu takes `owner` as its Qt parent, so it is deleted along with the window.
QMenu* Popup(QWidget* owner, const char* name) { return Named(new QMenu(owner), name); }

// Draws the project list's lines in two columns, as the lines are made:
// what stands before a line's first tab (the marker and the date with its
// station) in the first, the rest (the project's folder and name, or the
// recording's time and name) from the column under the "Project" caption, or
// past the widest date when that lies further right. Further tabs (before
// the tags) keep the toolkit's stops. The lines' texts stay as they are.
class ProjectListColumns final : public QStyledItemDelegate {
public:
    // The delegate is parented to the list, so the list deletes it. Both pointers are kept raw,
    // and the caption must live as long as the list does.
    ProjectListColumns(QListWidget* list, QLabel* caption)
        : QStyledItemDelegate(list), list_(list), caption_(caption) {}

    // Lets the style draw everything except the text, then draws the saved text itself with one
    // tab stop. That stop is the one that makes the first tab of every line land in the same
    // column.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QString text = opt.text;
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        // The text rectangle is taken while opt.text is still set, so it matches the one the style
        // would use for this item.
        QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        // The background, selection and focus as the style draws them.
        opt.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        // The style's focus-frame margin plus one pixel is cut from each side, so the hand-drawn
        // text does not touch the focus rectangle.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        room.adjust(margin, 0, -margin, 0);
        QTextOption layout(Qt::AlignLeft | Qt::AlignVCenter);
        layout.setWrapMode(QTextOption::NoWrap);
        // Tab positions count from the text rectangle's left edge, which is why ColumnStop
        // receives room.left(). There is only one entry: a later tab falls back to default stops.
        layout.setTabArray({static_cast<qreal>(ColumnStop(opt.fontMetrics, room.left()))});
        // Same colour-group choice as a default item: Disabled wins, then Normal for the active
        // window, otherwise Inactive. Selected rows use HighlightedText in that group.
        const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (opt.state & QStyle::State_Active)  ? QPalette::Normal
                                                                                 : QPalette::Inactive;
        // save() and restore() keep the clip, font and pen from leaking into the items painted
        // after this one.
        painter->save();
        // The clip stops a long line from painting into the neighbouring item or past the
        // viewport's text area.
        painter->setClipRect(room);
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(
            group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(QRectF(room), text, layout);
        painter->restore();
    }

    // The second column's start from the text's left edge `textLeft`
    // (pixels of the list's viewport).
    int ColumnStop(const QFontMetrics& metrics, int textLeft) const {
        // Measures a sample line head in the list's own font and adds one average character as a
        // gap, so the second column clears even the widest first column.
        const int widestDate =
            metrics.horizontalAdvance(QStringLiteral("  > 0000.0000_s0")) + metrics.averageCharWidth();
        // The caption's left edge is mapped from its own coordinates to global and then into the
        // list viewport. Subtracting textLeft makes the stop relative to where the text starts.
        // Example: caption at x=140 and text starting at x=6 gives a stop of 134.
        const int caption =
            list_->viewport()->mapFromGlobal(caption_->mapToGlobal(QPoint(0, 0))).x() - textLeft;
        // Whichever reaches further right wins. With a widestDate of 120 and a caption offset of
        // 134, the stop is 134.
        return std::max(widestDate, caption);
    }

private:
    // Not owned; it is the delegate's parent.
    QListWidget* list_;
    // Not owned; only its position is read, at every paint.
    QLabel* caption_;
};

// The colour is written to the palette's WindowText role, which is the role QLabel uses for its
// text. `bgr` is converted by ToQColor.
void SetTextColour(QLabel* label, uint32_t bgr) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, ToQColor(bgr));
    label->setPalette(p);
}

// Places the controls of the browser from the layout's figures: a direct
// child of a panel in the panel's pixels, any other control in twips of its
// container. Combo boxes keep the height the toolkit gives them.
class WidgetTarget final : public browser::LayoutTarget {
public:
    // `tpp` is twips per pixel. It is used for every control that is not a direct child of a
    // panel.
    WidgetTarget(QMainWindow* root, double tpp) : root_(root), tpp_(tpp) {}

    void Place(const std::string& name, double left, double top, std::optional<double> width,
               std::optional<double> height) override {
        // Throws for an unknown name. The caller catches that, and controls placed before the
        // throw keep their new geometry.
        QWidget* w = Find(name);
        if (qobject_cast<QComboBox*>(w)) height.reset();
        // The edges are rounded, not the sizes, so controls designed to meet
        // meet and never share a pixel.
        const double k = UnitsPerPixel(w);
        ApplyPlacementByEdges(w, left, top, width, height, k);
        // A control designed to end at its frame's edge ends there: the frame
        // is measured in the panel's pixels, its contents in twips.
        if (QWidget* frame = w->parentWidget(); frame && k != 1.0 && frame != root_->centralWidget()) {
            // g.right() is left + width − 1. A control 56 px wide at x=250 in a 300 px frame has
            // right 305, so it is shrunk to 50 px and ends on pixel 299. A control already ending
            // at 299 is left alone.
            const QRect g = w->geometry();
            if (g.right() >= frame->width() && g.left() < frame->width())
                w->resize(frame->width() - g.left(), g.height());
        }
    }
    // Reports the control's geometry in layout units: pixels inside a panel, twips elsewhere.
    browser::Rect Read(const std::string& name) const override {
        QWidget* w = Find(name);
        const double k = UnitsPerPixel(w);
        return {w->x() * k, w->y() * k, w->width() * k, w->height() * k};
    }
    // Applies one of the rounded shapes from Shaping.h to the named control. Region::None leaves
    // the current shape untouched.
    void Shape(const std::string& name, browser::Region region) override {
        QWidget* w = Find(name);
        switch (region) {
            case browser::Region::RoundWindow: RoundWindow(w); break;
            case browser::Region::RoundWindowInset: RoundWindowInset(w); break;
            case browser::Region::RoundWindowInsetPixels: RoundWindowInsetPixels(w); break;
            case browser::Region::None: break;
        }
    }
    // Only QFrame-derived controls have a border to remove; qobject_cast gives null for any other
    // kind, and those are skipped.
    void BorderNone(const std::string& name) override {
        QWidget* w = Find(name);
        if (auto* f = qobject_cast<QFrame*>(w)) f->setFrameShape(QFrame::NoFrame);
    }

private:
    // findChild searches all descendants of the main window, not just its direct children. If two
    // controls shared a name, only the one found first would ever be placed.
    QWidget* Find(const std::string& name) const {
        QWidget* w = root_->findChild<QWidget*>(Q(name));
        if (!w) throw std::runtime_error("no control " + name);
        return w;
    }
    // Only controls whose parent is PicPanel1 or PicPanel2 work in pixels. For example, Listpj
    // gets 1.0, while cmd_minus (inside Frame_bisize) and the panels themselves get tpp.
    double UnitsPerPixel(QWidget* w) const {
        const QString parent = w->parentWidget() ? w->parentWidget()->objectName() : QString();
        return parent == "PicPanel1" || parent == "PicPanel2" ? 1.0 : tpp_;
    }
    // Not owned; it is the window being laid out.
    QMainWindow* root_;
    // Twips per pixel, as passed in by ArrangeBrowserControls.
    double tpp_;
};

}  // namespace

void Frm_offline::BuildControls() {
    // Named "central" and installed as the central widget. Place compares against centralWidget()
    // to skip the frame-edge fit for its direct children.
    auto* central = new QWidget(this);
    central->setObjectName("central");
    setCentralWidget(central);

    // The details column and its buttons.
    lbl_pj_title = Make<QLabel>(central, "lbl_pj_title");
    lbl_subpj_title = Make<QLabel>(central, "lbl_subpj_title");
    lbl_subpj_title->setWordWrap(true);
    lbl_subpj_title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    txt_pj_details = Make<QPlainTextEdit>(central, "txt_pj_details");
    // Read-only, because the code fills it: DrawGroupBarPlotOf writes the configuration details
    // into it.
    txt_pj_details->setReadOnly(true);
    Txt_description = Make<QPlainTextEdit>(central, "Txt_description");
    Txt_description->setPlainText("Protocol comments");
    // The window filters this editor's events before the editor receives them.
    Txt_description->installEventFilter(this);
    Cmd_report = Make<QPushButton>(central, "Cmd_report", "[ REPORT ]");
    Cmd_main = Make<QPushButton>(central, "Cmd_main", "< Back");

    // The project panel.
    PicPanel1 = Picture(central, "PicPanel1");
    lbl_orden = Make<QLabel>(PicPanel1, "lbl_orden", "^");
    lbl_date = Make<QLabel>(PicPanel1, "lbl_date", "Date");
    lblproject = Make<QLabel>(PicPanel1, "lblproject", "Project");
    // Both captions get mouse tracking, so MouseMove arrives without a button held. HoverEvent
    // relies on those moves to show the hover colour.
    for (QLabel* l : {lbl_date, lblproject}) {
        l->setCursor(Qt::PointingHandCursor);
        l->setMouseTracking(true);
        l->installEventFilter(this);
    }
    txt_search = Make<QLineEdit>(PicPanel1, "txt_search");
    cmd_lupa = Make<QPushButton>(PicPanel1, "cmd_lupa", "Search");
    Listpj = Make<QListWidget>(PicPanel1, "Listpj");
    // ExtendedSelection allows several recordings to be selected with Shift and Ctrl.
    Listpj->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Listpj->setFrameShape(QFrame::NoFrame);
    Listpj->setMouseTracking(true);
    // Mouse events of a list go to its viewport, while keyboard and focus events go to the list
    // itself, so both are filtered.
    Listpj->viewport()->installEventFilter(this);
    Listpj->installEventFilter(this);
    // The delegate gets lblproject, so its second column follows the "Project" caption wherever
    // the layout moves it.
    Listpj->setItemDelegate(new ProjectListColumns(Listpj, lblproject));

    // The plot panel.
    PicPanel2 = Picture(central, "PicPanel2");
    Picreal = Picture(PicPanel2, "Picreal");
    Picreal->SetBackColor(0xFFFFFF);
    // The plots print group names under ten bars side by side: a small font.
    QFont plotFont = Picreal->font();
    plotFont.setPointSize(7);
    Picreal->setFont(plotFont);
    // The window sees the plot picture's mouse events first. EditorEvent routes them to the group
    // editor while view mode 3 is active.
    Picreal->installEventFilter(this);
    Frame_bisize = Frame(PicPanel2, "Frame_bisize");
    // The bin-size strip is laid out by fixed pixels: minus at 0–24, the box at 26–66 and plus at
    // 68–92, with a 2 px gap between each.
    Frame_bisize->resize(120, 24);
    cmd_minus = Make<QPushButton>(Frame_bisize, "cmd_minus", "-");
    cmd_minus->setGeometry(0, 0, 24, 24);
    // The box starts at 5, the same value TypedBinSize falls back to.
    txt_binsize = Make<QLineEdit>(Frame_bisize, "txt_binsize", "5");
    txt_binsize->setGeometry(26, 0, 40, 24);
    cmd_plus = Make<QPushButton>(Frame_bisize, "cmd_plus", "+");
    cmd_plus->setGeometry(68, 0, 24, 24);
    Label_page = Make<QLabel>(PicPanel2, "Label_page", "Page:");
    Txtpage = Make<QLineEdit>(PicPanel2, "Txtpage", "1/1");
    Txtpage->setReadOnly(true);
    scrollpage = Named(new QScrollBar(Qt::Horizontal, PicPanel2), "scrollpage");
    // With a range of 1 to 1, the bar offers a single page until the code widens the range.
    scrollpage->setRange(1, 1);

    frame_plotbutton = Frame(PicPanel2, "frame_plotbutton");
    Cmd_barplot = Make<QPushButton>(frame_plotbutton, "Cmd_barplot", "Bars");
    Cmd_gridplot = Make<QPushButton>(frame_plotbutton, "Cmd_gridplot", "Plate");
    Cmd_lineplot = Make<QPushButton>(frame_plotbutton, "Cmd_lineplot", "Line");
    cmd_track = Make<QPushButton>(frame_plotbutton, "cmd_track", "Track");
    cmd_track->setToolTip("Single Animal Path Tracking");
    Cmd_cloud = Make<QPushButton>(frame_plotbutton, "Cmd_cloud");
    chk_bmp = Make<QCheckBox>(frame_plotbutton, "chk_bmp", "->.bmp");
    lbl_tagplot = Make<QLabel>(frame_plotbutton, "lbl_tagplot", "Tags:");
    List_tags = Make<QListWidget>(frame_plotbutton, "List_tags");

    framecanal = Frame(PicPanel2, "framecanal");
    Cmd_leegroups = Make<QPushButton>(framecanal, "Cmd_leegroups", "[Group Activity]");
    cmdchannels = Make<QPushButton>(framecanal, "cmdchannels", "Channel Signal");
    combogrup = Make<QComboBox>(framecanal, "combogrup");
    lstgrup = Make<QListWidget>(framecanal, "lstgrup");
    lstgrup_plot = Make<QListWidget>(framecanal, "lstgrup_plot");
    lstgrup_plot->installEventFilter(this);
    Pic_status = Picture(framecanal, "Pic_status");
    fmranalizar = Frame(framecanal, "fmranalizar");
    cmb_modeanalisis = Make<QComboBox>(fmranalizar, "cmb_modeanalisis");
    frmtxt_threshold = Make<QLineEdit>(fmranalizar, "frmtxt_threshold");
    Cmd_analyze = Make<QPushButton>(fmranalizar, "Cmd_analyze", "Analyze");
    Combofila = Make<QComboBox>(framecanal, "Combofila");
    Combocol = Make<QComboBox>(framecanal, "Combocol");
    txtsub = Make<QLineEdit>(framecanal, "txtsub", "0");
    lblcanal = Make<QLabel>(framecanal, "lblcanal", "0");

    Framegrup = Frame(PicPanel2, "Framegrup");
    Cmd_clear = Make<QPushButton>(Framegrup, "Cmd_clear", "CLEAR LIST");
    cmdcancelgrups = Make<QPushButton>(Framegrup, "cmdcancelgrups", "EXIT Group Edition");
    lblset = Make<QLabel>(Framegrup, "lblset", "SET:");
    Combo_sets = Make<QComboBox>(Framegrup, "Combo_sets");
    cmd_goset = Make<QPushButton>(Framegrup, "cmd_goset", "Go...");
    combogrup2 = Make<QComboBox>(Framegrup, "combogrup2");
    lblgrup2 = Make<QLabel>(Framegrup, "lblgrup2", "Assigned channels:");
    lstgrup2 = Make<QListWidget>(Framegrup, "lstgrup2");
    lblchgrup2 = Make<QLabel>(Framegrup, "lblchgrup2", "Free channels:");
    lstchgrup2 = Make<QListWidget>(Framegrup, "lstchgrup2");
    // Hidden until EnterGroupEditor shows it; cmdcancelgrups_Click hides it again.
    Framegrup->hide();

    // Labels are designed one line of their font high.
    for (QLabel* label : findChildren<QLabel*>()) label->resize(label->width(), label->fontMetrics().height() + 2);

    Timer_play = Named(new QTimer(this), "Timer_play");
    // Its timeout is connected in ConnectEditorAndTracking, not here.
    Timer_play->setInterval(50);
    Timer_opening = Named(new QTimer(this), "Timer_opening");
    Timer_opening->setInterval(50);
    connect(Timer_opening, &QTimer::timeout, this, [this] { Timer_opening_Timer(); });
    Timer_button = Named(new QTimer(this), "Timer_button");
    // A repeating one-second timer. Each tick puts the captions back to their rest colour, and the
    // timer keeps running once HoverEvent has started it.
    Timer_button->setInterval(1000);
    connect(Timer_button, &QTimer::timeout, this, [this] { Timer_button_Timer(); });
    // Moves over the Back button also start Timer_button, so the captions return to rest when the
    // pointer leaves them for the button.
    Cmd_main->setMouseTracking(true);
    Cmd_main->installEventFilter(this);

    // Menu bar.
    mnwatching = Named(menuBar()->addMenu("Watching Folders"), "mnwatching");
    auto design = browser::DesignWatchedFolders();
    for (int i = 0; i < browser::kWatchedFolders; ++i) {
        // Each action is named Txtfolder_0, Txtfolder_1, and so on, and takes its caption from the
        // designed folder list.
        Txtfolder[i] = NamedAction(mnwatching, Q(design[i]), QString("Txtfolder_%1").arg(i));
        // `i` is captured by value, so each action reports its own index, not the final value of
        // the loop counter.
        connect(Txtfolder[i], &QAction::triggered, this, [this, i] { Txtfolder_Click(i); });
    }
    // Added to the menu bar as a plain action, not a menu, so a single click triggers it.
    mnadvanced = menuBar()->addAction("Advanced_calculation");
    mnadvanced->setObjectName("mnadvanced");

    // The list's pop-up menu.
    mnrename = Popup(this, "mnrename");
    lst_rename = NamedAction(mnrename, "Rename", "lst_rename");
    lst_explorefind = NamedAction(mnrename, "Find in Folder", "lst_explorefind");
    mntag_jk = Named(mnrename->addMenu("Kinetic Group TAG"), "mntag_jk");
    // Index 0 clears the tag; indexes 1 to 4 are K1 to K4, and tagjk_Click receives that index.
    const char* tags[] = {"CLEAR", "[K1]", "[K2]", "[K3]", "[K4]"};
    for (int i = 0; i < 5; ++i) {
        tagjk[i] = NamedAction(mntag_jk, tags[i], QString("tagjk_%1").arg(i));
        connect(tagjk[i], &QAction::triggered, this, [this, i] { tagjk_Click(i); });
    }
    mntag_jr = Named(mnrename->addMenu("Tag as  Replicate [Experiment Replication]"), "mntag_jr");
    // Indexed from 1, so each action's index matches its caption: #1 to #9.
    for (int i = 1; i <= 9; ++i) tagjr[i] = NamedAction(mntag_jr, QString("#%1").arg(i), QString("tagjr_%1").arg(i));
    mnrename->addSeparator();
    lst_plateconfig = NamedAction(mnrename, "Plate Config", "lst_plateconfig");
    mnrename->addSeparator();
    lst_delete = NamedAction(mnrename, "Delete", "lst_delete");

    // The plot picture's pop-up menus, one per view.
    mnexporta = Popup(this, "mnexporta");
    bmpexporta = NamedAction(mnexporta, "Export to BMP...", "bmpexporta");
    asciiexporta = NamedAction(mnexporta, "Export to ASCII...", "asciiexporta");
    mnrelativize = Popup(this, "mnrelativize");
    mnrel0 = NamedAction(mnrelativize, "Relativize to Time0", "mnrel0");
    mnrel0->setCheckable(true);
    mnrelativize->addSeparator();
    mn_jointbmp = NamedAction(mnrelativize, "Export .BMP", "mn_jointbmp");
    mn_jointexport = NamedAction(mnrelativize, "Export Data", "mn_jointexport");
    mnline = Popup(this, "mnline");
    mn_linebmp = NamedAction(mnline, "Export .BMP", "mn_linebmp");
    Mnplate = Popup(this, "Mnplate");
    mn_platebmp = NamedAction(Mnplate, "Export .BMP", "mn_platebmp");
    mn_plateedit = NamedAction(Mnplate, "Edit Plate Groups", "mn_plateedit");
    mntrack = Popup(this, "mntrack");
    mn_bmptrack = NamedAction(mntrack, "Export .BMP", "mn_bmptrack");
    mn_datatrack = NamedAction(mntrack, "Export Data", "mn_datatrack");

    // Handlers.
    connect(lst_rename, &QAction::triggered, this, [this] { lst_rename_Click(); });
    connect(lst_explorefind, &QAction::triggered, this, [this] { lst_explorefind_Click(); });
    connect(lst_plateconfig, &QAction::triggered, this, [this] { lst_plateconfig_Click(); });
    connect(lst_delete, &QAction::triggered, this, [this] { lst_delete_Click(); });
    connect(cmd_lupa, &QPushButton::clicked, this, [this] { cmd_lupa_Click(); });
    // Pressing Return in the search box runs the same search as the button.
    connect(txt_search, &QLineEdit::returnPressed, this, [this] { cmd_lupa_Click(); });
    connect(Cmd_main, &QPushButton::clicked, this, [this] { Cmd_main_Click(); });
    connect(Listpj, &QListWidget::itemDoubleClicked, this, [this] { Listpj_DblClick(); });
    connect(Txt_description, &QPlainTextEdit::textChanged, this, [this] {
        // While m_filling_description is set, text changes do not mark the description dirty. Text
        // written by the code therefore stays clean.
        if (!m_filling_description) m_description_dirty = true;
    });
    connect(Cmd_report, &QPushButton::clicked, this, [this] { Cmd_report_Click(); });
    connect(mnadvanced, &QAction::triggered, this, [this] { mnadvanced_Click(); });
    connect(Cmd_leegroups, &QPushButton::clicked, this, [this] { Cmd_leegroups_Click(); });
    connect(Cmd_barplot, &QPushButton::clicked, this, [this] { Cmd_barplot_Click(); });
    connect(Cmd_gridplot, &QPushButton::clicked, this, [this] { Cmd_gridplot_Click(); });
    connect(Cmd_lineplot, &QPushButton::clicked, this, [this] { Cmd_lineplot_Click(); });
    connect(cmd_plus, &QPushButton::clicked, this, [this] { cmd_plus_Click(); });
    connect(cmd_minus, &QPushButton::clicked, this, [this] { cmd_minus_Click(); });
    connect(List_tags, &QListWidget::itemDoubleClicked, this, [this] { List_tags_DblClick(); });
    connect(lstgrup_plot, &QListWidget::itemDoubleClicked, this, [this] { lstgrup_plot_DblClick(); });
    connect(mnrel0, &QAction::triggered, this, [this] {
        // The menu has flipped the mark already; the handler flips it itself.
        mnrel0->setChecked(!mnrel0->isChecked());
        // A click traced through: the mark starts unchecked, the menu checks it, the line above
        // unchecks it, and mnrel0_Click checks it again before redrawing.
        mnrel0_Click();
    });
    connect(mn_jointexport, &QAction::triggered, this, [this] { mn_jointexport_Click(); });
    connect(mn_jointbmp, &QAction::triggered, this, [this] { mn_jointbmp_Click(); });
    connect(mn_linebmp, &QAction::triggered, this, [this] { mn_linebmp_Click(); });
    connect(mn_platebmp, &QAction::triggered, this, [this] { mn_platebmp_Click(); });
    connect(bmpexporta, &QAction::triggered, this, [this] { bmpexporta_Click(); });
    // The editor and tracking signals are wired in Frm_offline_Editor.cpp; this call has to come
    // after their controls exist.
    ConnectEditorAndTracking();
    ConnectChannelView();
}

// ---- layout and hover ---------------------------------------------------------

void Frm_offline::resizeEvent(QResizeEvent* e) {
    // The base class handles the event first, then the whole layout is recomputed from the new
    // outer size.
    QMainWindow::resizeEvent(e);
    ArrangeBrowserControls();
}

void Frm_offline::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // The window opens at 12000 x 9000 twips of outer size, its frame included.
    if (m_outer_size_set) return;
    m_outer_size_set = true;
    // The difference between the outer and inner sizes is the title bar plus the borders. Example:
    // a 16×39 frame gives an inner size of 784×561 for an 800×600 window.
    const QSize frame = frameGeometry().size() - size();
    if (!frame.isEmpty()) resize(QSize(800, 600) - frame);
}

void Frm_offline::ArrangeBrowserControls() {
    const double tpp = kTwipsPerPixel;
    // The frame geometry is used, so the layout figures include the title bar and borders, just as
    // the designed window size does.
    const QRect outer = frameGeometry();
    WidgetTarget target(this, tpp);
    try {
        browser::ArrangeBrowserControls(outer.width() * tpp, outer.height() * tpp, tpp, target);
    } catch (...) {
        // A layout that cannot be completed leaves the rest where it was.
    }
    // Both panels are framed again after every layout, including one that threw partway through.
    DrawRoundFrame(PicPanel1);
    DrawRoundFrame(PicPanel2);
}

void Frm_offline::Timer_button_Timer() {
    // Both captions are reset on every tick, whether or not either one was hovered.
    SetTextColour(lbl_date, kCaptionRestColour);
    SetTextColour(lblproject, kCaptionRestColour);
}

bool Frm_offline::HoverEvent(QObject* watched, QEvent* e) {
    // Returns false on every path, so the event still reaches the watched widget. Only MouseMove
    // is acted on.
    if (e->type() != QEvent::MouseMove) return false;
    // A caption turns to its hover colour. Moves over any object other than the captions and
    // Cmd_main leave the timer untouched.
    if (watched == lbl_date || watched == lblproject) SetTextColour(static_cast<QLabel*>(watched), kCaptionHoverColour);
    else if (watched != Cmd_main) return false;
    // Enabling a running timer leaves its ticks where they were.
    if (!Timer_button->isActive()) Timer_button->start();
    return false;
}

}  // namespace vondrel
