// Settings files far larger than any the program writes: each is loaded in a
// child process of its own, whose peak memory (VmHWM of /proc/self/status)
// is then compared with the bound, so no other test's memory counts. The
// loads end as they do for any damaged file: the same messages, the same
// defaults.
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "ChildProcess.h"
#include "StoreFixture.h"
#include "platform/Files.h"
#include "browser/BrowserList.h"
#include "store/CalReport.h"
#include "store/ChannelFiles.h"
#include "store/RunFiles.h"
#include "store/Setup.h"

using namespace vondrel;

namespace {

using vondrel::testing::kAddressSanitizer;

constexpr long kPeakBoundKb = 50 * 1024;

// Writes `head`, then `piece` until the file holds `bytes`, then `tail`.
void WriteLarge(const std::string& path, const std::string& head, const std::string& piece, size_t bytes,
                const std::string& tail) {
    std::string block;
    while (block.size() < (1u << 20)) block += piece;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << head;
    for (size_t written = head.size(); written < bytes; written += block.size()) out << block;
    out << tail;
    ASSERT_TRUE(out.good()) << path;
}

struct ChildReport {
    long peakKb = -1;
    std::string said;  // what the load reported, as `load` describes it
};

// Runs `load` in a child process; returns its peak memory and its report.
ChildReport LoadInChild(const std::function<std::string()>& load) {
    const auto child = vondrel::testing::RunInChild([&] {
        const std::string said = load();
        return std::to_string(vondrel::testing::StatusKb("VmHWM")) + "\n" + said;
    });
    ChildReport r;
    const size_t nl = child.said.find('\n');
    if (!child.exited || nl == std::string::npos) return r;
    r.peakKb = std::stol(child.said.substr(0, nl));
    r.said = child.said.substr(nl + 1);
    return r;
}

class HugeFiles : public vondrel::testing::StoreTest {
protected:
    // The boxes shown, one per line.
    std::string Shown() {
        std::string out;
        for (const auto& m : boxes.Shown()) out += m + "\n";
        return out;
    }

    // Loads status.dat over channels all disabled; returns how many it enables.
    static int LoadStatusCountingEnabled() {
        g_status_scratch.fill(7);
        g_channel_enabled.fill(0);
        LoadChannelStatus(1);
        int enabled = 0;
        for (int c = 0; c < kChannels; ++c) enabled += g_channel_enabled[c] == kTrue;
        return enabled;
    }

    void ExpectWithinBound(const ChildReport& r, long boundKb = kPeakBoundKb) {
        ASSERT_GT(r.peakKb, 0) << "the child process did not report";
        RecordProperty("peak_kb", std::to_string(r.peakKb));
        if (kAddressSanitizer) {
            std::printf("peak %ld kB under AddressSanitizer, whose shadow memory the bound does not allow for\n", r.peakKb);
            return;
        }
        EXPECT_LT(r.peakKb, boundKb);
    }
};

const std::string kDefaultsAtStage4 =
    "Error [/p00001/setup.dat] ID#4 => Loading default values...\n"
    "Warning!! PLEASE Re-Check setup values before RUN\n";

// 300 MB of setup lines: more lines than a setup.dat may have, found after
// 32768 of them.
TEST_F(HugeFiles, SetupDatOf300MegabytesIsRejectedAsTooLong) {
    const std::string folder = UseProject(1);
    WriteLarge(folder + "/setup.dat", "", "\"<Aq_mode>,<Aq_lapse>\"\r\n1,30,99,500,1,30\r\n", 300u << 20, "");
    boxes.AllowAnyMessages();
    ChildReport r = LoadInChild([&] {
        LoadSetup(1);
        return Shown() + g_project_name + "," + std::to_string(g_acq_lapse);
    });
    ExpectWithinBound(r);
    EXPECT_EQ(r.said, kDefaultsAtStage4 + "Default,30");
}

// 100 MB of blank lines as setup.dat (too many lines) and as status.dat (a
// header and nothing after it).
TEST_F(HugeFiles, HundredMegabytesOfBlankLines) {
    const std::string folder = UseProject(1);
    WriteLarge(folder + "/setup.dat", "", "\r\n", 100u << 20, "");
    WriteLarge(folder + "/status.dat", "", "\r\n", 100u << 20, "");
    boxes.AllowAnyMessages();
    ChildReport r = LoadInChild([&] {
        LoadSetup(1);
        const int enabled = LoadStatusCountingEnabled();
        return Shown() + std::to_string(enabled);
    });
    ExpectWithinBound(r);
    EXPECT_EQ(r.said, kDefaultsAtStage4 + "384");
}

// status.dat of one line of 200 MB: a header of 200 MB, then one record on
// the same line.
TEST_F(HugeFiles, StatusDatOfOne200MegabyteLine) {
    const std::string folder = UseProject(1);
    WriteLarge(folder + "/status.dat", "\"<Channel>, <Enabled>", "x", 200u << 20, "\",0,0");
    boxes.AllowAnyMessages();
    ChildReport r = LoadInChild([&] {
        const int enabled = LoadStatusCountingEnabled();
        return Shown() + std::to_string(enabled);
    });
    ExpectWithinBound(r);
    // One record after the header: channel 0 disabled, the others enabled.
    EXPECT_EQ(r.said, "383");
}

// Readers that keep what they read (a name, a calibration line, a watched
// folder) over a file of one 64 MB line: each finishes within the test's
// run, which a reader copying the rest of the line at every step would not,
// and holds no more than a few times the line.
TEST_F(HugeFiles, OneLongLineCostsAFewTimesItsSize) {
    constexpr size_t kLine = 64u << 20;
    constexpr long kBoundKb = 3 * static_cast<long>(kLine >> 10) + 16 * 1024;
    const std::string folder = UseProject(1);
    struct Case {
        const char* file;  // below the program folder
        std::function<std::string()> load;
        std::string said;
    };
    const Case cases[] = {
        {"p00001/subproj.dat", [&] { return std::to_string(ReadSubprojectName(folder).size()); },
         std::to_string(kLine + 4)},
        {"calvalue.dat", [] { return ReadCalValues() ? "read" : "refused"; }, "read"},
        {"foldview.dat", [&] { return browser::ReadWatchedFolders(home.Path())[0]; }, "_folder1"},
        {"p00001/tags_id.dat", [&] { return std::to_string(browser::ReadTagFile(folder).size()); }, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = home / c.file;
        WriteLarge(path, "\"x y,", "x", kLine - 1, "\"");
        ChildReport r = LoadInChild(c.load);
        std::remove(path.c_str());
        ExpectWithinBound(r, kBoundKb);
        EXPECT_EQ(r.said, c.said);
    }
}

}  // namespace
