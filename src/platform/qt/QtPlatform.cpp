#include "platform/qt/QtPlatform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFont>
#include <QFontDatabase>
#include <QUrl>
#include <QInputDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QFontMetrics>
#include <algorithm>
#include <cstdio>

#include "platform/Events.h"
#include "platform/qt/WindowPlacement.h"

namespace vondrel::platform {

namespace {
QString TitleOf(const std::string& title) {
    return title.empty() ? QString::fromUtf8(kProgramTitle) : QString::fromStdString(title);
}

// What the window manager's frame takes beside a box's title: its icon and
// buttons, and the title's margins.
constexpr int kTitleBarRoom = 120;

// The width at which the title bar shows a box's whole title, within the
// screen. The window manager writes titles in its own font, which Qt knows
// as the desktop's title font (larger than the program's 8-point font under
// openbox and most desktops); the wider of the two, in bold as title bars
// write, is taken.
int WholeTitleWidth(const QWidget& box, const QString& title) {
    int text = 0;
    for (QFont font : {QApplication::font(), QFontDatabase::systemFont(QFontDatabase::TitleFont)}) {
        font.setBold(true);
        text = std::max(text, QFontMetrics(font).horizontalAdvance(title));
    }
    int width = text + kTitleBarRoom;
    if (const QScreen* screen = box.screen()) width = std::min(width, screen->availableGeometry().width() * 9 / 10);
    return width;
}

}  // namespace

Reply QtDialogs::Message(const std::string& text, Buttons buttons, const std::string& title) {
    // Every message also goes to standard error, so a run from a terminal or a
    // script shows what the program said.
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    // Over the window that opens it (Qt centres a box over its parent).
    QPointer<QMessageBox> box = new QMessageBox(OpeningWindow());
    box->setWindowTitle(TitleOf(title));
    // Texts come from files, the instrument and web services: never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(text));
    switch (buttons) {
        case Buttons::Ok: box->setStandardButtons(QMessageBox::Ok); break;
        case Buttons::OkCancel: box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case Buttons::YesNo: box->setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case Buttons::YesNoCancel:
            box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
    }
    // A short text ("OK") would make the box narrower than its title: the
    // box's layout sets its least width from its contents, so a row as wide
    // as the whole title is laid under them.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        const QMargins margins = grid->contentsMargins();
        const int width = WholeTitleWidth(*box, box->windowTitle()) - margins.left() - margins.right();
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    // The window under it may go while it waits (and the box with it).
    const int answer = box->exec();
    const bool gone = box.isNull();
    delete box.data();
    if (gone) return DefaultReply(buttons);
    switch (answer) {
        case QMessageBox::Ok: return Reply::Ok;
        case QMessageBox::Yes: return Reply::Yes;
        case QMessageBox::No: return Reply::No;
        default: return Reply::Cancel;
    }
}

namespace {
std::optional<std::string> AskText(const std::string& prompt, const std::string& title,
                                   const std::string& defaultText, QLineEdit::EchoMode echo) {
    // The prompt goes to standard error like every message; the answer never does.
    std::fprintf(stderr, "%s\n", prompt.c_str());
    std::fflush(stderr);
    // Over the window that opens it, which may go while it waits.
    QPointer<QInputDialog> box = new QInputDialog(OpeningWindow());
    box->setWindowTitle(TitleOf(title));
    box->setInputMode(QInputDialog::TextInput);
    box->setTextEchoMode(echo);
    box->setLabelText(QString::fromStdString(prompt));
    box->setTextValue(QString::fromStdString(defaultText));
    // The title ("Saving <n> with a new name") is read whole, not cut: the
    // box's layout sets its least width from its contents, so the line the
    // answer is typed in is made that wide.
    if (auto* edit = box->findChild<QLineEdit*>()) {
        const QMargins margins = box->layout() ? box->layout()->contentsMargins() : QMargins();
        edit->setMinimumWidth(WholeTitleWidth(*box, box->windowTitle()) - margins.left() - margins.right());
    }
    for (QLabel* label : box->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    const bool accepted = box->exec() == QDialog::Accepted && !box.isNull();
    const std::string answer = accepted ? box->textValue().toStdString() : std::string();
    delete box.data();
    if (!accepted) return std::nullopt;
    return answer;
}
}  // namespace

std::optional<std::string> QtDialogs::Input(const std::string& prompt, const std::string& title,
                                             const std::string& defaultText) {
    return AskText(prompt, title, defaultText, QLineEdit::Normal);
}

std::optional<std::string> QtDialogs::Password(const std::string& prompt, const std::string& title) {
    return AskText(prompt, title, "", QLineEdit::Password);
}

bool QtDesktopOpener::Open(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

bool QtDesktopOpener::OpenUrl(const std::string& url) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

void UseApplicationFont() {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
}

void InstallQtPlatform() {
    static QtDialogs dialogs;
    static QtDesktopOpener opener;
    SetDialogs(&dialogs);
    SetDesktopOpener(&opener);
    SetEventPump([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
}

}  // namespace vondrel::platform
