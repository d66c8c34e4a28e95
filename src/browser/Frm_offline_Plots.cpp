// The browser's group activity tables, filled from the open recording (or
// its project's tagged recordings) for the plots and the joint report.
#include "browser/Frm_offline.h"

#include <QAction>
#include <QCheckBox>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QFrame>
#include <QPolygonF>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QComboBox>
#include <algorithm>
#include <vector>

#include "acquisition/RunDataFiles.h"
#include "browser/BrowserExports.h"
#include "mainwindow/ActivityPlots.h"
#include "mainwindow/Canvas.h"
#include "mainwindow/QtText.h"
#include "mainwindow/Windows.h"
#include "platform/Dialogs.h"
#include "store/Globals.h"
#include "platform/Files.h"
#include "platform/ProgramFolder.h"
#include "platform/Numbers.h"
#include "store/RunFiles.h"

namespace vondrel {

// Draws the browser's views on the Picreal canvas. The browser:: functions compute activity tables
// and PlotPlan drawing lists; ReplayPlan and DrawPrimitives render those plans, recording each
// printed text and its box in m_plot_texts. BinGroupActivity and LoadTagKinetics fill
// m_group_bin_means and m_bin_count, which the plans and the bin-size buttons read. m_view_mode
// records the current view (0 bars, 3 editor, 4 line, 5 plate heatmap, 6 tracking), and PlotPopup
// chooses the context menu from it. The Draw wrappers catch std::exception, so a failed table or
// plan leaves the picture as it was when the error happened.
void ReplayPlan(Canvas& canvas, const browser::PlotPlan& plan, std::vector<DrawnText>* texts) {
    if (!plan.overlay) {
        canvas.Cls();
        if (texts) texts->clear();
    }
    if (plan.empty) return;
    canvas.Scale(plan.left, plan.top, plan.right, plan.bottom);
    DrawPrimitives(canvas, plan.items, texts);
}

// Consecutive polylines of the same width are batched into one Canvas::Polylines call, each
// keeping its own colour. Any other primitive first flushes the batch, so drawing order is
// preserved.
void DrawPrimitives(Canvas& canvas, const std::vector<browser::PlotPrimitive>& items, std::vector<DrawnText>* texts) {
    // Runs of polylines of one width go to the surface together.
    std::vector<QPolygonF> polygons;
    std::vector<Canvas::PolylineRef> refs;
    auto flushPolylines = [&] {
        // Pointers are taken only at flush time, after `polygons` has stopped growing. A
        // reallocation while polylines were being added therefore cannot leave `refs` pointing at
        // old storage.
        for (size_t i = 0; i < polygons.size(); ++i)
            refs[i].points = polygons[i].constData(), refs[i].count = static_cast<size_t>(polygons[i].size());
        if (!refs.empty()) canvas.Polylines(refs.data(), refs.size());
        polygons.clear();
        refs.clear();
    };
    for (const auto& p : items) {
        if (p.kind == browser::PlotPrimitive::Kind::Polyline) {
            // The comparison uses at least 1, the floor of the canvas width. Widths 2, 2, 1 send
            // the first two polylines together and start a new batch at the third.
            if (!refs.empty() && canvas.DrawWidth() != std::max(p.width, 1)) flushPolylines();
            canvas.SetDrawWidth(p.width);
            QPolygonF& points = polygons.emplace_back();
            points.reserve(static_cast<qsizetype>(p.points.size()));
            for (const auto& q : p.points) points.append(QPointF(q.x, q.y));
            // The points pointer and the count stay empty until flushPolylines fills them.
            refs.push_back({nullptr, 0, p.bgr});
            continue;
        }
        flushPolylines();
        canvas.SetDrawWidth(p.width);
        switch (p.kind) {
            case browser::PlotPrimitive::Kind::Line: canvas.Line(p.x1, p.y1, p.x2, p.y2, p.bgr); break;
            case browser::PlotPrimitive::Kind::Circle: canvas.Circle(p.x1, p.y1, p.radius, p.bgr); break;
            case browser::PlotPrimitive::Kind::Box: canvas.Box(p.x1, p.y1, p.x2, p.y2, p.bgr); break;
            case browser::PlotPrimitive::Kind::FilledBox: canvas.FilledBox(p.x1, p.y1, p.x2, p.y2, p.bgr); break;
            // Handled above; listed only so the switch covers every kind.
            case browser::PlotPrimitive::Kind::Polyline: break;
            case browser::PlotPrimitive::Kind::Text: {
                canvas.SetTextColor(p.bgr);
                const QFont font = canvas.font();
                if (p.font_scale != 1) {
                    QFont smaller = font;
                    smaller.setPointSizeF(font.pointSizeF() * p.font_scale);
                    canvas.setFont(smaller);
                }
                const QRectF box = canvas.Print(p.x1, p.y1, p.text);
                // The box returned by Print is recorded with its text.
                if (texts) texts->push_back({box, p.text});
                canvas.setFont(font);
                break;
            }
        }
    }
    flushPolylines();
    // Width and text colour go back to 1 and black, so the next plan starts from defaults.
    canvas.SetDrawWidth(1);
    canvas.SetTextColor(browser::kPlotBlack);
}

int64_t Frm_offline::BinGroupActivity(int binMinutes, int timeBins) {
    if (m_acquisition_path.empty()) {
        // No recording open: never a counts.bin of the working folder.
        platform::MsgBox("Activity file not Found");
        return 0;
    }
    auto r = browser::BinGroupActivity(platform::JoinPath(m_acquisition_path, "counts.bin"), m_config.channelGroup,
                                       binMinutes, timeBins == -1, m_group_bin_means);
    // When counts.bin is not found, 0 is returned and m_bin_count and m_bin_minutes keep their old
    // values.
    if (!r.found) return 0;
    m_bin_count = m_group_bin_means.bin_count;
    m_bin_minutes = r.bin_minutes;
    return r.largest;
}

int64_t Frm_offline::LoadTagKinetics(const std::string& names, int /*binMinutes*/) {
    std::string project = platform::JoinPath(platform::ProgramFolder(), m_project_folder);
    auto k = browser::LoadTagKinetics(project, names, m_config.channelGroup, m_group_bin_means);
    // A refused load returns 0 and leaves m_bin_count, the dates and the sorted list as they were.
    if (k.refused) return 0;
    m_bin_count = m_group_bin_means.bin_count;
    m_column_dates = std::move(k.dates);
    m_tag_sorted_list = std::move(k.sorted_list);
    return k.largest;
}

void Frm_offline::SumChannelTotals() {
    if (m_acquisition_path.empty()) {
        platform::MsgBox("Activity file not Found");
        return;
    }
    // Fills m_channel_totals, which DrawPlateHeatmap reads straight afterwards.
    browser::SumChannelTotals(platform::JoinPath(m_acquisition_path, "counts.bin"), m_channel_totals);
}

void Frm_offline::Cmd_report_Click() {
    if (!m_acquisition_path.empty()) {
        if (!platform::FileExists(platform::JoinPath(m_acquisition_path, "counts.bin"))) {
            platform::MsgBox("Activity file not Found");
        } else {
            std::vector<std::string> lines;
            for (int i = 0; i < Listpj->count(); ++i) lines.push_back(Str(Listpj->item(i)->text()));
            // The basal items are chosen from every line in the list, relative to the current row.
            auto basal = browser::BasalItems(lines, Listpj->currentRow());
            if (Hooks().showReport)
                Hooks().showReport(m_acquisition_path, HasHistogramFiles(m_acquisition_path), Str(lbl_subpj_title->text()),
                                   basal);
            else
                platform::MsgBox("The report window is not available in this version.");
        }
    }
    // The view is reset to bars, whatever the outcome, even with no recording open.
    m_view_mode = 0;
}

std::string Frm_offline::JointReportSeparator() const {
    // A reportSpacer hook, when set, takes precedence over g_report_spacer.
    return browser::JointReportSpacer(Hooks().reportSpacer ? Hooks().reportSpacer() : g_report_spacer);
}

// ---- the views ------------------------------------------------------------------

std::vector<std::string> Frm_offline::PlotItems() const {
    std::vector<std::string> items;
    // Items are returned in list order; the plans index groups in this order.
    for (int i = 0; i < lstgrup_plot->count(); ++i) items.push_back(Str(lstgrup_plot->item(i)->text()));
    return items;
}

void Frm_offline::ShowPageControls(bool show) {
    scrollpage->setVisible(show);
    Label_page->setVisible(show);
    Txtpage->setVisible(show);
}

void Frm_offline::Cmd_leegroups_Click() {
    ShowGroupActivityControls();
    DrawGroupBarPlot();
}

void Frm_offline::ShowGroupActivityControls() {
    cmdchannels->setText("Channel Signal");
    Cmd_leegroups->setText("[Group Activity]");
    m_view_mode = 0;
    ShowPageControls(false);
    // The channel view's controls are hidden and the group list and plot buttons shown instead.
    for (QWidget* c : {static_cast<QWidget*>(combogrup), static_cast<QWidget*>(lstgrup),
                       static_cast<QWidget*>(Pic_status), static_cast<QWidget*>(fmranalizar),
                       static_cast<QWidget*>(Combofila), static_cast<QWidget*>(Combocol),
                       static_cast<QWidget*>(txtsub), static_cast<QWidget*>(lblcanal)})
        c->hide();
    lstgrup_plot->show();
    frame_plotbutton->show();
    Txt_description->show();
    Frame_bisize->hide();
    // The bar plot starts again from the first group.
    m_bar_first_group = 0;
}

void Frm_offline::Cmd_barplot_Click() {
    chk_bmp->hide();
    Txtpage->hide();
    Frame_bisize->hide();
    // Resets the bin box to 5 for the next time the line plot reads it.
    txt_binsize->setText("5");
    m_view_mode = 0;
    m_bar_first_group = 0;
    DrawGroupBarPlot();
}

void Frm_offline::Cmd_gridplot_Click() {
    chk_bmp->hide();
    Txtpage->hide();
    m_view_mode = 5;
    Frame_bisize->hide();
    DrawPlateHeatmap();
}

void Frm_offline::Cmd_lineplot_Click() {
    chk_bmp->hide();
    Txtpage->hide();
    m_view_mode = 4;
    m_tag_kinetics = 0;
    Frame_bisize->show();
    List_tags->clearSelection();
    // A setup whose aqLapse is below 60 gets 5-minute bins; anything else gets 30. For example, an
    // aqLapse of 30 gives 5.
    const int bin = m_config.setup.aqLapse < 60 ? 5 : 30;
    txt_binsize->setText(QString::number(bin));
    DrawKineticsLinePlot(bin, "", 0);
}

std::vector<std::string> Frm_offline::FitBarLabels(const std::vector<std::string>& labels) const {
    // Measured in pixels of the plot picture, which the plot spans across.
    const QFontMetricsF metrics(Picreal->font());
    // The plan's bar pitch is scaled to the picture's pixels. kBarPitch over kBarPlotWidth is the
    // bar pitch's share of the plot width.
    const double pitch = browser::kBarPitch * Picreal->width() / browser::kBarPlotWidth;
    const double gap = metrics.averageCharWidth();
    // Each label gives up characters from its end until it ends a gap short
    // of the next bar's label, keeping at least the group's three digits.
    std::vector<QString> fitted;
    double widest = 0;
    for (const std::string& label : labels) {
        QString text = Q(label);
        // A label never drops below three characters, even if it still overlaps.
        while (text.size() > 3 && metrics.horizontalAdvance(text) + gap > pitch)
            text.chop(text.back().isLowSurrogate() ? 2 : 1);
        widest = std::max(widest, metrics.horizontalAdvance(text));
        fitted.push_back(text);
    }
    // When even those would run together, only every stride-th bar keeps
    // its label, as the live panel does with its well labels.
    const int stride = LabelStride(widest + gap, pitch);
    std::vector<std::string> out;
    for (size_t k = 0; k < fitted.size(); ++k)
        out.push_back(k % static_cast<size_t>(stride) == 0 ? Str(fitted[k]) : "");
    return out;
}

browser::PlotTextMetrics Frm_offline::PlotMetrics() const {
    browser::PlotTextMetrics m;
    // The size of the picture's image is what the plans lay their text against.
    const QImage& image = Picreal->Image();
    m.width = image.width();
    m.height = image.height();
    const QFontMetricsF metrics(Picreal->font());
    m.lineHeight = metrics.height();
    // The metrics are captured by value, so textWidth stays valid after this function returns.
    m.textWidth = [metrics](const std::string& text) { return metrics.horizontalAdvance(QString::fromStdString(text)); };
    return m;
}

// A run-time error inside a plot (a damaged counts.bin, a table too large for
// its 16-bit counters) ends the drawing silently; the line plot then exports
// nothing.
void Frm_offline::DrawGroupBarPlot() {
    try {
        // The bars use 30-minute bins over the whole recording; timeBins 0 selects that mode.
        DrawGroupBarPlotOf(BinGroupActivity(30, 0));
    } catch (const std::exception&) {
    }
}

void Frm_offline::DrawGroupBarPlotOf(int64_t top) {
    try {
        const std::vector<std::string> items = PlotItems();
        const browser::PlotTextMetrics metrics = PlotMetrics();
        ReplayPlan(*Picreal,
                   browser::GroupBarPlan(m_group_bin_means, static_cast<double>(top), items, m_bar_first_group,
                                         lstgrup_plot->currentRow(),
                                         FitBarLabels(browser::GroupBarLabels(items, m_bar_first_group)), &metrics),
                   &m_plot_texts);
        // The details box is refreshed only after the plot has been drawn without throwing.
        txt_pj_details->setPlainText(Q(browser::DetailsBoxText(m_config_text)));
    } catch (const std::exception&) {
    }
}

void Frm_offline::DrawKineticsLinePlot(int binMinutes, const std::string& tagList, int exportMode) {
    try {
        DrawKineticsLinePlotOrThrow(binMinutes, tagList, exportMode);
    } catch (const std::exception&) {
    }
}

void Frm_offline::DrawKineticsLinePlotOrThrow(int binMinutes, const std::string& tagList, int exportMode) {
    const std::string sep = JointReportSeparator();
    const bool tagged = !tagList.empty();
    const std::vector<std::string> items = PlotItems();
    double top = 0;
    std::vector<platform::TimePoint> dates;
    if (!tagged) {
        top = static_cast<double>(BinGroupActivity(binMinutes, -1));
    } else {
        top = static_cast<double>(LoadTagKinetics(tagList, binMinutes));
        dates = m_column_dates;
        // Relativizing is skipped when the load returned 0.
        if (mnrel0->isChecked() && top != 0) {
            std::vector<int> groups;
            for (const auto& item : items) groups.push_back(browser::ItemGroup(item));
            top = browser::RelativizeToTime0(m_group_bin_means, groups);
        }
    }
    auto* selected = lstgrup_plot->currentItem();
    // With no selected group, −1 is passed.
    const int selectedGroup = selected ? browser::ItemGroup(Str(selected->text())) : -1;
    const browser::PlotTextMetrics metrics = PlotMetrics();
    const browser::PlotPlan plan =
        browser::KineticsLinePlan(m_group_bin_means, top, binMinutes, dates, items, selectedGroup, &metrics);
    if (plan.empty) return;  // nothing to draw and nothing to export
    ReplayPlan(*Picreal, plan, &m_plot_texts);
    // Only exportMode −1 writes the joint report; 0 just draws.
    if (exportMode != -1) return;
    browser::KineticsReportText texts;
    // Untagged, the joint report is written from an empty KineticsReportText.
    if (tagged) texts = browser::TagKineticsReport(m_group_bin_means, m_tag_sorted_list, dates, items, sep);
    browser::WriteJointReport(platform::JoinPath(platform::ProgramFolder(), m_project_folder), texts.acq_line,
                              texts.rows);
}

void Frm_offline::DrawPlateHeatmap() {
    // Without a recording open, m_channel_totals keeps whatever it last held and the heatmap draws
    // from that.
    SumChannelTotals();
    const auto& c = m_config;
    browser::PlateLayout plate{c.plateRows,     c.plateCols, c.rowPitch, c.rowOffset, c.colPitch, c.colOffset,
                               c.channelWell,   &c.wellBeamChannel,    c.channelGroup};
    ReplayPlan(*Picreal, browser::PlateHeatmapPlan(plate, m_channel_totals), &m_plot_texts);
}

// ---- bin size, the group list and the tags ------------------------------------------

namespace {
// The bin size typed in the box, a whole number; below 1 it is 5.
int TypedBinSize(QLineEdit* box) {
    // Values above 32767 are also reset to 5. For example, "2.5" becomes 2, and "40000" becomes 5
    // with the box rewritten.
    double typed = RoundHalfEven(Val(Str(box->text())));
    if (typed < 1 || typed > 32767) {
        box->setText("5");
        return 5;
    }
    return static_cast<int>(typed);
}
}  // namespace

void Frm_offline::cmd_plus_Click() {
    // Steps from the typed value, bounded by the last binning's bin count and bin minutes. The
    // result is written back to the box before redrawing.
    const int b = browser::StepBinSize(Val(Str(txt_binsize->text())), true, m_bin_count, m_bin_minutes);
    txt_binsize->setText(QString::number(b));
    if (m_tag_kinetics == 0) DrawKineticsLinePlot(b, "", 0);
    else if (!m_tag_acquisitions.empty()) DrawKineticsLinePlot(b, m_tag_acquisitions, 0);
}

void Frm_offline::cmd_minus_Click() {
    const int b = browser::StepBinSize(Val(Str(txt_binsize->text())), false, m_bin_count, m_bin_minutes);
    txt_binsize->setText(QString::number(b));
    if (m_tag_kinetics == 0) DrawKineticsLinePlot(b, "", 0);
    else if (!m_tag_acquisitions.empty()) DrawKineticsLinePlot(b, m_tag_acquisitions, 0);
}

void Frm_offline::lstgrup_plot_DblClick() {
    const int bin = TypedBinSize(txt_binsize);
    switch (m_view_mode) {
        case 0: {
            const int i = lstgrup_plot->currentRow();
            // Keeps the selected group as the last of ten bars. Row 14 starts the plot at group 5,
            // so bars 5 to 14 are shown; rows 0 to 9 start at group 0.
            m_bar_first_group = i < 10 ? 0 : i - 9;
            DrawGroupBarPlot();
            break;
        }
        // The line plot redraws with the bin size typed in the box, using the tag list only in tag
        // mode.
        case 4: DrawKineticsLinePlot(bin, m_tag_kinetics != 0 ? m_tag_acquisitions : "", 0); break;
        case 5: DrawPlateHeatmap(); break;
        default: break;
    }
}

void Frm_offline::lstgrup_plot_KeyPress(int key) {
    if (key == 13) lstgrup_plot_DblClick();
}

void Frm_offline::List_tags_DblClick() {
    auto* item = List_tags->currentItem();
    const std::string tag = item ? Str(item->text()) : "";
    if (tag.empty()) return;
    // Choosing a tag clears relativizing, even if no recording carries the tag.
    mnrel0->setChecked(false);
    m_tag_acquisitions =
        FindTaggedSubprojects(platform::JoinPath(platform::ProgramFolder(), m_project_folder), tag);
    // With no recordings for the tag, the view and the mode stay as they were.
    if (m_tag_acquisitions.empty()) return;
    m_view_mode = 4;
    txt_binsize->setText("5");
    Frame_bisize->hide();
    // Tags are picked beside the tracking view, whose counter shares the
    // strip under the plot.
    Txtpage->hide();
    // From here on, the bin-size buttons and PlotPopup follow the tag path.
    m_tag_kinetics = 1;
    DrawKineticsLinePlot(5, m_tag_acquisitions, 0);
}

// ---- the plot menus -------------------------------------------------------------

QMenu* Frm_offline::PlotPopup() const {
    // Views 0 and 1 share the export menu; the line view offers relativizing only in tag mode. Any
    // other mode, including the editor's 3, gives null.
    switch (m_view_mode) {
        case 0:
        case 1: return mnexporta;
        case 4: return m_tag_kinetics != 0 ? mnrelativize : mnline;
        case 5: return Mnplate;
        case 6: return mntrack;
        default: return nullptr;
    }
}

void Frm_offline::mnrel0_Click() {
    // Together with the connection in BuildControls, each click flips the mark once before the
    // tagged plot redraws at 5-minute bins.
    mnrel0->setChecked(!mnrel0->isChecked());
    DrawKineticsLinePlot(5, m_tag_acquisitions, 0);
}

// Draws the tagged plot and, with mode −1, writes the joint report into the project folder.
void Frm_offline::mn_jointexport_Click() { DrawKineticsLinePlot(5, m_tag_acquisitions, -1); }

void Frm_offline::mnadvanced_Click() { Cmd_report_Click(); }

void Frm_offline::ExportPlotImage(const std::string& file) {
    // The image is written into the program folder, and opened only after a successful save.
    const std::string path = platform::JoinPath(platform::ProgramFolder(), file);
    if (!Picreal->SaveBmp(path)) {
        platform::MsgBox("Error writing " + path);
        return;
    }
    browser::OpenExport(path);
}

void Frm_offline::mn_jointbmp_Click() { ExportPlotImage("image1.bmp"); }
void Frm_offline::mn_linebmp_Click() { ExportPlotImage("lineimg.bmp"); }
void Frm_offline::mn_platebmp_Click() { ExportPlotImage("plateimg.bmp"); }
void Frm_offline::bmpexporta_Click() { ExportPlotImage("image1.bmp"); }

}  // namespace vondrel
