// File > Advanced > User Defined BIN size during a run, with the program
// folder on a disk that stops answering: the acquisition tick goes on while
// repoconf.dat waits for the disk, and the file is written once it answers.
#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "RunFixture.h"
#include "RequestsWhileHeld.h"
#include "StallingDisk.h"
#include "platform/Files.h"
#include "platform/ProgramFolder.h"
#include "store/CalReport.h"

namespace vondrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ReportSettingsDiskTest : public testing::RunTest {};

TEST_F(ReportSettingsDiskTest, UserDefinedBinSizeDuringARunLeavesTheTickGoingWhileTheDiskIsHeld) {
    StartRun(true, {"--mode", "parity48"});
    TickStations({1, 2});
    g_save_real = 0;
    Play();
    main().Timeradq->start();  // the tick runs by itself from here

    // The program folder on a disk of its own, with the user's settings.
    testing::TempFolder settings, disk;
    g_report_bin = 45;
    SaveReportSettings(1);
    ASSERT_TRUE(platform::ReplaceFileWithCopy(platform::JoinPath(home.Path(), "repoconf.dat"), settings / "repoconf.dat"));
    testing::StallingDisk stall(settings.Path(), disk.Path());
    ASSERT_TRUE(stall.Mounted()) << stall.Why();
    platform::SetProgramFolderForTest(settings.Path());
    struct Back {
        std::string home;
        ~Back() { platform::SetProgramFolderForTest(home); }
    } back{home.Path()};
    g_report_bin = 30;
    main().mn_userbin->setChecked(true);

    // While the disk is held, the tick must go on through many requests.
    constexpr size_t kRequests = 40;
    testing::RequestsWhileHeld held(*sim, stall, kRequests);

    // One box: a second click that comes while the first waits for the disk
    // is let go.
    boxes.ExpectMessage("The report settings window is not available in this version.");
    QTimer::singleShot(0, &main(), [] { main().mn_userbin->trigger(); });
    main().mn_userbin->trigger();  // the menu keeps its tick; the click loads and saves repoconf.dat
    EXPECT_TRUE(boxes.Done());
    QCoreApplication::processEvents();
    const size_t askedWhileHeld = held.Asked();
    EXPECT_TRUE(stall.Holding()) << "the save of repoconf.dat never waited for the disk";
    EXPECT_GE(askedWhileHeld, kRequests) << "the tick stood still while repoconf.dat waited for the disk";
    EXPECT_EQ(g_run_state, 1);
    // The user's settings read and written back marked as theirs.
    EXPECT_EQ(g_report_bin, 45);
    const auto saved = platform::ReadTextFile(stall.Backing(settings / "repoconf.dat"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->substr(saved->find("\r\n") + 2, 5), "1,45,") << *saved;
    main().CmdStop_Click();
}

}  // namespace
}  // namespace vondrel
