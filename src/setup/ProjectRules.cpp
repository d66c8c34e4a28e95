/*
 * Holds the setup window's rules that need no widgets: project folder names and numbers, the text
 * of a project-list item and how a chosen item is read back into a folder and a number, and the
 * checks the parameter boxes apply to typed text. Numbers typed in a box are read through
 * TextNumber, which turns a comma into a point before Val reads the text. The three item lists are
 * built once, as function-local statics, and are returned by reference.
 */
#include "setup/ProjectRules.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/Numbers.h"
#include "store/Setup.h"

namespace vondrel::setup {

std::string ProjectFolderName(int number) { return "p" + FormatPadded(number, 5); }

int16_t NextProjectNumber(int16_t last) {
    // 31999 gives 32000, and 32000 or anything above it starts again at 1.
    if (last > kMaxProjectNumber - 1) last = 0;
    return static_cast<int16_t>(last + 1);
}

bool IsProjectEntryName(std::string_view name) {
    // A capital "P" is accepted as well, and any "." rules the entry out, so a six-character file
    // name such as "p1.txt" is not taken for a project.
    return name.size() == 6 && (name[0] == 'p' || name[0] == 'P') && name.find('.') == std::string_view::npos;
}

std::string ProjectListItem(const std::string& folderName, const std::string& summary) {
    const size_t colon = summary.find(':');
    // A summary without ":" loses its first character, as the item is cut
    // after the position of the ":" (0 when there is none) and one more.
    const size_t from = colon == std::string::npos ? 1 : colon + 2;
    // With folder "p00012" and summary "Name: test", from is 6 and the item is "p00012_test"; a
    // summary that ends at its ":" gives just "p00012_".
    return folderName + "_" + (from < summary.size() ? summary.substr(from) : std::string());
}

std::optional<ProjectChoice> ParseProjectListItem(std::string_view item) {
    if (item.empty()) return std::nullopt;
    ProjectChoice c;
    c.folderName = std::string(item.substr(0, 6));
    const std::string& f = c.folderName;
    // For "p00012_test" the folder is "p00012", its second character is a digit, and the last five
    // characters "00012" give the number 12.
    const bool digit = f.size() > 1 && std::isdigit(static_cast<unsigned char>(f[1]));
    const size_t take = std::min<size_t>(f.size(), digit ? 5 : 4);
    c.number = static_cast<long>(Val(std::string_view(f).substr(f.size() - take)));
    return c;
}

std::string PlainSnrText(int snrTenths) { return FormatReal(snrTenths / 10.0); }

double TextNumber(std::string_view text) {
    std::string t(text);
    // Every comma becomes a point, so "1,5" reads as 1.5, and "1,000" reads as 1.
    std::replace(t.begin(), t.end(), ',', '.');
    return Val(t);
}

BoxRule LapseRule(std::string_view text) {
    const double v = TextNumber(text);
    // 40000 is kept as 32000 and the box shows "32000"; 0 or a negative number is kept as 2 and
    // the box shows "2".
    if (v >= kMaxProjectNumber) return {static_cast<int16_t>(kMaxProjectNumber), "32000"};
    if (v <= 0) return {2, "2"};
    // Above 0 and below 32000: rounded, so 0.4 is kept as 0.
    return {static_cast<int16_t>(RoundHalfEven(v)), std::nullopt};
}

BoxRule BufferRule(std::string_view text) {
    const double v = TextNumber(text);
    // Both ends are inclusive; 150 and 10001 both fall back to 200 rather than to the nearer
    // limit.
    if (v < 200 || v > 10000) return {200, "200"};
    return {static_cast<int16_t>(RoundHalfEven(v)), std::nullopt};
}

int16_t WholeNumberRule(std::string_view text, int16_t previous) {
    try {
        // When ToInt16 throws NumericError, the earlier value is kept and the typed text is
        // ignored.
        return ToInt16(TextNumber(text));
    } catch (const NumericError&) {
        return previous;
    }
}

namespace {
// A whole text as a number written with "." or the decimal sign.
std::optional<double> NumericText(std::string_view text, std::string_view decimalSign) {
    std::string t(text);
    // Only the first decimal sign is replaced; with "," as the sign, "1,5" becomes "1.5", and an
    // empty sign or "." leaves the text as it is.
    if (!decimalSign.empty() && decimalSign != ".") {
        const size_t at = t.find(decimalSign);
        if (at != std::string::npos) t.replace(at, decimalSign.size(), ".");
    }
    double v = 0;
    if (!ParseNumber(t, v)) return std::nullopt;
    return v;
}
}  // namespace

std::string ReformatSnrText(std::string_view text, std::string_view decimalSign) {
    // Text that ParseNumber rejects is returned exactly as typed.
    if (auto v = NumericText(text, decimalSign)) return FormatOneDecimal(*v, decimalSign);
    return std::string(text);
}

SnrCheck CheckSnr(std::string_view text, int organism) {
    const double x = TextNumber(text);
    // Organism 3 is the fourth entry of OrganismItems; its range is 0.5 up to but not including
    // 1.0, while every other organism takes 1.4 to 5.0 inclusive.
    const bool fly = organism == 3;
    const bool inRange = fly ? (x >= 0.5 && x < 1.0) : (x >= 1.4 && x <= 5.0);
    SnrCheck c;
    if (inRange) {
        c.accepted = true;
        // 2.25 gives 22.5 tenths, which rounds half-even to 22.
        c.tenths = static_cast<int16_t>(RoundHalfEven(x * 10.0));
        return c;
    }
    c.message = fly ? "Enter a valid SNR: 0.5 to 0.9" : "Enter a valid SNR: 1.4 to 5.0";
    // With no organism chosen (-1) the rejection carries a message but no default.
    if (organism >= 0 && organism <= 3) c.defaultTenths = static_cast<int16_t>(OrganismSnrTenths(organism));
    return c;
}

const std::vector<std::string>& AcquisitionModeItems() {
    // Item k begins with k and "_", so an item's list index and its leading number are the same.
    static const std::vector<std::string> items = {"0_Offline",     "1_Default",     "2_Fast(0.31)",
                                                   "3_Fast(32.63)", "4_Fast(64.95)", "5_Fast(96.127)"};
    return items;
}

const std::vector<std::string>& DetectionMethodItems() {
    static const std::vector<std::string> items = {
        "0_Threshold+Binary (Old Method.w/filters)", "1_Threshold Avrg (Default.Agar&Liquid)",
        "2_Motility Index(ameboid movement)", "3_Drosophila (Threshold)"};
    return items;
}

const std::vector<std::string>& OrganismItems() {
    static const std::vector<std::string> items = {"C.elegans", "Zebrafish", "Echinococcus", "Drosophila"};
    return items;
}

}  // namespace vondrel::setup
