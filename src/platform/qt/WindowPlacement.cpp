#include "platform/qt/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QList>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace vondrel::platform {

namespace {

// The room for a window's client on `available` once its frame is around it.
QSize Room(const QMargins& frame, const QRect& available) {
    return QSize(std::max(1, available.width() - frame.left() - frame.right()),
                 std::max(1, available.height() - frame.top() - frame.bottom()));
}

// The client rectangle of size `size` whose frame's top left corner is
// `outer`, moved as little as puts the frame whole on `available`.
QRect InsideAvailable(QPoint outer, const QSize& size, const QMargins& frame, const QRect& available) {
    const QSize whole(size.width() + frame.left() + frame.right(), size.height() + frame.top() + frame.bottom());
    const int x = std::clamp(outer.x(), available.left(),
                             std::max(available.left(), available.left() + available.width() - whole.width()));
    const int y = std::clamp(outer.y(), available.top(),
                             std::max(available.top(), available.top() + available.height() - whole.height()));
    return QRect(QPoint(x + frame.left(), y + frame.top()), size);
}

}  // namespace

QRect PlaceWindow(const QSize& wanted, const QMargins& frame, const QRect& available, const QRect& opener) {
    const QSize size = wanted.boundedTo(Room(frame, available));
    const QSize outer(size.width() + frame.left() + frame.right(), size.height() + frame.top() + frame.bottom());
    const QPoint centre = opener.isEmpty() ? available.center() : opener.center();
    // QRect::center() rounds down; the frame's half sizes are taken the same way.
    return InsideAvailable(QPoint(centre.x() - (outer.width() - 1) / 2, centre.y() - (outer.height() - 1) / 2), size,
                           frame, available);
}

QRect KeepWindow(const QRect& client, const QMargins& frame, const QRect& available) {
    return InsideAvailable(client.topLeft() - QPoint(frame.left(), frame.top()),
                           client.size().boundedTo(Room(frame, available)), frame, available);
}

namespace {

// The frame a window gets from the window system, known once a window has
// been on the screen; the largest one seen stands for a window whose own
// frame is not known yet.
QMargins& SeenFrame() {
    static QMargins frame;
    return frame;
}

// The window's own frame, null while the window system has not told it
// (before the window is first mapped under a window manager).
QMargins OwnFrame(const QWidget* w) {
    const QWindow* handle = w->windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

void Remember(const QMargins& frame) {
    QMargins& seen = SeenFrame();
    seen = QMargins(std::max(seen.left(), frame.left()), std::max(seen.top(), frame.top()),
                    std::max(seen.right(), frame.right()), std::max(seen.bottom(), frame.bottom()));
}

// The windows activated last, the most recent first.
QList<QPointer<QWidget>>& RecentlyActive() {
    static QList<QPointer<QWidget>> windows;
    return windows;
}

void Activated(QWidget* w) {
    auto& recent = RecentlyActive();
    recent.removeIf([w](const QPointer<QWidget>& p) { return p.isNull() || p.data() == w; });
    recent.prepend(QPointer<QWidget>(w));
    while (recent.size() > 16) recent.removeLast();
}

// Set on a window that keeps its given place at its first show.
constexpr const char* kKeepPlace = "vondrelKeepPlace";

bool Placed(const QWidget* w) {
    if (!w->isWindow() || w->isMaximized() || w->isFullScreen()) return false;
    const Qt::WindowType type = w->windowType();
    if (type != Qt::Window && type != Qt::Dialog) return false;
    // Message boxes and input boxes are centred by Qt over their parent.
    return !qobject_cast<const QMessageBox*>(w) && !qobject_cast<const QInputDialog*>(w);
}

// What the placement keeps of one window.
struct Placement {
    bool shown = false;      // placed at a show before: later shows keep its place
    bool centred = true;     // the last placement centred it (its first show)
    QSize wanted;            // the client size it asked for at that show
    QRect opener;            // the frame of the window it was centred over; empty: none
    QRect available;         // the screen's available area at that show
    QMargins frame;          // the frame the placement reckoned with
    QRect placed;            // the client rectangle it gave the window
    bool frameGuessed = false;  // that frame was not the window's own: place again once it is known
};

class Placer : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        switch (event->type()) {
            case QEvent::Show:
                if (!event->spontaneous() && Placed(w)) Show(w);
                if (!event->spontaneous()) FitFilled(w);
                break;
            case QEvent::WindowStateChange: FitFilled(w); break;
            // Events that follow the window's mapping, when the window
            // system has given it its frame.
            case QEvent::WindowActivate:
                if (w->isWindow()) Activated(w);
                [[fallthrough]];
            case QEvent::Move:
            case QEvent::Resize:
                FitFilled(w);
                [[fallthrough]];
            case QEvent::Paint:
                if (w->isWindow()) CheckFrame(w);
                break;
            default: break;
        }
        return false;
    }

private:
    Placement& Of(QWidget* w) {
        auto it = placements_.find(w);
        if (it == placements_.end()) {
            it = placements_.insert(w, Placement{});
            connect(w, &QObject::destroyed, this, [this, w] { placements_.remove(w); });
        }
        return it.value();
    }

    void Show(QWidget* w) {
        Placement& p = Of(w);
        const QMargins own = OwnFrame(w);
        Remember(own);
        p.frameGuessed = own.isNull();
        p.frame = p.frameGuessed ? SeenFrame() : own;
        if (!p.shown && w->property(kKeepPlace).toBool()) p.shown = true;  // a place of its own
        if (!p.shown) {
            // The first show: centred over the window that opens it.
            const QWidget* opener = OpeningWindow(w);
            QScreen* screen = opener ? opener->screen() : w->screen();
            if (!screen) return;
            p.shown = true;
            p.centred = true;
            p.wanted = w->size();
            p.opener = opener ? opener->frameGeometry() : QRect();
            p.available = screen->availableGeometry();
        } else {
            // Later shows: where it was left, whole on its screen.
            QScreen* screen = w->screen();
            if (!screen) return;
            p.centred = false;
            p.available = screen->availableGeometry();
        }
        Apply(w, p);
    }

    // The window's own frame once the window system has told it: the window
    // placed with a frame that was not its own is placed again with it.
    void CheckFrame(QWidget* w) {
        auto it = placements_.find(w);
        if (it == placements_.end() || !it->frameGuessed || !w->isVisible()) return;
        const QMargins own = OwnFrame(w);
        if (own.isNull()) return;
        Remember(own);
        it->frameGuessed = false;
        if (own == it->frame) return;
        it->frame = own;
        // Not from inside the event being delivered.
        QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(w)] {
            if (!window || !window->isVisible()) return;
            // A window moved or resized meanwhile (by the program or the
            // user) stays where it was put.
            auto again = placements_.find(window.data());
            if (again != placements_.end() && window->geometry() == again->placed) Apply(window, again.value());
        });
    }

    // A window shown maximized or full screen is given the whole available
    // area by the window system, but never less than its minimum size: a
    // minimum larger than the room (with the frame, once known) is lowered
    // to it, as for a window placed here, so the window lies whole on the
    // screen whichever way it is shown.
    static void FitFilled(QWidget* w) {
        if (!w->isWindow() || w->windowType() != Qt::Window || !(w->isMaximized() || w->isFullScreen())) return;
        QScreen* screen = w->screen();
        if (!screen) return;
        QMargins frame;
        if (w->isMaximized()) {
            const QMargins own = OwnFrame(w);
            Remember(own);
            frame = own.isNull() ? SeenFrame() : own;
        }
        const QSize room = Room(frame, screen->availableGeometry());
        if (w->minimumWidth() > room.width() || w->minimumHeight() > room.height())
            w->setMinimumSize(w->minimumSize().boundedTo(room));
    }

    static void Apply(QWidget* w, Placement& p) {
        const QRect place = p.centred ? PlaceWindow(p.wanted, p.frame, p.available, p.opener)
                                      : KeepWindow(w->geometry(), p.frame, p.available);
        if (w->minimumWidth() > place.width() || w->minimumHeight() > place.height())
            w->setMinimumSize(w->minimumSize().boundedTo(place.size()));
        // The client's rectangle: a move would place the frame by the frame
        // Qt knows, which is none before the window is first mapped.
        if (w->geometry() != place) w->setGeometry(place);
        p.placed = place;
    }

    QHash<const QWidget*, Placement> placements_;
};

}  // namespace

QWidget* OpeningWindow(const QWidget* except) {
    auto usable = [except](QWidget* w) { return w && w != except && w->isVisible() && !w->isMinimized(); };
    QWidget* active = QApplication::activeWindow();
    if (usable(active)) return active;
    for (const QPointer<QWidget>& w : RecentlyActive())
        if (usable(w.data())) return w.data();
    return nullptr;
}

void KeepPlaceAtFirstShow(QWidget* w, const QRect& client) {
    w->setGeometry(client);
    w->setProperty(kKeepPlace, true);
}

void PlaceWindowsOnScreen() {
    static Placer* placer = nullptr;
    if (placer || !qApp) return;
    placer = new Placer(qApp);
    qApp->installEventFilter(placer);
}

}  // namespace vondrel::platform
