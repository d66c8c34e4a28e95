// The user guide: Markdown compiled into the program, printed as the help
// file `qvr_help.pdf` of the program folder.
#pragma once

#include <string>

class QTextDocument;

namespace vondrel {

// The help file's name in the program folder.
inline constexpr const char* kHelpFileName = "qvr_help.pdf";

// The guide's Markdown text.
std::string UserGuideMarkdown();

// Fills `doc` with the guide as it is printed. False when the guide is missing.
bool LoadUserGuide(QTextDocument& doc);

// Writes the guide as a PDF to `path` (through a temporary file beside it, so
// a half-written file never stands under the name; a link at the name is
// refused, ELOOP). Needs a QGuiApplication. False with errno when the file
// could not be written.
bool WriteHelpPdf(const std::string& path);

}  // namespace vondrel
