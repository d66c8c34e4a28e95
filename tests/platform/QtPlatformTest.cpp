// The Qt message and input boxes and the program's labels show their texts
// as plain text: a web answer or a file's text holding markup is shown as
// written, never as a link or formatting. The password box masks what is
// typed; the plain input box shows it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "platform/qt/NamedWidget.h"
#include "platform/qt/QtPlatform.h"

namespace vondrel::platform {
namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "platform_qt_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

const QString kMarkup = "answer:<a href=\"https://example.test/\">click</a> <b>bold</b>";

// Once the modal box is up, records the format of the label that holds the
// text, then closes the box.
struct BoxWatcher {
    QTimer timer;
    bool seen = false;
    Qt::TextFormat format = Qt::AutoText;
    bool linkOpens = true;
    BoxWatcher() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!box) return;
            for (QLabel* l : box->findChildren<QLabel*>()) {
                if (l->text() != kMarkup) continue;
                seen = true;
                format = l->textFormat();
                linkOpens = l->openExternalLinks();
            }
            box->reject();
        });
        timer.start(10);
    }
};

TEST(QtBoxes, MarkupInTextsIsShownAsWritten) {
    App();
    QtDialogs dialogs;
    {
        BoxWatcher w;
        dialogs.Message(kMarkup.toStdString(), Buttons::Ok, "");
        EXPECT_TRUE(w.seen);
        EXPECT_EQ(w.format, Qt::PlainText) << "message box";
    }
    {
        BoxWatcher w;
        EXPECT_EQ(dialogs.Input(kMarkup.toStdString(), "", "x"), std::nullopt);
        EXPECT_TRUE(w.seen);
        EXPECT_EQ(w.format, Qt::PlainText) << "input box";
    }
}

// Once the modal input box is up, enters a text into its line edit, records the
// echo mode and what the line edit shows, then accepts the box.
struct TypingWatcher {
    QTimer timer;
    bool seen = false;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QString shown;
    TypingWatcher() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!box) return;
            auto* edit = box->findChild<QLineEdit*>();
            if (edit) {
                seen = true;
                edit->clear();
                edit->insert("secret");
                echo = edit->echoMode();
                shown = edit->displayText();
            }
            box->accept();
        });
        timer.start(10);
    }
};

TEST(QtBoxes, PasswordBoxMasksWhatIsTypedAndTheInputBoxShowsIt) {
    App();
    QtDialogs dialogs;
    {
        TypingWatcher w;
        EXPECT_EQ(dialogs.Password("Enter Password", ""), std::optional<std::string>("secret"));
        ASSERT_TRUE(w.seen);
        EXPECT_EQ(w.echo, QLineEdit::Password);
        EXPECT_FALSE(w.shown.contains("secret")) << w.shown.toStdString();
        EXPECT_EQ(w.shown.size(), 6);  // one mask character a letter typed
    }
    {
        TypingWatcher w;
        EXPECT_EQ(dialogs.Input("Name", "", ""), std::optional<std::string>("secret"));
        ASSERT_TRUE(w.seen);
        EXPECT_EQ(w.echo, QLineEdit::Normal);
        EXPECT_EQ(w.shown, "secret");
    }
}

TEST(QtBoxes, LabelsOfTheWindowsArePlainText) {
    App();
    QWidget parent;
    QLabel* label = Make<QLabel>(&parent, "lbl", kMarkup);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

// The input box is wide enough for its title bar to show its whole title
// (the new project's "Saving <n> with a new name"), in the bold face title
// bars use, in the program's font and in the desktop's title font the
// window manager writes it in, with room for the frame's icon and buttons.
TEST(QtBoxes, TheInputBoxIsWideEnoughForItsTitle) {
    App();
    QtDialogs dialogs;
    const QString titles[] = {QStringLiteral("Saving <12> with a new name"),
                              QStringLiteral("Saving <Experiment of the long week> with a new name")};
    for (const QString& title : titles) {
        SCOPED_TRACE(title.toStdString());
        int width = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!box) return;
            width = box->width();
            box->reject();
        });
        timer.start(10);
        dialogs.Input("Enter the New Project Name", title.toStdString(), "");
        for (QFont bold : {QApplication::font(), QFontDatabase::systemFont(QFontDatabase::TitleFont)}) {
            bold.setBold(true);
            EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(title) + 100) << bold.family().toStdString();
        }
    }
}

}  // namespace
}  // namespace vondrel::platform
