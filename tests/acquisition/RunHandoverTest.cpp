// The run the automatic restart hands its new copy, as the text it travels
// in: read back whole, and a text of any other form taken as no run.
#include <gtest/gtest.h>

#include "acquisition/RunHandover.h"

namespace vondrel {
namespace {

TEST(RunHandover, ReadsBackWhatItWrites) {
    const RunHandover runs[] = {
        {{true, true, true, true}, "Plate run", 1716000123456, 35},
        // A name with blanks, digits and separators of its own, one station.
        {{true, false, false, false}, " 12 larvae; 5 dpf  ", 7, 1},
        {{true, false, true, false}, "x", 0, 32767},
    };
    for (const RunHandover& run : runs) {
        const std::string text = FormatRunHandover(run);
        EXPECT_EQ(ParseRunHandover(text), run) << text;
    }
    EXPECT_EQ(FormatRunHandover(runs[0]), "1111 1716000123456 35 Plate run");
    EXPECT_NEAR((runs[0].EndDays() - runs[0].StartDays()) * 1440.0, 35.0, 1e-6);

    const char* notARun[] = {
        "",
        "1111",
        "1111 100 35",             // no name
        "1111 100 35 ",            // an empty name
        "0000 100 35 Plate run",   // no station
        "1121 100 35 Plate run",
        "111 100 35 Plate run",
        "1111 x 35 Plate run",
        "1111 100 0 Plate run",    // no lapse
        "1111 100 -5 Plate run",
        "1111 100 35 two\nlines",
    };
    for (const char* text : notARun) EXPECT_FALSE(ParseRunHandover(text)) << text;
}

}  // namespace
}  // namespace vondrel
