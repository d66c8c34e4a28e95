#include "mainwindow/HelpGuide.h"

#include <QFile>
#include <QFont>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QBuffer>

#include <string_view>

#include "platform/Files.h"

namespace vondrel {

std::string UserGuideMarkdown() {
    QFile guide(QStringLiteral(":/vondrel/user-guide.md"));
    if (!guide.open(QIODevice::ReadOnly)) return {};
    return guide.readAll().toStdString();
}

bool LoadUserGuide(QTextDocument& doc) {
    const std::string markdown = UserGuideMarkdown();
    if (markdown.empty()) return false;
    doc.setDefaultFont(QFont(QStringLiteral("Liberation Sans"), 10));
    // The guide quotes the program's own texts, some of them between angle
    // brackets ("<COM ERROR>"): read as HTML they would swallow the rest of
    // the guide, so the Markdown is read without HTML.
    doc.setMarkdown(QString::fromStdString(markdown),
                    QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                    QTextDocument::MarkdownNoHTML));
    return true;
}

bool WriteHelpPdf(const std::string& path) {
    // The PDF is made in memory first: the file appears only when complete.
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&pdf);
        writer.setTitle(QStringLiteral("Vondrel user guide"));
        writer.setCreator(QStringLiteral("Vondrel"));
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
        QTextDocument doc;
        if (!LoadUserGuide(doc)) return false;
        doc.print(&writer);
    }
    // Written as every file of the program folder is: made apart and renamed
    // over the name, never through a link at it.
    return platform::WriteBinaryFile(path, std::string_view(pdf.data().constData(), static_cast<size_t>(pdf.data().size())));
}

}  // namespace vondrel
