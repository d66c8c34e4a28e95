/*
 * Tests for the recording browser window. Each test builds a home folder with two projects, four
 * recordings, one tags file and a w6 plate map. It then calls the window's click handlers directly
 * and checks the list lines, the window's fields, the message boxes and inputs queued on `boxes`,
 * and the files on disk. Lines, Find, DoubleClick and Selected read and drive the Listpj list by
 * the text of its rows. The desktop opener is swapped for a RecordingOpener from construction
 * until after the window is unloaded. HeldRead pauses the counts.bin read at its first piece, so a
 * test can look at the progress box while the read is still going.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <fstream>
#include <iterator>
#include <map>

#include "BrowserFixture.h"
#include "RecordingOpener.h"
#include "LayoutCheck.h"
#include "ShownText.h"
#include "WindowFixture.h"
#include "browser/BrowserExports.h"
#include "browser/BrowserWindow.h"
#include "browser/Frm_offline.h"
#include "platform/Desktop.h"
#include "platform/Files.h"
#include "platform/Locale.h"

namespace vondrel::testing {
namespace {

// Fixture shared by every test below. Each test gets a fresh instance, so each starts with the
// same files and with no window left over from an earlier test.
class BrowserWindowTest : public WindowTest {
protected:
    // The opener is installed before the window, so every desktop open the window makes is
    // recorded. The decimal separator is fixed to "." so the expected texts do not depend on the
    // machine's locale.
    BrowserWindowTest() {
        platform::SetDesktopOpener(&opener);
        platform::SetDecimalSeparatorForTest(".");
        InstallBrowserWindow();
        // Two projects: p00001 holds three recordings and p00002 holds one.
        Project("p00001", "Larvae");
        Project("p00002", "Flies");
        Run("p00001", "20240315_1200_s2", "First run", "line 1\r\nline 2");
        Run("p00001", "20240316_0900", "Second run", "");
        Run("p00001", "20240317_0900", "Third run", "");
        Run("p00002", "20240401_0800", "Fly run", "");
        // Gives the first recording the tags [K1] and [K3], which appear at the end of its list
        // line.
        home.Write("p00001/tags_id.dat", "20240315_1200_s2 [K1] [K3]\r\n");
        // The plate map named by the "w6" format in each setup.dat, written with CRLF line ends.
        home.Write("w6.dat", CrLf({"\"Plate map\",\"w6\"", "2,39,0,3,35,0", "\"<Label>, <Well>, <Beam>\"", "\"A1.0\",0,0",
                                   "\"A2.0\",1,0"}));
    }
    // The window is unloaded and pending events are run before the recording opener is removed.
    // This keeps any late open from reaching a cleared opener.
    ~BrowserWindowTest() override {
        UnloadBrowserWindow();
        QCoreApplication::processEvents();
        platform::SetDesktopOpener(nullptr);
    }

    void Project(const std::string& folder, const std::string& name) {
        std::string setup = "\"Project Setup: <Num_proj>,<Name>,<Working_folder>,<Plate_format>\"\r\n";
        setup += folder.substr(1) + ",\"" + name + "\",\"C:\\data\\\",\"w6\"\r\n";
        for (int i = 3; i <= 20; ++i) setup += (i % 2 ? "\"header\"" : i == 10 ? "1,0,1,28,0,0" : "1,2,3,4,5,6") + std::string("\r\n");
        home.Write(folder + "/setup.dat", setup);
    }
    // Builds a recording folder inside a project. It copies the project's setup.dat and writes
    // one-line status, threshold and group files. It also writes a chgroup.dat with two data rows
    // and a counts.bin holding exactly one 774-byte record of zeros.
    void Run(const std::string& project, const std::string& name, const std::string& runName, const std::string& comments) {
        std::string folder = project + "/" + name;
        // The project's setup.dat must be written first, because it is read back here.
        home.Write(folder + "/setup.dat", home.Read(project + "/setup.dat"));
        for (const char* f : {"status.dat", "threshld.dat", "groups.dat"}) home.Write(folder + "/" + f, "\"h\"\r\n");
        home.Write(folder + "/chgroup.dat", CrLf({"\"h\"", "0,0", "1,2"}));
        // 774 bytes is one whole record, as the damage messages below count it ("10 of 774
        // bytes"). Tests that want damage rewrite this file.
        home.Write(folder + "/counts.bin", std::string(774, '\0'));
        WriteSubprojectFile(home / folder, runName, comments);
    }

    Frm_offline& w() { return FrmOffline(); }
    void Show() { Hooks().showBrowser(); }
    // Texts of every list row, top to bottom.
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        for (int i = 0; i < w().Listpj->count(); ++i) out.push_back(w().Listpj->item(i)->text().toStdString());
        return out;
    }
    // Index of the first row containing `part`. If no row matches, a non-fatal failure is recorded
    // and -1 is returned, so the test goes on and fails on its next check.
    int Find(const std::string& part) {
        auto lines = Lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(part) != std::string::npos) return static_cast<int>(i);
        ADD_FAILURE() << "no line with " << part;
        return -1;
    }
    // Makes the matching row current and calls the double-click handler directly, with no mouse
    // event.
    void DoubleClick(const std::string& part) {
        w().Listpj->setCurrentRow(Find(part));
        w().Listpj_DblClick();
    }
    // Indexes of all selected rows, in ascending order.
    std::vector<int> Selected() {
        std::vector<int> out;
        for (int i = 0; i < w().Listpj->count(); ++i)
            if (w().Listpj->item(i)->isSelected()) out.push_back(i);
        return out;
    }

    // Records each path the window asks the desktop to open. Its `ok` flag decides whether that
    // open reports success.
    RecordingOpener opener;
};

// Rows start collapsed ("+"), newest first: 2024.0401 of p00002 comes before 2024.0315_s2 of
// p00001.
TEST_F(BrowserWindowTest, OpensProjectsAndARecording) {
    Show();
    EXPECT_TRUE(w().isVisible());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"+ 2024.0401\tp00002_Flies", "+ 2024.0315_s2\tp00001_Larvae"}));
    EXPECT_EQ(w().Listpj->currentRow(), 0);
    EXPECT_EQ(w().Txtfolder[2]->objectName(), "Txtfolder_2");
    EXPECT_EQ(w().tagjk[3]->objectName(), "tagjk_3");

    // Expanding p00001 lists its three recordings below it, indented with ">", newest first. For
    // "20240315_1200_s2" the line shows "2024.0315_s2", the time "ACQ12:00", the quoted name and
    // the tags.
    DoubleClick("p00001");
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "+ 2024.0401\tp00002_Flies", "+ 2024.0315_s2\tp00001_Larvae",
                           "  > 2024.0317\t ACQ09:00 \"Third run\"\t\t",
                           "  > 2024.0316\t ACQ09:00 \"Second run\"\t\t",
                           "  > 2024.0315_s2\t ACQ12:00 \"First run\"\t\t[K1] [K3]",
                       }));
    EXPECT_EQ(w().m_acquisition_open, 0);
    EXPECT_TRUE(w().m_acquisition_path.empty());  // a project double-click opens no recording

    // Its counts.bin ends in a fragment of a record (a kill during a write):
    // the whole records are read, and the opening says so.
    home.Write("p00001/20240315_1200_s2/counts.bin", std::string(774 + 10, '\0'));
    // Messages are queued before the action that shows them, and each must match in order.
    boxes.ExpectMessage("Damaged file: " + home / "p00001/20240315_1200_s2/counts.bin" +
                        "\r\nThe last record is cut short: 10 of 774 bytes, not read.");
    // Double-clicking a recording line opens it. Its folder, project, path, titles, tags, comments
    // and groups all fill in from the files written by the fixture.
    DoubleClick("First run");
    EXPECT_EQ(w().m_acquisition_open, 1);
    EXPECT_EQ(w().m_selection_folder, "20240315_1200_s2");
    EXPECT_EQ(w().m_project_folder, "p00001");
    EXPECT_EQ(w().m_acquisition_path, home / "p00001/20240315_1200_s2");
    EXPECT_EQ(w().lbl_pj_title->text().toStdString(), "p00001_Larvae");
    EXPECT_EQ(w().lbl_subpj_title->text().toStdString(), " 2024.0315_s2\t ACQ12:00 \"First run\"\t\t[K1] [K3]");
    EXPECT_EQ(w().m_config_text, "\r\n\t***** CONFIG ******\r\n\tMicroplate format: [w6]\r\n\tAcquisition Lapse = "
                                 "2min\r\n\tSetting: Mode5\r\n\t[Zebrafish SNR=2.8]");
    EXPECT_EQ(w().List_tags->count(), 2);
    EXPECT_EQ(w().List_tags->item(1)->text().toStdString(), "[K3]");
    EXPECT_FALSE(w().cmd_track->isHidden());  // w6 with organism 1
    EXPECT_EQ(w().Txt_description->toPlainText().toStdString(), "line 1\nline 2");
    // chgroup.dat names channels 0 and 1; the rest keep the default groups 0..12.
    EXPECT_EQ(w().combogrup->count(), 14);
    EXPECT_EQ(w().combogrup->itemText(13).toStdString(), "999_Free");
    EXPECT_EQ(w().Combofila->count(), 2);
    // Rows 0 to 4 are the two projects and three recordings, so the opened "First run" is row 4
    // and is the only selected row.
    EXPECT_EQ(Selected(), (std::vector<int>{4}));
}

// A read held at its first piece until the test lets it go; the wait has a
// bound only a stuck test reaches, after which the read goes on unheld.
class HeldRead {
public:
    // The hook runs for each piece read. The first piece waits up to 120 s for Release. It then
    // sets `released` itself, so if the wait timed out, later pieces do not each wait again. The
    // lambda holds its own copy of the shared state, so the state lives as long as the installed
    // hook does.
    HeldRead() {
        platform::SetReadPieceHookForTest([state = state_] {
            std::unique_lock lock(state->mutex);
            state->changed.wait_for(lock, std::chrono::seconds(120), [&] { return state->released; });
            state->released = true;
        });
    }
    // Releasing first ends any read still waiting in the hook. Only then is the hook removed.
    ~HeldRead() {
        Release();
        platform::SetReadPieceHookForTest({});
    }
    // The flag is set under the mutex, so a waiter checking its predicate cannot miss the change
    // before it sleeps.
    void Release() {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
    };
    // Shared with the hook lambda, which copies this pointer when the constructor installs it.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A counts.bin without a whole record (a run stopped before its first window
// closed, or cut in its first write) is said as the recording opens, not
// shown as bars of 0 without a word; a file with records says nothing.
TEST_F(BrowserWindowTest, ARecordingWithoutARecordIsSaidAsItOpens) {
    Show();
    DoubleClick("p00001");
    const std::string counts = home / "p00001/20240315_1200_s2/counts.bin";
    struct Case {
        size_t bytes;
        std::string said;
    };
    for (const Case& c : {Case{0, counts + "\r\nThe file holds no record."},
                          Case{10, "Damaged file: " + counts +
                                       "\r\nThe last record is cut short: 10 of 774 bytes, not read."
                                       "\r\nThe file holds no record."},
                          Case{774, ""}}) {
        SCOPED_TRACE(c.bytes);
        home.Write("p00001/20240315_1200_s2/counts.bin", std::string(c.bytes, '\0'));
        // An empty `said` queues nothing. `boxes.Done()` then checks that no message was left
        // unshown.
        if (!c.said.empty()) boxes.ExpectMessage(c.said);
        DoubleClick("First run");
        EXPECT_EQ(w().m_acquisition_open, 1);
        EXPECT_TRUE(boxes.Done());
    }
}

// Opening a recording reads its counts.bin beside the window: the opening
// returns at once and the window answers while the read goes on, showing
// how far it has come with a button that stops it; the damage box and the
// group bar plot come when the read ends. A read stopped, by its button or
// by opening another recording, says and draws nothing.
TEST_F(BrowserWindowTest, OpeningReadsTheRecordingBesideTheWindowWithProgressAndAStop) {
    // With reads in turn switched off, the opening does not wait for its read. The assertion after
    // the double-click depends on this.
    platform::SetReadsInTurnForTest(false);
    Show();
    DoubleClick("p00001");
    // Three pieces of records a pass, and a fragment at the end.
    const std::string counts = home / "p00001/20240315_1200_s2/counts.bin";
    // 3000 records plus a 10-byte fragment. At 1024 records a piece, one pass takes three pieces:
    // 1024, 1024 and 952 records.
    home.Write("p00001/20240315_1200_s2/counts.bin", std::string(3000 * 774 + 10, '\0'));
    const std::string damage = "Damaged file: " + counts + "\r\nThe last record is cut short: 10 of 774 bytes, not read.";
    auto progress = [&] { return w().findChild<QProgressDialog*>("opening_progress"); };
    // Polls `done` every 5 ms while running events, for at most 120 s. It returns the final check,
    // so a timeout makes the ASSERT fail instead of hanging the test.
    auto waitFor = [&](const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done() && std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    enum class End { kRead, kStopButton, kAnotherRecording };
    // Each pass makes a new HeldRead, so every opening is held at its first piece. The HeldRead's
    // destructor lifts the hook when the pass ends.
    for (const End end : {End::kRead, End::kStopButton, End::kAnotherRecording}) {
        SCOPED_TRACE(static_cast<int>(end));
        HeldRead held;
        DoubleClick("First run");
        ASSERT_TRUE(w().OpeningReadRunning()) << "the opening waited for its read";
        EXPECT_TRUE(w().m_plot_texts.empty()) << "no plot before the read has ended";
        // The progress box may appear only after events have run, so the test waits for it rather
        // than checking at once.
        ASSERT_TRUE(waitFor([&] { return progress() && progress()->isVisible(); })) << "no progress is shown";
        EXPECT_EQ(progress()->labelText().toStdString(), "Reading " + counts);
        EXPECT_GT(progress()->value(), 0);
        EXPECT_LT(progress()->value(), 1000);
        // Held after the first piece (1024 records) of the read's first
        // pass, of two through the file.
        EXPECT_EQ(progress()->value(), static_cast<int>(1000.0 * 1024 * 774 / (2.0 * (3000 * 774 + 10))));
        EXPECT_TRUE(w().OpeningReadRunning());
        // Released before the chosen ending, so the read can go on or be stopped.
        held.Release();
        switch (end) {
        case End::kRead:
            // The file ends in a 10-byte fragment, so a read that finishes shows the damage box.
            boxes.ExpectMessage(damage);
            ASSERT_TRUE(waitFor([&] { return !w().OpeningReadRunning(); }));
            EXPECT_TRUE(boxes.Done());
            EXPECT_FALSE(w().m_plot_texts.empty()) << "the bar plot is drawn";
            break;
        case End::kStopButton: {
            auto* stop = progress()->findChild<QPushButton*>();
            ASSERT_TRUE(stop);
            EXPECT_EQ(stop->text().toStdString(), "Stop");
            stop->click();
            break;
        }
        // Opening another recording stops the held read. That recording's counts.bin holds one
        // whole record, so its read ends with no box and draws its own plot.
        case End::kAnotherRecording:
            DoubleClick("Second run");
            ASSERT_TRUE(waitFor([&] { return !w().OpeningReadRunning(); }));
            EXPECT_EQ(w().m_selection_folder, "20240316_0900");
            EXPECT_FALSE(w().m_plot_texts.empty()) << "the other recording's bar plot is drawn";
            break;
        }
        EXPECT_FALSE(w().OpeningReadRunning());
        // Whichever way the read ended, the progress box must be hidden or gone.
        EXPECT_TRUE(waitFor([&] { return !progress() || !progress()->isVisible(); })) << "the progress box stays";
        // Nothing of a stopped read comes later.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Only the Stop button leaves no plot at all. The other two endings each draw one.
        if (end == End::kStopButton) {
            EXPECT_TRUE(w().m_plot_texts.empty());
        }
    }
}

TEST_F(BrowserWindowTest, ProjectCountMismatchSaysSoOnlyAfterAProjectAppears) {
    Show();
    // A third project folder is added after the list was built with two.
    Project("p00003", "Late");
    // The next double-click sees three projects on disk against two listed, says so, and resets
    // the list. That is why three collapsed rows follow.
    boxes.ExpectMessage("ERROR:#pj3>2");
    DoubleClick("p00001");
    EXPECT_EQ(Lines().size(), 3u);  // the reset lists the new project
}

TEST_F(BrowserWindowTest, DateProjectAndSearch) {
    Show();
    DoubleClick("p00001");
    // Clicking the date header toggles the order. "v" puts the oldest first, so p00001 leads with
    // its recordings under it, and a second click returns to "^" with p00002 first.
    w().lbl_date_Click();
    EXPECT_EQ(w().lbl_orden->text().toStdString(), "v");
    EXPECT_EQ(Lines()[0], "+ 2024.0315_s2\tp00001_Larvae");
    EXPECT_NE(Lines()[1].find("First run"), std::string::npos);
    w().lbl_date_Click();
    EXPECT_EQ(w().lbl_orden->text().toStdString(), "^");
    EXPECT_EQ(Lines()[0], "+ 2024.0401\tp00002_Flies");

    // The search ignores case: "fly" selects only the p00002 row.
    w().txt_search->setText("fly");
    w().cmd_lupa_Click();
    EXPECT_EQ(Selected(), (std::vector<int>{0}));
    // The words match "Second run" in any order and case. In "^" order the rows are p00002 (0),
    // p00001 (1), Third (2), Second (3) and First (4), so rows 1 and 3 are selected. The search
    // box is emptied afterwards.
    w().txt_search->setText("RUN second");
    w().cmd_lupa_Click();
    EXPECT_EQ(Selected(), (std::vector<int>{1, 3}));  // the project holding it and the line itself
    EXPECT_TRUE(w().txt_search->text().isEmpty());

    // Clicking the project header collapses the list back to the two project rows.
    w().lblproject_Click();
    EXPECT_EQ(Lines().size(), 2u);
}

TEST_F(BrowserWindowTest, TagsTheSelectedRecordingsOnly) {
    Show();
    DoubleClick("p00001");
    DoubleClick("Third run");
    // Selects the project row and all three recordings. Tagging must skip the project row.
    for (int i = 1; i <= 4; ++i) w().Listpj->item(i)->setSelected(true);
    w().tagjk_Click(2);
    // The existing line of the first recording gets [K2] appended. The two recordings not yet in
    // the file get new lines, in list order (Third before Second).
    EXPECT_EQ(home.Read("p00001/tags_id.dat"),
              "20240315_1200_s2 [K1] [K3] [K2]\r\n20240317_0900 [K2]\r\n20240316_0900 [K2]\r\n");
    EXPECT_EQ(w().m_acquisition_open, 0);
    // The tag command with no recording open is refused with this message.
    boxes.ExpectMessage("Tags Apply only to Subprojects (acquisitions)");
    w().tagjk_Click(1);
}

// A tags file longer than it may be ends the tag command without a word and
// without touching the file.
TEST_F(BrowserWindowTest, ATagsFileBeyondItsLineLimitIsLeftAlone) {
    std::string text;
    // 1001 tag lines, each with a distinct folder name, which is more than the tag command
    // accepts.
    for (int i = 0; i < 1001; ++i) text += "20240101_" + std::to_string(1000 + i) + " [K1]\r\n";
    home.Write("p00001/tags_id.dat", text);
    Show();
    DoubleClick("p00001");
    DoubleClick("Second run");
    w().tagjk_Click(2);
    // The file must be byte for byte as written. `boxes.Done()` with nothing queued means no
    // message was shown either.
    EXPECT_TRUE(home.Read("p00001/tags_id.dat") == text);
    EXPECT_TRUE(boxes.Done());
}

TEST_F(BrowserWindowTest, TagsRecordingsOfTwoProjectsEachInItsOwnFile) {
    Show();
    // Both projects are expanded, so recordings of both appear in one list.
    DoubleClick("p00002");
    DoubleClick("p00001");
    DoubleClick("Fly run");
    // A recording open: the tag menus show, the replicate one after the kinetic one.
    w().Listpj_MouseDown(2, QPoint(10, 10));
    EXPECT_TRUE(w().mntag_jk->menuAction()->isVisible());
    EXPECT_TRUE(w().mntag_jr->menuAction()->isVisible());
    auto actions = w().mnrename->actions();
    EXPECT_EQ(actions.indexOf(w().mntag_jr->menuAction()), actions.indexOf(w().mntag_jk->menuAction()) + 1);
    w().mnrename->hide();
    // Adds a p00001 recording to the selection alongside the opened p00002 recording.
    w().Listpj->item(Find("Second run"))->setSelected(true);
    w().tagjk_Click(4);
    // Each recording's tag goes into its own project's tags_id.dat. p00002 had no such file, so it
    // is created with only the new line.
    EXPECT_EQ(home.Read("p00002/tags_id.dat"), "20240401_0800 [K4]\r\n");
    EXPECT_EQ(home.Read("p00001/tags_id.dat"), "20240315_1200_s2 [K1] [K3]\r\n20240316_0900 [K4]\r\n");
}

TEST_F(BrowserWindowTest, DeleteRefusesTheRunInProgressAndAVanishedFolder) {
    Show();
    DoubleClick("p00001");
    DoubleClick("Third run");
    // Marks a run in progress in p00001. After both confirmations, the delete refuses to archive.
    g_run_state = 1;
    g_project_folder = home / "p00001";
    boxes.ExpectMessage("Remove folder from the list?", platform::Reply::Yes);
    boxes.ExpectMessage("Files are going to be archived!", platform::Reply::Ok);
    boxes.ExpectMessage("Acquisition in progress: not archived");
    w().lst_delete_Click();
    g_run_state = 0;
    EXPECT_TRUE(home.Exists("p00001/20240317_0900/counts.bin"));

    // A line whose folder has gone since the list was built.
    std::filesystem::rename(home / "p00001/20240316_0900", home / "moved away");
    w().Listpj->setCurrentRow(Find("Second run"));
    boxes.ExpectMessage("Remove folder from the list?", platform::Reply::Yes);
    boxes.ExpectMessage("Files are going to be archived!", platform::Reply::Ok);
    boxes.ExpectMessage("Error");
    w().lst_delete_Click();
    EXPECT_TRUE(home.Exists("moved away/counts.bin"));
    // After the error the list is left as it was, still with five rows.
    EXPECT_EQ(Lines().size(), 5u);  // not reloaded
}

TEST_F(BrowserWindowTest, RenamesAProjectAndARecording) {
    Show();
    const std::string setup = home.Read("p00001/setup.dat");
    w().Listpj->setCurrentRow(Find("p00001"));
    // An empty project name changes nothing: setup.dat is untouched and no backup is made.
    boxes.ExpectInput("Enter Name of project", std::string(""));
    w().lst_rename_Click();
    EXPECT_EQ(home.Read("p00001/setup.dat"), setup);
    EXPECT_FALSE(home.Exists("p00001/setup.bak"));
    boxes.ExpectInput("Enter Name of project", std::string("Larvae 2"));
    w().lst_rename_Click();
    EXPECT_EQ(boxes.Inputs().back().title, "Rename");
    EXPECT_EQ(boxes.Inputs().back().defaultText, "Larvae");
    // A real rename first keeps the old setup.dat as setup.bak. The input box offered the current
    // name as its default.
    EXPECT_EQ(home.Read("p00001/setup.bak"), setup);
    EXPECT_NE(Find("p00001_Larvae 2"), -1);

    DoubleClick("p00001");
    DoubleClick("First run");
    // A cancelled input (no value) keeps the recording's name.
    boxes.ExpectInput("Enter Name of acquisition", std::nullopt);
    w().lst_rename_Click();
    EXPECT_EQ(boxes.Inputs().back().defaultText, "First run");
    EXPECT_EQ(ReadSubprojectName(home / "p00001/20240315_1200_s2"), "First run");
    boxes.ExpectInput("Enter Name of acquisition", std::string("Renamed \"A\""));
    w().lst_rename_Click();
    // Double quotes in a recording name are stored as single quotes, so the list line's quoted
    // name stays well formed.
    EXPECT_EQ(ReadSubprojectName(home / "p00001/20240315_1200_s2"), "Renamed 'A'");
    EXPECT_NE(Find("\"Renamed 'A'\"\t\t[K1] [K3]"), -1);

    // The rename rebuilt the list: the line picked next is renamed without
    // opening its recording again, and so is a project line picked then.
    EXPECT_EQ(w().m_acquisition_open, 0);
    w().Listpj->setCurrentRow(Find("Third run"));
    boxes.ExpectInput("Enter Name of acquisition", std::string("Third again"));
    w().lst_rename_Click();
    EXPECT_EQ(ReadSubprojectName(home / "p00001/20240317_0900"), "Third again");
    EXPECT_NE(Find("Third again"), -1);
    w().Listpj->setCurrentRow(Find("p00001"));
    boxes.ExpectInput("Enter Name of project", std::string("Larvae 3"));
    w().lst_rename_Click();
    EXPECT_NE(Find("p00001_Larvae 3"), -1);
    EXPECT_TRUE(boxes.Done());
}

// An export's place is shown beside the browser's menu, opened or not, read
// whole at the window's size; a long path is shortened in its middle.
TEST_F(BrowserWindowTest, ExportStatusBesideTheMenu) {
    Show();
    // Collects only the layout faults about the export label. The label must fit whole at the
    // window's current size.
    auto statusFaults = [this] {
        std::string faults;
        for (const std::string& f : testing::LayoutFaults(&w()))
            if (f.find("lbl_written") != std::string::npos) faults += f + '\n';
        return faults;
    };
    const std::string file = home / "p00001/export.csv";
    home.Write("p00001/export.csv", "x\r\n");
    browser::OpenExport(file);
    EXPECT_EQ(w().lbl_written->text().toStdString(), "Export written to " + file);
    EXPECT_TRUE(w().lbl_written->isVisible());
    EXPECT_EQ(statusFaults(), "");
    // The opener now reports failure. The window says so in a box, keeps the label text, and adds
    // the note only to the tooltip.
    opener.ok = false;
    boxes.ExpectMessage("The file " + file + " could not be opened with the desktop's viewer.");
    browser::OpenExport(file);
    EXPECT_EQ(w().lbl_written->text().toStdString(), "Export written to " + file);
    EXPECT_EQ(ShownToolTip(w().lbl_written),
              "Export written to " + file + " (no viewer opened it: open it from there)");
    EXPECT_EQ(statusFaults(), "");

    // Two 60-character folders make a path too long for the label, so the shown text is shortened.
    const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e') + "/tracking_export.csv";
    home.Write(deep, "x\r\n");
    opener.ok = true;
    browser::OpenExport(home / deep);
    const std::string shown = w().lbl_written->text().toStdString();
    EXPECT_EQ(shown.rfind("Export written to ", 0), 0u) << shown;
    // The ellipsis is in the middle: the text still starts with "Export written to " and keeps the
    // 20-character tail "/tracking_export.csv". The tooltip keeps the full path.
    EXPECT_NE(shown.find("\u2026"), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 20), "/tracking_export.csv") << shown;
    EXPECT_EQ(ShownToolTip(w().lbl_written), "Export written to " + home / deep);
    EXPECT_EQ(statusFaults(), "");
    testing::SaveWindowPicture(&w(), QStringLiteral(VONDREL_SCREENSHOT_DIR), "browser-export-written");
    // A narrower window, as on a small screen: the line is shortened again.
    w().setMinimumSize(600, 400);
    w().resize(640, 480);
    QCoreApplication::processEvents();
    EXPECT_EQ(statusFaults(), "");
    EXPECT_EQ(w().lbl_written->text().toStdString().substr(w().lbl_written->text().toStdString().size() - 20),
              "/tracking_export.csv");
}

// Texts from the files of a project, a recording and its tags are shown as
// written when they hold markup, and so is the path of an export: no tag is
// read as formatting, no picture or link is loaded.
TEST_F(BrowserWindowTest, MarkupFromFilesIsShownAsWritten) {
    // Markup in a project name, a recording name and a tag. Each must be shown as literal text.
    Project("p00003", "<b>Bees</b> <img src=x.png>");
    Run("p00003", "20240501_1000", "<i>R</i>&amp;", "");
    home.Write("p00003/tags_id.dat", "20240501_1000 [<u>K</u>]\r\n");
    Show();
    DoubleClick("p00003");
    DoubleClick("<i>R</i>");
    ASSERT_EQ(w().m_acquisition_open, 1);
    EXPECT_EQ(Shown(w().lbl_pj_title), "p00003_<b>Bees</b> <img src=x.png>");
    EXPECT_EQ(Shown(w().lbl_subpj_title), " 2024.0501\t ACQ10:00 \"<i>R</i>&amp;\"\t\t[<u>K</u>]");
    // Every label of the window that holds a tag shows it.
    int withMarkup = 0;
    // Any label whose text contains '<' must show exactly that text. At least the two title labels
    // qualify.
    for (const QLabel* label : w().findChildren<QLabel*>()) {
        if (!label->text().contains('<')) continue;
        ++withMarkup;
        EXPECT_EQ(Shown(label), label->text().toStdString()) << label->objectName().toStdString();
    }
    EXPECT_GE(withMarkup, 2);

    // The export path itself holds markup, in the folder name.
    home.Write("<b>out</b>/export.csv", "x\r\n");
    const std::string file = home / "<b>out</b>/export.csv";
    browser::OpenExport(file);
    EXPECT_EQ(Shown(w().lbl_written), "Export written to " + file);
    EXPECT_EQ(ShownToolTip(w().lbl_written), "Export written to " + file);
}

TEST_F(BrowserWindowTest, CommentsSaveOnlyUserEditsAndOnBack) {
    Show();
    DoubleClick("p00001");
    DoubleClick("Second run");
    // The box holds the program's own placeholder, and losing focus must not save it: no
    // subproj.bak appears.
    EXPECT_EQ(w().Txt_description->toPlainText().toStdString(), "Protocol Comments:");
    w().Txt_description_LostFocus();  // the program's own fill is not saved
    EXPECT_FALSE(home.Exists("p00001/20240316_0900/subproj.bak"));
    w().Txt_description->setPlainText("fed at 9\nlights off");
    // Rebuilding the list between the edit and going back must not lose the path the edit is saved
    // to.
    w().lbl_date_Click();  // a rebuild keeps the open recording's path
    w().Cmd_main_Click();
    EXPECT_FALSE(w().isVisible());
    // The comments are saved on going back, with "\n" turned into CRLF.
    EXPECT_EQ(ReadSubprojectComments(home / "p00001/20240316_0900"), "fed at 9\r\nlights off");

    // A click into the box after typing keeps the edit pending; the hide of a
    // run starting saves it.
    Show();
    DoubleClick("Third run");
    w().Txt_description->setPlainText("started a run");
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // A press and release inside the box do not count as leaving it, so the edit stays unsaved
    // until the browser is hidden.
    QCoreApplication::sendEvent(w().Txt_description->viewport(), &press);
    QCoreApplication::sendEvent(w().Txt_description->viewport(), &release);
    Hooks().hideBrowser();
    EXPECT_FALSE(w().isVisible());
    EXPECT_EQ(ReadSubprojectComments(home / "p00001/20240317_0900"), "started a run");
}

TEST_F(BrowserWindowTest, ListingOpeningSearchingAndSortingChangeNothingOnDisk) {
    // Every path under home, with the full contents of each regular file ("?" when it cannot be
    // read). Any created, removed or changed file makes the two snapshots differ.
    auto snapshot = [&] {
        std::string all;
        for (auto& e : std::filesystem::recursive_directory_iterator(home.Path()))
            all += e.path().string() + "=" +
                   (e.is_regular_file() ? platform::ReadBinaryFile(e.path().string()).value_or("?") : "") + "\n";
        return all;
    };
    const std::string before = snapshot();
    Show();
    DoubleClick("p00002");
    DoubleClick("p00001");
    DoubleClick("Second run");  // its comments box shows "Protocol Comments:"
    DoubleClick("First run");
    w().lbl_date_Click();
    w().lbl_date_Click();
    w().txt_search->setText("run \"fly\"");
    w().cmd_lupa_Click();
    w().lblproject_Click();
    Hooks().hideBrowser();
    EXPECT_EQ(snapshot(), before);
}

// Opening a recording whose folder was swapped for a link once listed (to a
// recording kept elsewhere, with what an interrupted save left there)
// recovers nothing through the link: no staged file is renamed, no
// temporary or journal removed where the link leads.
TEST_F(BrowserWindowTest, OpeningALinkedRecordingRecoversNothingWhereTheLinkLeads) {
    // The recording is moved outside home, and a directory link takes its place in the project.
    testing::TempFolder outside;
    const std::string kept = outside / "recording";
    Show();
    DoubleClick("p00001");
    std::filesystem::rename(home / "p00001/20240316_0900", kept);
    std::filesystem::create_directory_symlink(kept, home / "p00001/20240316_0900");
    // Files of the kinds an interrupted save might leave, plus a journal naming two files. Opening
    // through the link must leave every one of them as it is.
    for (const char* name : {"counts.bin.new", "setup.dat.new", ".vondrel.tmp-Ab3xYz", "counts.bin.tmp-Ab3xYz",
                             "setup.dat.tmp-Ab3xYz"})
        outside.Write(std::string("recording/") + name, std::string("left by a save: ") + name);
    outside.Write("recording/replace.journal", "counts.bin\r\nsetup.dat\r\n");
    auto contents = [&] {
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(kept)) {
            std::ifstream in(e.path(), std::ios::binary);
            out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return out;
    };
    const auto before = contents();
    // Which messages the opening shows does not matter here; only the files do.
    boxes.AllowAnyMessages();
    DoubleClick("Second run");
    EXPECT_EQ(w().m_acquisition_path, home / "p00001/20240316_0900");
    EXPECT_EQ(contents(), before);
    EXPECT_TRUE(std::filesystem::is_symlink(home / "p00001/20240316_0900"));
}

TEST_F(BrowserWindowTest, FailedWritesAreTold) {
    Show();
    DoubleClick("p00001");
    DoubleClick("Second run");
    w().Txt_description->setPlainText("typed");
    // Every replace step except "rename" now fails, and the failure is reported as ENOSPC in the
    // messages.
    platform::SetReplaceFaultForTest([](std::string_view step) { return step != "rename"; });
    // The first box comes from the failed backup copy. The second names the recording, the backup
    // file and the error.
    boxes.ExpectMessage("error");  // subproj.bak, the copy kept before the rewrite, cannot be made either
    boxes.ExpectMessage("Error saving comments: " + home / "p00001/20240316_0900" + "\r\n" +
                        home / "p00001/20240316_0900/subproj.bak" + ": " + std::strerror(ENOSPC));
    w().Txt_description_LostFocus();
    boxes.ExpectMessage("Error saving tags: " + home / "p00001/tags_id.dat" + "\r\n" + std::strerror(ENOSPC));
    w().tagjk_Click(2);
    boxes.ExpectInput("Write folder to watch:", std::string("p00002"));
    boxes.ExpectMessage("Error saving watched folders: " + home / "foldview.dat" + "\r\n" + std::strerror(ENOSPC));
    // The watched-folder save fails too, so foldview.dat is never created.
    w().Txtfolder_Click(0);
    platform::SetReplaceFaultForTest({});
    // Once faults are cleared, each file reads as before the failed saves.
    EXPECT_EQ(ReadSubprojectComments(home / "p00001/20240316_0900"), "");
    EXPECT_EQ(home.Read("p00001/tags_id.dat"), "20240315_1200_s2 [K1] [K3]\r\n");
    EXPECT_FALSE(home.Exists("foldview.dat"));
}

TEST_F(BrowserWindowTest, DeleteArchivesByRenaming) {
    // A fixed clock makes the archive folder's name predictable.
    platform::SetClockForTest([] { return platform::FromLocal({2024, 3, 20, 14, 5, 7}); });
    Show();
    // With no recording line chosen, delete is refused.
    boxes.ExpectMessage("Remove function only available for subprojects");
    w().lst_delete_Click();
    DoubleClick("p00001");
    DoubleClick("Second run");
    // Answering No to the first question, or Cancel to the second, leaves the folder in place.
    boxes.ExpectMessage("Remove folder from the list?", platform::Reply::No);
    w().lst_delete_Click();
    boxes.ExpectMessage("Remove folder from the list?", platform::Reply::Yes);
    boxes.ExpectMessage("Files are going to be archived!", platform::Reply::Cancel);
    w().lst_delete_Click();
    EXPECT_TRUE(home.Exists("p00001/20240316_0900/counts.bin"));
    boxes.ExpectMessage("Remove folder from the list?", platform::Reply::Yes);
    boxes.ExpectMessage("Files are going to be archived!", platform::Reply::Ok);
    w().lst_delete_Click();
    platform::SetClockForTest({});
    // Archiving renames the folder by adding "removed" and a time stamp. The window's open path
    // and folder follow the new name.
    EXPECT_TRUE(home.Exists("p00001/20240316_0900removed202403201407/counts.bin"));
    EXPECT_FALSE(home.Exists("p00001/20240316_0900"));
    EXPECT_EQ(w().m_acquisition_path, home / "p00001/20240316_0900removed202403201407");
    EXPECT_EQ(w().m_selection_folder, "20240316_0900removed202403201407");
    // The list then holds one row fewer than the five shown before.
    EXPECT_EQ(Lines().size(), 4u);
}

TEST_F(BrowserWindowTest, FindInFolderOpensTheProjectFolder) {
    Show();
    DoubleClick("p00001");
    w().Listpj->setCurrentRow(Find("Second run"));
    // For a recording row, the project's folder is opened, not the recording's own folder.
    w().lst_explorefind_Click();
    w().Listpj->setCurrentRow(Find("p00002"));
    w().lst_explorefind_Click();
    EXPECT_EQ(opener.opened, (std::vector<std::string>{home / "p00001", home / "p00002"}));
}

TEST_F(BrowserWindowTest, BackKeepsTheListCloseResetsIt) {
    Show();
    DoubleClick("p00001");
    w().lbl_date_Click();
    // Going back hides the window but keeps its list and sort order for the next Show.
    w().Cmd_main_Click();
    Show();
    EXPECT_EQ(Lines().size(), 5u);
    EXPECT_EQ(w().lbl_orden->text().toStdString(), "v");
    // Closing deletes the window once deferred deletes run. The next Show builds a new one with
    // the default collapsed list and "^" order.
    w().close();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(FrmOfflineLoaded());
    Show();
    EXPECT_EQ(Lines().size(), 2u);
    EXPECT_EQ(w().lbl_orden->text().toStdString(), "^");
}

TEST_F(BrowserWindowTest, WatchedFoldersSurviveARestart) {
    Show();
    // A folder that does not exist is not saved, and foldview.dat stays absent.
    boxes.ExpectInput("Write folder to watch:", std::string("/no/such/folder"));
    w().Txtfolder_Click(1);
    EXPECT_FALSE(home.Exists("foldview.dat"));
    boxes.ExpectInput("Write folder to watch:", std::string("p00002"));
    w().Txtfolder_Click(1);
    EXPECT_EQ(boxes.Inputs().back().title, "Folder");
    EXPECT_EQ(boxes.Inputs().back().defaultText, "_folder2");
    // All five slots are written, in order. Untouched slots keep their default names, and slot 1
    // offered "_folder2" as its default.
    EXPECT_EQ(home.Read("foldview.dat"), "_folder1\r\np00002\r\n_folder3\r\n_folder4\r\n_folder5\r\n");
    w().close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Show();
    EXPECT_EQ(w().Txtfolder[1]->text().toStdString(), "p00002");
}

TEST_F(BrowserWindowTest, PlayHidesTheBrowserAndAClickKeepsTheMenusApart) {
    // Hiding before any Show does not create the window.
    Hooks().hideBrowser();
    EXPECT_FALSE(FrmOfflineLoaded());  // nothing made for it
    Show();
    DoubleClick("p00001");
    w().Listpj->item(2)->setSelected(true);
    w().Listpj->item(3)->setSelected(true);
    // The mouse press at project level shows no tag menu and keeps the three selected rows.
    w().Listpj_MouseDown(2, QPoint(10, 10));
    EXPECT_FALSE(w().mntag_jk->menuAction()->isVisible());  // project level: no tag menu
    w().mnrename->hide();
    EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 3}));
    // No recording open: "Report" hands nothing over and shows no box.
    w().Cmd_report->setEnabled(true);
    w().Cmd_report->click();
    EXPECT_TRUE(boxes.Shown().empty());
    Hooks().hideBrowser();
    EXPECT_FALSE(w().isVisible());
}

TEST_F(BrowserWindowTest, ScreenshotsWithARecordingOpen) {
    Show();
    DoubleClick("p00001");
    DoubleClick("First run");
    const std::string dir = VONDREL_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    // Saves a picture at each of two window sizes after events have run. Each saved file must
    // exist.
    for (auto size : {std::pair{800, 600}, std::pair{1200, 800}}) {
        w().resize(size.first, size.second);
        QCoreApplication::processEvents();
        const std::string file = dir + "/browser_" + std::to_string(size.first) + "x" + std::to_string(size.second) + ".png";
        ASSERT_TRUE(w().grab().save(QString::fromStdString(file)));
        EXPECT_TRUE(platform::FileExists(file));
    }
}

}  // namespace
}  // namespace vondrel::testing
