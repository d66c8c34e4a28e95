// Reads arbitrary bytes as the names of a recording's folder and of the
// files in it, one a line: the folder's date as the browser, the list and the
// per-well export read it, and the histogram file numbers a report reads
// from a folder holding files of those names. A name may say anything; a date
// taken from it must be a real one, and a number read from a file's name must
// be the one that name gives.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "acquisition/RunDataFiles.h"
#include "browser/Binning.h"
#include "browser/BrowserList.h"
#include "platform/Files.h"
#include "reports/PerWellExport.h"
#include "reports/ReportSteps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vondrel;
    namespace fs = std::filesystem;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> names;
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        names.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    for (const std::string& name : names) {
        if (const auto t = reports::StartFromName(name)) {
            if (t->month < 1 || t->month > 12 || t->day < 1 || t->day > 31 || t->hour < 0 || t->hour > 23 ||
                t->minute < 0 || t->minute > 59)
                std::abort();
        }
        (void)browser::ParseAcquisitionDate(name);
        if (browser::IsAcquisitionFolderName(name)) (void)browser::DateField(name);
    }
    // The names that can be files of a folder.
    const fs::path folder = fs::path(fuzz::FuzzHome()) / "names";
    fs::remove_all(folder);
    fs::create_directory(folder);
    size_t made = 0;
    for (const std::string& name : names) {
        if (name.empty() || name.size() > 255 || name == "." || name == ".." ||
            name.find_first_of(std::string_view("/\0", 2)) != std::string::npos || ++made > 64)
            continue;
        std::ofstream(folder / name).put('x');
    }
    if (const auto numbers = reports::HistogramFileNumbers(folder.string())) {
        for (const int n : *numbers)
            if (n < 0 || !fs::exists(folder / HistogramFileName(n))) std::abort();
    }
    fs::remove_all(folder);
    return 0;
}
