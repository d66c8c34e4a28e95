// "Factory Settings" and the sensor record read at connect, against the
// simulated instrument.
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "RunFixture.h"
#include "device/FactoryCal.h"
#include "device/qt/Frm_Factory.h"
#include "platform/Files.h"

namespace vondrel {
namespace {

using testing::RunTest;

// The run fixture provides `StartRun`, the simulator `sim`, the message-box queue `boxes` and
// `main()`.
class FactorySettings : public RunTest {};

TEST_F(FactorySettings, ConnectReadsTheRecordAndTheWindowShowsIt) {
    // The `--factory` option gives the simulator a sensor record, which the connection reads and
    // turns into validity and a temperature offset.
    StartRun(true, {"--factory", "0,3,24,1,19,219,0"});
    EXPECT_EQ(g_factory_cal_valid, kTrue);
    EXPECT_DOUBLE_EQ(g_temp_offset, -1.9);
    main().mn_factory->trigger();
    Frm_Factory& f = FrmFactory();
    EXPECT_FALSE(main().isVisible());
    EXPECT_TRUE(f.isVisible());
    // Opening the window hides the main window and starts the temperature timer; closing it stops
    // the timer and shows the main window again.
    EXPECT_TRUE(f.Timer_temp->isActive());
    EXPECT_EQ(f.lblserial->text(), "SERIAL : QVRN00042");
    EXPECT_EQ(f.txt_mensaje->text(), "OK Last Factory Calibration 03/24 [mm/yy]");
    EXPECT_EQ(f.txt_set_temp->text(), "25.0");
    sim->Set("raw-temperature", "100");
    f.Timer_temp_Timer();
    EXPECT_EQ(f.txt_current_temp->text(), "20.0");  // 100 x 0.219 - 1.9
    QDir().mkpath(VONDREL_SCREENSHOT_DIR);
    ASSERT_TRUE(f.grab().save(QString(VONDREL_SCREENSHOT_DIR) + "/factory_settings.png"));
    f.close();
    EXPECT_FALSE(f.Timer_temp->isActive());
    EXPECT_TRUE(main().isVisible());
}

TEST_F(FactorySettings, SetWritesTheRecordThatTheNextConnectionReads) {
    StartRun(true, {"--raw-temperature", "100"});
    main().mn_factory_Click();
    Frm_Factory& f = FrmFactory();
    g_sensor_line_unread = true;  // as after a connection that could not read the record
    // A decimal comma is accepted as well as a point.
    f.txt_set_temp->setText("25,0");
    f.Cmd_temp_Click();
    EXPECT_EQ(f.txt_mensaje->text(), "OK Last Factory Calibration 03/26 [mm/yy]");
    EXPECT_EQ(sim->Command("get factory"), "ok 00 03 1A 00 1F DB 00 00");
    EXPECT_NEAR(g_temp_offset, 3.1, 1e-9);
    EXPECT_FALSE(g_sensor_line_unread);  // the line written is the line
    // Disconnecting, clearing the offset and connecting again shows that the offset is read back
    // from the instrument's record.
    main().Cmd_disconnect_Click();
    g_temp_offset = 0;
    main().cmd_connect_Click();
    EXPECT_EQ(g_factory_cal_valid, kTrue);
    EXPECT_EQ(g_factory_cal_month, 3);
    EXPECT_EQ(g_factory_cal_year, 26);
    EXPECT_NEAR(g_temp_offset, 3.1, 1e-9);
}

TEST_F(FactorySettings, RefusedSetsWriteNothingAndAFailedWriteLeavesNonCalibrated) {
    StartRun(true, {"--raw-temperature", "none"});
    main().mn_factory_Click();
    Frm_Factory& f = FrmFactory();
    const std::string before = sim->Command("get factory");
    // Each `ExpectMessage` names the next message box; with no raw temperature the first Set ends
    // in "COM Error".
    boxes.ExpectMessage("COM Error");
    f.Cmd_temp_Click();
    f.txt_set_temp->setText("3.9");
    // 3.9 lies below the 4°C lower bound, so it is refused before anything is written.
    boxes.ExpectMessage("invalid Calibration Parameter: value must be between 4°C and 50°C");
    f.Cmd_temp_Click();
    sim->Set("raw-temperature", "0");
    f.txt_set_temp->setText("10.1");
    // With a raw reading of 0, a set point of 10.1 needs an offset beyond 10°C, so it is refused.
    boxes.ExpectMessage("invalid Calibration Parameter: offset must be between -10°C and 10°C");
    f.Cmd_temp_Click();
    // None of the three refusals changed the stored record, and the window still shows the record
    // read at connect.
    EXPECT_EQ(sim->Command("get factory"), before);
    EXPECT_EQ(f.txt_mensaje->text(), "OK Last Factory Calibration 01/25 [mm/yy]");

    sim->Set("raw-temperature", "100");
    // The simulator leaves register 203 unanswered, so the write fails at the register named in
    // the expected message.
    sim->Set("no-echo", "reg:203");
    // The write's 29 unanswered exchanges wait a fifth of their read
    // time-outs, still ample for the temperature and the resynchronisations.
    platform::SetReplyTimeoutScale(0.2);
    f.txt_set_temp->setText("25");
    g_sensor_line_unread = true;  // a failed write leaves a line that was not read as it was
    boxes.ExpectMessage("Ops...Data Writing ERROR: reg(203)... Check COM and Try again");
    f.Cmd_temp_Click();
    // A failed write leaves the window saying "NON Calibrated" and the offset at zero.
    EXPECT_EQ(f.txt_mensaje->text(), "NON Calibrated");
    EXPECT_DOUBLE_EQ(g_temp_offset, 0.0);
    EXPECT_TRUE(g_sensor_line_unread);
    // The global is cleared so that later tests do not start with an unread line.
    g_sensor_line_unread = false;
}

TEST_F(FactorySettings, MenuRefusedOfflineAndDuringARun) {
    // Both refusals use the same text: one for offline mode, one for a run in progress; `Done`
    // confirms that both expected messages were shown.
    StartRun(false);
    const std::string refusal = "Only possible to access in: ONLINE mode and STOP experiment";
    g_offline = kTrue;
    boxes.ExpectMessage(refusal);
    main().mn_factory_Click();
    g_offline = 0;
    g_run_state = 1;
    boxes.ExpectMessage(refusal);
    main().mn_factory_Click();
    g_run_state = 0;
    EXPECT_TRUE(boxes.Done());
}

}  // namespace
}  // namespace vondrel
