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
#include <functional>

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
// So is every message box, the short ones ("OK" under the program's title,
// as the self-test steps and the end of a run say) above all.
TEST(QtBoxes, TheInputAndMessageBoxesAreWideEnoughForTheirTitles) {
    App();
    QtDialogs dialogs;
    struct Case {
        const char* what;
        QString title;  // as shown
        std::function<void()> open;
    };
    const auto input = [&](const QString& title) {
        return [&dialogs, title] { dialogs.Input("Enter the New Project Name", title.toStdString(), ""); };
    };
    const Case cases[] = {
        {"input box", QStringLiteral("Saving <12> with a new name"), input(QStringLiteral("Saving <12> with a new name"))},
        {"input box, long title", QStringLiteral("Saving <Experiment of the long week> with a new name"),
         input(QStringLiteral("Saving <Experiment of the long week> with a new name"))},
        {"short message", QString::fromUtf8(kProgramTitle), [&] { dialogs.Message("OK", Buttons::Ok, ""); }},
        {"short message with a title", QStringLiteral("Acquisition finished"),
         [&] { dialogs.Message("Done", Buttons::Ok, "Acquisition finished"); }},
        {"short question", QString::fromUtf8(kProgramTitle), [&] { dialogs.Message("Go?", Buttons::YesNo, ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int width = 0;
        QString shownTitle;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!box) return;
            width = box->width();
            shownTitle = box->windowTitle();
            box->reject();
        });
        timer.start(10);
        c.open();
        EXPECT_EQ(shownTitle, c.title);
        for (QFont bold : {QApplication::font(), QFontDatabase::systemFont(QFontDatabase::TitleFont)}) {
            bold.setBold(true);
            EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(c.title) + 100) << bold.family().toStdString();
        }
    }
}

}  // namespace
}  // namespace vondrel::platform
