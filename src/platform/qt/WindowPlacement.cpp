#include "platform/qt/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QInputDialog>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace vondrel::platform {

QRect PlaceWindow(const QSize& wanted, const QMargins& frame, const QRect& available, const QRect& opener) {
    const QSize room(std::max(1, available.width() - frame.left() - frame.right()),
                     std::max(1, available.height() - frame.top() - frame.bottom()));
    const QSize size = wanted.boundedTo(room);
    const QSize outer(size.width() + frame.left() + frame.right(), size.height() + frame.top() + frame.bottom());
    const QPoint centre = opener.isEmpty() ? available.center() : opener.center();
    // QRect::center() rounds down; the frame's half sizes are taken the same way.
    int x = centre.x() - (outer.width() - 1) / 2;
    int y = centre.y() - (outer.height() - 1) / 2;
    x = std::clamp(x, available.left(), std::max(available.left(), available.left() + available.width() - outer.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.top() + available.height() - outer.height()));
    return QRect(QPoint(x + frame.left(), y + frame.top()), size);
}

namespace {

// The frame a window gets from the window system, known once a window has
// been on the screen; the largest one seen stands for a window not yet shown.
QMargins& SeenFrame() {
    static QMargins frame;
    return frame;
}

QMargins FrameOf(const QWidget* w) {
    QMargins frame;
    if (const QWindow* handle = w->windowHandle()) frame = handle->frameMargins();
    QMargins& seen = SeenFrame();
    seen = QMargins(std::max(seen.left(), frame.left()), std::max(seen.top(), frame.top()),
                    std::max(seen.right(), frame.right()), std::max(seen.bottom(), frame.bottom()));
    return frame.isNull() ? seen : frame;
}

bool Placed(const QWidget* w) {
    if (!w->isWindow() || w->isMaximized() || w->isFullScreen()) return false;
    const Qt::WindowType type = w->windowType();
    if (type != Qt::Window && type != Qt::Dialog) return false;
    // Message boxes and input boxes are centred by Qt over their parent.
    return !qobject_cast<const QMessageBox*>(w) && !qobject_cast<const QInputDialog*>(w);
}

class Placer : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        if (event->spontaneous() || !Placed(w)) return false;
        const QWidget* opener = QApplication::activeWindow();
        if (opener == w || (opener && !opener->isVisible())) opener = nullptr;
        QScreen* screen = opener ? opener->screen() : w->screen();
        if (!screen) return false;
        const QMargins frame = FrameOf(w);
        const QRect place =
            PlaceWindow(w->size(), frame, screen->availableGeometry(), opener ? opener->frameGeometry() : QRect());
        if (w->minimumWidth() > place.width() || w->minimumHeight() > place.height())
            w->setMinimumSize(w->minimumSize().boundedTo(place.size()));
        if (w->size() != place.size()) w->resize(place.size());
        // A window's position is that of its frame.
        w->move(place.topLeft() - QPoint(frame.left(), frame.top()));
        return false;
    }
};

}  // namespace

void PlaceWindowsOnScreen() {
    static Placer* placer = nullptr;
    if (placer || !qApp) return;
    placer = new Placer(qApp);
    qApp->installEventFilter(placer);
}

}  // namespace vondrel::platform
