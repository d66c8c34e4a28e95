/*
 * Maps an organism index 0..3 to its short name, SNR threshold in tenths and detection method by
 * table lookup, and builds the detection line from them.
 */
#include "store/Detection.h"

#include "platform/Numbers.h"

namespace vondrel {

std::string OrganismShortName(int organism) {
    static const char* names[] = {"C.elegans", "Zebrafish", "Echinococcus", "Drosophila"};
    return organism >= 0 && organism <= 3 ? names[organism] : "";
}

int OrganismSnrTenths(int organism) {
    static const int tenths[] = {18, 28, 18, 8};
    return organism >= 0 && organism <= 3 ? tenths[organism] : 0;
}

int OrganismMethod(int organism) {
    static const int methods[] = {1, 1, 2, 3};
    return organism >= 0 && organism <= 3 ? methods[organism] : -1;
}

std::string FormatOneDecimal(double x, std::string_view decimalSign) {
    std::string s = FormatFixed(x, 1);
    const size_t dot = s.find('.');
    if (dot != std::string::npos) s.replace(dot, 1, decimalSign);
    return s;
}

// snrTenths is divided by ten, so 18 with decimal sign "," gives "snr 1,8"; FormatOneDecimal
// replaces only the first dot.
std::string DetectionSummary(int method, int organism, int snrTenths, std::string_view decimalSign) {
    return "Detection Mode" + std::to_string(method) + ", " + OrganismShortName(organism) + " [snr " +
           FormatOneDecimal(snrTenths / 10.0, decimalSign) + "]";
}

}  // namespace vondrel
