#include "acquisition/SampleReading.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>

#include "device/COM_Module.h"
#include "device/ModCOMM.h"
#include "platform/Events.h"
#include "store/Globals.h"

namespace vondrel {

namespace {

constexpr std::array<int, 4> kParityBlockOffsets{0, 16, 32, 48};

int16_t Level(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, 0, std::numeric_limits<int16_t>::max())); }

// Station k's packed block (request FF k 33 00 F0): its length, -1 when
// nothing came, kReplyRejected when the link rejected what came.
int ExchangeStation(int k, std::string& reply) {
    switch (Exchange(g_com_port, kCmdStationSamples, 0, k, ReplyForm::kPackedBlock, reply)) {
        case ExchangeResult::kReply: return kPackedBlockBytes;
        case ExchangeResult::kRejected: return kReplyRejected;
        case ExchangeResult::kNoReply: break;
    }
    return -1;
}

// Proves the line in step after a reading's replies and tells, for each
// reply taken (number, 0 when none), whether it stood: nothing of a reading
// is stored before the line was proven in step after its last reply, so a
// reply taken out of step never reaches a window, at whatever position.
template <size_t N>
std::array<bool, N> JudgeReading(const std::array<uint64_t, N>& numbers) {
    bool any = false;
    for (uint64_t n : numbers) any = any || n != 0;
    if (any) ProveInStep(g_com_port);
    std::array<bool, N> stood{};
    for (size_t i = 0; i < N; ++i) stood[i] = numbers[i] != 0 && ReplyStoodAlone(g_com_port, numbers[i]);
    return stood;
}

}  // namespace

bool NeedsPriming(const AcquisitionState& st) { return st.m_sample_index <= 1 || st.m_tick_count <= 1; }

int16_t AddReplyErrors(int16_t count, int n) {
    const int sum = static_cast<int>(count) + std::max(n, 0);
    return static_cast<int16_t>(std::min(sum, static_cast<int>(std::numeric_limits<int16_t>::max())));
}

void PrimeStations(const AcquisitionState& st) {
    std::string dropped;
    if (st.SingleStation()) {
        for (int a : kParityBlockOffsets) Exchange(g_com_port, kCmdLevels, a, 0, ReplyForm::kParityBlock, dropped);
        platform::SleepMs(50);
        return;
    }
    for (int k = 0; k < kStations; ++k)
        if (st.StationTicked(k)) platform::SleepMs(1);
    platform::SleepMs(50);
    platform::PumpEvents();
    for (int k = 0; k < kStations; ++k)
        if (st.StationTicked(k)) ExchangeStation(k, dropped);
    platform::SleepMs(50);
    platform::SleepMs(50);
}

namespace {

void StoreParityBlockAt(AcquisitionState& st, int p, int a, const BlockValues& values, bool fault) {
    if (!fault) {
        for (int w = 0; w < kParityBlockWords; ++w) {
            const int ch = ParityBlockSlot(a, w);
            st.Sample(0, ch, p) = Level(values[static_cast<size_t>(w)]);
            st.Sample(0, ch + 1, p) = 0;
        }
        return;
    }
    if (p <= 1) return;
    for (int k = 0; k <= 15; ++k)
        for (int base : {0, 128, 256}) {
            const int ch = base + k + 2 * a;
            st.Sample(0, ch, p) = st.Sample(0, ch, p - 1);
        }
}

bool StorePackedReplyAt(AcquisitionState& st, int k, int p, const std::string& reply, int length);

// Takes the replies of one reading at m_sample_index, in the single-station
// form or the four-station one, and keeps them pending. True when a fault
// showed in it: a block or ticked station without a reply taken whole, a
// reply that fails its own checks, or bytes the link rejected.
bool TakeReadingAs(AcquisitionState& st, bool single, const std::function<void()>& afterExchange) {
    const uint64_t faultsBefore = LinkFaultCount();
    PendingReading r;
    r.position = st.m_sample_index;
    r.tick = st.m_tick_count;
    r.single = single;
    bool missing = false;
    for (int i = 0; i < kStations; ++i) {
        const size_t at = static_cast<size_t>(i);
        int length = -1;
        if (single) {
            if (Exchange(g_com_port, kCmdLevels, kParityBlockOffsets[at], 0, ReplyForm::kParityBlock, r.replies[at]) ==
                ExchangeResult::kReply)
                length = kParityBlockBytes;
        } else {
            if (!st.StationTicked(i)) continue;
            length = ExchangeStation(i, r.replies[at]);
        }
        r.lengths[at] = length;
        if (length > 0) {
            ++st.m_replies_taken;
            r.numbers[at] = LastReplyNumber(g_com_port);
            // A reply that fails its own checks (parity, the packed block's
            // copies) is a fault seen now, as a missing one is.
            BlockValues values{};
            if (single ? DecodeParityWordBlock(r.replies[at], values) != 0
                       : DecodePackedSampleBlock(r.replies[at], values) != 0)
                missing = true;
        } else {
            missing = true;
        }
        if (afterExchange) afterExchange();
    }
    // A reading at a position read again (the tick that looked at the
    // instrument after a silence kept nothing of its own) takes the place of
    // the one taken there before.
    if (!st.m_pending_readings.empty() && st.m_pending_readings.back().position == r.position)
        st.m_pending_readings.pop_back();
    st.m_pending_readings.push_back(std::move(r));
    return missing || LinkFaultCount() != faultsBefore;
}

// Stores a pending reading at its position once the line was proven in step
// after it: a reply that did not stand (ReplyStoodAlone) is a faulty block
// or a rejected station. Returns the fault flag of the last block or ticked
// station.
bool StoreReading(AcquisitionState& st, const PendingReading& r) {
    const int p = r.position;
    bool fault = false;
    if (r.single) {
        for (size_t i = 0; i < kParityBlockOffsets.size(); ++i) {
            const bool stood = r.numbers[i] != 0 && ReplyStoodAlone(g_com_port, r.numbers[i]);
            fault = !stood || DecodeParityWordBlock(r.replies[i], g_block_value) != 0;
            StoreParityBlockAt(st, p, kParityBlockOffsets[i], g_block_value, fault);
        }
        return fault;
    }
    for (int k = 0; k < kStations; ++k) {
        if (!st.StationTicked(k)) continue;
        const size_t i = static_cast<size_t>(k);
        int length = r.lengths[i];
        // A reply that did not stand is held as a rejected one: it may be a
        // copy or another station's reply. The link counted the fault.
        if (r.numbers[i] != 0 && !ReplyStoodAlone(g_com_port, r.numbers[i])) length = kReplyRejected;
        fault = StorePackedReplyAt(st, k, p, r.replies[i], length);
    }
    return fault;
}

}  // namespace

void StoreParityBlock(AcquisitionState& st, int a, const BlockValues& values, bool fault) {
    StoreParityBlockAt(st, st.m_sample_index, a, values, fault);
}

bool TakeReading(AcquisitionState& st, const std::function<void()>& afterExchange) {
    return TakeReadingAs(st, st.SingleStation(), afterExchange);
}

bool CommitDue(const AcquisitionState& st, bool faultSeen) {
    if (st.m_pending_readings.empty()) return false;
    const int p = st.m_pending_readings.back().position;
    return faultSeen || NeedsPriming(st) || p >= st.WindowLength() - 1 ||
           static_cast<int>(st.m_pending_readings.size()) >= kReadingsPerProof;
}

std::vector<CommittedReading> CommitReadings(AcquisitionState& st) {
    std::vector<CommittedReading> committed;
    if (st.m_pending_readings.empty()) return committed;
    // One proof for every reply of the pending readings: it shows each of
    // them in step, or none that a fault showed after.
    bool any = false;
    for (const PendingReading& r : st.m_pending_readings)
        for (uint64_t n : r.numbers) any = any || n != 0;
    if (any) ProveInStep(g_com_port);
    // In order, so that a block or station held for a reply that did not
    // stand takes the sample before it as judged, never one still doubted.
    for (const PendingReading& r : st.m_pending_readings) committed.push_back({r.position, r.tick, StoreReading(st, r)});
    st.m_pending_readings.clear();
    return committed;
}

bool ReadSingleStation(AcquisitionState& st, const std::function<void()>& afterExchange) {
    TakeReadingAs(st, true, afterExchange);
    return CommitReadings(st).back().fault;
}

void StorePackedValues(AcquisitionState& st, int k, int p, const BlockValues& values) {
    for (int v = 0; v < kBlockValues; ++v) {
        const int s = PackedSampleSlot(v);
        st.Sample(k, s, p) = Level(values[static_cast<size_t>(v)]);
        st.Sample(k, s + 1, p) = 0;
        st.Sample(k, s + 16, p) = 0;
    }
}

void HoldPackedValues(AcquisitionState& st, int k, int p) {
    for (int v = 0; v < kBlockValues; ++v) {
        const int s = PackedSampleSlot(v);
        st.Sample(k, s, p) = st.Sample(k, s, p - 1);
        st.Sample(k, s + 1, p) = 0;
        st.Sample(k, s + 16, p) = 0;
    }
}

bool StorePackedReply(AcquisitionState& st, int k, const std::string& reply, int length) {
    return StorePackedReplyAt(st, k, st.m_sample_index, reply, length);
}

namespace {
bool StorePackedReplyAt(AcquisitionState& st, int k, int p, const std::string& reply, int length) {
    bool fault;
    if (length == kPackedBlockBytes) {
        const int mismatches = DecodePackedSampleBlock(reply, g_block_value);
        fault = mismatches != 0;
        st.m_reply_error_count = AddReplyErrors(st.m_reply_error_count, mismatches < 0 ? 1 : mismatches);
    } else {
        fault = true;
        if (length != kReplyRejected) st.m_reply_error_count = AddReplyErrors(st.m_reply_error_count, 1);
    }
    if (!fault) {
        StorePackedValues(st, k, p, g_block_value);
        if (p == 1)
            for (int w = 0; w < kStations; ++w)
                for (int c = 0; c < kChannels; ++c) st.Sample(w, c, 0) = st.Sample(w, c, 1);
    } else if (p > 1) {
        HoldPackedValues(st, k, p);
    }
    return fault;
}
}  // namespace

int FirstSilentStation(const AcquisitionState& st) {
    constexpr int kTries = 3;
    std::string reply;
    for (int k = 0; k < kStations; ++k) {
        if (!st.StationTicked(k)) continue;
        bool answered = false;
        for (int t = 0; t < kTries && !answered; ++t) {
            answered = st.SingleStation()
                           ? Exchange(g_com_port, kCmdLevels, 16, 0, ReplyForm::kParityBlock, reply) != ExchangeResult::kNoReply
                           : ExchangeStation(k, reply) != -1;
        }
        if (!answered) return k;
        if (st.SingleStation()) break;  // one station, read at address 0
    }
    return -1;
}

std::array<bool, kStations> JudgeReplies(const std::array<uint64_t, kStations>& numbers) {
    return JudgeReading(numbers);
}

void CountLinkFaults(AcquisitionState& st) {
    const uint64_t now = LinkFaultCount();
    if (now <= st.m_link_faults_counted) return;
    const uint64_t added = std::min<uint64_t>(now - st.m_link_faults_counted, std::numeric_limits<int16_t>::max());
    st.m_reply_error_count = AddReplyErrors(st.m_reply_error_count, static_cast<int>(added));
    st.m_link_faults_counted = now;
}

bool PollStations(AcquisitionState& st, const std::function<void()>& afterExchange) {
    TakeReadingAs(st, false, afterExchange);
    return CommitReadings(st).back().fault;
}

}  // namespace vondrel
