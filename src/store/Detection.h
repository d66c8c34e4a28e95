// The organisms a project may count and the detection line that names the
// project's method, organism and SNR threshold: read by the setup window
// and by the main window alike.
#pragma once

#include <string>
#include <string_view>

namespace vondrel {

// Organisms by index 0..3: short name ("" for others), SNR threshold in
// tenths (0 for others) and the detection method the organism choice sets
// (-1 for others).
std::string OrganismShortName(int organism);
int OrganismSnrTenths(int organism);
int OrganismMethod(int organism);

// x with one decimal ("0.0"), the decimal sign given.
std::string FormatOneDecimal(double x, std::string_view decimalSign);
// "Detection Mode1, C.elegans [snr 1.8]".
std::string DetectionSummary(int method, int organism, int snrTenths, std::string_view decimalSign);

}  // namespace vondrel
