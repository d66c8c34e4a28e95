// A recording's group files (groups.dat, chgroup.dat) as the report, the
// per-well export and the browser read them: the same groups from the same
// files, and a message naming a file that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ReportFixture.h"
#include "ScriptedDialogs.h"
#include "browser/AcquisitionConfig.h"
#include "platform/Files.h"
#include "reports/PerWellExport.h"
#include "reports/ReportPipeline.h"
#include "reports/ReportSteps.h"

namespace vondrel::reports::testing {
namespace {

using vondrel::testing::ScriptedDialogs;

// Names and channel groups as the report's plate configuration holds them.
struct Groups {
    std::vector<std::string> names;
    std::vector<int16_t> channels;
};

// The groups the browser shows for the first `names` groups, and its
// messages about the group files (the fixture's setup.dat is shorter than
// the browser reads, and it has no threshld.dat).
Groups BrowserGroups(const RecordedRun& run, size_t names, std::vector<std::string>* messages) {
    const auto c = browser::ReadAcquisitionConfig(run.folder, run.program.Path());
    messages->clear();
    for (const auto& m : c.messages)
        if (m.find("group") != std::string::npos) messages->push_back(m);
    return {std::vector<std::string>(c.groupNames.begin(), c.groupNames.begin() + static_cast<long>(names)),
            std::vector<int16_t>(c.channelGroup.begin(), c.channelGroup.end())};
}

// A name written by another program with a doubled quote (and a comma inside
// the quotes), and free channels written as 999 and -1 (ReportFixture.h).
TEST(GroupFiles, ReportPerWellExportAndBrowserReadTheSameGroups) {
    RecordedRun run;
    RecordingOpener opener;
    run.project.Write("20261210_0900_s1/groups.dat",
                      CrLf({"\"Groups\"", "0,\"a\"\"b,c\"", "1,\"Unused\"", "2,\"\"\"Drug\"\"\""}));
    const std::vector<std::string> names = {"a'b,c", "Unused", "'Drug'"};

    ReportData report;
    ReportControls k;
    k.inputFolder = run.folder;
    {
        ScriptedDialogs boxes;
        ASSERT_TRUE(GenerateReport(report, k));
    }
    EXPECT_EQ(report.m_report_group_names, names);
    const std::string text = platform::ReadBinaryFile(run.folder + "/report.csv").value();
    EXPECT_NE(text.find("\r\n\"000_a'b,c\",23,"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n\"002_'Drug'\",6,"), std::string::npos) << text;

    ReportData exported;
    PerWellControls c;
    c.folder = run.folder;
    {
        ScriptedDialogs boxes;
        ASSERT_TRUE(ExportPerWellFiles(exported, c));
    }
    EXPECT_EQ(exported.m_report_group_names, names);
    EXPECT_EQ(exported.m_report_channel_group, report.m_report_channel_group);

    std::vector<std::string> messages;
    const Groups browser = BrowserGroups(run, names.size(), &messages);
    EXPECT_EQ(messages, std::vector<std::string>{});
    EXPECT_EQ(browser.names, names);
    EXPECT_EQ(browser.channels, report.m_report_channel_group);
    const std::vector<int16_t> first12 = {0, 0, 0, 0, 0, 0, 2, 2, -1, -1, -1, -1};
    EXPECT_TRUE(std::equal(first12.begin(), first12.end(), browser.channels.begin()));
}

TEST(GroupFiles, AGroupFileThatCannotBeReadIsNamed) {
    struct Case {
        const char* name;
        const char* file;
        std::string text;
    };
    const Case cases[] = {
        {"a name without its number", "groups.dat", CrLf({"\"Groups\"", "0,\"Control\"", "\"Drug\""})},
        {"a number without its name", "groups.dat", CrLf({"\"Groups\"", "0,\"Control\"", "1"})},
        {"a group that is not a number", "chgroup.dat", CrLf({"\"Channel groups\"", "0,0", "1,abc"})},
        {"a group beyond the group table", "chgroup.dat", CrLf({"\"Channel groups\"", "0,0", "1,400"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedRun run;
        RecordingOpener opener;
        run.project.Write(std::string("20261210_0900_s1/") + c.file, c.text);
        const std::string path = run.folder + "/" + c.file;
        {
            ReportData d;
            ReportControls k;
            k.inputFolder = run.folder;
            ScriptedDialogs boxes;
            boxes.ExpectMessage("Report Error\r\nFile cannot be read: " + path);
            EXPECT_FALSE(GenerateReport(d, k));
        }
        {
            ReportData d;
            PerWellControls k;
            k.folder = run.folder;
            ScriptedDialogs boxes;
            boxes.ExpectMessage("Report Error\r\nFile cannot be read: " + path);
            EXPECT_FALSE(ExportPerWellFiles(d, k));
        }
        std::vector<std::string> messages;
        BrowserGroups(run, 0, &messages);
        EXPECT_EQ(messages, std::vector<std::string>{"Error [" + path + "] => Loading default values..."});
    }
}

}  // namespace
}  // namespace vondrel::reports::testing
