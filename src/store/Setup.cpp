/*
 * Loads, writes and summarises a project's setup.dat, which WriteSetupFile lays out as twenty
 * lines of header and data pairs holding the project's globals, and repairs it from setup.bak or
 * from the newest run folder when it cannot be read. WriteSetupFile and LoadSetup walk the same
 * line tables (kLine4, kLine6, kLine8, then tool rows 1 to 6), so a field moved in one table moves
 * in both directions. LoadSetup keeps a stage number while it reads, and on a SettingsError that
 * number decides which globals were already read and which take their defaults. TryCopyFile and
 * FindLatestRunFolder serve the recovery paths here and in ReadSetupSummary.
 */
#include "store/Setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/Numbers.h"
#include "platform/ProgramFolder.h"
#include "store/Config.h"
#include "store/FileLinks.h"
#include "store/Globals.h"
#include "store/SettingsText.h"
#include "store/StatusLine.h"

namespace vondrel {

namespace fs = std::filesystem;
using platform::JoinPath;

namespace {

constexpr const char* kWarnRecheck = "Warning!! PLEASE Re-Check setup values before RUN";

// Reads six integers in table order into the globals the table points at; the first field that
// fails throws and leaves the later globals untouched.
void ReadSix(SettingsReader& in, int16_t* const vars[6]) {
    for (int i = 0; i < 6; ++i) *vars[i] = in.ReadInt16();
}

int16_t* const kLine4[6] = {&g_acq_mode, &g_acq_lapse, &g_sample_rate, &g_rt_buffer, &g_dsp_method, &g_dsp_interval};
int16_t* const kLine6[6] = {&g_binary_acq, &g_threshold_counter, &g_cal_value, &g_cal_mode, &g_save_counts, &g_save_real};
int16_t* const kLine8[6] = {&g_tool_cal, &g_tool_light, &g_tool_temp, &g_tool_menu4, &g_tool_menu5, &g_tool_menu6};

// The default working folder of project n: the program folder's folder named "p" plus
// FormatPadded(n, 5), always with a trailing slash.
std::string WorkingFolderOf(int n) {
    return JoinPath(platform::ProgramFolder(), "p" + FormatPadded(n, 5)) + "/";
}

// No bound is tested here: callers check the name's length first, so from + count must not pass
// s.size().
bool AllDigits(const std::string& s, size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// The sort key yyyymmddhhmm of a run folder name, or -1 when the name is not one.
long long RunFolderKey(const std::string& name) {
    // Two name forms give keys in one order: 13 characters laid out ddmmyyyy_hhmm are reordered,
    // so 12345678_9012 gives 567834129012, while 16 characters yyyymmdd_hhmm_sN keep their digits
    // in place and drop the s-suffix. A key has twelve digits at most, so stoll stays in range.
    std::string key;
    if (name.size() == 13 && name[8] == '_' && AllDigits(name, 0, 8) && AllDigits(name, 9, 4)) {
        key = name.substr(4, 4) + name.substr(2, 2) + name.substr(0, 2) + name.substr(9, 4);
    } else if (name.size() == 16 && name[8] == '_' && name[13] == '_' && name[14] == 's' && AllDigits(name, 0, 8) &&
               AllDigits(name, 9, 4) && AllDigits(name, 15, 1)) {
        key = name.substr(0, 8) + name.substr(9, 4);
    } else {
        return -1;
    }
    return std::stoll(key);
}

}  // namespace

void SetSetupLine4Defaults() {
    g_acq_mode = 1; g_acq_lapse = 30; g_sample_rate = 99; g_rt_buffer = 500; g_dsp_method = 1; g_dsp_interval = 30;
}
void SetSetupLine6Defaults() {
    g_binary_acq = 1; g_threshold_counter = 300; g_cal_value = 80; g_cal_mode = 1; g_save_counts = 1; g_save_real = 1;
}
void SetSetupToolsDefaults() {
    g_tool_cal = 1; g_tool_light = 0; g_tool_temp = 0; g_tool_menu4 = 0; g_tool_menu5 = 0; g_tool_menu6 = 0;
}
// Row must be 0 to 6; row 0 is never read or written in setup.dat, and row 2's 9 and 21 are the
// same light hours CheckLightSchedule falls back to.
void SetToolsRowDefaults(int row) {
    static constexpr int16_t kRows[7][6] = {
        {0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0}, {0, 9, 21, 0, 0, 0}, {0, 200, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}};
    for (int p = 0; p < 6; ++p) g_tool_param[row][p] = kRows[row][p];
}

namespace {

// The light schedule's values (row 2 of the tools) as the main window's boxes
// take them: a value outside its box's range is said with the box's own
// message and replaced by the box's default, so a schedule typed into the
// file by hand (a light-off hour of 24) never reaches a run.
struct ScheduleValue {
    // Index into row 2 of g_tool_param; column 0 is not checked.
    int column;
    const char* name;
    int16_t low, high;  // in the stored unit (tenths of a minute for the pulses)
    // Set for the pulse lengths: the stored value is shown divided by ten with one decimal, so a
    // stored 14401 is said as 1440.1.
    bool tenths;
    const char* message;
    int16_t fallback;
};
constexpr ScheduleValue kScheduleValues[] = {
    {1, "Light ON hour", 0, 23, false, "Invalid value: 0 to 23", 9},
    {2, "Light OFF hour", 0, 23, false, "Invalid value: 0 to 23", 21},
    {3, "Pulses", 0, 99, false, "Invalid value: 0-99", 0},
    {4, "Pulse ON minutes", 0, 14400, true, "Invalid value: 0.0 to 1440.0", 0},
    {5, "Pulse OFF minutes", 0, 14400, true, "Invalid value: 0.0 to 1440.0", 0},
};

// Each out-of-range cell is said and replaced at once, in column order, so one bad file can raise
// up to five message boxes before the run.
void CheckLightSchedule(const std::string& label) {
    for (const auto& v : kScheduleValues) {
        int16_t& cell = g_tool_param[2][static_cast<size_t>(v.column)];
        if (cell >= v.low && cell <= v.high) continue;
        const auto shown = [&](int16_t x) { return v.tenths ? FormatFixed(x / 10.0, 1) : std::to_string(x); };
        platform::MsgBox("Error [" + label + "] " + v.name + " " + shown(cell) + ": " + v.message + ". " +
                         shown(v.fallback) + " is used.");
        cell = v.fallback;
    }
}

// Whether two names lead to the same file, each opened as OpenForRead opens it.
bool SameFile(const std::string& a, const std::string& b) {
    // When a cannot be opened the names count as different and the copy goes ahead to decide for
    // itself; sameness is device plus inode, so two hard-linked names of one file also match.
    const int fa = platform::OpenForRead(a);
    if (fa < 0) return false;
    const int fb = platform::OpenForRead(b);
    struct stat sa {}, sb {};
    const bool same = fb >= 0 && ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && sa.st_dev == sb.st_dev &&
                      sa.st_ino == sb.st_ino;
    ::close(fa);
    if (fb >= 0) ::close(fb);
    return same;
}
}  // namespace

int CountFileLines(const std::string& path) {
    // The cap fits an int16 line count; a file that is longer or cannot be counted gives 0, which
    // every caller here treats like a missing or cut-short file.
    constexpr size_t kMostLines = 32767;
    auto lines = platform::CountLines(path, kMostLines);
    return (!lines || *lines > kMostLines) ? 0 : static_cast<int>(*lines);
}

int TryCopyFile(const std::string& source, const std::string& destination) {
    // Both are looked at as the readers open them: a link of the program
    // folder that leads elsewhere is not followed to see (the copy then
    // refuses it), so a disk that does not answer holds nothing up.
    if (!platform::FileExists(source)) return -1;
    // Returns 1 on success and -1 on any refusal or failure, never 0; a copy of a file onto itself
    // is refused before it is tried.
    if (SameFile(source, destination)) return -1;
    // The copies are read back (a backup restores setup.dat, a recording
    // keeps its own): the destination gets the whole source or stays as it was.
    // A backup (setup.bak, any .bak) is the program's own copy and never
    // goes through a link at its name, wherever it is made.
    const bool backup = fs::path(destination).extension() == ".bak";
    return platform::ReplaceFileWithCopy(source, destination,
                                         backup ? platform::AtLink::Refuse : store::LinksFor(destination))
               ? 1
               : -1;
}

std::string FindLatestRunFolder(const std::string& prefix) {
    std::string best;
    long long bestKey = -1;
    for (const auto& name : platform::ListFolder(prefix)) {
        if (!platform::FolderExists(JoinPath(prefix, name))) continue;
        long long key = RunFolderKey(name);
        // Only names RunFolderKey accepts can win, since a key of -1 never beats the starting -1;
        // with none the result is empty, and on equal keys the first folder listed stays.
        if (key > bestKey) {
            bestKey = key;
            best = name;
        }
    }
    return best;
}

void LoadSetup(int n) {
    const std::string label = ProjectFileLabel(n, 5, "setup.dat");
    bool recovered = false;
    // The read runs at most twice: a failure recovers the file once and loops back to read it
    // again, and a second failure falls to the defaults.
    for (;;) {
        int stage = 0;
        try {
            const std::string path = JoinPath(g_project_folder, "setup.dat");
            int lines = CountFileLines(path);
            stage = 1;
            auto in = SettingsReader::Open(path);
            if (!in) throw SettingsError("File not found");
            std::string numProj;
            if (lines > 5) {
                in->SkipLine();
                numProj = in->ReadText();
                g_project_name = in->ReadText();
                g_working_folder = in->ReadText();
                g_plate_format = in->ReadText();
                stage = 2;
                in->SkipLine();
                ReadSix(*in, kLine4);
                stage = 3;
                in->SkipLine();
                ReadSix(*in, kLine6);
            }
            stage = 4;
            // A file cut before its tools part (light, temperature, the
            // rows) takes the same road as a shorter cut: said, then
            // recovered or given the defaults from here on.
            if (lines > 5 && lines <= 19) throw SettingsError("Input past end of file");
            if (lines > 19) {
                in->SkipLine();
                ReadSix(*in, kLine8);
                stage = 5;
                for (int m = 1; m <= 6; ++m) {
                    in->SkipLine();
                    for (int p = 0; p < 6; ++p) g_tool_param[m][p] = in->ReadInt16();
                    stage = 5 + m;
                }
            }
            double number;
            if (!ParseNumber(numProj, number)) throw SettingsError("Type mismatch");
            int16_t fileProject;
            try {
                fileProject = ToInt16(number);
            } catch (const NumericError& e) {
                throw SettingsError(e.what());
            }
            // A number that differs from the folder's is only warned about; the load still counts
            // as done.
            if (fileProject != n) {
                std::string warning = "Warning: Project ID# <> Folder Name [p00" + std::to_string(g_project_number) + "]";
                SetStatusLine(warning);
                platform::MsgBox(warning);
            }
            if (lines > 19) CheckLightSchedule(label);
            return;
        } catch (const SettingsError&) {
            // Recovery: once, from setup.bak or from the newest run folder.
            bool recoveredNow = false;
            std::string run;
            // Recovery needs a project number above zero, a failure before stage 11 (everything
            // was read and only the project number was bad) and no earlier recovery in this call.
            if (n > 0 && stage < 11 && !recovered) {
                g_working_folder = WorkingFolderOf(n);
                const std::string folder = ProjectFolderOf(n);
                const std::string backup = JoinPath(folder, "setup.bak");
                if (platform::FileExists(backup)) {
                    recoveredNow = TryCopyFile(backup, JoinPath(folder, "setup.dat")) == 1;
                } else {
                    // Run folders are searched only when no setup.bak exists; a setup.bak that
                    // exists but fails to copy ends recovery here.
                    run = FindLatestRunFolder(folder);
                }
                if (!run.empty()) {
                    const std::string runSetup = JoinPath(JoinPath(folder, run), "setup.dat");
                    // More than 16 lines is asked of a run's copy, fewer than a full file's 20;
                    // the second read still throws on a short one.
                    if (CountFileLines(runSetup) > 16)
                        recoveredNow = TryCopyFile(runSetup, JoinPath(g_project_folder, "setup.dat")) == 1;
                }
            }
            if (recoveredNow) {
                platform::MsgBox("Error [" + label + "] ID#" + std::to_string(stage) + " => Loading values from: p" +
                                 FormatPadded(n, 5) + "/" + run);
                platform::MsgBox(kWarnRecheck);
                recovered = true;
                continue;
            }
            platform::MsgBox("Error [" + label + "] ID#" + std::to_string(stage) + " => Loading default values...");
            platform::MsgBox(kWarnRecheck);
            if (stage <= 1) {
                g_project_name = "Default";
                g_working_folder = WorkingFolderOf(n);
                g_plate_format = "96f";
            }
            if (stage <= 2) SetSetupLine4Defaults();
            if (stage <= 3) SetSetupLine6Defaults();
            if (stage <= 4) SetSetupToolsDefaults();
            // Row m is defaulted when stage is at most m + 4, that is when row m was not read
            // whole: at stage 7 (rows 1 and 2 read) rows 3 to 6 are reset.
            for (int m = 1; m <= 6; ++m)
                if (stage <= m + 4) SetToolsRowDefaults(m);
            return;
        }
    }
}

bool WriteSetupFile(const std::string& path) {
    SettingsWriter out;
    // Header texts are only skipped on reading, so rewording them does not break loading; the
    // order of the data fields does.
    out.Header("Project Setup: <Num_proj>,<Name>,<Working_folder>,<Plate_format>");
    out.Int(g_project_number).Text(g_project_name).Text(g_working_folder).Text(g_plate_format).EndLine();
    out.Header("<Aq_mode>,<Aq_lapse>,<Sample_Rate>,<RT_Buffer>,<DSP_Method>,<DSP_Interval>");
    for (auto* v : kLine4) out.Int(*v);
    out.EndLine();
    out.Header("<Binary_Acq>,<Threshold_Counter>,<Cal_value>,<Cal_mode>,<Save_counts>,<Save_real>");
    for (auto* v : kLine6) out.Int(*v);
    out.EndLine();
    out.Header("Tools: <Menu1:Cal>, <Menu2:Light>, <Menu3:Temp>, <Menu4>, <Menu5>, <Menu6>");
    for (auto* v : kLine8) out.Int(*v);
    out.EndLine();
    static constexpr const char* kToolHeaders[7] = {
        "", "Mn1: <Organism>, <Enab_Cal>, <Enab_Zero>, <SNRx10>,,", "Mn2: <Enable>, <Time_ON>, <v3:Time_OFF>,,,",
        "Mn3: <v1:Enable>, <v2:Tempx10>,,,,", "Mn4: ,,,,,", "Mn5: ,,,,,", "Mn6: ,,,,,"};
    // Row 0 of g_tool_param is never written, which is why the first header is empty.
    for (int m = 1; m <= 6; ++m) {
        out.Header(kToolHeaders[m]);
        for (int p = 0; p < 6; ++p) out.Int(g_tool_param[m][p]);
        out.EndLine();
    }
    return out.Save(path);
}

std::string ReadSetupSummary(const std::string& folder) {
    try {
        const std::string setup = JoinPath(folder, "setup.dat");
        // A summary needs the first six lines; a shorter or missing setup.dat is replaced from
        // setup.bak when that has more than five lines, or else from the newest run folder, before
        // it is read.
        int lines = platform::FileExists(setup) ? CountFileLines(setup) : 0;
        if (lines < 6) {
            const std::string backup = JoinPath(folder, "setup.bak");
            if (platform::FileExists(backup)) {
                if (CountFileLines(backup) > 5 && TryCopyFile(backup, setup) == 1) {
                    lines = CountFileLines(setup);
                    platform::MsgBox("Error reading Setup.dat -> recovered from Setup.bak");
                }
            } else {
                std::string run = FindLatestRunFolder(folder);
                if (!run.empty()) {
                    const std::string runFolder = JoinPath(folder, run);
                    const std::string runSetup = JoinPath(runFolder, "setup.dat");
                    if (CountFileLines(runSetup) > 5 && TryCopyFile(runSetup, setup) == 1) {
                        lines = CountFileLines(setup);
                        platform::MsgBox("Error reading Setup.dat -> recovered from " + runFolder);
                    }
                }
            }
        }
        if (lines < 6) return "<Project> p: SETUP NOT FOUND!!";
        auto in = SettingsReader::Open(setup);
        if (!in) throw SettingsError("unreadable");
        // The header line is one quoted field ended by a line end, so one SkipText passes it; the
        // folder and plate format are skipped after the name.
        in->SkipText();
        std::string numProj = in->ReadText();
        std::string name = in->ReadText();
        in->SkipText();
        in->SkipText();
        double number;
        std::string shown = numProj;
        // The number is shown padded only when it parses and is under 1e15 in size, which keeps
        // the int64 cast in range; otherwise the field's raw text is shown.
        if (ParseNumber(numProj, number) && std::fabs(number) < 1e15) shown = FormatPadded(static_cast<int64_t>(RoundHalfEven(number)), 5);
        return "<Project> p" + shown + ": " + name;
    } catch (const SettingsError&) {
        return "ERROR on SETUP.DAT FILE!!!";
    }
}

}  // namespace vondrel
