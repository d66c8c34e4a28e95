// The decisions of a window close that do not need the instrument: the
// sample period, the temperature conversion, the climate control around the
// set-point and the light by the hour. Each returns what the tick should set
// or send; none talks to the instrument.
#pragma once

#include <cstdint>
#include <optional>

#include "acquisition/AcquisitionState.h"
#include "platform/Clock.h"

namespace vondrel {

// Seconds per sample of a window of `window_length` samples that took
// `window_days` (a date-time difference in days), rounded to 3 decimals.
double SecondsPerSample(double window_days, int window_length);

// Degrees Celsius of a raw temperature byte with the sensor line
// g_temp_slope, g_temp_offset.
double TemperatureFromRaw(int raw);

// A point in time as the run's date-times count it: days (with fractions)
// since the clock's epoch. Differences of two such values are day counts.
double ToDays(platform::TimePoint t);

// Station address of the temperature query: 0 in single-station operation,
// 3 otherwise.
int TemperatureAddress(const AcquisitionState& st);

// Takes a raw temperature byte: g_temperature and m_temperature_text
// (format "0.0"). A query without a reply (raw below 0) is no reading:
// g_temperature 0 (the records' and reports' "no reading"), the text "--",
// and m_temperature_missing set until a reading comes back. While the sensor
// line is unread (g_sensor_line_unread) no byte is a reading. A reading ends a
// hold of the climate for want of replies (HoldClimateWithoutReplies).
void ApplyTemperatureReading(AcquisitionState& st, int raw);

// The longest the heater or cooler runs while the instrument gives no reply:
// the temperature it runs on is then that old at most, and it is switched
// off (the instrument may still hear the program while its replies are lost).
inline constexpr double kNoReplyClimateSeconds = 5.0;

// After a request of the tick, which began at `request_start` (days on the
// elapsed-time clock) and ended at `now`: a request that took a reply
// (`replied`) ends a series without replies; one that took none begins it
// or goes on with it. Once a series has lasted kNoReplyClimateSeconds,
// heating and cooling are held off (m_climate_held, the actuator off, the
// direction kept) until a temperature is read again
// (ApplyTemperatureReading). True only when the hold begins on a climate
// that was driven (the temperature control on, or the heater or cooler
// running): the off state is then to be sent and said.
bool HoldClimateWithoutReplies(AcquisitionState& st, bool replied, double request_start, double now);

// At the start of every request the running tick writes to the instrument,
// whatever it asks (the priming, the sample reads, the temperature, an
// actuator state), with the replies the link has taken so far (`replies`,
// LastReplyNumber) at `now`: the request before it took a reply when the
// count moved since then. HoldClimateWithoutReplies for that request; the
// first request after Play or resume only starts the count.
bool HoldClimateAtRequest(AcquisitionState& st, uint64_t replies, double now);

// A silence of the instrument this long may have been a restart of it (a
// power blip behind a link that stayed up): it would have come back with
// its start settings.
inline constexpr double kInstrumentRestartSeconds = 1.0;

// A reply taken at `now` (days on the elapsed-time clock), before the
// series without replies is ended: when that series lasted
// kInstrumentRestartSeconds, m_instrument_check_due is set.
void NoteReplyAfterSilence(AcquisitionState& st, double now);

// Temperature in tenths of a degree as the counts record stores it:
// x 10, rounded half to even (23.25 -> 232, 23.75 -> 238), held within the
// 16-bit range.
int16_t TemperatureTenths(double temperature);

// Heating direction (-1 heat, 0 cool) and temperature actuator (-1 on, 0 off).
struct ClimateState {
    int16_t heating = 0;
    int16_t actuator_on = 0;
    bool operator==(const ClimateState&) const = default;
};

// Climate control for a reading `temperature` and a set-point: off (and
// direction cool) when the control is not enabled (-1) or the reading is at
// or outside 10..38 degrees; the direction follows the side on which the
// reading is 0.5 degrees or more away and the actuator runs only when it is
// 0.6 degrees or more away; within 0.5 degrees the actuator is off and the
// direction is kept from `current`.
ClimateState DecideClimate(double temperature, double setpoint, int16_t temp_control, ClimateState current);

// Light by the clock: with the schedule on (-1), the light goes on when the
// wall clock has shown the on-hour (hh:00) since the last look and off when
// it has shown the off-hour; when both were shown the later decides (off
// when they are the same hour). Otherwise, or with the schedule off, it
// keeps `light_on`, so a change by hand lasts until the next named hour. The
// times are compared as the clock shows them: an hour the change to summer
// time skips counts as shown when the clock jumps past it, and a pause or a
// stall that spans a named hour switches at the next look. Without an
// earlier look the hour of `now` counts as the time looked at.
int16_t LightByHour(const std::optional<platform::LocalTime>& last_look, const platform::LocalTime& now, int on_hour,
                    int off_hour, int16_t light_schedule, int16_t light_on);

// Steps 1, 3 and 4 of a window close on the state: the seconds per sample
// from m_window_start to `now_days` (both days on the elapsed-time clock),
// the climate decision for g_temperature and g_temperature_setpoint (none
// while the temperature is missing: the actuators keep their state), and the
// light for the wall-clock time `local_now` (LightByHour, looking back to
// m_light_last_look, which becomes `local_now`). The temperature
// reading itself (and m_temperature_text) is the caller's, as is sending the
// actuator state afterwards.
void DecideWindowClose(AcquisitionState& st, double now_days, const platform::LocalTime& local_now, int on_hour,
                       int off_hour);

// Body-bends display position: +64 per window, back to 0 at the limit.
void AdvanceBendsPlot(AcquisitionState& st);

}  // namespace vondrel
