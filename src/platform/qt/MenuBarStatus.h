// A status line in a menu bar's right corner, beside the menus: a label that
// says where a file was written.
#pragma once

#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMenuBar>
#include <QResizeEvent>
#include <QString>
#include <QStyle>
#include <algorithm>

#include "platform/qt/NamedWidget.h"

namespace vondrel {

namespace menu_bar_status {

// Fits the label's line to the room the bar leaves beside its menus.
inline void Fit(QMenuBar* bar, QLabel* label) {
    const QString head = label->property("statusHead").toString();
    const QString path = label->property("statusPath").toString();
    int menusEnd = 0;
    for (QAction* action : bar->actions())
        if (action->isVisible()) menusEnd = std::max(menusEnd, bar->actionGeometry(action).right() + 1);
    const int margin = bar->style()->pixelMetric(QStyle::PM_MenuBarHMargin, nullptr, bar) +
                       bar->style()->pixelMetric(QStyle::PM_MenuBarPanelWidth, nullptr, bar);
    const int gap = 12;  // between the last menu's title and the status
    const int room = bar->width() - menusEnd - margin - gap;
    const QFontMetrics fm(label->font());
    // What the label adds around its text (frame, margins, indent).
    label->setText(QString());
    const int extra = label->sizeHint().width();
    int pathRoom = room - extra - fm.horizontalAdvance(head);
    do {
        label->setText(head + fm.elidedText(path, Qt::ElideMiddle, std::max(0, pathRoom)));
        pathRoom -= 4;
    } while (label->sizeHint().width() > room && pathRoom > 0);
    // The bar places its corner widget only when its layout changes, so the
    // label is given to it again.
    bar->setCornerWidget(label, Qt::TopRightCorner);
    label->show();
}

// Fits the line again when the bar changes its width with its window.
class Refit : public QObject {
public:
    Refit(QMenuBar* bar, QLabel* label) : QObject(label), bar_(bar), label_(label) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == bar_ && event->type() == QEvent::Resize && !label_->text().isEmpty()) {
            auto* resize = static_cast<QResizeEvent*>(event);
            if (resize->size().width() != resize->oldSize().width()) Fit(bar_, label_);
        }
        return false;
    }

private:
    QMenuBar* bar_;
    QLabel* label_;
};

}  // namespace menu_bar_status

// Shows `head` followed by `path` in `label`, the right corner widget of
// `bar`. The path is shortened in its middle (its file name stays) so that
// the line fits the room the bar leaves beside its menus, also when the
// window is resized later; the whole line, `whole`, is the label's tool tip.
inline void ShowMenuBarStatus(QMenuBar* bar, QLabel* label, const QString& head, const QString& path,
                              const QString& whole) {
    label->setToolTip(PlainToolTip(whole));
    label->setProperty("statusHead", head);
    label->setProperty("statusPath", path);
    if (!label->findChild<menu_bar_status::Refit*>(QString(), Qt::FindDirectChildrenOnly))
        bar->installEventFilter(new menu_bar_status::Refit(bar, label));
    menu_bar_status::Fit(bar, label);
}

}  // namespace vondrel
