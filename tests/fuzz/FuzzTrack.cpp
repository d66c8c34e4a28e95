// Reads arbitrary bytes as a recording's counts.bin through the tracking:
// the walk's load (the records and their minutes, holes kept at their
// places), some of its steps over a raw file of one window, the minutes of
// its blocks and the travel report. A damaged file may give a short walk or
// none; it must never reach past what it loaded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "../browser/PlateFixture.h"
#include "FuzzSupport.h"
#include "acquisition/RunDataFiles.h"
#include "browser/Tracking.h"
#include "platform/Files.h"

namespace {

using namespace vondrel;

// A recording folder with one raw window whose channels dip now and then.
const std::string& Folder() {
    static const std::string folder = [] {
        const std::string f = platform::JoinPath(fuzz::FuzzHome(), "track");
        if (!platform::MakeFolder(f)) std::abort();
        std::vector<int16_t> levels(501 * 385, 3000);
        for (size_t s = 0; s < 501; ++s)
            for (size_t c = 0; c < 384; ++c)
                if ((s + 7 * c) % 37 < 3) levels[s * 385 + c] = 500;
        fuzz::WriteFile(platform::JoinPath(f, RawFileName(0)), levels.data(), levels.size() * sizeof(int16_t));
        return f;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vondrel;
    // Two wells of four beams: the walk's rules, not its detection, are what
    // a damaged file reaches.
    static const browser::AcquisitionConfig plate = testing::GridPlate(1, 2, 2);
    const std::string& folder = Folder();
    fuzz::WriteFile(platform::JoinPath(folder, "counts.bin"), data, size);
    browser::TrackWalk walk;
    if (!walk.Load(plate, folder, 500)) return 0;
    if (walk.records() < 0 || walk.records() > static_cast<int>(size / kCountsRecordBytes)) std::abort();
    // The steps of the first blocks: the stored one and a missing one.
    const int64_t steps = std::min<int64_t>(walk.LastStep(), 2 * browser::kTrackSamples);
    for (int64_t i = 0; i < steps; ++i) walk.LocateAnimals(nullptr);
    for (int b = -1; b <= walk.records() + 1; ++b) (void)walk.Minute(b);
    if (walk.records() > 0)
        (void)browser::TravelDistanceReport(walk, plate, std::min(walk.block(), walk.records() - 1), ";", ".", "d", "f");
    return 0;
}
