#include "acquisition/WindowClose.h"

#include <chrono>

#include "acquisition/AcquisitionGlobals.h"
#include "acquisition/Conditioning.h"
#include "platform/Numbers.h"

namespace vondrel {

double SecondsPerSample(double window_days, int window_length) {
    if (window_length < 1) return 0;
    return RoundDecimals(window_days * 1440.0 * 60.0 / window_length, 3);
}

double ToDays(platform::TimePoint t) {
    return std::chrono::duration<double, std::ratio<86400>>(t.time_since_epoch()).count();
}

int TemperatureAddress(const AcquisitionState& st) { return st.SingleStation() ? 0 : 3; }

void ApplyTemperatureReading(AcquisitionState& st, int raw) {
    // A raw byte read on a line that is only a guess (the instrument's own
    // line could not be read) tells no temperature either: the plate could be
    // degrees away from it, and the climate control must not hold it there.
    st.m_temperature_missing = raw < 0 || g_sensor_line_unread;
    g_temperature = st.m_temperature_missing ? 0.0 : TemperatureFromRaw(raw);
    st.m_temperature_text = st.m_temperature_missing ? "--" : FormatFixed(g_temperature, 1);
    if (!st.m_temperature_missing) {
        st.m_climate_held = false;
        st.m_no_reply_since.reset();
    }
}

void NoteReplyAfterSilence(AcquisitionState& st, double now) {
    if (!st.m_no_reply_since || (now - *st.m_no_reply_since) * 86400.0 < kInstrumentRestartSeconds) return;
    st.m_instrument_check_due = true;
}

bool HoldClimateWithoutReplies(AcquisitionState& st, bool replied, double request_start, double now) {
    if (replied) {
        NoteReplyAfterSilence(st, now);
        st.m_no_reply_since.reset();
        return false;
    }
    if (!st.m_no_reply_since) st.m_no_reply_since = request_start;
    if (st.m_climate_held || (now - *st.m_no_reply_since) * 86400.0 < kNoReplyClimateSeconds) return false;
    st.m_climate_held = true;
    // Nothing heats or cools with the control off and the actuator off:
    // there is nothing to switch off, and nothing to say.
    const bool driven = st.m_temp_control == -1 || st.m_temp_actuator_on == -1;
    st.m_temp_actuator_on = 0;
    return driven;
}

bool HoldClimateAtRequest(AcquisitionState& st, uint64_t replies, double now) {
    const std::optional<AcquisitionState::RequestLook> before = st.m_last_request;
    st.m_last_request = AcquisitionState::RequestLook{replies, now};
    if (!before) return false;
    return HoldClimateWithoutReplies(st, replies != before->replies, before->at, now);
}

double TemperatureFromRaw(int raw) { return raw * g_temp_slope + g_temp_offset; }

int16_t TemperatureTenths(double temperature) { return RoundToLevel(temperature * 10.0); }

ClimateState DecideClimate(double temperature, double setpoint, int16_t temp_control, ClimateState current) {
    const double t = temperature, s = setpoint;
    if (t <= 10.0 || t >= 38.0 || temp_control != -1) return {0, 0};
    ClimateState next = current;
    if (t > s - 0.5 && t < s + 0.5) {
        next.actuator_on = 0;
    } else if (t >= s + 0.5) {
        next.heating = 0;
        next.actuator_on = t >= s + 0.6 ? int16_t{-1} : int16_t{0};
    } else {
        next.heating = -1;
        next.actuator_on = t <= s - 0.6 ? int16_t{-1} : int16_t{0};
    }
    return next;
}

namespace {

// A wall-clock reading as seconds on a count that follows the dates and the
// hours shown (not the seconds that passed): a change of the clock's offset
// moves it as it moves the hands.
int64_t WallSeconds(const platform::LocalTime& t) {
    // Days since 1970-01-01 of the proleptic Gregorian calendar.
    const int64_t y = t.year - (t.month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t mp = (t.month + 9) % 12;
    const int64_t doy = (153 * mp + 2) / 5 + t.day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

// The last time the wall clock showed `hour`:00:00 at or before `now`.
int64_t LastShown(int64_t now, int hour) {
    const int64_t day = now - ((now % 86400) + 86400) % 86400;
    const int64_t at = day + int64_t{hour} * 3600;
    return at <= now ? at : at - 86400;
}

}  // namespace

int16_t LightByHour(const std::optional<platform::LocalTime>& last_look, const platform::LocalTime& now, int on_hour,
                    int off_hour, int16_t light_schedule, int16_t light_on) {
    if (light_schedule != -1) return light_on;
    const int64_t wallNow = WallSeconds(now);
    // Without an earlier look, the hour of now is the time looked at.
    const int64_t since = last_look ? WallSeconds(*last_look) : wallNow - wallNow % 3600 - 1;
    const int64_t on = LastShown(wallNow, on_hour), off = LastShown(wallNow, off_hour);
    const bool onPassed = on > since, offPassed = off > since;
    // The later of the two named times passed decides; off wins a tie.
    if (offPassed && (!onPassed || off >= on)) return 0;
    if (onPassed) return -1;
    return light_on;
}

void DecideWindowClose(AcquisitionState& st, double now_days, const platform::LocalTime& local_now, int on_hour,
                       int off_hour) {
    st.m_seconds_per_sample = SecondsPerSample(now_days - st.m_window_start, st.WindowLength());
    // Without a reading nothing tells how warm the plate is: the heater or
    // cooler is switched off as for a reading out of range, whatever the
    // set-point, until readings come back.
    const ClimateState climate =
        st.m_temperature_missing
            ? ClimateState{0, 0}
            : DecideClimate(g_temperature, g_temperature_setpoint, st.m_temp_control, {st.m_heating, st.m_temp_actuator_on});
    st.m_heating = climate.heating;
    st.m_temp_actuator_on = climate.actuator_on;
    st.m_light_on = LightByHour(st.m_light_last_look, local_now, on_hour, off_hour, st.m_light_schedule, st.m_light_on);
    st.m_light_last_look = local_now;
}

void AdvanceBendsPlot(AcquisitionState& st) {
    st.m_bends_plot_offset = static_cast<int16_t>(st.m_bends_plot_offset + 64);
    if (st.m_bends_plot_offset >= st.m_bends_plot_limit) st.m_bends_plot_offset = 0;
}

}  // namespace vondrel
