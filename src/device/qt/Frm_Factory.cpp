/*
 * Manages the temperature sensor's factory calibration window. It shows the serial, the
 * calibration state and, while the window is shown, a raw temperature reading once per timer tick,
 * converted with the shared slope and offset globals. The constructor builds the widgets and runs
 * Form_Load. Showing the window starts the timer through Form_Activate, and closing it stops the
 * timer and hides the window. SET turns the current raw reading and the typed target into
 * calibration registers and writes them to the instrument.
 */
#include "device/qt/Frm_Factory.h"
#include "platform/qt/NamedWidget.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "device/COM_Module.h"
#include "device/DevicePort.h"
#include "device/FactoryCal.h"
#include "device/ModCOMM.h"
#include "device/PortHold.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/Numbers.h"
#include "store/Globals.h"

namespace vondrel {

namespace {

// The raw reading becomes degrees by raw * slope + offset, shown with one decimal.
QString TemperatureText(int raw) { return QString::fromStdString(FormatFixed(raw * g_temp_slope + g_temp_offset, 1)); }

}  // namespace

Frm_Factory::Frm_Factory(QWidget* parent) : QWidget(parent) {
    setObjectName("Frm_Factory");
    setWindowTitle("Factory Settings");
    resize(360, 200);
    lblserial = Named(new QLabel("SERIAL :", this), "lblserial");
    lblserial->setGeometry(20, 10, 320, 20);
    Frame1 = Named(new QGroupBox("Temperature Sensing Calibration", this), "Frame1");
    Frame1->setGeometry(10, 40, 340, 150);
    txt_mensaje = Named(new QLabel("Non Calibrated", Frame1), "txt_mensaje");
    // These labels use plain text, so strings set later are shown as written rather than parsed as
    // rich text.
    for (QLabel* l : {lblserial, txt_mensaje}) l->setTextFormat(Qt::PlainText);
    txt_mensaje->setGeometry(10, 25, 320, 20);
    Label_current = Named(new QLabel("Current value =", Frame1), "Label_current");
    Label_current->setGeometry(10, 60, 110, 22);
    txt_current_temp = Named(new QLineEdit(Frame1), "txt_current_temp");
    txt_current_temp->setGeometry(125, 60, 70, 22);
    txt_current_temp->setReadOnly(true);
    txt_set_temp = Named(new QLineEdit(Frame1), "txt_set_temp");
    txt_set_temp->setGeometry(125, 100, 70, 22);
    Cmd_temp = Named(new QPushButton("SET", Frame1), "Cmd_temp");
    Cmd_temp->setGeometry(210, 100, 80, 24);
    Timer_temp = Named(new QTimer(this), "Timer_temp");
    // The timer is only configured here; Form_Activate starts it each time the window is shown.
    Timer_temp->setInterval(platform::ScaledMs(1000));

    connect(Cmd_temp, &QPushButton::clicked, this, [this] { Cmd_temp_Click(); });
    // Like every timer handler, the reading waits its turn while another
    // operation holds the instrument port.
    connect(Timer_temp, &QTimer::timeout, this, [this] {
        // A tick that comes while the port is held is skipped, not queued, and the next tick reads
        // instead.
        if (!PortHeld()) Timer_temp_Timer();
    });
    Form_Load();
}

void Frm_Factory::Form_Load() {
    // When no valid calibration is stored, the shared offset and slope are reset to their
    // defaults, so every later reading uses them.
    if (g_factory_cal_valid == kTrue) {
        txt_mensaje->setText(QString::fromStdString(FactoryCalibratedText(g_factory_cal_month, g_factory_cal_year)));
    } else {
        txt_mensaje->setText("NON Calibrated");
        g_temp_offset = kDefaultTempOffset;
        g_temp_slope = kDefaultTempSlope;
    }
    txt_set_temp->setText(QString::fromStdString(FormatFixed(25, 1)));
    txt_current_temp->setText(QString::fromStdString(FormatFixed(0, 1)));
}

void Frm_Factory::Form_Activate() {
    Timer_temp->start();
    lblserial->setText(QString::fromStdString("SERIAL : QVRN" + FormatPadded(g_device_serial, 5)));
    lblserial->repaint();
}

void Frm_Factory::Timer_temp_Timer() {
    // The port hold spans the one temperature query.
    PortHold hold;
    txt_current_temp->setText(TemperatureText(QueryByte(kCmdTemperature, 0, 0)));
}

void Frm_Factory::Cmd_temp_Click() {
    PortHold hold;
    // The plan uses this raw reading, the current slope, the typed target, the month and the
    // two-digit year. A refusal shows a box and returns before anything is written or stored.
    const int raw = QueryByte(kCmdTemperature, 0, 0);
    const platform::LocalTime today = platform::ToLocal(platform::Now());
    const FactorySetPlan plan =
        PlanFactorySet(raw, g_temp_slope, txt_set_temp->text().toStdString(), today.month, today.year % 100);
    if (!plan.refusal.empty()) {
        platform::MsgBox(plan.refusal);
        return;
    }
    // The month and year are stored before the writes, so they stay set even when a write fails
    // and the label shows NON Calibrated.
    g_factory_cal_month = static_cast<int16_t>(today.month);
    g_factory_cal_year = static_cast<int16_t>(today.year % 100);
    bool ok = true;
    // Registers go to consecutive addresses starting at kFactoryWriteRegister. The loop stops at
    // the first result other than 1, and later registers are not written.
    for (size_t i = 0; i < plan.registers.size() && ok; ++i) {
        int16_t result = 0;
        WriteFactoryRegister(kFactoryWriteRegister + static_cast<int>(i), plan.registers[i], result);
        ok = result == 1;
    }
    if (ok) {
        // Only the offset changes, and only when every register write returned 1; the slope stays
        // as it was.
        g_temp_offset = plan.offset;
        g_sensor_line_unread = false;  // the line is now the one written
        txt_mensaje->setText(QString::fromStdString(FactoryCalibratedText(g_factory_cal_month, g_factory_cal_year)));
    } else {
        txt_mensaje->setText("NON Calibrated");
    }
}

void Frm_Factory::Form_Unload() {
    Timer_temp->stop();
    // The unload callback runs only when one was set.
    if (onUnload) onUnload();
}

void Frm_Factory::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Form_Activate();
}

void Frm_Factory::closeEvent(QCloseEvent* event) {
    Form_Unload();
    // The close is refused and the window only hidden, so the widget and its fields survive until
    // it is shown again.
    event->ignore();
    hide();
}

}  // namespace vondrel
