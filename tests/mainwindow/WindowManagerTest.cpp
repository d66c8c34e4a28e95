// Where the windows open under a real window manager: an X server of the
// test's own (Xvfb) on a free display, of the size given on the command line,
// with openbox managing it and the windows on Qt's xcb platform. The window
// manager gives a window its frame (its title bar) only once the window is on
// the screen. Where a window and its frame are is read from the X server
// (xwininfo, xprop), not from Qt; the test waits on what the server says,
// never on a fixed pause.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "WindowFixture.h"
#include "browser/BrowserWindow.h"
#include "browser/Frm_offline.h"
#include "mainwindow/Frm_About.h"
#include "platform/Dialogs.h"
#include "platform/qt/QtPlatform.h"
#include "platform/qt/WindowPlacement.h"
#include "reports/qt/Frm_report.h"
#include "reports/qt/Frm_reportset.h"
#include "setup/Frm_setup.h"
#include "setup/SetupWindow.h"
#include "techpanel/Frm_Vetrol.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
QT_END_NAMESPACE

namespace vondrel::testing {
namespace {

using platform::KeepWindow;
using platform::PlaceWindow;

QSize g_screen;  // the X server's screen, from the command line

// What a command prints on its standard output.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// The number after `key` in `text`; nullopt when the key is not there.
std::optional<int> NumberAfter(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    if (at == std::string::npos) return std::nullopt;
    return std::atoi(text.c_str() + at + key.size());
}

// A top-level window as the X server has it.
struct XWindow {
    bool viewable = false;
    QRect client;                    // in root coordinates
    std::optional<QMargins> frame;   // the frame the window manager drew around it
    QRect Outer() const { return frame ? client.marginsAdded(*frame) : QRect(); }
};

std::ostream& operator<<(std::ostream& os, const XWindow& x) {
    os << (x.viewable ? "viewable" : "not viewable") << ", client " << x.client.x() << "," << x.client.y() << " "
       << x.client.width() << "x" << x.client.height();
    if (x.frame) os << ", frame " << x.frame->left() << " " << x.frame->top() << " " << x.frame->right() << " "
                    << x.frame->bottom();
    else os << ", no frame yet";
    return os;
}

XWindow ReadX(const QWidget& w) {
    XWindow x;
    const std::string id = std::to_string(static_cast<unsigned long>(w.winId()));
    const std::string info = Output("xwininfo -id " + id + " 2>/dev/null");
    x.viewable = info.find("Map State: IsViewable") != std::string::npos;
    const auto left = NumberAfter(info, "Absolute upper-left X:");
    const auto top = NumberAfter(info, "Absolute upper-left Y:");
    const auto width = NumberAfter(info, "Width:");
    const auto height = NumberAfter(info, "Height:");
    if (left && top && width && height) x.client = QRect(*left, *top, *width, *height);
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const std::string extents = Output("xprop -id " + id + " _NET_FRAME_EXTENTS 2>/dev/null");
    const size_t eq = extents.find(" = ");
    if (eq != std::string::npos) {
        int l = 0, r = 0, t = 0, b = 0;
        if (std::sscanf(extents.c_str() + eq + 3, "%d, %d, %d, %d", &l, &r, &t, &b) == 4) x.frame = QMargins(l, t, r, b);
    }
    return x;
}

// Pumps events and reads the window from the X server until `ok` holds; the
// last reading is left in `last`. The limit only ends a test whose window
// never gets there: a busy machine may take seconds for each step.
bool WaitFor(const QWidget& w, const std::function<bool(const XWindow&)>& ok, XWindow* last = nullptr,
             int ms = 30000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    XWindow x;
    for (;;) {
        QCoreApplication::processEvents();
        x = ReadX(w);
        if (ok(x)) break;
        if (std::chrono::steady_clock::now() > until) {
            if (last) *last = x;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (last) *last = x;
    return true;
}

bool Shown(const XWindow& x) { return x.viewable && x.frame && x.frame->top() > 0; }

// Qt's geometry of the window has caught up with the X server's: where a box
// or a panel opens is worked out from Qt's, which follows the server's
// events some time after a move.
bool QtAgrees(const QWidget& w, const XWindow& x) {
    return w.geometry() == x.client && (!x.frame || w.frameGeometry() == x.Outer());
}

class WindowManager : public WindowTest {
protected:
    WindowManager() {
        platform::PlaceWindowsOnScreen();
        Prepare();
        InstallSetupWindow();
        InstallBrowserWindow();
        InstallReportWindows();
    }
    ~WindowManager() override {
        UnloadReportWindow();
        UnloadReportSetWindow();
        UnloadBrowserWindow();
        UnloadSetupWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The launcher shown near the bottom right corner, active: the window
    // that opens the others.
    QRect ShowLauncher(const QRect& available) {
        Frm_Init& launcher = FrmInit();
        launcher.show();
        XWindow x;
        // Moved once the program knows its frame, as the user would move it.
        EXPECT_TRUE(WaitFor(launcher, [&](const XWindow& now) {
            return Shown(now) && launcher.frameGeometry() == now.Outer();
        }, &x)) << x;
        launcher.move(available.right() - x.Outer().width() - 10, available.bottom() - 450);
        const QPoint to(available.right() - x.Outer().width() - 10, available.bottom() - 450);
        EXPECT_TRUE(WaitFor(launcher, [&](const XWindow& now) { return Shown(now) && now.Outer().topLeft() == to; },
                            &x))
            << x;
        launcher.activateWindow();
        // Active, and where the program knows it to be.
        EXPECT_TRUE(PumpUntil([&] {
            return QApplication::activeWindow() == &launcher && launcher.frameGeometry() == x.Outer();
        })) << ::testing::PrintToString(launcher.frameGeometry());
        return x.Outer();
    }

    // Drags the window's title bar with the mouse by `by`, as the user moves
    // a window, and waits until the window manager has moved it. The window
    // manager takes the drag only once it has seen the button go down, so
    // the pointer goes on moving until the window follows it; then it goes to
    // the end of the drag and stays there until the window has followed.
    static XWindow Drag(const QWidget& w, const QPoint& by) {
        XWindow x = ReadX(w);
        const QRect from = x.client;
        // Near the left end of the title bar, so that a drag to the right stays
        // on the screen with the pointer.
        const QPoint grab(from.left() + 40, from.top() - x.frame.value_or(QMargins()).top() / 2 - 1);
        const auto xdotool = [](const std::string& args) {
            EXPECT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
        };
        const auto at = [](const QPoint& p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); };
        xdotool("mousemove " + at(grab) + " mousedown 1");
        int step = 0;
        EXPECT_TRUE(WaitFor(w, [&](const XWindow& now) {
            if (now.client.topLeft() != from.topLeft()) return true;
            xdotool("mousemove " + at(grab + by / 2 + QPoint(0, ++step % 2)));
            return false;
        }, &x)) << "the window manager did not take the drag: " << x;
        xdotool("mousemove " + at(grab + by));
        EXPECT_TRUE(WaitFor(w, [&](const XWindow& now) { return now.client.topLeft() == from.topLeft() + by; }, &x))
            << "the window did not follow the pointer: " << x;
        xdotool("mouseup 1");
        EXPECT_TRUE(WaitFor(w, [&](const XWindow& now) {
            return now.client.topLeft() == from.topLeft() + by && QtAgrees(w, now);
        }, &x)) << "the window did not stay where it was dropped, or Qt did not learn it: " << x << "; Qt "
                << ::testing::PrintToString(w.frameGeometry());
        return x;
    }
};

struct Case {
    const char* name;
    std::function<QWidget&()> window;
    QSize wanted;  // the size the window asks for on a large screen; invalid: its size before it shows
};

const Case kWindows[] = {
    {"main", [] () -> QWidget& { return FrmMain(); }, {1024, 768}},
    {"technical panel", [] () -> QWidget& { return FrmVetrolMini(); }, {1010, 752}},
    {"setup", [] () -> QWidget& { return FrmSetup(); }, {}},
    {"browser", [] () -> QWidget& { return FrmOffline(); }, {}},
    {"report", [] () -> QWidget& { return FrmReport(); }, {}},
    {"report settings", [] () -> QWidget& { return FrmReportSet(); }, {}},
    {"about", [] () -> QWidget& { return FrmAbout(); }, {}},
};

// Every window opens whole on the screen with its frame, at the largest size
// that fits, centred over the window that opened it unless that would put
// it partly off the screen. The main window goes first, when no window has
// been framed yet.
TEST_F(WindowManager, EveryWindowOpensWholeWithItsFrameOverItsOpener) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), g_screen);
    for (const Case& c : kWindows) {
        SCOPED_TRACE(c.name);
        QWidget& w = c.window();
        // The first window opens with nothing framed before it.
        const QRect opener = &w == &FrmMain() ? QRect() : ShowLauncher(available);
        w.show();
        XWindow x;
        // A window that asks for no size of its own: the size it took.
        const auto place = [&](const XWindow& now) {
            return PlaceWindow(c.wanted.isValid() ? c.wanted : now.client.size(), now.frame.value_or(QMargins()),
                               available, opener);
        };
        EXPECT_TRUE(WaitFor(w, [&](const XWindow& now) { return Shown(now) && now.client == place(now); }, &x))
            << x << "; the window's place with that frame: " << ::testing::PrintToString(place(x));
        EXPECT_TRUE(available.contains(x.Outer())) << x;
        w.hide();
        EXPECT_TRUE(WaitFor(w, [](const XWindow& now) { return !now.viewable; }));
    }
}

// The main window shown maximized, as the unattended copy shows it at its
// start and when its instrument answers again, lies whole on the screen,
// also on a screen lower than the window's smallest size (1024 x 600).
TEST_F(WindowManager, TheMainWindowShownMaximizedLiesWholeOnTheScreen) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ShowLauncher(available);
    FrmInit().hide();
    Frm_Main& main = FrmMain();
    main.hide();
    main.setMinimumSize(1024, 680);  // as the window is made, never shown before
    main.showMaximized();
    XWindow x;
    EXPECT_TRUE(WaitFor(main, [&](const XWindow& now) {
        return Shown(now) && available.contains(now.Outer()) && now.Outer().width() == available.width();
    }, &x)) << x << " on " << ::testing::PrintToString(available);
    main.showNormal();
    main.hide();
    EXPECT_TRUE(WaitFor(main, [](const XWindow& now) { return !now.viewable; }));
}

// Every control of the setup window, the row below the panels too, can be
// brought whole into view inside the window: the window scrolls to it where
// it does not show. On a screen too small for the window's smallest size as
// on a larger one, as the window opens and once the user has maximized it
// (then laid out again with its frame known: the places follow the window's
// outer size, so the row below the panels reaches lower under a frame).
TEST_F(WindowManager, EverySetupControlCanBeBroughtWholeIntoTheWindow) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    Frm_setup& w = FrmSetup();
    w.show();
    XWindow x;
    // Where the controls are is read from Qt in the window's own terms:
    // its size follows the server's at once, its place on the screen may
    // lag behind a move by the window manager.
    const auto sizeAgrees = [&](const XWindow& now) { return w.size() == now.client.size(); };
    // Whole on the screen with its frame, and Qt knows its size.
    ASSERT_TRUE(WaitFor(w, [&](const XWindow& now) {
        return Shown(now) && available.contains(now.Outer()) && sizeAgrees(now);
    }, &x)) << x << "; Qt " << ::testing::PrintToString(w.geometry());
    // Where the screen has room for the smallest window, it opens at least
    // that large.
    const bool small = available.width() < 1140 + x.frame->left() + x.frame->right() ||
                       available.height() < 630 + x.frame->top() + x.frame->bottom();
    if (!small) {
        EXPECT_GE(x.client.width(), 1140) << x;
        EXPECT_GE(x.client.height(), 630) << x;
    }
    auto* scroll = w.findChild<QScrollArea*>();
    // Scrolls to each control and lists those found whole inside the window.
    const auto everyControlComesWhole = [&](const XWindow& now) {
        QStringList whole;
        for (QWidget* c : w.centralWidget()->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(c) || qobject_cast<QComboBox*>(c) ||
                                 qobject_cast<QLineEdit*>(c) || qobject_cast<QAbstractItemView*>(c) ||
                                 qobject_cast<QPlainTextEdit*>(c);
            if (!control || !c->isVisible() || c->objectName().isEmpty() || c->objectName().startsWith("qt_"))
                continue;
            SCOPED_TRACE(c->objectName().toStdString());
            // Where the window shows its contents, and the control, in the window.
            const auto seen = [&] {
                QRect r(QPoint(0, 0), now.client.size());
                if (scroll) r &= QRect(scroll->viewport()->mapTo(&w, QPoint(0, 0)), scroll->viewport()->size());
                return r;
            };
            const auto at = [&] { return QRect(c->mapTo(&w, QPoint(0, 0)), c->size()); };
            // Scrolled to it; the scroll area learns the page's size from events.
            if (scroll) {
                PumpUntil([&] {
                    // The whole control (a box's cursor alone is not enough).
                    const QPoint centre = c->mapTo(scroll->widget(), c->rect().center());
                    scroll->ensureVisible(centre.x(), centre.y(), c->width() / 2 + 1, c->height() / 2 + 1);
                    return seen().contains(at());
                });
            }
            EXPECT_TRUE(seen().contains(at())) << ::testing::PrintToString(at()) << " not inside "
                                               << ::testing::PrintToString(seen()) << "; " << now;
            if (seen().contains(at())) whole << c->objectName();
        }
        // The row below the panels and the way on to the run are among them.
        for (const char* name : {"Command_main", "Cmdoffline", "Combo_aqmode", "Txtsample", "Combosavecount",
                                 "Chk_mn6"})
            EXPECT_TRUE(whole.contains(name)) << name;
    };
    {
        SCOPED_TRACE("as opened");
        everyControlComesWhole(x);
    }

    // A double click on the title bar maximizes it, and another gives it
    // back its size.
    const XWindow opened = x;
    const auto doubleClickTitle = [](const XWindow& now) {
        const QPoint title(now.client.left() + 40, now.client.top() - now.frame.value_or(QMargins()).top() / 2 - 1);
        const std::string command = "xdotool mousemove " + std::to_string(title.x()) + " " +
                                    std::to_string(title.y()) + " click --repeat 2 --delay 80 1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    };
    doubleClickTitle(x);
    ASSERT_TRUE(WaitFor(w, [&](const XWindow& now) {
        return Shown(now) && now.client.size() != opened.client.size() && sizeAgrees(now);
    }, &x)) << "not maximized: " << x;
    {
        SCOPED_TRACE("maximized");
        everyControlComesWhole(x);
    }
    doubleClickTitle(x);
    EXPECT_TRUE(WaitFor(w, [&](const XWindow& now) {
        return Shown(now) && now.client.size() == opened.client.size() && sizeAgrees(now);
    }, &x)) << "not given back its size: " << x;
    w.hide();
    EXPECT_TRUE(WaitFor(w, [](const XWindow& now) { return !now.viewable; }));
}

// A window moved by the user, hidden and shown again, is where the user left
// it; one left partly off the screen comes back whole, moved no more than
// that takes.
TEST_F(WindowManager, AWindowShownAgainIsWhereTheUserLeftIt) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (const Case& c : kWindows) {
        SCOPED_TRACE(c.name);
        const QRect opener = ShowLauncher(available);
        QWidget& w = c.window();
        w.show();
        XWindow x;
        // Wait for the first placement to end: over the launcher.
        ASSERT_TRUE(WaitFor(w, [&](const XWindow& now) {
            return Shown(now) && now.client == PlaceWindow(now.client.size(), *now.frame, available, opener);
        }, &x)) << x;
        // Moved up and to the left, still whole.
        const QPoint by(-std::min(60, x.Outer().left() - available.left()),
                        -std::min(40, x.Outer().top() - available.top()));
        // Where the window is shown again comes from where the program knows
        // it to be: each drag ends once Qt has the window manager's place.
        const auto knownWhereDropped = [&w](const XWindow& dropped) {
            return WaitFor(w, [&](const XWindow& now) {
                return now.client == dropped.client && w.frameGeometry() == now.Outer();
            });
        };
        const XWindow moved = Drag(w, by);
        ASSERT_TRUE(knownWhereDropped(moved)) << ::testing::PrintToString(w.frameGeometry());
        w.hide();
        ASSERT_TRUE(WaitFor(w, [](const XWindow& now) { return !now.viewable; }));
        // Another window active, as when the user opens it again from elsewhere.
        ShowLauncher(available);
        w.show();
        EXPECT_TRUE(WaitFor(w, [&](const XWindow& now) { return Shown(now) && now.client == moved.client; }, &x))
            << x << "; left at " << ::testing::PrintToString(moved.client);

        // Dragged partly past the right edge: shown again, it comes back whole,
        // at the right edge, at the height it was left.
        const XWindow over = Drag(w, QPoint(available.right() - x.Outer().right() + 100, 0));
        ASSERT_TRUE(knownWhereDropped(over)) << ::testing::PrintToString(w.frameGeometry());
        w.hide();
        ASSERT_TRUE(WaitFor(w, [](const XWindow& now) { return !now.viewable; }));
        w.show();
        const QRect back = KeepWindow(over.client, *over.frame, available);
        EXPECT_EQ(back.top(), over.client.top());
        EXPECT_TRUE(WaitFor(w, [&](const XWindow& now) { return Shown(now) && now.client == back; }, &x))
            << x << "; whole again at " << ::testing::PrintToString(back);
        EXPECT_TRUE(available.contains(x.Outer())) << x;
        w.hide();
        ASSERT_TRUE(WaitFor(w, [](const XWindow& now) { return !now.viewable; }));
    }
}

// The program's own boxes (not the scripted ones of the other tests), each
// answered by `answer` once the X server shows it; `seen` gets its place.
class RealBoxes {
public:
    RealBoxes() : scripted_(platform::CurrentDialogs()) { platform::SetDialogs(&real_); }
    ~RealBoxes() { platform::SetDialogs(&scripted_); }

    // While `during` runs, the box it opens is read from the X server once
    // shown and `placed` (or the wait has run out), then answered by `answer`.
    static XWindow Answer(const std::function<void()>& during, const std::function<bool(const XWindow&)>& placed,
                          const std::function<void(QDialog&)>& answer) {
        XWindow seen;
        bool answered = false;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (answered || !box) return;
            answered = true;
            // Shown, and placed (the window system may show it first where
            // it was made and move it a moment later).
            WaitFor(*box, [&](const XWindow& now) { return Shown(now) && placed(now); }, &seen);
            answer(*box);
        });
        watch.start();
        during();
        EXPECT_TRUE(answered) << "no box was shown";
        return seen;
    }

private:
    platform::Dialogs& scripted_;
    platform::QtDialogs real_;
};

// True when the box's client is centred over the opener's client, as Qt
// centres a box over its parent: no farther off than the frames make it.
bool CentredOver(const XWindow& box, const XWindow& opener) {
    const QPoint off = box.client.center() - opener.client.center();
    const QMargins f = box.frame.value_or(QMargins());
    return std::abs(off.x()) <= f.left() + f.right() + 2 && std::abs(off.y()) <= f.top() + f.bottom() + 2;
}

// Message and input boxes open over the window that opens them, and so does
// the technical panel that the technical menu opens just after its password
// box has closed. The panel closed with the window manager (its title bar's
// close, here Alt+F4) opens again where the user left it, as after EXIT.
TEST_F(WindowManager, BoxesAndTheTechnicalPanelOpenOverTheirOpener) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    RealBoxes real;
    Hooks().showTechnicalPanel = [] { ShowTechnicalPanel(); };
    // A panel of an earlier test goes first: the menu makes a new one.
    if (FrmVetrolMiniLoaded()) {
        QPointer<QWidget> earlier(&FrmVetrolMini());
        earlier->close();
        ASSERT_TRUE(PumpUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return earlier.isNull();
        }));
    }

    // A box from the launcher, near the bottom right corner.
    ShowLauncher(available);
    const XWindow launcher = ReadX(FrmInit());
    ASSERT_GT((launcher.client.center() - available.center()).manhattanLength(), 200);
    const auto overLauncher = [&](const XWindow& now) { return CentredOver(now, launcher); };
    const XWindow message = RealBoxes::Answer([] { platform::MsgBox("A box over the launcher"); }, overLauncher,
                                              [](QDialog& box) { box.accept(); });
    EXPECT_TRUE(CentredOver(message, launcher)) << message << "; launcher " << launcher;
    const XWindow input = RealBoxes::Answer([] { platform::InputBox("A question over the launcher"); }, overLauncher,
                                            [](QDialog& box) { box.reject(); });
    EXPECT_TRUE(CentredOver(input, launcher)) << input << "; launcher " << launcher;
    FrmInit().hide();
    ASSERT_TRUE(WaitFor(FrmInit(), [](const XWindow& now) { return !now.viewable; }));

    // The main window dragged to the right edge of the screen, active.
    Frm_Main& main = FrmMain();
    main.show();
    XWindow m;
    ASSERT_TRUE(WaitFor(main, [&](const XWindow& now) { return Shown(now); }, &m)) << m;
    if (m.Outer().right() < available.right()) m = Drag(main, QPoint(available.right() - m.Outer().right(), 0));
    main.activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == &main; }));
    ASSERT_TRUE(WaitFor(main, [&](const XWindow& now) { return QtAgrees(main, now); }, &m))
        << m << "; Qt " << ::testing::PrintToString(main.frameGeometry());

    // The password box over the main window, then the panel over it.
    const QSize panelSize(1010, 752);
    auto openPanel = [&] {
        return RealBoxes::Answer([&] { main.mn_technical_Click(); },
                                 [&](const XWindow& now) { return CentredOver(now, m); }, [](QDialog& box) {
            static_cast<QInputDialog&>(box).setTextValue("Kelpo5829");
            box.accept();
        });
    };
    const XWindow password = openPanel();
    EXPECT_TRUE(CentredOver(password, m)) << password << "; main " << m;
    ASSERT_TRUE(FrmVetrolMiniLoaded());
    QPointer<QWidget> panel(&FrmVetrolMini());
    XWindow x;
    const auto overMain = [&](const XWindow& now) {
        return PlaceWindow(panelSize, now.frame.value_or(QMargins()), available, m.Outer());
    };
    EXPECT_TRUE(WaitFor(*panel, [&](const XWindow& now) { return Shown(now) && now.client == overMain(now); }, &x))
        << x << "; over the main window: " << ::testing::PrintToString(overMain(x));
    ASSERT_NE(overMain(x), PlaceWindow(panelSize, *x.frame, available, QRect())) << "the test cannot tell them apart";

    // Moved, then closed by the window manager: the panel goes, and the
    // next one opens where this one was left.
    const XWindow moved = Drag(*panel, QPoint(-std::min(60, x.Outer().left() - available.left()), 0));
    panel->activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == panel.data(); }));
    // The window manager closes the window it holds active, which may lag
    // behind Qt's: the key goes once the window manager names the panel.
    const std::string closeByKey =
        "xdotool windowactivate --sync " + std::to_string(static_cast<unsigned long>(panel->winId())) + " key alt+F4";
    ASSERT_EQ(std::system(closeByKey.c_str()), 0);
    ASSERT_TRUE(PumpUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return panel.isNull();
    })) << "the panel was not closed";
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == &main; }));
    openPanel();
    ASSERT_TRUE(FrmVetrolMiniLoaded());
    EXPECT_TRUE(WaitFor(FrmVetrolMini(), [&](const XWindow& now) { return Shown(now) && now.client == moved.client; },
                        &x))
        << x << "; left at " << ::testing::PrintToString(moved.client);
    FrmVetrolMini().hide();
    main.hide();
}

// The X server and the window manager of the test, ended with it.
class XSession {
public:
    bool Start(const QSize& screen) {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        xvfb_ = ::fork();
        if (xvfb_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives a test ended by force
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const std::string size = std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + "x24";
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            std::perror("Xvfb");
            ::_exit(127);
        }
        ::close(fds[1]);
        // Xvfb writes the number of the free display it took once it is ready.
        std::string number;
        char ch = 0;
        while (::read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
        ::close(fds[0]);
        if (number.empty()) {
            std::fprintf(stderr, "Xvfb did not start (is it installed? scripts/install-deps.sh)\n");
            return false;
        }
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        wm_ = ::fork();
        if (wm_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            std::perror("openbox");
            ::_exit(127);
        }
        // The window manager is up once it names itself on the root window.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Output("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") == std::string::npos) {
            int status = 0;
            if (::waitpid(wm_, &status, WNOHANG) == wm_) {
                wm_ = -1;
                std::fprintf(stderr, "openbox ended (is it installed? scripts/install-deps.sh)\n");
                return false;
            }
            if (std::chrono::steady_clock::now() > until) {
                std::fprintf(stderr, "openbox did not start managing the screen\n");
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    ~XSession() { Stop(); }
    void Stop() {
        for (pid_t pid : {wm_, xvfb_}) {
            if (pid <= 0) continue;
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        wm_ = xvfb_ = -1;
    }

private:
    pid_t xvfb_ = -1;
    pid_t wm_ = -1;
};

}  // namespace
}  // namespace vondrel::testing

// The screen size is the first argument ("1366x768").
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    int width = 0, height = 0;
    if (argc < 2 || std::sscanf(argv[1], "%dx%d", &width, &height) != 2) {
        std::fprintf(stderr, "usage: %s WIDTHxHEIGHT [gtest options]\n", argv[0]);
        return 2;
    }
    vondrel::testing::g_screen = QSize(width, height);
    vondrel::testing::XSession x;
    if (!x.Start(vondrel::testing::g_screen)) return 1;
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    const int status = RUN_ALL_TESTS();
    // The application is never destroyed: the program ends here, before its
    // connection to the server ended below could be used again.
    x.Stop();
    std::fflush(nullptr);
    std::_Exit(status);
}
