// Reads arbitrary bytes as a recording's rawgaps.dat, the list of windows a
// run kept no raw block for: each line as the list's lines are parsed, and
// the whole list as the raw re-count reads it beside raw files of eleven and
// three windows. A line may name anything; a window it names is left out only
// within the records asked for.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "acquisition/RunDataFiles.h"
#include "platform/Files.h"
#include "reports/RawRecount.h"

namespace {

using namespace vondrel;

// A recording folder with raw files 0.bin (eleven windows) and 1.bin
// (three), made sparse: the list, not the levels, is what is read here.
const std::string& Folder() {
    static const std::string folder = [] {
        const std::string f = platform::JoinPath(fuzz::FuzzHome(), "rawgaps");
        if (!platform::MakeFolder(f)) std::abort();
        const uint64_t block = RawBlockBytes(500);
        fuzz::WriteFile(platform::JoinPath(f, RawFileName(0)), "", 0);
        std::filesystem::resize_file(platform::JoinPath(f, RawFileName(0)), 11 * block);
        fuzz::WriteFile(platform::JoinPath(f, RawFileName(1)), "", 0);
        std::filesystem::resize_file(platform::JoinPath(f, RawFileName(1)), 3 * block);
        return f;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vondrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        int64_t file = -1;
        int place = -1;
        if (ParseRawGapLine(text.substr(at, end - at), file, place) && (file < 0 || place < 0)) std::abort();
        at = end + 1;
    }
    const std::string& folder = Folder();
    fuzz::WriteFile(platform::JoinPath(folder, kRawGapsFileName), data, size);
    for (const int64_t records : {int64_t{0}, int64_t{5}, int64_t{14}, int64_t{40}}) {
        try {
            const std::vector<uint8_t> present = reports::RawBlocksPresent(folder, 500, records);
            if (static_cast<int64_t>(present.size()) != records) std::abort();
            for (size_t r = 14; r < present.size(); ++r)
                if (present[r] != 0) std::abort();  // no file holds them
        } catch (const std::exception&) {
        }
    }
    return 0;
}
