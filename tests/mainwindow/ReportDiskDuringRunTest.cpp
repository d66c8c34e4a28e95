// The report window on the folder of a run that is recording, its disk held
// (it stops answering): the report's file work waits for the disk on a thread
// of its own, so the acquisition tick goes on reading, and once the disk
// answers the files are written whole. A close meanwhile waits for the work.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "RecordingOpener.h"
#include "RunFixture.h"
#include "RunWriterWait.h"
#include "RequestsWhileHeld.h"
#include "StallingDisk.h"
#include "platform/Files.h"
#include "reports/qt/Frm_report.h"

namespace vondrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One of the report window's operations that reads the recording and writes
// files beside it; `check` looks at what it left on the disk itself.
struct DiskOperation {
    const char* name;
    std::function<void(testing::ScriptedDialogs&, Frm_report&)> press;
    std::function<void(const fs::path& backing, const testing::RecordingOpener&)> check;
};

// The files the folder holds whose names start with `prefix` and end in `ext`.
std::vector<fs::path> FilesLike(const fs::path& folder, const std::string& prefix, const std::string& ext) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && e.path().extension() == ext) found.push_back(e.path());
    }
    return found;
}

const DiskOperation kOperations[] = {
    {"GenerateText",
     [](testing::ScriptedDialogs&, Frm_report& w) {
         w.Option_report[1]->click();
         w.Cmd_generate->click();
     },
     [](const fs::path& backing, const testing::RecordingOpener& opener) {
         // The report and its copy under the run's name, the same bytes.
         ASSERT_EQ(opener.opened.size(), 1u);
         const fs::path report = backing / fs::path(opener.opened[0]).filename();
         const auto text = platform::ReadBinaryFile(report.string());
         ASSERT_TRUE(text) << report;
         EXPECT_NE(text->find("SETTING:"), std::string::npos);
         const auto copy = platform::ReadBinaryFile((backing / "Run_A.txt").string());
         ASSERT_TRUE(copy);
         EXPECT_EQ(*copy, *text);
         EXPECT_TRUE(FilesLike(backing, ".report", ".part").empty());
     }},
    {"GenerateWorkbook",
     [](testing::ScriptedDialogs&, Frm_report& w) {
         w.Option_report[2]->click();
         w.Cmd_generate->click();
     },
     [](const fs::path& backing, const testing::RecordingOpener& opener) {
         ASSERT_EQ(opener.opened.size(), 1u);
         const fs::path workbook = backing / fs::path(opener.opened[0]).filename();
         EXPECT_EQ(workbook.extension(), ".xlsx");
         const auto bytes = platform::ReadBinaryFile(workbook.string());
         ASSERT_TRUE(bytes) << workbook;
         EXPECT_EQ(bytes->substr(0, 2), "PK");
     }},
    {"OneFilePerWell",
     [](testing::ScriptedDialogs& boxes, Frm_report& w) {
         boxes.ExpectMessage("Do you like to Export 384 text files?", platform::Reply::Yes);
         boxes.ExpectMessage("Include time field?", platform::Reply::No);
         w.mncircadian->trigger();
     },
     [](const fs::path& backing, const testing::RecordingOpener& opener) {
         EXPECT_EQ(opener.opened.size(), 1u);
         EXPECT_FALSE(FilesLike(backing, "0", ".txt").empty() && FilesLike(backing, "ch", ".txt").empty());
     }},
};

class ReportDiskDuringRunTest : public testing::RunTest, public ::testing::WithParamInterface<DiskOperation> {};

TEST_P(ReportDiskDuringRunTest, TheTickGoesOnWhileTheReportWaitsForTheDisk) {
    const DiskOperation& op = GetParam();
    StartRun(true, {"--mode", "parity48"});
    TickStations({1});
    g_save_real = 0;
    testing::TempFolder disk;
    testing::StallingDisk stall(g_project_folder, disk.Path());
    ASSERT_TRUE(stall.Mounted()) << stall.Why();
    Play();
    // Four windows recorded, a minute apart.
    const auto start = now_;
    for (int window = 1; window <= 4; ++window) {
        now_ = start + std::chrono::seconds(20 + 60 * (window - 1));
        main().m_run.m_sample_index = static_cast<int16_t>(g_rt_buffer - 1);
        main().Timeradq_Timer();
        ASSERT_TRUE(testing::WriterIdle());
    }
    ASSERT_EQ(g_run_state, 1);
    const std::string station = StationFolder(1);
    const fs::path backing = stall.Backing(station);

    testing::RecordingOpener opener;
    platform::SetDesktopOpener(&opener);
    struct Back {
        ~Back() { platform::SetDesktopOpener(nullptr); }
    } back;
    Frm_report& w = FrmReport();
    w.HandRun(QString::fromStdString(station));
    w.Cmb_binsize->setEditText("1");
    w.show();
    main().Timeradq->start();  // the tick runs by itself from here

    // While the disk is held, the tick must go on through many requests.
    constexpr size_t kRequests = 40;
    testing::RequestsWhileHeld held(*sim, stall, kRequests);

    // A second Generate that comes while the work waits for the disk is let
    // go; a close then keeps the window (and what the work uses) until the
    // work is done, and the window closes after it.
    bool keptWhileWorking = false;
    QTimer::singleShot(0, &w, [&w, &keptWhileWorking] {
        w.Cmd_generate->click();
        w.close();
        keptWhileWorking = FrmReportLoaded() && w.isVisible();
    });
    op.press(boxes, w);
    EXPECT_TRUE(boxes.Done());
    EXPECT_TRUE(keptWhileWorking);
    EXPECT_FALSE(FrmReportLoaded()) << "the window did not close once its work was done";
    const size_t askedWhileHeld = held.Asked();
    EXPECT_TRUE(stall.Holding()) << "the report's files never waited for the disk";
    EXPECT_GE(askedWhileHeld, kRequests) << "the tick stood still while the report waited for the disk";
    EXPECT_EQ(g_run_state, 1);
    main().Timeradq->stop();
    op.check(backing, opener);
    main().CmdStop_Click();
}

INSTANTIATE_TEST_SUITE_P(Operations, ReportDiskDuringRunTest, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<DiskOperation>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vondrel
