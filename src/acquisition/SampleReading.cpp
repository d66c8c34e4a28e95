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

// The replies of the last reading, judged again by the exchanges after it:
// the surplus of a reply taken out of step at the end of a reading (a copy
// taken for the last block, its own reply coming after the check of the
// line) shows only at the next request. Positions of one window only.
struct LastReading {
    const AcquisitionState* state = nullptr;
    int32_t tick = -1;
    int position = -1;
    std::array<uint64_t, kStations> numbers{};  // per block (single station) or station; 0: none taken
};
LastReading g_last_reading;

// Holds, at the position of the last reading, what the exchanges since then
// found was not alone on the line; then remembers this reading.
void JudgeLastReading(AcquisitionState& st, const std::array<uint64_t, kStations>& numbers,
                      const std::function<void(size_t, int)>& hold) {
    LastReading& last = g_last_reading;
    if (last.state == &st && last.tick + 1 == st.m_tick_count && last.position + 1 == st.m_sample_index &&
        last.position >= 2)
        for (size_t i = 0; i < last.numbers.size(); ++i)
            if (last.numbers[i] != 0 && !ReplyStoodAlone(g_com_port, last.numbers[i])) hold(i, last.position);
    last = {&st, st.m_tick_count, st.m_sample_index, numbers};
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

void StoreParityBlock(AcquisitionState& st, int a, const BlockValues& values, bool fault) {
    const int p = st.m_sample_index;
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

bool ReadSingleStation(AcquisitionState& st, const std::function<void()>& afterExchange) {
    // The four replies are taken first: each counts only once the line was
    // found clean after it, by the next request or, for the last, the check
    // of the line after it.
    std::array<std::string, kParityBlockOffsets.size()> replies;
    std::array<uint64_t, kParityBlockOffsets.size()> numbers{};
    for (size_t i = 0; i < kParityBlockOffsets.size(); ++i) {
        if (Exchange(g_com_port, kCmdLevels, kParityBlockOffsets[i], 0, ReplyForm::kParityBlock, replies[i]) ==
            ExchangeResult::kReply) {
            ++st.m_replies_taken;
            numbers[i] = LastReplyNumber(g_com_port);
        }
        if (afterExchange) afterExchange();
    }
    JudgeLastReading(st, numbers, [&st](size_t i, int p) {
        for (int k = 0; k <= 15; ++k)
            for (int base : {0, 128, 256}) {
                const int ch = base + k + 2 * kParityBlockOffsets[i];
                st.Sample(0, ch, p) = st.Sample(0, ch, p - 1);
            }
    });
    bool fault = false;
    for (size_t i = 0; i < kParityBlockOffsets.size(); ++i) {
        if (numbers[i] != 0 && ReplyStoodAlone(g_com_port, numbers[i])) {
            fault = DecodeParityWordBlock(replies[i], g_block_value) != 0;
        } else {
            fault = true;
        }
        StoreParityBlock(st, kParityBlockOffsets[i], g_block_value, fault);
    }
    return fault;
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
    bool fault;
    if (length == kPackedBlockBytes) {
        const int mismatches = DecodePackedSampleBlock(reply, g_block_value);
        fault = mismatches != 0;
        st.m_reply_error_count = AddReplyErrors(st.m_reply_error_count, mismatches < 0 ? 1 : mismatches);
    } else {
        fault = true;
        if (length != kReplyRejected) st.m_reply_error_count = AddReplyErrors(st.m_reply_error_count, 1);
    }
    const int p = st.m_sample_index;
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

void CountLinkFaults(AcquisitionState& st) {
    const uint64_t now = LinkFaultCount();
    if (now <= st.m_link_faults_counted) return;
    const uint64_t added = std::min<uint64_t>(now - st.m_link_faults_counted, std::numeric_limits<int16_t>::max());
    st.m_reply_error_count = AddReplyErrors(st.m_reply_error_count, static_cast<int>(added));
    st.m_link_faults_counted = now;
}

bool PollStations(AcquisitionState& st, const std::function<void()>& afterExchange) {
    std::array<std::string, kStations> replies;
    std::array<int, kStations> lengths{};
    std::array<uint64_t, kStations> numbers{};
    for (int k = 0; k < kStations; ++k) {
        if (!st.StationTicked(k)) continue;
        lengths[k] = ExchangeStation(k, replies[k]);
        if (lengths[k] == kPackedBlockBytes) {
            ++st.m_replies_taken;
            numbers[k] = LastReplyNumber(g_com_port);
        }
        if (afterExchange) afterExchange();
    }
    // A reply that was not alone on the line (something no request asked for
    // came after it) is held as a rejected one: it may be a copy or another
    // station's reply. The link counted the fault.
    for (int k = 0; k < kStations; ++k)
        if (numbers[k] != 0 && !ReplyStoodAlone(g_com_port, numbers[k])) lengths[k] = kReplyRejected;
    JudgeLastReading(st, numbers, [&st](size_t k, int p) { HoldPackedValues(st, static_cast<int>(k), p); });
    bool fault = false;
    for (int k = 0; k < kStations; ++k)
        if (st.StationTicked(k)) fault = StorePackedReply(st, k, replies[k], lengths[k]);
    return fault;
}

}  // namespace vondrel
