// Reads arbitrary bytes as records of the instrument's factory calibration
// (eight bytes each; a byte may also be one that could not be read): each
// is checked and applied as a connection applies it. Whatever the bytes,
// the line taken is the default or one within the bounds the check allows.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "device/FactoryCal.h"
#include "store/Globals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vondrel;
    // Nine bytes a record: the eight read, and a mask of those that could not
    // be. The bytes past the input's end could not be read (an empty input
    // is a record of which nothing came).
    auto byteAt = [&](size_t i) { return i < size ? static_cast<int>(data[i]) : -1; };
    for (size_t at = 0; at == 0 || at < size; at += 9) {
        const int mask = std::max(byteAt(at + 8), 0);
        std::array<int, kFactoryRecordBytes> bytes{};
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (mask >> i & 1) ? -1 : byteAt(at + i);
        const SensorCalibration cal = CheckFactoryRecord(bytes);
        if (cal.valid && (!(std::fabs(cal.offset) <= kFactoryOffsetLimit) || !(cal.slope >= 0.1 && cal.slope <= 0.45)))
            std::abort();
        ApplySensorCalibration(cal);
    }
    return 0;
}
