// A pipe, a device, a socket or a folder at a name that an operation on a
// recording reads: every operation returns at once, and either goes on as
// without that file or fails with its message. None waits for a writer that
// never comes, none reads a device that never ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "RawRunFixture.h"
#include "ScriptedDialogs.h"
#include "SpecialFiles.h"
#include "acquisition/RunDataFiles.h"
#include "browser/AcquisitionConfig.h"
#include "browser/Binning.h"
#include "browser/GroupEditor.h"
#include "platform/Files.h"
#include "reports/PerWellExport.h"
#include "reports/RawReanalysis.h"
#include "reports/ReportPipeline.h"

namespace vondrel::reports {
namespace {

using testing::RawRun;
using vondrel::testing::HangWatch;
using vondrel::testing::KindName;
using vondrel::testing::PlaceSpecial;
using vondrel::testing::ScriptedDialogs;
using vondrel::testing::SpecialKind;
using vondrel::testing::SpecialKinds;

// What an operation did: whether it succeeded, and what it said.
struct Outcome {
    bool ok = false;
    std::string said;  // the messages shown, or the failure thrown
};

struct Operation {
    const char* name;
    std::vector<std::string> needs;  // the names it cannot do without
    std::function<Outcome(RawRun& run)> run;
};

Outcome Report(RawRun& run, ReportLayout layout) {
    ReportData d;
    ReportControls k;
    k.inputFolder = run.folder;
    k.layout = layout;
    k.autoReport = true;
    ScriptedDialogs boxes;
    boxes.AllowAnyMessages();
    Outcome o;
    o.ok = GenerateReport(d, k);
    for (const auto& m : boxes.Shown()) o.said += m + "\n";
    return o;
}

Outcome Reanalysis(RawRun& run, bool replace, bool exportRaw) {
    ReportData data;
    auto c = run.Controls(replace);
    c.exportRaw = exportRaw;
    ScriptedDialogs boxes;
    boxes.AllowAnyMessages();
    Outcome o;
    o.ok = RunRawReanalysis(data, c, {}) == ReanalysisEnd::Reported;
    for (const auto& m : boxes.Shown()) o.said += m + "\n";
    return o;
}

const std::vector<Operation>& Operations() {
    static const std::vector<Operation> ops{
        {"the report", {"counts.bin"}, [](RawRun& run) { return Report(run, ReportLayout::Rows); }},
        {"the histogram report", {"counts.bin", "histo0000.bin"}, [](RawRun& run) { return Report(run, ReportLayout::Histogram); }},
        {"the re-analysis with Replace", {"counts.bin", "setup.dat"},
         [](RawRun& run) { return Reanalysis(run, true, false); }},
        {"the re-analysis with Export Raw", {"counts.bin", "setup.dat"},
         [](RawRun& run) { return Reanalysis(run, false, true); }},
        {"the settings rewrite", {"setup.dat"},
         [](RawRun& run) {
             ScriptedDialogs boxes;
             boxes.AllowAnyMessages();
             Outcome o;
             o.ok = RewriteSetupFile(run.folder, 0, 1, 22) == 1;
             for (const auto& m : boxes.Shown()) o.said += m + "\n";
             return o;
         }},
        {"the group save", {"groups.dat", "chgroup.dat"},
         [](RawRun& run) {
             browser::AcquisitionConfig c;
             c.groupNames[0] = "Control";
             Outcome o;
             o.ok = browser::SaveGroupFiles(run.folder, c.groupNames, c.channelGroup, platform::Now()) == 1;
             if (!o.ok) o.said = "not saved";  // the window says so
             return o;
         }},
        {"the per-well export's reading", {"counts.bin"},
         [](RawRun& run) {
             Outcome o;
             try {
                 StreamCountsRecords(run.folder + "/counts.bin", [](int32_t, int32_t, const int16_t*, int16_t) {});
                 o.ok = true;
             } catch (const std::exception& e) {
                 o.said = e.what();
             }
             return o;
         }},
        {"the group activity table's reading", {"counts.bin"},
         [](RawRun& run) {
             Outcome o;
             o.ok = browser::ForEachCountsRecord(run.folder + "/counts.bin", [](int32_t, const int16_t*) {},
                                                 browser::HolePlaces::kSkip);
             if (!o.ok) o.said = "not read";
             return o;
         }},
    };
    return ops;
}

// Every name an operation on a recording reads, every kind of thing that is
// no file, every operation: each returns (a hang ends the test binary with
// the case's name), a failure is told, and an operation cannot succeed
// without a file it needs.
TEST(SpecialFileReaders, EveryOperationReturnsAtOnceWhateverLiesAtTheNamesItReads) {
    // In the recording's folder, and the plate map in the program folder.
    const std::vector<std::string> names{"counts.bin",  "setup.dat",     "groups.dat",
                                         "chgroup.dat", "subproj.dat",   "histo0000.bin",
                                         "setup.bak",   vondrel::RawFileName(0), "the program folder's W6T.dat"};
    for (const std::string& name : names) {
        for (const SpecialKind kind : SpecialKinds()) {
            for (const Operation& op : Operations()) {
                const std::string what = std::string(op.name) + " with " + KindName(kind) + " at " + name;
                SCOPED_TRACE(what);
                RawRun run(testing::Minutes(3, 5));
                const std::string path =
                    name.starts_with("the program") ? run.program / "W6T.dat" : run.folder + "/" + name;
                ASSERT_EQ(PlaceSpecial(path, kind), "");
                Outcome o;
                {
                    HangWatch watch(what);
                    o = op.run(run);
                }
                if (!o.ok) {
                    EXPECT_NE(o.said, "");
                }
                if (std::find(op.needs.begin(), op.needs.end(), name) != op.needs.end()) {
                    EXPECT_FALSE(o.ok);
                }
            }
        }
    }
}

// The histogram report names the histogram file it cannot take, where before
// it waited on a pipe for good or read a device without end.
TEST(SpecialFileReaders, TheHistogramReportNamesAHistogramFileThatIsNoFile) {
    for (const SpecialKind kind : SpecialKinds()) {
        SCOPED_TRACE(KindName(kind));
        RawRun run(testing::Minutes(3, 5));
        const std::string path = run.folder + "/histo0000.bin";
        ASSERT_EQ(PlaceSpecial(path, kind), "");
        Outcome o;
        {
            HangWatch watch("the histogram report with " + KindName(kind) + " at histo0000.bin");
            o = Report(run, ReportLayout::Histogram);
        }
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.said, "Report Error\r\nFile cannot be read: " + path + "\n");
    }
}

}  // namespace
}  // namespace vondrel::reports
