// Every caption of the browser window fits its control and no two controls
// meet, in each of its views, at the window's opening size and on the usual
// desktops; a picture of each view at 1366 x 768 goes to the screenshots
// folder.
#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegion>
#include <QScrollBar>
#include <array>
#include <cmath>
#include <functional>
#include <set>

#include "LayoutCheck.h"
#include "RecordingOpener.h"
#include "WindowFixture.h"
#include "acquisition/RunDataFiles.h"
#include "browser/BrowserWindow.h"
#include "browser/Frm_offline.h"
#include "mainwindow/Canvas.h"
#include "platform/Desktop.h"
#include "platform/Locale.h"
#include "store/RunFiles.h"

namespace vondrel::testing {
namespace {

// One raw window of the run: every channel at 300.
std::string Block() {
    const std::vector<int16_t> v(501 * 385, 300);
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 2);
}

std::string Counts(int records) {
    std::string out;
    for (int r = 0; r < records; ++r) {
        ChannelTable16 t{};
        for (int c = 0; c < 384; ++c) t[c] = static_cast<int16_t>(c % 7);
        auto b = BuildCountsRecord(r + 1, t);
        out.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    return out;
}

// The controls whose text is smaller than the program's 8-point font (the
// plot pictures draw their own texts and are not controls).
std::string SmallCaptions(const QWidget& window) {
    std::string out;
    for (const QWidget* c : window.findChildren<QWidget*>()) {
        const bool captioned = qobject_cast<const QLabel*>(c) || qobject_cast<const QAbstractButton*>(c) ||
                               qobject_cast<const QComboBox*>(c) || qobject_cast<const QAbstractItemView*>(c) ||
                               qobject_cast<const QLineEdit*>(c) || qobject_cast<const QPlainTextEdit*>(c);
        if (captioned && c->font().pointSizeF() < 8) out += c->objectName().toStdString() + ' ';
    }
    return out;
}

// The controls of the two rounded panels that are not whole inside their
// panel's shape (the panel clips what lies beyond it).
std::string OutsideThePanels(Frm_offline& w) {
    std::string out;
    for (QWidget* panel : {static_cast<QWidget*>(w.PicPanel1), static_cast<QWidget*>(w.PicPanel2)}) {
        const QRegion shape = panel->mask().isEmpty() ? QRegion(panel->rect()) : panel->mask();
        for (QWidget* c : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (c->isVisibleTo(&w) && !(QRegion(c->geometry()) - shape).isEmpty())
                out += c->objectName().toStdString() + ' ';
    }
    return out;
}

class BrowserWindowFit : public WindowTest {
protected:
    BrowserWindowFit() {
        platform::SetDesktopOpener(&opener);
        platform::SetDecimalSeparatorForTest(".");
        InstallBrowserWindow();
        // Two rows, two columns, two beams a well, in two groups and free wells.
        home.Write("w2b.dat", CrLf({"\"Plate map\",\"w2b\"", "2,39,0,2,35,0", "\"<Label>, <Well>, <Beam>\"", "\"A1.0\",0,0",
                                    "\"A1.1\",0,1", "\"B1.0\",1,0", "\"B1.1\",1,1", "\"A2.0\",2,0", "\"A2.1\",2,1",
                                    "\"B2.0\",3,0", "\"B2.1\",3,1"}));
        std::string setup = "\"Project Setup: <Num_proj>,<Name>,<Working_folder>,<Plate_format>\"\r\n";
        setup += "00001,\"Larvae\",\"C:\\data\\\",\"w2b\"\r\n\"h\"\r\n1,60,1,500,1,30\r\n";
        setup += "\"h\"\r\n1,0,1,28,0,1\r\n\"h\"\r\n1,2,3,4,5,6\r\n\"h\"\r\n1,1,1,18,0,0\r\n";
        home.Write("p00001/setup.dat", setup);
        home.Write(folder + "/setup.dat", setup);
        for (const char* f : {"status.dat", "threshld.dat", "groups.dat"}) home.Write(folder + "/" + f, "\"h\"\r\n");
        home.Write(folder + "/chgroup.dat", CrLf({"\"h\"", "0,0", "1,0", "2,1", "3,1", "4,-1", "5,-1", "6,-1", "7,-1"}));
        home.Write(folder + "/0.bin", Block());
        home.Write(folder + "/counts.bin", Counts(30));
        home.Write("p00001/tags_id.dat", "20240315_1200 [K1]\r\n");
        // A name as long as the title line shows, to fill the title.
        WriteSubprojectFile(home / folder, "Fit run of the larvae at the second dose", "Protocol of the fit run");
    }
    ~BrowserWindowFit() override {
        UnloadBrowserWindow();
        QCoreApplication::processEvents();
        platform::SetDesktopOpener(nullptr);
    }

    Frm_offline& w() { return FrmOffline(); }
    void OpenRecording() {
        w().Listpj->setCurrentRow(0);
        w().Listpj_DblClick();
        for (int i = 0; i < w().Listpj->count(); ++i)
            if (w().Listpj->item(i)->text().contains("Fit run")) w().Listpj->setCurrentRow(i);
        w().Listpj_DblClick();
        ASSERT_EQ(w().m_selection_folder, "20240315_1200");
    }

    const std::string folder = "p00001/20240315_1200";
    RecordingOpener opener;
};

TEST_F(BrowserWindowFit, EveryView) {
    Hooks().showBrowser();
    QCoreApplication::processEvents();
    const QSize opening = w().size();
    const QString pictures = QStringLiteral(VONDREL_WINDOW_PICTURES);
    // Each view is checked from the window's opening size up.
    auto check = [&](const char* name) {
        SCOPED_TRACE(name);
        w().resize(opening);
        QCoreApplication::processEvents();
        // No designed overlaps and no faults let through: the cloud button,
        // which keeps the tracking button's place, is never shown.
        CheckWindowSizes(w(), {}, {}, pictures, QString::fromLatin1(name));
        EXPECT_EQ(SmallCaptions(w()), "");
        for (const QSize size : {opening, QSize(1366, 768), QSize(1920, 1080)}) {
            w().resize(size);
            QCoreApplication::processEvents();
            EXPECT_EQ(OutsideThePanels(w()), "") << size.width() << "x" << size.height();
        }
        // The smallest the window can be, for the eye.
        w().resize(opening);
        QCoreApplication::processEvents();
        SaveWindowPicture(&w(), pictures, QString::fromLatin1(name) + QStringLiteral("_smallest"));
    };
    check("browser_list");

    OpenRecording();
    w().Cmd_leegroups_Click();
    ASSERT_TRUE(w().lstgrup_plot->isVisibleTo(&w()));
    check("browser_group_activity");
    w().Cmd_gridplot_Click();
    check("browser_plate");
    w().Cmd_lineplot_Click();
    ASSERT_TRUE(w().Frame_bisize->isVisibleTo(&w()));
    check("browser_line");
    w().Cmd_barplot_Click();
    check("browser_bars");
    w().cmd_track_Click();
    ASSERT_EQ(w().m_view_mode, 6);
    check("browser_tracking");

    w().cmdchannels_Click();
    ASSERT_EQ(w().m_view_mode, 1);
    ASSERT_TRUE(w().Combofila->isVisibleTo(&w()));
    check("browser_channel_signal");

    w().Cmd_leegroups_Click();
    w().mn_plateedit_Click();
    ASSERT_TRUE(w().Framegrup->isVisibleTo(&w()));
    check("browser_group_editor");
}

// Each view shows only its own controls in the strip under the plot, however
// it was reached: entered from every other view that offers its button, the
// strip holds the view's controls and nothing meets.
TEST_F(BrowserWindowFit, EachViewShowsOnlyItsOwnStripControls) {
    Hooks().showBrowser();
    QCoreApplication::processEvents();
    OpenRecording();
    struct View {
        const char* name;
        std::function<bool()> offered;  // its button can be pressed now
        std::function<void()> enter;
        std::set<std::string> own;      // its controls of the strip
    };
    Frm_offline& f = w();
    auto plotButtons = [&f] { return f.frame_plotbutton->isVisibleTo(&f) && f.frame_plotbutton->isEnabled(); };
    auto channelButtons = [&f] { return f.framecanal->isVisibleTo(&f) && f.framecanal->isEnabled(); };
    const std::vector<View> views = {
        {"group activity", channelButtons, [&f] { f.Cmd_leegroups_Click(); }, {}},
        {"bars", plotButtons, [&f] { f.Cmd_barplot_Click(); }, {}},
        {"plate", plotButtons, [&f] { f.Cmd_gridplot_Click(); }, {}},
        {"line", plotButtons, [&f] { f.Cmd_lineplot_Click(); }, {"Frame_bisize"}},
        {"tag kinetics", [&] { return plotButtons() && f.List_tags->isVisibleTo(&f); },
         [&f] {
             f.List_tags->setCurrentRow(0);
             f.List_tags_DblClick();
         },
         {}},
        // The tracking button itself is offered for six-well plates only.
        {"tracking", plotButtons, [&f] { f.cmd_track_Click(); }, {"Txtpage"}},
        {"channel signal", channelButtons, [&f] { f.cmdchannels_Click(); }, {"Label_page", "Txtpage", "scrollpage"}},
        {"group editor", [] { return true; }, [&f] { f.mn_plateedit_Click(); }, {}},
    };
    auto stripShown = [&f] {
        std::set<std::string> shown;
        for (QWidget* c : {static_cast<QWidget*>(f.Frame_bisize), static_cast<QWidget*>(f.Label_page),
                           static_cast<QWidget*>(f.Txtpage), static_cast<QWidget*>(f.scrollpage)})
            if (c->isVisibleTo(&f)) shown.insert(c->objectName().toStdString());
        return shown;
    };
    int pairs = 0;
    for (const View& from : views) {
        if (std::string(from.name) == "group editor") continue;  // it is left only for the group activity
        for (const View& to : views) {
            if (&from == &to) continue;
            f.Cmd_leegroups_Click();
            from.enter();
            QCoreApplication::processEvents();
            if (!to.offered()) continue;
            SCOPED_TRACE(std::string(from.name) + " then " + to.name);
            ++pairs;
            to.enter();
            QCoreApplication::processEvents();
            EXPECT_EQ(stripShown(), to.own);
            EXPECT_EQ(NewLayoutFaults(&f, {}, {}), "");
            if (std::string(to.name) == "group editor") {
                boxes.ExpectMessage("Do you like to Save Changes?", platform::Reply::No);
                boxes.ExpectMessage("Original groups restored");
                f.cmdcancelgrups_Click();
            }
        }
    }
    EXPECT_GE(pairs, 40);
}

// While the box that says the editor's changes were dropped is up, the
// browse view is back in the editor's place, with nothing drawn over it.
TEST_F(BrowserWindowFit, LeavingTheEditorShowsOneViewUnderItsBox) {
    Hooks().showBrowser();
    QCoreApplication::processEvents();
    OpenRecording();
    w().Cmd_leegroups_Click();
    w().mn_plateedit_Click();
    ASSERT_TRUE(w().Framegrup->isVisibleTo(&w()));
    boxes.ExpectMessage("Do you like to Save Changes?", platform::Reply::No);
    boxes.ExpectMessage("Original groups restored").WhenShown([this] {
        EXPECT_FALSE(w().Framegrup->isVisibleTo(&w()));
        EXPECT_TRUE(w().lstgrup_plot->isVisibleTo(&w()));
        EXPECT_EQ(NewLayoutFaults(&w(), {}, {}), "");
    });
    w().cmdcancelgrups_Click();
    EXPECT_TRUE(boxes.Done());
}

// Recordings of a 96-well plate with 4, 12 and 96 groups, and one with a
// long group name and a long recording name.
class GroupsBrowser : public BrowserWindowFit {
protected:
    GroupsBrowser() {
        // A 96-well plate, one beam a well, channel = well.
        std::vector<std::string> plate = {"\"Plate map\",\"w96\"", "8,2,0,12,2,0", "\"<Label>, <Well>, <Beam>\""};
        for (int well = 0; well < 96; ++well)
            plate.push_back("\"" + std::string(1, static_cast<char>('A' + well % 8)) + std::to_string(well / 8 + 1) +
                            ".0\"," + std::to_string(well) + ",0");
        std::string plateText;
        for (const auto& line : plate) plateText += line + "\r\n";
        home.Write("w96.dat", plateText);
        std::string setup = "\"Project Setup: <Num_proj>,<Name>,<Working_folder>,<Plate_format>\"\r\n";
        setup += "00002,\"Worm drug screen\",\"C:\\data\\\",\"w96\"\r\n\"h\"\r\n1,60,1,500,1,30\r\n";
        setup += "\"h\"\r\n1,0,1,28,0,1\r\n\"h\"\r\n1,2,3,4,5,6\r\n\"h\"\r\n1,1,1,18,0,0\r\n";
        home.Write("p00002/setup.dat", setup);
        Recording("20261212_0451_s1", "day 1 baseline (plate A)", 4, "Control");
        Recording("20261212_0500_s1", "Twelve groups", 12, "Control");
        Recording("20261212_0510_s1", "Ninety-six groups", 96, "Control");
        Recording("20261212_0520_s1", "A recording name much longer than the title line can hold", 4,
                  "A group name much longer than its bar");
    }
    void Recording(const std::string& name, const std::string& runName, int groups, const std::string& first) {
        const std::string run = "p00002/" + name;
        home.Write(run + "/setup.dat", home.Read("p00002/setup.dat"));
        for (const char* f : {"status.dat", "threshld.dat"}) home.Write(run + "/" + f, "\"h\"\r\n");
        std::string names = "\"h\"\r\n", channels = "\"h\"\r\n";
        for (int g = 0; g < groups; ++g)
            names += std::to_string(g) + ",\"" + (g == 0 ? first : "Group" + std::to_string(g)) + "\"\r\n";
        for (int ch = 0; ch < 384; ++ch)
            channels += std::to_string(ch) + "," + std::to_string(ch < 96 ? ch % groups : -1) + "\r\n";
        home.Write(run + "/groups.dat", names);
        home.Write(run + "/chgroup.dat", channels);
        home.Write(run + "/0.bin", Block());
        home.Write(run + "/counts.bin", Counts(30));
        WriteSubprojectFile(home / run, runName, "Protocol");
    }
    // Opens the recording, listing the project's recordings first when the
    // list does not show them.
    void Open(const std::string& runName) {
        auto row = [this](const QString& part) {
            for (int i = 0; i < w().Listpj->count(); ++i)
                if (w().Listpj->item(i)->text().contains(part)) return i;
            return -1;
        };
        const QString run = QString::fromStdString(runName);
        if (row(run) < 0) {
            w().Listpj->setCurrentRow(row(QStringLiteral("Worm drug screen")));
            w().Listpj_DblClick();
        }
        ASSERT_GE(row(run), 0) << runName;
        w().Listpj->setCurrentRow(row(run));
        w().Listpj_DblClick();
        ASSERT_TRUE(w().lbl_subpj_title->text().contains(run.left(20))) << runName;
    }
    void Picture(const QString& name) {
        QCoreApplication::processEvents();
        // Seen and left: the group selectors cut a name longer than they are
        // wide, on the window's smallest size.
        const std::string faults = NewLayoutFaults(&w(), {}, {"combo box \"000_A group name much longer"});
        if (!faults.empty()) ADD_FAILURE() << name.toStdString() << ":\n" << faults;
        SaveWindowPicture(&w(), QStringLiteral(VONDREL_WINDOW_PICTURES), name);
    }
};

// The pairs of texts a plot shows over each other, one a line.
std::string OverlappingTexts(const std::vector<DrawnText>& texts) {
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j)
            if (!QString::fromStdString(texts[i].text).trimmed().isEmpty() &&
                !QString::fromStdString(texts[j].text).trimmed().isEmpty() && texts[i].box.intersects(texts[j].box))
                out += "\"" + texts[i].text + "\" and \"" + texts[j].text + "\"\n";
    return out;
}

// The texts of every plot (bars, line, plate, tracking, group editor and
// the analysed channel signal) stay apart, drawn at the window's smallest
// size and on a usual desktop; every bar keeps a label beginning with its
// group's number while they fit.
TEST_F(GroupsBrowser, PlotTextsStayApart) {
    Hooks().showBrowser();
    QCoreApplication::processEvents();
    const QSize opening = w().size();
    const std::pair<const char*, int> recordings[] = {
        {"day 1 baseline", 4}, {"Twelve groups", 10}, {"Ninety-six groups", 10}, {"A recording name", 4}};
    for (const QSize size : {opening, QSize(1366, 768)}) {
        w().resize(size);
        QCoreApplication::processEvents();
        for (const auto& [run, bars] : recordings) {
            SCOPED_TRACE(std::string(run) + " at " + std::to_string(size.width()));
            Open(run);
            w().Cmd_barplot_Click();
            EXPECT_EQ(OverlappingTexts(w().m_plot_texts), "") << "bars";
            std::vector<std::string> labels;
            for (const DrawnText& t : w().m_plot_texts)
                if (t.text.size() >= 3 && t.text[0] == '0' && t.text.find_first_not_of("0123456789") >= 3)
                    labels.push_back(t.text.substr(0, 3));
            EXPECT_EQ(labels.size(), static_cast<size_t>(bars));
            w().Cmd_lineplot_Click();
            EXPECT_EQ(OverlappingTexts(w().m_plot_texts), "") << "line";
            w().Cmd_gridplot_Click();
            EXPECT_EQ(OverlappingTexts(w().m_plot_texts), "") << "plate";
            w().cmd_track_Click();
            EXPECT_EQ(OverlappingTexts(w().m_plot_texts), "") << "tracking";
            w().mn_plateedit_Click();
            EXPECT_EQ(OverlappingTexts(w().m_plot_texts), "") << "group editor";
            boxes.ExpectMessage("Do you like to Save Changes?", platform::Reply::No);
            boxes.ExpectMessage("Original groups restored");
            w().cmdcancelgrups_Click();
            w().cmdchannels_Click();
            w().Cmd_analyze_Click();
            EXPECT_EQ(OverlappingTexts(w().m_plot_texts), "") << "analysed channel signal";
            w().Cmd_leegroups_Click();
        }
    }
}

// The contrast of a colour against white (1 to 21).
double ContrastOnWhite(QRgb c) {
    auto linear = [](int v) {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 1.05 / (0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c)) + 0.05);
}

// The texts whose box meets an axis: a line from one pixel point to
// another, two pixels wide.
std::string TextsOverAxes(const std::vector<DrawnText>& texts, const std::vector<QRectF>& axes) {
    std::string out;
    for (const DrawnText& t : texts)
        for (const QRectF& axis : axes)
            if (t.box.intersects(axis.normalized().adjusted(-1, -1, 1, 1))) out += "\"" + t.text + "\"\n";
    return out;
}

// The browser's line plot and bars with 4, 12 and 96 groups of long names,
// at the window's smallest size and on a desktop: the legend's entries lie
// right of the plot and above the time axis, apart, named by a cut of their
// own name, in ink readable on white; no value of a bar is crossed by its
// bar's top edge. Pictures of the plots go to the screenshots folder.
TEST_F(GroupsBrowser, LegendAndBarValuesKeepTheirPlaces) {
    // Long names for every group; the four groups' whole-recording means
    // 90, 28, 60 and 29 (the values hang from a third of 90).
    auto names = [](int groups) {
        std::string text = "\"h\"\r\n";
        for (int g = 0; g < groups; ++g)
            text += std::to_string(g) + ",\"Drug " + std::to_string(g) + "0uM at the second dose\"\r\n";
        return text;
    };
    home.Write("p00002/20261212_0451_s1/groups.dat", names(4));
    home.Write("p00002/20261212_0500_s1/groups.dat", names(12));
    home.Write("p00002/20261212_0510_s1/groups.dat", names(96));
    std::string counts;
    for (int r = 0; r < 30; ++r) {
        ChannelTable16 t{};
        for (int c = 0; c < 96 && r == 0; ++c) t[c] = std::array<int16_t, 4>{90, 28, 60, 29}[static_cast<size_t>(c % 4)];
        auto b = BuildCountsRecord(r + 1, t);
        counts.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    home.Write("p00002/20261212_0451_s1/counts.bin", counts);

    Hooks().showBrowser();
    QCoreApplication::processEvents();
    const QSize opening = w().size();
    const std::pair<const char*, int> recordings[] = {{"day 1 baseline", 4}, {"Twelve groups", 12}, {"Ninety-six groups", 96}};
    for (const QSize size : {opening, QSize(1366, 768)}) {
        w().resize(size);
        QCoreApplication::processEvents();
        for (const auto& [run, groups] : recordings) {
            SCOPED_TRACE(std::string(run) + " at " + std::to_string(size.width()));
            Open(run);
            Canvas& pic = *w().Picreal;
            const QImage& image = pic.Image();
            const QString picture = QStringLiteral(VONDREL_WINDOW_PICTURES "/plot_g%1_%2").arg(groups).arg(size.width());

            w().Cmd_barplot_Click();
            image.save(picture + "_bars.png");
            EXPECT_EQ(OverlappingTexts(w().m_plot_texts), "") << "bars";
            const double barsTop = pic.ScaleTop() / 1.05;  // the plot shows 1.05 times the top
            EXPECT_EQ(TextsOverAxes(w().m_plot_texts, {QRectF(pic.ToPixel(10, 0), pic.ToPixel(119, 0)),
                                                       QRectF(pic.ToPixel(10, 0), pic.ToPixel(10, barsTop))}),
                      "")
                << "bars";
            const double barsLeft = pic.ToPixel(10, 0).x();
            int values = 0;
            for (const DrawnText& t : w().m_plot_texts) {
                if (t.box.left() <= barsLeft || t.text.find_first_not_of("0123456789") != std::string::npos) continue;
                ++values;
                // The bar's top edge, outlined up to two pixels wide.
                const double edge = pic.ToPixel(0, std::stod(t.text)).y();
                EXPECT_TRUE(t.box.bottom() <= edge - 1 || t.box.top() >= edge + 2)
                    << t.text << ": text " << t.box.top() << ".." << t.box.bottom() << ", bar's top " << edge;
                EXPECT_GE(t.box.top(), 0) << t.text;
            }
            EXPECT_EQ(values, std::min(groups, 10));

            w().Cmd_lineplot_Click();
            image.save(picture + "_line.png");
            EXPECT_EQ(OverlappingTexts(w().m_plot_texts), "") << "line";
            const double span = (pic.ScaleLeft() + pic.ScaleWidth()) / 1.2;
            const double legendLeft = pic.ToPixel(span, 0).x(), axis = pic.ToPixel(0, 0).y();
            const double lineTop = pic.ScaleTop() / 1.1;
            EXPECT_EQ(TextsOverAxes(w().m_plot_texts, {QRectF(pic.ToPixel(0, 0), pic.ToPixel(span, 0)),
                                                       QRectF(pic.ToPixel(0, 0), pic.ToPixel(0, lineTop))}),
                      "")
                << "line";
            size_t k = 0;
            for (const DrawnText& t : w().m_plot_texts) {
                if (t.text.rfind(" [#", 0) != 0) continue;
                SCOPED_TRACE(t.text);
                ASSERT_LT(k, static_cast<size_t>(w().lstgrup_plot->count()));
                EXPECT_GE(t.box.left(), legendLeft);
                EXPECT_LE(t.box.right(), image.width());
                EXPECT_GE(t.box.top(), 0);
                EXPECT_LT(t.box.bottom(), axis);
                // Its item's first characters, "…" where the item goes on.
                QString name = QString::fromStdString(t.text).mid(3).chopped(1);
                const bool cut = name.endsWith(QChar(0x2026));
                if (cut) name.chop(1);
                const QString item = w().lstgrup_plot->item(static_cast<int>(k))->text();
                EXPECT_TRUE(item.startsWith(name)) << item.toStdString();
                EXPECT_EQ(cut, name.size() < item.size()) << item.toStdString();
                // The darkest ink of the name (past the swatch's end).
                double ink = 1;
                const QRect box = t.box.toRect().adjusted(3, 0, 0, 0).intersected(image.rect());
                for (int y = box.top(); y <= box.bottom(); ++y)
                    for (int x = box.left(); x <= box.right(); ++x) ink = std::max(ink, ContrastOnWhite(image.pixel(x, y)));
                EXPECT_GE(ink, 3.0);
                ++k;
            }
            if (groups <= 12) {
                EXPECT_EQ(k, static_cast<size_t>(groups));
            } else {
                EXPECT_GE(k, 12u);
            }
        }
    }
}

// Where the second column of a list line starts, in pixels of the list,
// and the width of the blank before it: the first ink after a blank run at
// least `blank` wide that follows the line's first ink (-1 when none).
struct ListColumns {
    int second = -1, gap = 0;
};
ListColumns ColumnsOfRow(const QImage& image, const QRect& row, int blank) {
    auto ink = [&](int x) {
        for (int y = row.top(); y <= row.bottom() && y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 128) return true;
        return false;
    };
    int x = row.left();
    while (x <= row.right() && !ink(x)) ++x;
    for (int run = 0; x <= row.right(); ++x) {
        if (!ink(x)) {
            ++run;
            continue;
        }
        if (run >= blank) return {x, run};
        run = 0;
    }
    return {};
}

// The project list shows its lines in two columns: a project's folder and
// name, and a recording's time and name, stand in one column clear of every
// date with its station, on the window's smallest size and on a desktop.
TEST_F(GroupsBrowser, ListLinesInTwoColumns) {
    Hooks().showBrowser();
    QCoreApplication::processEvents();
    const QSize opening = w().size();
    for (int i = 0; i < w().Listpj->count(); ++i)
        if (w().Listpj->item(i)->text().contains("Worm drug screen")) w().Listpj->setCurrentRow(i);
    w().Listpj_DblClick();
    ASSERT_EQ(w().Listpj->count(), 6);
    w().Listpj->clearSelection();
    w().Listpj->setCurrentItem(nullptr);
    const QFontMetrics metrics(w().Listpj->font());
    for (const QSize size : {opening, QSize(1366, 768)}) {
        SCOPED_TRACE(size.width());
        w().resize(size);
        QCoreApplication::processEvents();
        const QImage image = w().Listpj->viewport()->grab().toImage();
        std::set<int> projects, recordings;
        for (int i = 0; i < w().Listpj->count(); ++i) {
            const QString line = w().Listpj->item(i)->text();
            const ListColumns c =
                ColumnsOfRow(image, w().Listpj->visualItemRect(w().Listpj->item(i)), metrics.averageCharWidth());
            EXPECT_GE(c.second, 0) << line.toStdString();
            (line.startsWith('+') ? projects : recordings).insert(c.second);
        }
        ASSERT_EQ(projects.size(), 1u);
        ASSERT_EQ(recordings.size(), 1u);
        // A recording's column begins with the blank before "ACQ".
        EXPECT_NEAR(*recordings.begin(), *projects.begin() + metrics.horizontalAdvance(' '), 2);
    }
}

// Pictures of every view for the eye. Not run by default: run with
// --gtest_also_run_disabled_tests and look at the pictures in the
// screenshots folder.
TEST_F(GroupsBrowser, DISABLED_PicturesOfEveryView) {
    Hooks().showBrowser();
    QCoreApplication::processEvents();
    const QSize opening = w().size();
    const std::pair<const char*, const char*> recordings[] = {{"day 1 baseline", "g4"},
                                                              {"Twelve groups", "g12"},
                                                              {"Ninety-six groups", "g96"},
                                                              {"A recording name", "long"}};
    for (const QSize size : {opening, QSize(1366, 768)}) {
        w().resize(size);
        QCoreApplication::processEvents();
        const QString at = QStringLiteral("_%1").arg(size.width());
        Picture(QStringLiteral("pictures_list") + at);
        for (const auto& [run, tag] : recordings) {
            const QString t = QString::fromLatin1(tag);
            Open(run);
            Picture(t + "_list_open" + at);
            w().Cmd_barplot_Click();
            Picture(t + "_bars" + at);
            w().Cmd_lineplot_Click();
            Picture(t + "_line" + at);
            w().Cmd_gridplot_Click();
            Picture(t + "_plate" + at);
            w().cmd_track_Click();
            Picture(t + "_tracking" + at);
            w().cmdchannels_Click();
            Picture(t + "_channel" + at);
            w().Cmd_analyze_Click();
            Picture(t + "_analyzed" + at);
            w().Cmd_leegroups_Click();
            w().mn_plateedit_Click();
            Picture(t + "_editor" + at);
            boxes.ExpectMessage("Do you like to Save Changes?", platform::Reply::No);
            boxes.ExpectMessage("Original groups restored");
            w().cmdcancelgrups_Click();
        }
    }
}

}  // namespace
}  // namespace vondrel::testing
