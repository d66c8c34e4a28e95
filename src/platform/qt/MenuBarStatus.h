// A status line in a menu bar's right corner, beside the menus: a label that
// says where a file was written.
#pragma once

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QMenuBar>
#include <QString>
#include <QStyle>
#include <algorithm>

#include "platform/qt/NamedWidget.h"

namespace vondrel {

// Shows `head` followed by `path` in `label`, the right corner widget of
// `bar`. The path is shortened in its middle (its file name stays) so that
// the line fits the room the bar leaves beside its menus; the whole line,
// `whole`, is the label's tool tip. The bar places its corner widget only
// when its layout changes, so the label is given to it again.
inline void ShowMenuBarStatus(QMenuBar* bar, QLabel* label, const QString& head, const QString& path,
                              const QString& whole) {
    label->setToolTip(PlainToolTip(whole));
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
    QString text;
    do {
        text = head + fm.elidedText(path, Qt::ElideMiddle, std::max(0, pathRoom));
        label->setText(text);
        pathRoom -= 4;
    } while (label->sizeHint().width() > room && pathRoom > 0);
    bar->setCornerWidget(label, Qt::TopRightCorner);
    label->show();
}

}  // namespace vondrel
