// Decisions of the window close: sample period, temperature, climate control
// around the set-point, light by the hour.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "AcquisitionTestSupport.h"
#include "acquisition/WindowClose.h"

using namespace vondrel;
using vondrel::testing::AcquisitionTest;
using vondrel::testing::Ticked;

namespace {

class WindowClose : public AcquisitionTest {};

TEST_F(WindowClose, SecondsPerSampleToThreeDecimals) {
    struct Case {
        double seconds;
        int samples;
        double expected;
    } cases[] = {
        {45.0, 500, 0.09},
        {45.4321, 500, 0.091},   // 0.0908642
        {70.0, 500, 0.14},
        {0.0, 500, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_DOUBLE_EQ(SecondsPerSample(c.seconds / 86400.0, c.samples), c.expected);
    }
}

TEST_F(WindowClose, TemperatureConversionAndTenths) {
    EXPECT_DOUBLE_EQ(TemperatureFromRaw(100), 21.9);
    g_temp_offset = -1.5;
    EXPECT_DOUBLE_EQ(TemperatureFromRaw(100), 20.4);

    struct Case {
        double degrees;
        int16_t tenths;
    } cases[] = {{23.25, 232}, {23.75, 238}, {23.26, 233}, {21.9, 219}, {-0.219, -2}, {-0.25, -2}, {0.0, 0}};
    for (const auto& c : cases) EXPECT_EQ(TemperatureTenths(c.degrees), c.tenths) << c.degrees;
}

// Set-point 25.0: the direction follows the side 0.5 degrees or more away,
// the actuator runs 0.6 degrees or more away; within 0.5 the direction stays.
TEST_F(WindowClose, ClimateControlAroundTheSetPoint) {
    const ClimateState heat_on{-1, -1}, cool_on{0, -1};
    struct Case {
        const char* name;
        double temperature;
        int16_t control;
        ClimateState before, after;
    } cases[] = {
        {"25.55 cools, actuator off", 25.55, -1, heat_on, {0, 0}},
        {"25.7 cools", 25.7, -1, heat_on, {0, -1}},
        {"24.45 heats, actuator off", 24.45, -1, cool_on, {-1, 0}},
        {"24.3 heats", 24.3, -1, cool_on, {-1, -1}},
        {"25.2 keeps heating direction", 25.2, -1, heat_on, {-1, 0}},
        {"25.2 keeps cooling direction", 25.2, -1, cool_on, {0, 0}},
        {"24.8 keeps heating direction", 24.8, -1, heat_on, {-1, 0}},
        {"10.0 is off", 10.0, -1, heat_on, {0, 0}},
        {"38.0 is off", 38.0, -1, heat_on, {0, 0}},
        {"-0.2 is off", -0.219, -1, heat_on, {0, 0}},
        {"10.1 heats", 10.1, -1, cool_on, {-1, -1}},
        {"37.9 cools", 37.9, -1, heat_on, {0, -1}},
        {"control disabled", 20.0, 0, heat_on, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecideClimate(c.temperature, 25.0, c.control, c.before), c.after);
    }
}

// The light by the hour on the program's clock in Europe/Berlin: each case
// is a run's looks (Play, then window closes) at UTC times, with a change by
// hand before a look where one is given, and the light after each look.
// 2027-03-28 01:00 UTC the clock jumps from 02:00 to 03:00 (summer time);
// 2027-10-31 01:00 UTC it goes back from 03:00 to 02:00.
class LightByTheHour : public WindowClose {
protected:
    void SetUp() override {
        WindowClose::SetUp();
        const char* tz = std::getenv("TZ");
        if (tz != nullptr) savedTz_ = tz;
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    void TearDown() override {
        platform::SetClockForTest({});
        if (savedTz_) ::setenv("TZ", savedTz_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
        WindowClose::TearDown();
    }
    std::optional<std::string> savedTz_;
};

platform::TimePoint Utc(int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = 2027 - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    return std::chrono::system_clock::from_time_t(::timegm(&tm));
}

TEST_F(LightByTheHour, SwitchesWhenTheNamedTimeWasPassedSinceTheLastLook) {
    struct Look {
        platform::TimePoint utc;
        int16_t light;      // after the look
        int16_t hand = 1;   // 0 or -1: set by hand just before the look
    };
    struct Case {
        const char* name;
        int on, off;
        int16_t lightBefore;
        std::vector<Look> looks;  // the first is Play's: it only marks the time
    } cases[] = {
        {"the off-hour 2 skipped by summer time", 20, 2, -1,
         {{Utc(3, 28, 0, 50), -1}, {Utc(3, 28, 1, 10), 0}, {Utc(3, 28, 12, 0), 0}}},  // 01:50, 03:10, 14:00
        {"the on-hour 2 skipped by summer time", 2, 12, 0,
         {{Utc(3, 28, 0, 50), 0}, {Utc(3, 28, 1, 10), -1}, {Utc(3, 28, 9, 59), -1}, {Utc(3, 28, 10, 1), 0}}},
        {"the on-hour in summer time, the day after", 2, 12, 0,
         {{Utc(3, 28, 23, 50), 0}, {Utc(3, 29, 0, 10), -1}}},  // 01:50, 02:10 CEST
        {"autumn: the hour shown again does not switch before its time", 3, 20, 0,
         {{Utc(10, 31, 0, 50), 0}, {Utc(10, 31, 1, 10), 0}, {Utc(10, 31, 2, 5), -1}}},  // 02:50 CEST, 02:10 CET, 03:05 CET
        {"autumn: the on-hour 2 switches once", 2, 20, 0,
         {{Utc(10, 30, 23, 55), 0}, {Utc(10, 31, 0, 5), -1}, {Utc(10, 31, 1, 5), 0, 0}, {Utc(10, 31, 1, 30), 0}}},
        {"a stall across the on-hour", 8, 20, 0, {{Utc(6, 1, 5, 30), 0}, {Utc(6, 1, 7, 15), -1}}},  // 07:30, 09:15
        {"a pause over a day: the later named time decides", 8, 20, 0,
         {{Utc(6, 1, 17, 0), 0}, {Utc(6, 2, 7, 0), -1}, {Utc(6, 3, 19, 0), 0}}},  // 19:00, 09:00, 21:00
        {"a change by hand lasts until the next named hour", 8, 20, 0,
         {{Utc(6, 1, 5, 50), 0}, {Utc(6, 1, 6, 5), -1}, {Utc(6, 1, 6, 30), 0, 0}, {Utc(6, 1, 17, 59), 0},
          {Utc(6, 1, 18, 1), 0, -1}, {Utc(6, 2, 5, 59), 0}, {Utc(6, 2, 6, 1), -1}}},
        {"every other hour keeps the state", 8, 20, -1, {{Utc(6, 1, 8, 0), -1}, {Utc(6, 1, 16, 59), -1}}},
        {"equal hours leave it off", 8, 8, -1, {{Utc(6, 1, 5, 59), -1}, {Utc(6, 1, 6, 1), 0}}},
        {"dark period over midnight", 22, 6, 0,
         {{Utc(6, 1, 19, 55), 0}, {Utc(6, 1, 20, 5), -1}, {Utc(6, 2, 3, 55), -1}, {Utc(6, 2, 4, 5), 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AcquisitionState st(500);
        st.m_light_schedule = -1;
        st.m_light_on = c.lightBefore;
        platform::SetClockForTest([&] { return c.looks.front().utc; });
        st.m_light_last_look = platform::ToLocal(platform::Now());
        for (size_t i = 1; i < c.looks.size(); ++i) {
            const Look& look = c.looks[i];
            if (look.hand != 1) st.m_light_on = look.hand;
            platform::SetClockForTest([&] { return look.utc; });
            DecideWindowClose(st, 0.0, platform::ToLocal(platform::Now()), c.on, c.off);
            EXPECT_EQ(st.m_light_on, look.light) << "look " << i;
        }
    }
}

// The schedule off keeps the state whatever the hours; without an earlier
// look the hour of now counts as looked at.
TEST_F(LightByTheHour, ScheduleOffAndTheFirstLook) {
    const platform::LocalTime at8{2027, 6, 1, 8, 30, 0}, at9{2027, 6, 1, 9, 0, 0}, at20{2027, 6, 1, 20, 0, 0};
    EXPECT_EQ(LightByHour(std::nullopt, at8, 8, 20, 0, 0), 0);
    EXPECT_EQ(LightByHour(at8, at20, 8, 20, 0, -1), -1);
    EXPECT_EQ(LightByHour(std::nullopt, at8, 8, 20, -1, 0), -1);
    EXPECT_EQ(LightByHour(std::nullopt, at9, 8, 20, -1, 0), 0);
    EXPECT_EQ(LightByHour(std::nullopt, at20, 8, 20, -1, -1), 0);
}

// A query without a reply is no reading: 0 degrees (what the records and
// reports take as "no reading") and "--" until a reading comes back.
TEST_F(WindowClose, TemperatureReadingAndAddress) {
    AcquisitionState st(500);
    ApplyTemperatureReading(st, 100);
    EXPECT_DOUBLE_EQ(g_temperature, 21.9);
    EXPECT_EQ(st.m_temperature_text, "21.9");
    EXPECT_FALSE(st.m_temperature_missing);
    ApplyTemperatureReading(st, -1);
    EXPECT_EQ(g_temperature, 0.0);
    EXPECT_EQ(TemperatureTenths(g_temperature), 0);
    EXPECT_EQ(st.m_temperature_text, "--");
    EXPECT_TRUE(st.m_temperature_missing);
    ApplyTemperatureReading(st, 0);  // a real reading of raw 0
    EXPECT_EQ(st.m_temperature_text, "0.0");
    EXPECT_FALSE(st.m_temperature_missing);

    st.SetTickedStations(Ticked({2}));
    EXPECT_EQ(TemperatureAddress(st), 0);
    st.SetTickedStations(Ticked({2, 4}));
    EXPECT_EQ(TemperatureAddress(st), 3);
}

TEST_F(WindowClose, DecisionsLandInTheState) {
    AcquisitionState st(500);
    st.m_temp_control = -1;
    st.m_light_schedule = -1;
    g_temperature = 23.0;
    g_temperature_setpoint = 25.0;
    const platform::TimePoint start{};
    st.m_window_start = ToDays(start);
    DecideWindowClose(st, ToDays(start + std::chrono::seconds(45)), platform::LocalTime{2027, 1, 4, 8, 0, 0}, 8, 20);
    EXPECT_DOUBLE_EQ(st.m_seconds_per_sample, 0.09);
    EXPECT_EQ(st.m_heating, -1);
    EXPECT_EQ(st.m_temp_actuator_on, -1);
    EXPECT_EQ(st.m_light_on, -1);
}

// Without a reading nothing tells how warm the plate is: every close without
// one switches the heater or cooler off (direction cool), whatever the
// set-point and the state before; the next reading decides again.
TEST_F(WindowClose, MissingTemperatureSwitchesTheActuatorOffUntilReadingsReturn) {
    struct Case {
        double setpoint;
        int16_t heating, actuator_on;
    };
    for (const Case c : {Case{25.0, -1, -1}, Case{30.0, -1, -1}, Case{15.0, 0, -1}, Case{25.0, -1, 0}}) {
        SCOPED_TRACE(::testing::Message() << "set-point " << c.setpoint << ", heating " << c.heating);
        AcquisitionState st(500);
        st.m_temp_control = -1;
        g_temperature_setpoint = c.setpoint;
        st.m_heating = c.heating;
        st.m_temp_actuator_on = c.actuator_on;
        ApplyTemperatureReading(st, -1);
        DecideWindowClose(st, 0.0, platform::LocalTime{2027, 1, 4, 12, 0, 0}, 8, 20);
        EXPECT_EQ(st.m_heating, 0);
        EXPECT_EQ(st.m_temp_actuator_on, 0);
        EXPECT_EQ(g_temperature, 0.0);
        EXPECT_EQ(st.m_temperature_text, "--");
        // Still no reading at the next close: still off.
        DecideWindowClose(st, 0.0, platform::LocalTime{2027, 1, 4, 12, 0, 0}, 8, 20);
        EXPECT_EQ(st.m_temp_actuator_on, 0);
    }
    // The reading is back (30.66 degrees) with the set-point at 25: cool.
    AcquisitionState st(500);
    st.m_temp_control = -1;
    g_temperature_setpoint = 25.0;
    ApplyTemperatureReading(st, -1);
    DecideWindowClose(st, 0.0, platform::LocalTime{2027, 1, 4, 12, 0, 0}, 8, 20);
    ApplyTemperatureReading(st, 140);
    DecideWindowClose(st, 0.0, platform::LocalTime{2027, 1, 4, 12, 0, 0}, 8, 20);
    EXPECT_EQ(st.m_heating, 0);
    EXPECT_EQ(st.m_temp_actuator_on, -1);
    // 15.x degrees with the set-point at 25: heat.
    ApplyTemperatureReading(st, 70);
    DecideWindowClose(st, 0.0, platform::LocalTime{2027, 1, 4, 12, 0, 0}, 8, 20);
    EXPECT_EQ(st.m_heating, -1);
    EXPECT_EQ(st.m_temp_actuator_on, -1);
}

// The decision follows the missing reading itself, not the 0 degrees that
// stands for it: with a warm temperature still in g_temperature (the last
// reading) the heater or cooler goes off all the same.
TEST_F(WindowClose, MissingReadingSwitchesTheActuatorOffWhateverTheTemperatureHeld) {
    struct Case {
        const char* name;
        double held, setpoint;  // a reading of `held` alone would run the actuator
        int16_t heating;
    } cases[] = {
        {"20 degrees, set-point 30: would heat", 20.0, 30.0, -1},
        {"30 degrees, set-point 20: would cool", 30.0, 20.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AcquisitionState st(500);
        st.m_temp_control = -1;
        g_temperature_setpoint = c.setpoint;
        st.m_heating = c.heating;
        st.m_temp_actuator_on = -1;
        st.m_temperature_missing = true;
        g_temperature = c.held;
        DecideWindowClose(st, 0.0, platform::LocalTime{2027, 1, 4, 12, 0, 0}, 8, 20);
        EXPECT_EQ(st.m_heating, 0);
        EXPECT_EQ(st.m_temp_actuator_on, 0);
    }
}

// When the instrument's own sensor line could not be read, a raw byte that
// came is no reading either: the default line could put the plate degrees
// away from what it says, so the climate control stays off and the records
// get "no reading" until the line is read.
TEST_F(WindowClose, AByteOnAnUnreadSensorLineIsNoReading) {
    AcquisitionState st(500);
    st.m_temp_control = -1;
    g_temperature_setpoint = 30.0;
    g_sensor_line_unread = true;
    for (int raw : {70, 140}) {  // 15.3 and 30.7 degrees on the default line
        SCOPED_TRACE(raw);
        st.m_heating = -1;
        st.m_temp_actuator_on = -1;
        ApplyTemperatureReading(st, raw);
        DecideWindowClose(st, 0.0, platform::LocalTime{2027, 1, 4, 12, 0, 0}, 8, 20);
        EXPECT_TRUE(st.m_temperature_missing);
        EXPECT_EQ(g_temperature, 0.0);
        EXPECT_EQ(st.m_temperature_text, "--");
        EXPECT_EQ(st.m_temp_actuator_on, 0);
    }
    g_sensor_line_unread = false;
    ApplyTemperatureReading(st, 70);
    DecideWindowClose(st, 0.0, platform::LocalTime{2027, 1, 4, 12, 0, 0}, 8, 20);
    EXPECT_EQ(st.m_temperature_text, "15.3");
    EXPECT_EQ(st.m_heating, -1);
    EXPECT_EQ(st.m_temp_actuator_on, -1);
}

// The tick's sample requests take no reply (every reply lost, or cut short):
// the heater runs on no temperature older than the limit. The series is
// timed from the start of its first request; a reply ends it; the hold
// begins once, keeps the climate off and ends only with a temperature read.
TEST_F(WindowClose, ReadsWithoutRepliesHoldTheClimateOffUntilATemperatureIsRead) {
    struct Step {
        const char* what;
        double start, end;  // seconds of a sample request
        bool reply;         // a reply taken by them
        int temperature;    // a window close's raw reading then; -2: no close
        bool begins, held;
    };
    const Step steps[] = {
        {"replies", 0.0, 0.1, true, -2, false, false},
        {"the first request without a reply", 0.2, 1.9, false, -2, false, false},
        {"4.9 s of them", 1.9, 5.1, false, -2, false, false},
        {"a reply ends the series", 5.1, 5.2, true, -2, false, false},
        {"a new series", 5.3, 7.0, false, -2, false, false},
        {"5 s of it: the hold begins", 7.0, 10.31, false, -2, true, true},
        {"said once", 10.31, 12.0, false, -2, false, true},
        {"a close without a reading keeps it", 12.0, 13.0, false, -1, false, true},
        {"replies alone do not end it", 13.0, 13.1, true, -2, false, true},
        {"a temperature read ends it", 13.1, 13.2, true, 100, false, false},
        {"and a later series holds again", 13.3, 18.5, false, -2, true, true},
    };
    AcquisitionState st(500);
    st.m_temp_control = -1;
    st.m_heating = -1;
    g_temperature_setpoint = 30.0;
    const double day = 86400.0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        st.m_temp_actuator_on = -1;  // asked for again (a reading, a click)
        EXPECT_EQ(HoldClimateWithoutReplies(st, s.reply, 1000.0 + s.start / day, 1000.0 + s.end / day), s.begins);
        if (s.temperature != -2) {
            ApplyTemperatureReading(st, s.temperature);
            DecideWindowClose(st, 1000.0 + s.end / day, platform::LocalTime{2027, 1, 4, 12, 0, 0}, 8, 20);
        }
        EXPECT_EQ(st.m_climate_held, s.held);
        if (s.begins) {
            EXPECT_EQ(st.m_temp_actuator_on, 0);
            EXPECT_EQ(st.m_heating, -1);  // the direction is kept
        }
    }
}

// The hold is said (and its off state sent) only when something heated or
// cooled, or the control would have switched it on: with the control off
// and the actuator off nothing is switched off. It holds all the same, so a
// heater switched on by hand stays off until a temperature is read.
TEST_F(WindowClose, TheHoldIsSaidOnlyForAClimateThatWasDriven) {
    struct Case {
        int16_t control, actuator;
        bool said;
    };
    for (const Case& c : {Case{-1, -1, true}, Case{-1, 0, true}, Case{0, -1, true}, Case{0, 0, false}}) {
        SCOPED_TRACE("control " + std::to_string(c.control) + ", actuator " + std::to_string(c.actuator));
        AcquisitionState st(500);
        st.m_temp_control = c.control;
        st.m_temp_actuator_on = c.actuator;
        EXPECT_FALSE(HoldClimateWithoutReplies(st, false, 1000.0, 1000.0 + 1.0 / 86400.0));
        EXPECT_EQ(HoldClimateWithoutReplies(st, false, 1000.0 + 1.0 / 86400.0, 1000.0 + 5.1 / 86400.0), c.said);
        EXPECT_TRUE(st.m_climate_held);
        EXPECT_EQ(st.m_temp_actuator_on, 0);
    }
}

// Every request is looked at when the next is written: the one before took a
// reply when the link's count of replies moved. The first look after Play
// or resume starts nothing.
TEST_F(WindowClose, EachRequestIsJudgedByTheRepliesTakenBeforeTheNext) {
    AcquisitionState st(500);
    st.m_temp_control = -1;
    const double s = 1.0 / 86400.0;
    struct Look {
        uint64_t replies;
        double at;
        bool begins;
    };
    // A priming request answered, then nothing for 5 s: the first request
    // without a reply began at 1 s.
    for (const Look& l : {Look{7, 1000.0, false}, Look{8, 1000.0 + 1 * s, false}, Look{8, 1000.0 + 3 * s, false},
                          Look{8, 1000.0 + 5.9 * s, false}, Look{8, 1000.0 + 6.1 * s, true}}) {
        SCOPED_TRACE(l.at);
        EXPECT_EQ(HoldClimateAtRequest(st, l.replies, l.at), l.begins);
    }
    // After resume the look before the pause is forgotten: the first request
    // only starts the count.
    AcquisitionState resumed(500);
    resumed.m_temp_control = -1;
    EXPECT_FALSE(HoldClimateAtRequest(resumed, 3, 2000.0));
    EXPECT_FALSE(HoldClimateAtRequest(resumed, 3, 2000.0 + 4.9 * s));
    EXPECT_TRUE(HoldClimateAtRequest(resumed, 3, 2000.0 + 10 * s));
}

TEST_F(WindowClose, BodyBendsPlotPositionWraps) {
    AcquisitionState st(500);
    st.m_bends_plot_limit = 127;
    AdvanceBendsPlot(st);
    EXPECT_EQ(st.m_bends_plot_offset, 64);
    AdvanceBendsPlot(st);
    EXPECT_EQ(st.m_bends_plot_offset, 0);  // 128 reaches the limit
}

}  // namespace
