// The working state of an acquisition run: sample windows, conditioning
// tables, window sums, counts, histogram, counters and file numbering. The main
// window owns one; every phase of the acquisition tick reads and writes it.
//
// Station index k is 0..3 for stations 1..4 (m_sample_window[0] is station
// 1's window). Channel tables have 385 slots (channels 0..383 and a spare).
// Flat tables keep the layout in which the first index varies fastest; the
// accessors below name the indices.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "acquisition/CloseTiming.h"
#include "detection/SampleWindow.h"
#include "platform/Clock.h"
#include "store/Globals.h"

namespace vondrel {

inline constexpr int kEnvelopeStations = 5;     // station slots 0..4 of envelopes and sums (4 is a spare)
inline constexpr int kEnvelopePositions = 502;  // envelope positions 0..501 at least
inline constexpr int kHistogramSlots = 51;      // peak-histogram classes 0..50 per channel

// A reading of the ticked stations taken but not yet stored: its replies
// wait for the line to be proven in step after them. `lengths` holds, per
// block (one station) or station (four), what the exchange gave: the reply's
// length, -1 when nothing came, kReplyRejected when the link rejected what
// came; `numbers` the link's number of each reply taken (0 for none).
struct PendingReading {
    int16_t position = 0;
    int32_t tick = 0;
    bool single = false;
    std::array<std::string, 4> replies;
    std::array<int, 4> lengths{};
    std::array<uint64_t, 4> numbers{};
};

struct AcquisitionState {
    // Sizes every table for a window of `window_length` samples (positions
    // 0..window_length) and clears everything. Lengths below 1 count as 1.
    explicit AcquisitionState(int window_length = g_rt_buffer);

    // The state the constructor makes for `window_length`; when `old` was
    // sized for that length its tables are zeroed in place and taken over
    // (left empty in `old`, whose other members stay) instead of allocated
    // anew.
    static AcquisitionState Cleared(AcquisitionState& old, int window_length);

    // Samples per window (g_rt_buffer when the tables were sized).
    int WindowLength() const { return m_window_length; }
    // Samples per station window, positions 0..WindowLength().
    int WindowPositions() const { return m_window_length + 1; }

    // Play's resets before a new run: the sample windows, the lower band
    // line, the window and cumulative counts, histogram classes 0..49 and
    // their largest totals, the run clock, the sample, tick and display
    // counters, the file numbering, the count of records that failed, and a
    // new run identity for the writer (whose places, waiting records and told
    // failures start over with it). The upper band line, envelopes, sums, thresholds and class
    // 50 keep their values, as the conditioning expects.
    void ResetForPlay();

    // ---- stations ---------------------------------------------------------
    std::array<int16_t, 5> m_station_enabled{};  // -1 for a ticked station (0..3)
    int16_t m_station_count = 0;                 // number of ticked stations
    int16_t m_station = 0;                       // station shown in the live display

    // Sets m_station_enabled and m_station_count from the four station boxes.
    void SetTickedStations(const std::array<bool, kStations>& ticked);
    bool StationTicked(int k) const { return k >= 0 && k < kStations && m_station_enabled[k] == -1; }
    // Exactly one station ticked: its data live in station 1's tables.
    bool SingleStation() const { return m_station_count == 1; }
    // The ticked station in single-station operation (0..3); 0 otherwise.
    int SingleStationIndex() const;

    // ---- sample windows and conditioning ------------------------------------
    int16_t m_sample_index = 0;  // position of the next sample, 0..N-1
    // Readings taken, in order, whose replies the line was not yet proven in
    // step after; nothing of them is in the windows yet.
    std::vector<PendingReading> m_pending_readings;
    // The position of the first sample not yet stored: the first pending
    // reading's, else m_sample_index. What the display draws ends before it.
    int StoredPosition() const {
        return m_pending_readings.empty() ? m_sample_index : m_pending_readings.front().position;
    }

    // Level (channel, position) of station k at position * 385 + channel.
    std::array<std::vector<int16_t>, kStations> m_sample_window{};
    int16_t& Sample(int k, int channel, int position) {
        return m_sample_window[k][Index2(channel, position)];
    }
    SampleWindow Window(int k) { return SampleWindow(std::span<int16_t>(m_sample_window[k]), kChannelSlots); }

    // Lower and upper band lines: (station 0..3, channel, position 0..N).
    std::vector<int16_t> m_conditioned_window;    // lower band line
    std::vector<int16_t> m_conditioned_window_b;  // upper band line
    int16_t& LowerLine(int k, int channel, int position) {
        return m_conditioned_window[Index3(kStations, k, channel, position)];
    }
    int16_t& UpperLine(int k, int channel, int position) {
        return m_conditioned_window_b[Index3(kStations, k, channel, position)];
    }

    // Envelope holds: (station 0..4, channel, position 0..EnvelopePositions()-1).
    std::vector<int16_t> m_upper_envelope;
    std::vector<int16_t> m_lower_envelope;
    int EnvelopePositions() const { return m_envelope_positions; }
    int16_t& UpperEnvelope(int k, int channel, int position) {
        return m_upper_envelope[Index3(kEnvelopeStations, k, channel, position)];
    }
    int16_t& LowerEnvelope(int k, int channel, int position) {
        return m_lower_envelope[Index3(kEnvelopeStations, k, channel, position)];
    }

    // Window sums: (station 0..4, channel); means after the window close.
    std::vector<int32_t> m_amplitude_sum, m_signal_sum, m_signal_count;
    int32_t& AmplitudeSum(int k, int channel) { return m_amplitude_sum[Sum(k, channel)]; }
    int32_t& SignalSum(int k, int channel) { return m_signal_sum[Sum(k, channel)]; }
    int32_t& SignalCount(int k, int channel) { return m_signal_count[Sum(k, channel)]; }

    // ---- activity results ------------------------------------------------------
    // Counts of the last closed window of stations 1..4; element 384 takes the
    // temperature in tenths when the counts record is written.
    std::array<ChannelTable16, kStations> m_window_count{};
    // Events since Play per station and channel; stops growing at 10000.
    std::array<ChannelTable16, kStations> m_cumulative_count{};
    // Body-bends peak-interval histogram, (channel, class 0..50), channel
    // fastest: class j of channel c at j * 385 + c.
    std::vector<int32_t> m_peak_histogram;
    int32_t& PeakHistogram(int channel, int cls) { return m_peak_histogram[Index2(channel, cls)]; }
    std::array<int32_t, kChannelSlots> m_histogram_class_max{};

    // ---- run clock and timing ---------------------------------------------------
    double m_run_start = 0, m_window_start = 0;  // days on the elapsed-time clock (SteadyDays)
    // The time the run had already run before this copy of the program took
    // it over (days; 0 for a run started here): the end of the lapse, the
    // progress and the light pulses count it, the records do not.
    double m_before_days = 0;
    // The run's name, as its subproj.dat files hold it.
    std::string m_run_name;
    double m_elapsed_time = 0;                   // days since m_run_start
    int32_t m_elapsed_minutes = 0;
    double m_elapsed_minutes_exact = 0;          // minutes to 2 decimals
    double m_seconds_per_sample = 0;             // of the window just closed, 3 decimals
    double m_seconds_per_sample_total = 0;
    int32_t m_histogram_record_count = 0;

    // ---- counters ------------------------------------------------------------------
    int32_t m_tick_count = 0;   // ticks since Play or resume
    int32_t m_tick_total = 0;   // ticks since Play
    int32_t m_sample_count = 0; // samples since Play
    int16_t m_display_tick = 0;
    int16_t m_interval_tick = 0, m_interval_phase = 0;
    int16_t m_com_error_count = 0, m_reply_error_count = 0;
    // The instrument link's fault count (LinkFaultCount) already added to
    // m_reply_error_count.
    uint64_t m_link_faults_counted = 0;
    int16_t m_run_finished = 0;

    // ---- actuators and options ------------------------------------------------------
    int16_t m_actuator_pending = 0;
    int16_t m_light_on = 0, m_temp_actuator_on = 0, m_heating = 0;
    int16_t m_light_schedule = 0, m_temp_control = 0;
    // The wall-clock time the light by the hour last looked (Play, then every
    // window close); none before the first look.
    std::optional<platform::LocalTime> m_light_last_look;
    double m_snr_threshold = 1.8;
    std::string m_temperature_text;   // "--" while the instrument gives no reading
    bool m_temperature_missing = false;  // the last temperature query had no reply
    // Replies taken whole by the tick's sample reads since Play; since when
    // (days on the elapsed-time clock) those reads have taken none (none
    // while they take replies); and heating and cooling held off because
    // none came for kNoReplyClimateSeconds, until a temperature is read
    // again.
    uint64_t m_replies_taken = 0;
    std::optional<double> m_no_reply_since;
    bool m_climate_held = false;
    // Replies came again after a silence of the instrument long enough for
    // it to have restarted: what it holds is read back and compared with
    // what the run set.
    bool m_instrument_check_due = false;
    // What each station's calibration registers 0..254 held as the run set
    // them (Play's auto-calibration read them back); none for a station the
    // run did not calibrate.
    std::array<std::optional<std::array<int16_t, 255>>, kStations> m_station_settings{};
    // The last request the running tick wrote to the instrument, whatever it
    // asked: the replies the link had taken by then (LastReplyNumber) and
    // when (days on the elapsed-time clock). None after Play and resume.
    struct RequestLook {
        uint64_t replies = 0;
        double at = 0;
    };
    std::optional<RequestLook> m_last_request;

    // ---- run data files ----------------------------------------------------------------
    int16_t m_raw_window_count = 0;  // windows already written under the current number (0..10)
    int16_t m_raw_file_number = 0;   // number of the current raw and histogram files
    int32_t m_windows_recorded = 0;  // recording steps since Play: this run's index in counts.bin
    std::string m_acquisition_stamp;
    // Records and blocks of this run that could not be written, as the run's
    // writer reported them (its results are added here on this thread; the
    // writer keeps its own tally and never touches this one).
    struct Unwritten {
        int32_t counts = 0, raw_blocks = 0, histogram = 0;
        int32_t unsynced = 0;  // files whose flush to disk failed
        bool Any() const { return counts + raw_blocks + histogram + unsynced > 0; }
        Unwritten& operator+=(const Unwritten& o) {
            counts += o.counts;
            raw_blocks += o.raw_blocks;
            histogram += o.histogram;
            unsynced += o.unsynced;
            return *this;
        }
    } m_unwritten;
    // The run these files belong to, new at every Play: the run file writer
    // keeps the folders, files, places and waiting records of one run only.
    uint64_t m_files_run = NextFilesRun();
    static uint64_t NextFilesRun();
    // Durations of this run's window closes, by part.
    CloseTiming m_close_timing;

    // ---- display --------------------------------------------------------------------------
    int16_t m_bends_plot_offset = 0, m_bends_plot_limit = 127;
    int32_t m_trace_zoom = 0;

private:
    struct NoTables {};
    explicit AcquisitionState(NoTables) {}

    static size_t Index2(int channel, int position) {
        return static_cast<size_t>(position) * kChannelSlots + static_cast<size_t>(channel);
    }
    static size_t Index3(int stations, int k, int channel, int position) {
        return (static_cast<size_t>(position) * kChannelSlots + static_cast<size_t>(channel)) *
                   static_cast<size_t>(stations) +
               static_cast<size_t>(k);
    }
    static size_t Sum(int k, int channel) {
        return static_cast<size_t>(channel) * kEnvelopeStations + static_cast<size_t>(k);
    }

    int m_window_length = 0;
    int m_envelope_positions = 0;
};

}  // namespace vondrel
