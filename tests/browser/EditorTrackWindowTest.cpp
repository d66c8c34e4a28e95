// The browser window's group editor and tracking, driven through its
// controls: drags by mouse events on the plate picture, "Go...", renaming,
// "CLEAR LIST", leaving with and without saving; the tracking button, its
// timer at a shrunk tick, the frames, and "Export Data".
#include <QComboBox>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "PlateFixture.h"
#include "WindowFixture.h"
#include "acquisition/RunDataFiles.h"
#include "browser/Frm_offline.h"
#include "mainwindow/Canvas.h"
#include "platform/Desktop.h"
#include "platform/Files.h"
#include "platform/Locale.h"
#include "store/ChannelFiles.h"
#include "store/RunFiles.h"

namespace vondrel::testing {
namespace {

// Collects the text of each row in list order, so a whole list can be compared in a single
// EXPECT_EQ.
std::vector<std::string> Items(const QListWidget* l) {
    std::vector<std::string> out;
    for (int i = 0; i < l->count(); ++i) out.push_back(l->item(i)->text().toStdString());
    return out;
}

// Collects each combo item's text in index order, so a whole combo can be compared in a single
// EXPECT_EQ.
std::vector<std::string> Items(const QComboBox* c) {
    std::vector<std::string> out;
    for (int i = 0; i < c->count(); ++i) out.push_back(c->itemText(i).toStdString());
    return out;
}

// Builds counts.bin bytes from `records` records numbered from 1, each with a default channel
// table, laid back to back. For example, CountsFile(2) gives record 1 and then record 2; zero
// records gives an empty string.
std::string CountsFile(int records) {
    std::string out;
    for (int r = 0; r < records; ++r) {
        auto b = BuildCountsRecord(r + 1, ChannelTable16{});
        out.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    return out;
}

// Records each path the window asks to open and opens nothing. Open returns true, so the window
// takes the open as done. The tracking tests wait for `opened` to become non-empty as their sign
// that the report was written.
struct Opener : platform::DesktopOpener {
    std::vector<std::string> opened;
    bool Open(const std::string& path) override {
        opened.push_back(path);
        return true;
    }
};

// Each test gets a recording folder p00001/20240316_0900 under `home`, a shown window pointed at
// it as the open acquisition, and the recording desktop opener.
class EditorTrackWindowTest : public WindowTest {
protected:
    // The group files hold short known texts, so the tests can check after a failed or declined
    // save that the disk copies were left untouched.
    EditorTrackWindowTest() {
        run = home / "p00001/20240316_0900";
        home.Write("p00001/20240316_0900/counts.bin", CountsFile(2));
        home.Write("p00001/20240316_0900/groups.dat", "disk names\r\n");
        home.Write("p00001/20240316_0900/chgroup.dat", "disk groups\r\n");
        w.m_project_folder = "p00001";
        w.m_selection_folder = "20240316_0900";
        w.m_acquisition_path = run;
        w.m_acquisition_open = 1;
        w.resize(1200, 800);
        w.show();
        // Delivers the pending show and resize events, so visibility and layout checks see the
        // settled window.
        QCoreApplication::processEvents();
        platform::SetDesktopOpener(&opener);
    }
    // Resets both process-wide hooks, so a later test sees neither this fixture's opener nor a
    // leftover write fault.
    ~EditorTrackWindowTest() override {
        platform::SetDesktopOpener(nullptr);
        platform::SetReplaceFaultForTest({});
    }

    // A mouse event on the plate picture at a point of its scale.
    void Mouse(QEvent::Type type, Qt::MouseButton button, double x, double y) {
        // Maps a point in plate units to a widget pixel, so the same coordinates as the editor's
        // own scale can be used.
        const QPointF at = w.Picreal->ToPixel(x, y);
        // A move reports no changed button but keeps `button` held, so a move with LeftButton is a
        // drag and a move with NoButton is a hover. A release reports `button` as changed with
        // nothing left held.
        QMouseEvent e(type, at, w.Picreal->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
        QCoreApplication::sendEvent(w.Picreal, &e);
    }
    // The centre of a well of a plate of pitch 2.
    static double X(int col) { return col * 200 + 100; }
    // One well spans 200 plate units at pitch 2. For example, X(1) = 300 and Y(2) = 500: row index
    // 2 gives letter C and column index 1 gives number 2, so that point is C2.
    static double Y(int row) { return row * 200 + 100; }

    // Sends a single key press with no release straight to `target`, which is enough to trigger
    // the combo's Enter handling.
    void Key(QWidget* target, int key) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
    }

    // Declared before `w`, so the path and opener are set up before the window and outlive it.
    std::string run;
    Opener opener;
    Frm_offline w;
};

TEST_F(EditorTrackWindowTest, EditorByMouseGoRenameAndClear) {
    // An 8×12 grid at pitch 2 gives 96 wells. The 384 free channels checked below mean four beams
    // per well.
    w.m_config = GridPlate(8, 12, 2);
    browser::ClearAllGroups(w.m_config);
    w.mn_plateedit_Click();
    // Entering the editor switches to view mode 3, shows the group frame and locks the project
    // list and plot buttons.
    EXPECT_EQ(w.m_view_mode, 3);
    EXPECT_EQ(w.m_group_edit_open, 1);
    EXPECT_TRUE(w.Framegrup->isVisible());
    EXPECT_FALSE(w.Listpj->isEnabled());
    EXPECT_FALSE(w.framecanal->isVisible());
    EXPECT_FALSE(w.frame_plotbutton->isEnabled());
    // 24 block shapes for an 8×12 plate, with the third one, "04x01", chosen at first.
    EXPECT_EQ(w.Combo_sets->count(), 24);
    EXPECT_EQ(w.Combo_sets->currentText().toStdString(), "04x01 [RowsxColumn]");
    EXPECT_EQ(Items(w.combogrup2), std::vector<std::string>{"000_Free"});
    EXPECT_EQ(w.lstchgrup2->count(), 384);

    // A drag from B2 to C4 with the left button.
    Mouse(QEvent::MouseMove, Qt::NoButton, X(1), Y(1));
    // The press puts B2 into group 0 at once and appends a fresh free group 001. The group keeps
    // its "Free" label until release.
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, X(1), Y(1));
    EXPECT_EQ(Items(w.combogrup2), (std::vector<std::string>{"000_Free", "001_Free"}));
    EXPECT_EQ(Items(w.lstgrup2), std::vector<std::string>{"B2"});
    // Moving with the left button held stretches the drag rectangle to C4 without assigning
    // anything yet.
    Mouse(QEvent::MouseMove, Qt::LeftButton, X(3), Y(2));
    // The rows marked in blue along the plate's left edge.
    const QPointF from = w.Picreal->ToPixel(-6, Y(2)), to = w.Picreal->ToPixel(10, Y(2));
    bool blue = false;
    // The +1 covers the pixel lost when the end point is truncated to an int.
    for (int px = static_cast<int>(from.x()); px <= static_cast<int>(to.x()) + 1; ++px)
        blue = blue || w.Picreal->PixelAt(px, static_cast<int>(from.y())) == 0xFF0000u;
    EXPECT_TRUE(blue);
#ifdef VONDREL_SCREENSHOT_DIR
    QDir().mkpath(VONDREL_SCREENSHOT_DIR);
    w.Picreal->Image().save(QString(VONDREL_SCREENSHOT_DIR) + "/browser_editor_drag.png");
#endif
    // The release commits the rectangle: 3 columns × 2 rows = 6 wells × 4 beams = 24 channels
    // leave the free list. Group 0 is then named Group0.
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, X(3), Y(2));
    EXPECT_EQ(Items(w.combogrup2), (std::vector<std::string>{"000_Group0", "001_Free"}));
    EXPECT_EQ(Items(w.lstgrup2), (std::vector<std::string>{"B2", "C2", "B3", "C3", "B4", "C4"}));
    EXPECT_EQ(w.lstchgrup2->count(), 384 - 24);

    // A right click frees a well; a press off the plate does nothing.
    Mouse(QEvent::MouseButtonPress, Qt::RightButton, X(3), Y(2));
    Mouse(QEvent::MouseButtonRelease, Qt::RightButton, X(3), Y(2));
    EXPECT_EQ(Items(w.lstgrup2), (std::vector<std::string>{"B2", "C2", "B3", "C3", "B4"}));
    // Column index 12 is past the last column (0..11), so this press changes nothing.
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, X(12), Y(2));
    EXPECT_EQ(w.lstchgrup2->count(), 384 - 20);

    // "Go..." with 02x03 blocks.
    w.Combo_sets->setCurrentText("02x03 [RowsxColumn]");
    w.cmd_goset->click();
    EXPECT_EQ(w.combogrup2->count(), 17);
    EXPECT_EQ(Items(w.lstgrup2), (std::vector<std::string>{"A1", "B1", "A2", "B2", "A3", "B3"}));
    EXPECT_EQ(w.lstchgrup2->count(), 0);

    // Renaming by Enter on the group list; Cancel changes nothing.
    w.combogrup2->setCurrentIndex(1);
    // A nullopt reply acts as Cancel, so the name stays "Group1".
    boxes.ExpectInput("Enter New Group (001) Name", std::nullopt);
    Key(w.combogrup2, Qt::Key_Return);
    EXPECT_EQ(w.combogrup2->itemText(1).toStdString(), "001_Group1");
    // The typed double quotes are stored as single quotes, both in the combo and in
    // m_config.groupNames.
    boxes.ExpectInput("Enter New Group (001) Name", "Treated \"A\"");
    Key(w.combogrup2, Qt::Key_Return);
    EXPECT_EQ(w.combogrup2->itemText(1).toStdString(), "001_Treated 'A'");
    EXPECT_EQ(w.m_config.groupNames[1], "Treated 'A'");
    ASSERT_EQ(boxes.Inputs().size(), 2u);
    // The prompt offers the current name without its number prefix as the default.
    EXPECT_EQ(boxes.Inputs()[0].defaultText, "Group1");

    // "No" keeps all 17 items; the next "Yes" resets to a single free item with all 384 channels
    // free.
    boxes.ExpectMessage("Do you like to Clear Group lists?", platform::Reply::No);
    w.Cmd_clear->click();
    EXPECT_EQ(w.combogrup2->count(), 17);
    boxes.ExpectMessage("Do you like to Clear Group lists?", platform::Reply::Yes);
    w.Cmd_clear->click();
    EXPECT_EQ(Items(w.combogrup2), std::vector<std::string>{"000_Free"});
    EXPECT_EQ(w.lstchgrup2->count(), 384);
    // Done confirms that every queued message and input box was actually shown.
    EXPECT_TRUE(boxes.Done());
}

TEST_F(EditorTrackWindowTest, LeavingSavesOrKeepsTheFiles) {
    w.m_config = GridPlate(8, 12, 2);
    w.mn_plateedit_Click();
    // 01x01 puts each well in its own group, so the saved files must differ from the disk texts.
    w.Combo_sets->setCurrentText("01x01 [RowsxColumn]");
    w.cmd_goset->click();
    // Copies taken now are used to build the expected file texts for the save at the end.
    const auto names = w.m_config.groupNames;
    const auto groups = w.m_config.channelGroup;

    // A write that fails leaves both files as they were and says so (the
    // second file fails, after the four backups and the first file).
    int renames = 0;
    // The hook returns true to let every step proceed, except the sixth rename. That is the rename
    // of chgroup.dat into place, after four backups and groups.dat.
    platform::SetReplaceFaultForTest([&](std::string_view step) { return step != "rename" || ++renames != 6; });
    boxes.ExpectMessage("Do you like to Save Changes?", platform::Reply::Yes);
    // The injected rename failure is reported with ENOSPC's text, naming the folder and then the
    // failing file.
    boxes.ExpectMessage("Error updating group files at " + run + "\r\n" + platform::JoinPath(run, "chgroup.dat") + ": " +
                        std::strerror(ENOSPC));
    w.cmdcancelgrups->click();
    // Cleared before the checks, so the later saves in this test run without the fault.
    platform::SetReplaceFaultForTest({});
    // The pair is all or nothing: groups.dat was already replaced, yet it reads as before.
    EXPECT_EQ(home.Read("p00001/20240316_0900/groups.dat"), "disk names\r\n");
    EXPECT_EQ(home.Read("p00001/20240316_0900/chgroup.dat"), "disk groups\r\n");
    // The window leaves the editor and re-enables the project list and plot buttons even after a
    // failed save.
    EXPECT_EQ(w.m_view_mode, 0);
    EXPECT_FALSE(w.Framegrup->isVisible());
    EXPECT_TRUE(w.Listpj->isEnabled());
    EXPECT_TRUE(w.frame_plotbutton->isEnabled());

    // Declining the save restores the original groups and keeps both files as they are on disk.
    w.mn_plateedit_Click();
    boxes.ExpectMessage("Do you like to Save Changes?", platform::Reply::No);
    boxes.ExpectMessage("Original groups restored");
    w.cmdcancelgrups->click();
    EXPECT_EQ(home.Read("p00001/20240316_0900/groups.dat"), "disk names\r\n");

    // This save succeeds. groups.bak holds the disk text because the failed attempt wrote no
    // backup that survived.
    w.mn_plateedit_Click();
    boxes.ExpectMessage("Do you like to Save Changes?", platform::Reply::Yes);
    boxes.ExpectMessage("New Groups applied and saved");
    w.cmdcancelgrups->click();
    EXPECT_EQ(home.Read("p00001/20240316_0900/groups.dat"), GroupNamesFileText(names));
    EXPECT_EQ(home.Read("p00001/20240316_0900/chgroup.dat"), ChannelGroupsFileText(groups));
    EXPECT_EQ(home.Read("p00001/20240316_0900/groups.bak"), "disk names\r\n");
    EXPECT_TRUE(boxes.Done());
}

// Each entry into the editor lists the free channels and the group's wells
// once, however often it was entered before.
TEST_F(EditorTrackWindowTest, EnteringAgainListsEachChannelOnce) {
    // Each pass rebuilds a cleared grid, so a channel listed twice on re-entry would push the free
    // count above 384.
    for (int entry = 1; entry <= 3; ++entry) {
        SCOPED_TRACE(entry);
        w.m_config = GridPlate(8, 12, 2);
        browser::ClearAllGroups(w.m_config);
        w.mn_plateedit_Click();
        EXPECT_EQ(w.lstchgrup2->count(), 384);
        boxes.ExpectMessage("Do you like to Save Changes?", platform::Reply::No);
        boxes.ExpectMessage("Original groups restored");
        w.cmdcancelgrups->click();
    }
    EXPECT_TRUE(boxes.Done());
}

// Raw file 0 of a recording: block 0 with dips (events) in the given
// channels at the given samples, the other blocks flat.
std::string RawFile(const std::map<int, std::vector<int>>& dips) {
    // A block is 501 sample rows, each kChannelSlots wide, with channels interleaved. Sample s of
    // channel c sits at s * kChannelSlots + c, and the file holds kWindowsPerNumberedFile blocks.
    const size_t per = static_cast<size_t>(501) * kChannelSlots;
    std::vector<int16_t> levels(per * kWindowsPerNumberedFile);
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = static_cast<int16_t>(3000 + ((i / kChannelSlots) * 7 + i % kChannelSlots) % 11 - 5);
    // Each dip lowers samples s, s+1 and s+2 of channel c to 500. Samples below 499 keep the dip
    // inside block 0.
    for (const auto& [c, samples] : dips)
        for (int s : samples)
            for (int k = 0; k < 3; ++k) levels[static_cast<size_t>(s + k) * kChannelSlots + c] = 500;
    // Two bytes per level, copied in host byte order.
    std::string bytes(levels.size() * 2, '\0');
    std::memcpy(bytes.data(), levels.data(), bytes.size());
    return bytes;
}

TEST_F(EditorTrackWindowTest, TrackingPlaysToTheEndAndWritesTheTravelReport) {
    w.m_config = GridPlate(2, 3, 8);
    // rtBuffer 500 matches the "500/500" page shown once the play ends.
    w.m_config.setup.rtBuffer = 500;
    w.m_config.groupNames[0] = "Control";
    w.m_config.channelGroup[0] = 0;
    home.Write("p00001/20240316_0900/0.bin", RawFile({{16 * 3 + 4, {100}}, {16 * 5 + 4, {100, 200}}}));
    // An existing report.csv must stay untouched, because tracking writes travel_report.csv
    // alongside it.
    home.Write("p00001/20240316_0900/report.csv", "activity report");
    // Forces ";" as the CSV separator; it is reset to the default at the end.
    platform::SetListSeparatorForTest(";");
    w.frmtxt_threshold->setText("9");
    w.chk_bmp->setChecked(true);

    // The first click only prepares. It switches to mode 6, keeps the timer stopped, resets the
    // page to 0, rewrites the threshold box and creates the bmp folder because frame saving is on.
    w.cmd_track->click();  // prepares
    EXPECT_EQ(w.m_view_mode, 6);
    EXPECT_FALSE(w.Timer_play->isActive());
    EXPECT_EQ(w.Txtpage->text().toStdString(), "0");
    EXPECT_EQ(w.frmtxt_threshold->text().toStdString(), "1.8");
    EXPECT_TRUE(platform::FolderExists(run + "/bmp"));

    // A zero tick lets the timer fire as fast as the event loop runs.
    w.m_track_tick_ms = 0;
    w.cmd_track->click();  // plays
    EXPECT_TRUE(w.Timer_play->isActive());
    // Opening the report marks the end of the play. ASSERT stops the checks below from running on
    // an unfinished play.
    ASSERT_TRUE(PumpUntil([&] { return !opener.opened.empty(); }));
    EXPECT_EQ(opener.opened, std::vector<std::string>{run + "/travel_report.csv"});
    EXPECT_EQ(w.Txtpage->text().toStdString(), "500/500");
    EXPECT_EQ(home.Read("p00001/20240316_0900/report.csv"), "activity report");
    const std::string csv = home.Read("p00001/20240316_0900/travel_report.csv");
    // One column per minute; the group names are quoted. Control reads 5 in the first minute and
    // the free group reads 0.
    EXPECT_NE(csv.find("Group/Time[m];1.0;2.0\r\n\"000_Control\";5;0\r\n\"001_Free\";0;0\r\n"), std::string::npos) << csv;
    // Frames exist for the dip samples 100 and 200 but not for 150, where no channel dips.
    EXPECT_TRUE(home.Exists("p00001/20240316_0900/bmp/00100.bmp"));
    EXPECT_TRUE(home.Exists("p00001/20240316_0900/bmp/00200.bmp"));
    EXPECT_FALSE(home.Exists("p00001/20240316_0900/bmp/00150.bmp"));
#ifdef VONDREL_SCREENSHOT_DIR
    QDir().mkpath(VONDREL_SCREENSHOT_DIR);
    w.Picreal->Image().save(QString(VONDREL_SCREENSHOT_DIR) + "/browser_tracking.png");
#endif
    platform::SetListSeparatorForTest("");
}

// The frames go only into the recording's own "bmp" folder: a link planted
// at that name (to a folder elsewhere) takes no frame, and the play says so
// once, naming the folder, then plays on to its end.
TEST_F(EditorTrackWindowTest, TrackingSavesNoFrameThroughALinkAtItsFramesFolderAndSaysSo) {
    TempFolder outside;
    w.m_config = GridPlate(2, 3, 8);
    w.m_config.setup.rtBuffer = 500;
    home.Write("p00001/20240316_0900/0.bin", RawFile({{16 * 3 + 4, {100}}, {16 * 5 + 4, {100, 200}}}));
    // The link is planted before prepare, so prepare finds a "bmp" entry already in place.
    std::filesystem::create_directory_symlink(outside.Path(), run + "/bmp");
    w.chk_bmp->setChecked(true);
    w.cmd_track->click();  // prepares
    w.m_track_tick_ms = 0;
    // Exactly one message is expected, at the first frame 00100, even though every later frame
    // fails too.
    boxes.ExpectMessage("Error writing " + run + "/bmp/00100.bmp\r\nThe folder " + run +
                        "/bmp is a link: nothing is written through it.");
    w.cmd_track->click();  // plays
    ASSERT_TRUE(PumpUntil([&] { return !opener.opened.empty(); }));
    EXPECT_TRUE(boxes.Done());
    EXPECT_EQ(w.Txtpage->text().toStdString(), "500/500");
    // Nothing reaches the link's target, and the link itself is not replaced by a real folder.
    EXPECT_TRUE(platform::ListFolder(outside.Path()).empty());
    EXPECT_TRUE(std::filesystem::is_symlink(run + "/bmp"));
}

// A recording folder swapped for a link (to a recording kept elsewhere)
// once its walk is loaded gets no "bmp" folder made where the link leads
// when the play starts with "save frames": the first frame says why, naming
// the linked folder, and nothing is added where the link leads.
TEST_F(EditorTrackWindowTest, TrackingMakesNoFramesFolderThroughALinkedRecordingFolder) {
    TempFolder outside;
    w.m_config = GridPlate(2, 3, 8);
    w.m_config.setup.rtBuffer = 500;
    home.Write("p00001/20240316_0900/0.bin", RawFile({{16 * 3 + 4, {100}}, {16 * 5 + 4, {100, 200}}}));
    w.cmd_track->click();  // prepares: the walk is loaded
    // The swap below must happen after the walk is loaded and before play starts.
    ASSERT_TRUE(w.m_track.loaded());
    const std::string kept = outside / "recording";
    // Moves the recording away and puts a link to it at the old path, so the window's path now
    // leads through a link.
    std::filesystem::rename(run, kept);
    std::filesystem::create_directory_symlink(kept, run);
    const std::vector<std::string> before = platform::ListFolder(kept);
    w.chk_bmp->setChecked(true);
    w.m_track_tick_ms = 0;
    // Only the first message is checked; any further ones are allowed.
    boxes.AllowAnyMessages();
    w.cmd_track->click();  // plays
    // Checked right after the play click, before any events are pumped, so the play start itself
    // made no bmp folder.
    EXPECT_FALSE(std::filesystem::exists(kept + "/bmp"));
    ASSERT_TRUE(PumpUntil([&] { return !w.Timer_play->isActive(); }));
    ASSERT_FALSE(boxes.Shown().empty());
    // Here the link named is the recording folder itself, not its bmp folder.
    EXPECT_EQ(boxes.Shown().front(), "Error writing " + run + "/bmp/00100.bmp\r\nThe folder " + run +
                                         " is a link: nothing is written through it.");
    EXPECT_EQ(platform::ListFolder(kept), before);
    EXPECT_TRUE(std::filesystem::is_symlink(run));
}

TEST_F(EditorTrackWindowTest, ExportDataFinishesTheWalkAndUnloadedTablesNeverPlay) {
    w.m_config = GridPlate(2, 3, 8);
    w.m_config.setup.rtBuffer = 500;
    // Dips on two channels at samples 100 and 200; the separator is left at its default, so the
    // CSV uses commas.
    home.Write("p00001/20240316_0900/0.bin", RawFile({{16 * 3 + 4, {100}}, {16 * 3 + 6, {200}}}));
    w.cmd_track->click();
    // Export Data finishes the walk without the timer, sets mode 99 and opens the report.
    w.mn_datatrack_Click();
    EXPECT_EQ(w.m_view_mode, 99);
    EXPECT_EQ(opener.opened, std::vector<std::string>{run + "/travel_report.csv"});
    EXPECT_NE(home.Read("p00001/20240316_0900/travel_report.csv").find("\"000_Free\",9,0\r\n"), std::string::npos);

    // Without counts.bin: told on every click, never played.
    std::remove((run + "/counts.bin").c_str());
    // Each click shows the message again, because nothing from the failed prepare is kept.
    boxes.ExpectMessage("Activity file not Found");
    w.cmd_track->click();
    boxes.ExpectMessage("Activity file not Found");
    w.cmd_track->click();
    EXPECT_FALSE(w.Timer_play->isActive());
    // Calling the timer slot directly still starts nothing while no tables are loaded.
    w.Timer_play_Timer();
    EXPECT_FALSE(w.Timer_play->isActive());
    EXPECT_TRUE(boxes.Done());
}

TEST_F(EditorTrackWindowTest, PlateConfigEditsTheLinesRecordingAndTheReopenReadsTheSavedGroups) {
    // A w6 project whose plate map gives wells A1..B3 one channel each.
    std::string setup = "\"Project Setup: <Num_proj>,<Name>,<Working_folder>,<Plate_format>\"\r\n";
    setup += "00002,\"Larvae\",\"C:\\data\\\",\"w6\"\r\n";
    for (int i = 3; i <= 20; ++i) setup += (i % 2 ? "\"header\"" : i == 10 ? "1,0,1,28,0,0" : "1,2,3,4,5,6") + std::string("\r\n");
    home.Write("p00002/setup.dat", setup);
    const std::string folder = "p00002/20240316_0900";
    home.Write(folder + "/setup.dat", setup);
    // One-line placeholder files, so the recording opens with no real groups saved.
    for (const char* f : {"status.dat", "threshld.dat", "groups.dat", "chgroup.dat"}) home.Write(folder + "/" + f, "\"h\"\r\n");
    home.Write(folder + "/counts.bin", CountsFile(1));
    // Gives the recording the list name "Second run" used to find its row.
    WriteSubprojectFile(home / folder, "Second run", "");
    // The w6 plate map puts wells A1..B3 on beam 0 of channels 0..5.
    home.Write("w6.dat", CrLf({"\"Plate map\",\"w6\"", "2,8,0,3,8,0", "\"<Label>, <Well>, <Beam>\"", "\"A1.0\",0,0",
                               "\"B1.0\",1,0", "\"A2.0\",2,0", "\"B2.0\",3,0", "\"A3.0\",4,0", "\"B3.0\",5,0"}));
    // Returns the first project-list row whose text contains `part`, or −1 if none does.
    auto row = [&](const std::string& part) {
        for (int i = 0; i < w.Listpj->count(); ++i)
            if (w.Listpj->item(i)->text().toStdString().find(part) != std::string::npos) return i;
        return -1;
    };
    // With no acquisition path set, ListProjects starts from the project list.
    w.m_acquisition_path.clear();
    w.ListProjects(true);
    w.Listpj->setCurrentRow(row("p00002"));
    w.Listpj_DblClick();
    w.Listpj->setCurrentRow(row("Second run"));
    w.Listpj_DblClick();
    ASSERT_EQ(w.m_acquisition_path, home / folder);

    // The row is found again because opening the recording rebuilt the list.
    w.Listpj->setCurrentRow(row("Second run"));
    w.lst_plateconfig_Click();
    EXPECT_EQ(w.m_view_mode, 3);
    EXPECT_FALSE(w.frame_plotbutton->isEnabled());
    // A 2×3 plate allows four block shapes, and "01x03" is chosen at first.
    EXPECT_EQ(Items(w.Combo_sets), (std::vector<std::string>{"01x01 [RowsxColumn]", "02x01 [RowsxColumn]",
                                                             "01x03 [RowsxColumn]", "02x03 [RowsxColumn]"}));
    EXPECT_EQ(w.Combo_sets->currentIndex(), 2);
    // 01x01 makes one group per well: six groups plus the free item make 7.
    w.Combo_sets->setCurrentIndex(0);
    w.cmd_goset->click();
    EXPECT_EQ(w.combogrup2->count(), 7);

    // Saving also leaves the editor and reopens the recording from disk.
    boxes.ExpectMessage("Do you like to Save Changes?", platform::Reply::Yes);
    boxes.ExpectMessage("New Groups applied and saved");
    w.cmdcancelgrups->click();
    EXPECT_EQ(w.m_view_mode, 0);
    EXPECT_TRUE(home.Exists(folder + "/groups.bak"));
    // The reopened recording holds the groups just saved.
    EXPECT_EQ(w.m_config.channelGroup[5], 5);
    EXPECT_EQ(w.m_config.channelGroup[6], -1);
    EXPECT_EQ(w.m_config.groupNames[5], "Group5");
    EXPECT_EQ(w.combogrup->itemText(5).toStdString(), "005_Group5");
    EXPECT_TRUE(boxes.Done());
}

}  // namespace
}  // namespace vondrel::testing
