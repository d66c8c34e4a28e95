#include "store/CalReport.h"

#include <string>

#include "platform/AsideWork.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/Locale.h"
#include "platform/Numbers.h"
#include "platform/ProgramFolder.h"
#include "store/Globals.h"
#include "store/SettingsText.h"
#include "store/Setup.h"

namespace vondrel {

namespace {
std::string CalPath() { return platform::JoinPath(platform::ProgramFolder(), "calvalue.dat"); }
std::string ReportPath() { return platform::JoinPath(platform::ProgramFolder(), "repoconf.dat"); }

bool ToSetting(const std::string& text, int16_t& out) {
    double v;
    if (!ParseNumber(text, v)) return false;
    try {
        out = ToInt16(v);
    } catch (const NumericError&) {
        return false;
    }
    return true;
}

void Bound(int16_t& v, int lo, int hi, int16_t fallback) {
    if (v < lo || v > hi) v = fallback;
}
}  // namespace

bool ReadCalValues() {
    auto in = platform::LineReader::Open(CalPath());
    std::string raw;
    if (!in || !in->Next(raw)) return false;  // not even the header
    int k = 0;
    // Values are stored by the order of the non-empty lines; the channel
    // number in the first field is not used. Reading stops after the last
    // channel's line.
    while (k <= kChannels && in->Next(raw)) {
        if (raw.empty()) continue;
        std::string line;
        for (char c : raw)
            if (c != '"') line += c;
        size_t first = line.find(',');
        size_t second = first == std::string::npos ? first : line.find(',', first + 1);
        if (second == std::string::npos) return false;
        if (!ToSetting(line.substr(first + 1, second - first - 1), g_channel_pinhole[k])) return false;
        if (!ToSetting(line.substr(second + 1), g_channel_gain[k])) return false;
        ++k;
    }
    return !in->Failed();
}

bool WriteCalValues() { return WriteCalValuesTo(CalPath()); }

bool WriteCalValuesTo(const std::string& path) {
    SettingsWriter out;
    out.Header("<Num_Channel>, <PinHole>, <Gain> ");
    for (int c = 0; c < kChannels; ++c) out.Int(c).Int(g_channel_pinhole[c]).Int(g_channel_gain[c]).EndLine();
    return out.Save(path);
}

bool WriteDefaultCalValues() {
    for (int c = 0; c < kChannels; ++c) {
        g_channel_pinhole[c] = 2;
        g_channel_gain[c] = 3;
    }
    return WriteCalValues();
}

const std::string& GetListSeparator() {
    g_list_separator = platform::LocaleListSeparator();
    return g_list_separator;
}

void SetDefaultReportSettings() {
    GetListSeparator();
    g_report_bin = 30;
    g_report_filetype = 0;
    g_report_spacer = g_list_separator;
    g_report_std_error = 1;
    g_report_std_dev = 0;
    g_report_n = 1;
    g_report_out_format = 0;
    g_report_organism = 0;
    g_report_method = 1;
    g_report_threshold = 18;
    g_report_rawexport = 0;
}

void ValidateReportSettings() {
    Bound(g_report_bin, 2, 1440, 30);
    Bound(g_report_filetype, 0, 1, 0);
    Bound(g_report_out_format, 0, 3, 0);
    Bound(g_report_std_error, 0, 1, 1);
    Bound(g_report_std_dev, 0, 1, 0);
    Bound(g_report_n, 0, 1, 1);
    Bound(g_report_method, 0, 2, 1);
    Bound(g_report_organism, 0, 3, 0);
    Bound(g_report_threshold, 5, 30, 18);
    Bound(g_report_rawexport, 0, 1, 0);
}

namespace {

// repoconf.dat's values as the file holds them, apart from the globals: the
// file work runs off the window thread (RunAside) and the globals are set
// from them on the window thread.
struct ReportSettings {
    int16_t bin = 0, filetype = 0;
    std::string spacer;
    int16_t stdError = 0, stdDev = 0, n = 0, outFormat = 0, organism = 0, method = 0, threshold = 0, rawExport = 0;
};

ReportSettings CurrentReportSettings() {
    return {g_report_bin,      g_report_filetype, g_report_spacer,   g_report_std_error,
            g_report_std_dev,  g_report_n,        g_report_out_format, g_report_organism,
            g_report_method,   g_report_threshold, g_report_rawexport};
}

void UseReportSettings(const ReportSettings& r) {
    g_report_bin = r.bin;
    g_report_filetype = r.filetype;
    g_report_spacer = r.spacer;
    g_report_std_error = r.stdError;
    g_report_std_dev = r.stdDev;
    g_report_n = r.n;
    g_report_out_format = r.outFormat;
    g_report_organism = r.organism;
    g_report_method = r.method;
    g_report_threshold = r.threshold;
    g_report_rawexport = r.rawExport;
}

std::string ReportSettingsText(int16_t userDefined, const ReportSettings& r) {
    SettingsWriter out;
    out.Header(
        "<User_defined>, <Bin>, <filetype>, <spacer>, <stdError>, <stdDev>, <n>, <out_format>, <organism>, <method>, "
        "<threshold>, <rawexport>");
    out.Int(userDefined).Int(r.bin).Int(r.filetype).Text(r.spacer).Int(r.stdError);
    out.Int(r.stdDev).Int(r.n).Int(r.outFormat).Int(r.organism).Int(r.method);
    out.Int(r.threshold).Int(r.rawExport).EndLine();
    return out.Str();
}

// Every save of repoconf.dat counts here: a load whose file was read before
// a save that came meanwhile (from within the events pumped while it waited)
// keeps the saved values rather than the older ones it read.
uint64_t g_report_saves = 0;
int16_t g_report_saved_flag = 0;

// Saves the text, off the window thread unless a new folder's saves are
// gathered on this thread (they are synced together by it).
bool SaveReportText(const std::string& path, const std::string& text) {
    bool saved = false;
    if (NewFolderSaves::OpenOnThisThread()) return SaveSettingsText(path, text);
    platform::WriteFailure failure;
    platform::RunAside([&] {
        saved = SaveSettingsText(path, text);
        if (!saved) failure = platform::LastWriteFailure();
    });
    // Its reason goes with the message shown on this thread.
    if (!saved) platform::NoteWriteFailure(failure.path, failure.error);
    return saved;
}

}  // namespace

void SaveReportSettings(int16_t userDefined) {
    ++g_report_saves;
    g_report_saved_flag = userDefined;
    if (!SaveReportText(ReportPath(), ReportSettingsText(userDefined, CurrentReportSettings())))
        platform::MsgBox(SaveFailedMessage("Error Writing Report Configuration (repoconf.dat)", ReportPath()));
}

int16_t LoadReportSettings(int16_t userDefined) {
    // The file is read off the window thread; what it holds is taken here.
    enum class Found { Missing, Damaged, Read };
    Found found = Found::Missing;
    ReportSettings read;
    int16_t stored = 0;
    const std::string path = ReportPath();
    const uint64_t savesBefore = g_report_saves;
    if (userDefined != 0) {
        platform::RunAside([&] {
            if (!platform::FileExists(path)) return;
            try {
                auto in = SettingsReader::Open(path);
                if (!in) throw SettingsError("unreadable");
                in->SkipText();
                stored = in->ReadInt16();
                read.bin = in->ReadInt16();
                read.filetype = in->ReadInt16();
                read.spacer = in->ReadText();
                read.stdError = in->ReadInt16();
                read.stdDev = in->ReadInt16();
                read.n = in->ReadInt16();
                read.outFormat = in->ReadInt16();
                read.organism = in->ReadInt16();
                read.method = in->ReadInt16();
                read.threshold = in->ReadInt16();
                read.rawExport = in->ReadInt16();
                found = Found::Read;
            } catch (const SettingsError&) {
                found = Found::Damaged;
            }
        });
    }
    if (g_report_saves != savesBefore) return g_report_saved_flag;  // the newer values saved meanwhile stand
    if (found == Found::Read) {
        UseReportSettings(read);
        ValidateReportSettings();
        return stored;
    }
    if (found == Found::Damaged) {
        platform::MsgBox("Error loading repoconf.dat -> Using Default values");
        // The damaged bytes are kept beside it, as setup.dat keeps
        // setup.bak, before the defaults are written over them.
        platform::RunAside([&] { TryCopyFile(path, platform::JoinPath(platform::ProgramFolder(), "repoconf.bak")); });
        SetDefaultReportSettings();
        SaveReportSettings(0);
        return 0;
    }
    // The defaults are written with the caller's flag: the start-up, which
    // asks for the user's settings, finds them marked as such next time.
    SetDefaultReportSettings();
    SaveReportSettings(userDefined);
    return 0;
}

}  // namespace vondrel
