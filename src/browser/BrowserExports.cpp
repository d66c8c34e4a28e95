/*
 * Builds and writes the joint report file and opens written exports with the desktop's program. It
 * also derives the report window's basal choices by parsing the browser list's text lines.
 * WriteJointReport names the file and builds its text from a single moment, writes it into the
 * project folder, then hands it to OpenExport. OpenExport reports to a status callback that
 * SetExportStatus stores in a function-local static, so it must be installed before exports for
 * the status line to hear of them.
 */
#include "browser/BrowserExports.h"

#include <cstdio>

#include "browser/BrowserList.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"

namespace vondrel::browser {

// The name carries a 14-digit local-time stamp, so reports written in different seconds get
// different names.
std::string JointReportName(platform::TimePoint at) {
    auto t = platform::ToLocal(at);
    char buf[48];
    std::snprintf(buf, sizeof buf, "joint_report%04d%02d%02d%02d%02d%02d.csv", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buf;
}

std::string JointReportText(platform::TimePoint at, const std::string& acqLine, const std::string& rows) {
    auto t = platform::ToLocal(at);
    char title[64];
    std::snprintf(title, sizeof title, "Joint Report [%04d-%02d-%02d %02d:%02d.%02d]", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    // acqLine and rows go in unchanged; only the title and the three joins add CR LF.
    return std::string(title) + "\r\n" + acqLine + "\r\n" + rows + "\r\n";
}

std::vector<std::string> BasalItems(const std::vector<std::string>& lines, int selected) {
    std::vector<std::string> items{"-"};
    // A selection outside the list gives just the "-" item.
    if (selected < 0 || selected >= static_cast<int>(lines.size())) return items;
    // Takes n characters starting skip past the first occurrence of mark; "" when the mark is
    // absent or the line is too short.
    auto after = [](const std::string& line, const std::string& mark, size_t skip, size_t n) -> std::string {
        size_t at = line.find(mark);
        if (at == std::string::npos || at + skip + n > line.size()) return "";
        return line.substr(at + skip, n);
    };
    // Starts on the line after the owning project line and stops at the next project line, so only
    // this project's recordings are listed.
    for (size_t i = static_cast<size_t>(OwningProjectLine(lines, selected)) + 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (!line.empty() && line[0] == '+') break;
        // For "  > 2024.0115\t ACQ12:30 \"run\"" the pieces are "2024", "0115", "12" and "30",
        // giving "20240115_1230"; a station suffix is not kept.
        std::string year = after(line, ">", 2, 4), day = after(line, ".", 1, 4), hour = after(line, "ACQ", 3, 2),
                    minute = after(line, ":", 1, 2);
        if (year.empty() || day.empty() || hour.empty() || minute.empty()) continue;
        items.push_back(year + day + "_" + hour + minute);
    }
    return items;
}

std::string JointReportSpacer(const std::string& customSpacer) { return customSpacer.empty() ? ";" : customSpacer; }

namespace {
std::function<void(const std::string&, const std::string&)>& ExportStatus() {
    // A function-local static, so the callback outlives each call; it stays empty until
    // SetExportStatus fills it.
    static std::function<void(const std::string&, const std::string&)> status;
    return status;
}
}  // namespace

std::string ExportWrittenText(const std::string& path, bool opened) {
    std::string text = "Export written to " + path;
    if (!opened) text += " (no viewer opened it: open it from there)";
    return text;
}

void SetExportStatus(std::function<void(const std::string&, const std::string&)> status) { ExportStatus() = std::move(status); }

void OpenExport(const std::string& path) {
    const bool opened = platform::OpenWithDesktop(path);
    // The status line is told before the message box, so the path is shown even when the viewer
    // fails.
    if (ExportStatus()) ExportStatus()(ExportWrittenText(path, opened), path);
    if (!opened) platform::MsgBox("The file " + path + " could not be opened with the desktop's viewer.");
}

std::string WriteJointReport(const std::string& projectPath, const std::string& acqLine, const std::string& rows) {
    // One reading of the clock feeds both the file name and the title, so the two stamps always
    // agree.
    platform::TimePoint now = platform::Now();
    std::string path = platform::JoinPath(projectPath, JointReportName(now));
    if (!platform::WriteTextFile(path, JointReportText(now, acqLine, rows))) {
        platform::MsgBox("Error writing " + path);
        return "";
    }
    OpenExport(path);
    return path;
}

}  // namespace vondrel::browser
