// Where windows open: no larger than the screen's available area, whole on
// it, centred over the window that opened it. The window tests run on a
// small offscreen screen (1280 x 720, see small-screen.json) with window
// frames, so that the larger windows must shrink to fit.
#include <QGuiApplication>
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

}  // namespace
}  // namespace vondrel
