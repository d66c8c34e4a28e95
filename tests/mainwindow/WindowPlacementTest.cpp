// Where windows open: no larger than the screen's available area, whole on
// it, centred over the window that opened it. The window tests run on a
// small offscreen screen (1280 x 720, see small-screen.json) with window
// frames, so that the larger windows must shrink to fit.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QScreen>
#include <functional>
#include <ostream>

#include "WindowFixture.h"
#include "browser/BrowserWindow.h"
#include "browser/Frm_offline.h"
#include "mainwindow/Frm_About.h"
#include "platform/qt/WindowPlacement.h"
#include "reports/qt/Frm_report.h"
#include "reports/qt/Frm_reportset.h"
#include "setup/Frm_setup.h"
#include "setup/SetupWindow.h"
#include "techpanel/Frm_Vetrol.h"
#include "LayoutCheck.h"

// Rectangles and sizes in the failure messages as x,y wxh.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << "x" << s.height(); }
QT_END_NAMESPACE

namespace vondrel {
namespace {

using platform::KeepWindow;
using platform::PlaceWindow;

TEST(PlaceWindow, FitsTheAvailableAreaAndCentresOverTheOpener) {
    const QMargins frame(4, 30, 4, 4);
    const QRect screen(0, 0, 1366, 740);  // 1366 x 768 less a 28-pixel panel
    const struct {
        const char* what;
        QSize wanted;
        QRect available;
        QRect opener;
        QRect place;
    } cases[] = {
        // Too tall: full height less the frame, centred across.
        {"main window", {1024, 768}, screen, {}, {171, 30, 1024, 706}},
        {"technical panel", {1010, 752}, screen, {}, {178, 30, 1010, 706}},
        // Small: centred over the opener.
        {"over the launcher", {440, 273}, screen, {473, 170, 420, 400}, {463, 246, 440, 273}},
        // An opener near a corner: pushed back whole onto the screen.
        {"opener at the corner", {440, 273}, screen, {1200, 600, 420, 400}, {922, 463, 440, 273}},
        {"opener off the left", {440, 273}, screen, {-300, -50, 200, 100}, {4, 30, 440, 273}},
        // Too wide and too tall on a screen that does not start at 0,0.
        {"second screen", {2000, 1200}, {1366, 100, 1024, 600}, {}, {1370, 130, 1016, 566}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect got = PlaceWindow(c.wanted, frame, c.available, c.opener);
        EXPECT_EQ(got, c.place);
        EXPECT_TRUE(c.available.contains(got.marginsAdded(frame)));
    }
}

TEST(KeepWindow, KeepsThePlaceAndPutsTheFrameWholeOnTheArea) {
    const QMargins frame(4, 30, 4, 4);
    const QRect screen(0, 0, 1366, 740);
    const struct {
        const char* what;
        QRect client;
        QRect place;
    } cases[] = {
        {"whole: kept", {100, 200, 440, 273}, {100, 200, 440, 273}},
        {"past the right edge", {1100, 200, 440, 273}, {922, 200, 440, 273}},
        {"title bar above the top", {100, 10, 440, 273}, {100, 30, 440, 273}},
        {"past the bottom left corner", {-50, 600, 440, 273}, {4, 463, 440, 273}},
        {"larger than the area", {50, 50, 2000, 900}, {4, 30, 1358, 706}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect got = KeepWindow(c.client, frame, screen);
        EXPECT_EQ(got, c.place);
        EXPECT_TRUE(screen.contains(got.marginsAdded(frame)));
    }
}

class WindowPlacement : public testing::WindowTest {
protected:
    WindowPlacement() {
        platform::PlaceWindowsOnScreen();
        Prepare();
        InstallSetupWindow();
        InstallBrowserWindow();
        InstallReportWindows();
    }
    ~WindowPlacement() override {
        UnloadReportWindow();
        UnloadReportSetWindow();
        UnloadBrowserWindow();
        UnloadSetupWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Every window opens whole on the small screen, at the largest size that
// fits, centred over the window that opened it unless that would put it
// partly off the screen.
TEST_F(WindowPlacement, EveryWindowOpensWholeOnTheScreenOverItsOpener) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(available.size(), QSize(1280, 720)) << "the tests' screen is set by small-screen.json";
    const struct {
        const char* name;
        std::function<QWidget&()> window;
        QSize wanted;  // the size the window asks for on a large screen
    } windows[] = {
        {"main", [] () -> QWidget& { return FrmMain(); }, {1024, 768}},
        {"setup", [] () -> QWidget& { return FrmSetup(); }, {}},
        {"browser", [] () -> QWidget& { return FrmOffline(); }, {}},
        {"report", [] () -> QWidget& { return FrmReport(); }, {}},
        {"report settings", [] () -> QWidget& { return FrmReportSet(); }, {}},
        {"technical panel", [] () -> QWidget& { return FrmVetrolMini(); }, {1010, 752}},
        {"about", [] () -> QWidget& { return FrmAbout(); }, {}},
    };
    Frm_Init& launcher = FrmInit();
    for (const auto& c : windows) {
        SCOPED_TRACE(c.name);
        // The launcher near the bottom right corner opens the window.
        launcher.show();
        launcher.move(available.right() - launcher.frameGeometry().width() - 10, available.bottom() - 450);
        launcher.activateWindow();
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::activeWindow(), &launcher);
        QWidget& w = c.window();
        w.show();
        QCoreApplication::processEvents();
        const QRect frame = w.frameGeometry();
        const QMargins margins(w.geometry().left() - frame.left(), w.geometry().top() - frame.top(),
                               frame.right() - w.geometry().right(), frame.bottom() - w.geometry().bottom());
        EXPECT_GT(margins.top(), 0) << "the screen gives windows frames";
        EXPECT_TRUE(available.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        if (c.wanted.isValid()) {
            EXPECT_EQ(w.size(), c.wanted.boundedTo(available.size().shrunkBy(margins)));
        }
        // Centred over the launcher, or as near as the screen allows.
        const QRect over = PlaceWindow(w.size(), margins, available, launcher.frameGeometry());
        EXPECT_EQ(w.geometry(), over);
        testing::SaveWindowPicture(&w, QStringLiteral(VONDREL_SCREENSHOT_DIR) + "/small-screen",
                                   QString::fromLatin1(c.name).replace(' ', '-'));
        w.hide();
    }
}

// Just after a box closes the window system may not have given the
// activation back yet: a window opened then (the technical panel after its
// password) opens over the window that was active last, not in the middle
// of the screen.
TEST_F(WindowPlacement, AWindowOpenedWhileNoneIsActiveOpensOverTheOneActiveLast) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    Frm_Init& launcher = FrmInit();
    launcher.show();
    launcher.move(available.right() - launcher.frameGeometry().width() - 10, available.bottom() - 450);
    launcher.activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == &launcher; }));
    {
        QDialog box;  // the password box, gone again
        box.resize(200, 90);
        box.show();
        box.activateWindow();
        ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == &box; }));
        box.hide();
    }
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    QWidget& w = FrmAbout();
    w.show();
    QCoreApplication::processEvents();
    const QRect frame = w.frameGeometry();
    const QMargins margins(w.geometry().left() - frame.left(), w.geometry().top() - frame.top(),
                           frame.right() - w.geometry().right(), frame.bottom() - w.geometry().bottom());
    EXPECT_EQ(w.geometry(), PlaceWindow(w.size(), margins, available, launcher.frameGeometry()));
    EXPECT_NE(PlaceWindow(w.size(), margins, available, launcher.frameGeometry()),
              PlaceWindow(w.size(), margins, available, QRect()))
        << "the test cannot tell them apart";
    w.hide();
    launcher.hide();
}

// A window moved by the user and shown again is where the user left it, not
// centred again over whichever window opens it; one left partly off the
// screen comes back whole.
TEST_F(WindowPlacement, AWindowShownAgainKeepsItsPlace) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* name;
        std::function<QWidget&()> window;
    } windows[] = {
        {"setup", [] () -> QWidget& { return FrmSetup(); }},
        {"browser", [] () -> QWidget& { return FrmOffline(); }},
        {"report", [] () -> QWidget& { return FrmReport(); }},
    };
    Frm_Init& launcher = FrmInit();
    const auto openFrom = [&](const QPoint& at, QWidget& w) {
        launcher.show();
        launcher.move(at);
        launcher.activateWindow();
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::activeWindow(), &launcher);
        w.show();
        QCoreApplication::processEvents();
    };
    for (const auto& c : windows) {
        SCOPED_TRACE(c.name);
        QWidget& w = c.window();
        openFrom({20, 20}, w);
        const QMargins frame(w.geometry().left() - w.frameGeometry().left(),
                             w.geometry().top() - w.frameGeometry().top(),
                             w.frameGeometry().right() - w.geometry().right(),
                             w.frameGeometry().bottom() - w.geometry().bottom());
        ASSERT_GT(frame.top(), 0);
        // The user moves it a little; hidden, then opened from elsewhere.
        w.move(w.pos() + QPoint(7, 5));
        const QRect left = w.geometry();
        w.hide();
        openFrom({available.right() - 500, available.bottom() - 450}, w);
        EXPECT_EQ(w.geometry(), left);
        // Left hanging past the right edge: back whole, at the same height.
        w.move(available.right() - w.frameGeometry().width() / 2, w.pos().y());
        const QRect hanging = w.geometry();
        w.hide();
        openFrom({20, 20}, w);
        EXPECT_EQ(w.geometry(), KeepWindow(hanging, frame, available));
        EXPECT_TRUE(available.contains(w.frameGeometry()));
        w.hide();
    }
}

// Every editable combo box of every window takes what the user types as
// typed: the first character of a longer list entry stays that character.
// The boxes a window shows are typed into, as a user does.
TEST_F(WindowPlacement, EveryEditableBoxTakesWhatIsTyped) {
    QWidget* windows[] = {&FrmMain(), &FrmSetup(), &FrmOffline(), &FrmReport(), &FrmReportSet(), &FrmVetrolMini()};
    int typed = 0;
    for (QWidget* window : windows) {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == window; }));
        for (QComboBox* box : window->findChildren<QComboBox*>()) {
            if (!box->isEditable()) continue;
            SCOPED_TRACE(box->objectName().toStdString());
            // A box the window hides now completes nothing either once shown.
            EXPECT_EQ(box->completer(), nullptr);
            if (!box->isVisibleTo(window)) continue;
            // An entry the typed key begins.
            QString entry;
            for (int i = 0; i < box->count() && entry.isEmpty(); ++i)
                if (box->itemText(i).size() > 1) entry = box->itemText(i);
            if (entry.isEmpty()) {
                entry = "15";
                box->addItem(entry);
            }
            box->setEnabled(true);
            QLineEdit* edit = box->lineEdit();
            edit->clear();
            // The user clicks into the box.
            QTest::mouseClick(edit, Qt::LeftButton);
            QCoreApplication::processEvents();
            // The box takes the keys for its line.
            QWidget* keys = QApplication::focusWidget();
            ASSERT_TRUE(keys == box || keys == edit);
            QTest::keyClicks(keys, entry.left(1));
            EXPECT_EQ(box->currentText(), entry.left(1)) << "the list holds " << entry.toStdString();
            ++typed;
        }
        window->hide();
    }
    // Shown at the windows' opening: the main window's group, the setup
    // window's plate, mode and count, the bin boxes of both report windows,
    // the basal box and the panel's mode.
    EXPECT_GE(typed, 8);
}

}  // namespace
}  // namespace vondrel
