#include "device/COM_Module.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <iterator>
#include <utility>
#include <cstdio>
#include <exception>

#include "device/ModCOMM.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/FaultSignals.h"
#include "store/Globals.h"

namespace vondrel {

namespace {

constexpr int kSendsPerSeries = 9;

void ShowWriteError(int n) {
    platform::MsgBox("Ops...Data Writing ERROR: reg(" + std::to_string(n) + ")... Check COM and Try again");
}

std::atomic<uint64_t> g_link_faults{0};

// What the exchange knows of each port's line between two exchanges.
struct LineState {
    // Replies taken so far, the last of them the line was proven in step
    // after, and the length of the last one.
    uint64_t replies = 0;
    uint64_t proven = 0;
    int lastLength = 0;
    // The station whose packed block proves the line after a two-byte
    // reply: the next one once a station left it unanswered.
    int proofStation = 0;
    // The replies a fault showed after before the line was proven in step
    // again, as ranges of reply numbers (first, last), oldest first; replies
    // up to `forgotten` count as doubted once their ranges were let go.
    // Kept by range, not by reply, so a reading that waited through many
    // exchanges (a device operation in the middle of a run) is still judged
    // by its own replies.
    std::deque<std::pair<uint64_t, uint64_t>> doubted;
    uint64_t forgotten = 0;
};

constexpr size_t kDoubtedRangesKept = 256;

std::array<LineState, kCommPortCount> g_line{};

LineState& Line(int16_t port) {
    static LineState none;
    if (port >= 1 && port <= kCommPortCount) return g_line[static_cast<size_t>(port - 1)];
    none = LineState{};
    return none;
}

// A fault found on the line: bytes no request asked for, or a reply that is
// none. Every reply taken since the line was last proven in step may have
// been taken in place of another (a copy taken for the next reply puts every
// reply after it one request late until the surplus shows), so none of them
// stands.
void DoubtSinceProven(LineState& line) {
    const uint64_t first = line.proven + 1;
    if (first > line.replies) return;
    if (!line.doubted.empty() && line.doubted.back().second + 1 >= first) {
        line.doubted.back().second = line.replies;
        return;
    }
    line.doubted.emplace_back(first, line.replies);
    if (line.doubted.size() > kDoubtedRangesKept) {
        line.forgotten = line.doubted.front().second;
        line.doubted.pop_front();
    }
}

std::string ByteCount(int32_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// Counts a link fault and says it on standard error.
void LinkFault(const std::string& what) {
    const uint64_t n = ++g_link_faults;
    if (LinkFaultSaid(n))
        std::fprintf(stderr, "Instrument link: %s; %llu link fault%s so far\n", what.c_str(),
                     static_cast<unsigned long long>(n), n == 1 ? "" : "s");
}

ExchangeResult Reject(const std::string& frame, const std::string& why) {
    LinkFault("the reply to " + HexText(frame) + " was rejected (" + why + ")");
    return ExchangeResult::kRejected;
}

// The progress stream: single bytes until one of 191 or more; a read that
// brings nothing is counted, and ten of them end the wait.
constexpr int kProgressEmptyReads = 10;

ExchangeResult ReadProgress(int16_t port, const std::string& frame, std::string& reply, const ExchangeOptions& o) {
    int progress = 0, empty = 0;
    while (empty < kProgressEmptyReads && progress < kCalibrationDone) {
        std::string byte;
        if (CommRead(port, byte, 1) <= 0 || byte.empty()) {
            platform::SleepMs(1);
            ++empty;
            continue;
        }
        reply += byte;
        progress = static_cast<uint8_t>(byte[0]);
        if (o.onProgress) o.onProgress(progress);
    }
    if (progress < kCalibrationDone) return ExchangeResult::kNoReply;
    // The stream ends with its 191: a byte within the time between two
    // bytes of a reply is one too many.
    int32_t more = CommDiscardReceived(port);
    if (more == 0 && CommWaitBytes(port, platform::ScaledReplyTimeoutMs(kReadIntervalTimeoutMs)) > 0)
        more = CommDiscardReceived(port);
    if (more > 0) {
        return Reject(frame, "the progress reached 191, then " + ByteCount(more) + " more");
    }
    return ExchangeResult::kReply;
}

}  // namespace

int ReplyLength(ReplyForm form) {
    switch (form) {
        case ReplyForm::kByte:
        case ReplyForm::kIdentification: return 2;
        case ReplyForm::kWordBlock: return kWordBlockBytes;
        case ReplyForm::kParityBlock: return kParityBlockBytes;
        case ReplyForm::kPackedBlock: return kPackedBlockBytes;
        case ReplyForm::kProgress: return 0;
    }
    return 0;
}

uint64_t LinkFaultCount() { return g_link_faults.load(); }

bool LinkFaultSaid(uint64_t count) {
    if (count <= 10) return true;
    uint64_t decade = 10;
    while (decade * 10 <= count) decade *= 10;
    return count == decade || count == 2 * decade || count == 5 * decade;
}

namespace {

// Writes the frame and takes its reply; the line was emptied before.
ExchangeResult Ask(int16_t port, const std::string& frame, ReplyForm form, std::string& reply,
                   const ExchangeOptions& options) {
    CommWrite(port, frame);
    if (options.pauseBeforeReadMs > 0) platform::SleepMs(options.pauseBeforeReadMs);
    if (form == ReplyForm::kProgress) return ReadProgress(port, frame, reply, options);

    const int32_t want = ReplyLength(form);
    std::string got;
    const int32_t n = CommRead(port, got, want);
    if (n <= 0) return ExchangeResult::kNoReply;
    if (n < want) return Reject(frame, std::to_string(n) + " of " + ByteCount(want));
    // Nothing may follow what was read: the rest of a longer reply (a late
    // or copied one taken in place of this) comes right behind its first
    // bytes.
    if (const int32_t more = CommDiscardReceived(port); more > 0)
        return Reject(frame, ByteCount(n) + ", then " + ByteCount(more) + " more");
    if (form == ReplyForm::kByte && got[1] != '\0') {
        char b[8];
        std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(got[1]));
        return Reject(frame, std::string("second byte ") + b + ", not 00");
    }
    reply = std::move(got);
    return ExchangeResult::kReply;
}

}  // namespace

ExchangeResult Exchange(int16_t port, int command, int value, int address, ReplyForm form, std::string& reply,
                        const ExchangeOptions& options) {
    reply.clear();
    const auto frame = BuildDeviceFrame(command, value, address);
    if (!frame) return ExchangeResult::kNoReply;
    LineState& line = Line(port);
    // Empty what came before the request: it is no reply to it. The bytes
    // are read, not flushed, so none goes uncounted.
    const int32_t waiting = CommDiscardReceived(port);
    if (waiting > 0) LinkFault(ByteCount(waiting) + " no request asked for waiting before " + HexText(*frame));
    const ExchangeResult result = Ask(port, *frame, form, reply, options);
    // The replies before were not alone when bytes followed them before this
    // request or came to it as no reply to it: the last may have been a copy
    // or another request's reply, taken in place of its own.
    if (waiting > 0 || result == ExchangeResult::kRejected) DoubtSinceProven(line);
    if (result == ExchangeResult::kReply) {
        // The instrument answers in order: a reply of another length than
        // the last one, taken whole and alone, shows that no reply to an
        // earlier request is still on its way (it would have come first,
        // and its bytes would have been read in place of this one's or
        // followed them). The replies before it were each taken in step.
        const int length = form == ReplyForm::kProgress ? 1 : ReplyLength(form);
        if (length != line.lastLength) line.proven = line.replies;
        ++line.replies;
        line.lastLength = length;
    }
    return result;
}

uint64_t LastReplyNumber(int16_t port) { return Line(port).replies; }

bool ReplyStoodAlone(int16_t port, uint64_t number) {
    const LineState& line = Line(port);
    if (number == 0 || number > line.proven || number <= line.forgotten) return false;
    // The ranges are in order and apart: the last one starting at or before
    // the number is the only one that may hold it.
    auto after = std::upper_bound(line.doubted.begin(), line.doubted.end(), number,
                                  [](uint64_t n, const std::pair<uint64_t, uint64_t>& r) { return n < r.first; });
    return after == line.doubted.begin() || std::prev(after)->second < number;
}

bool ProveInStep(int16_t port) {
    LineState& line = Line(port);
    const uint64_t taken = line.replies;
    if (line.proven >= taken) return true;
    // A reply of another length than the last one: the temperature's two
    // bytes, or after a two-byte reply a station's packed block. A station
    // that leaves it unanswered (one not fitted, or silent) gives its turn
    // to the next for the proofs after this one, which proved nothing: one
    // request's wait at most, as for any request left unanswered.
    std::string reply;
    if (line.lastLength != 2) {
        Exchange(port, kCmdTemperature, 0, 0, ReplyForm::kByte, reply);
    } else if (Exchange(port, kCmdStationSamples, 0, line.proofStation, ReplyForm::kPackedBlock, reply) ==
               ExchangeResult::kNoReply) {
        line.proofStation = (line.proofStation + 1) % kStations;
    }
    return line.proven >= taken;
}

namespace {
int16_t QueryOneByte(int command, int value, int address, bool proven);
}  // namespace

bool VerifiedWrite(int address, int reg, int value, const WriteSchedule& s) {
    // A port closed by a hang-up stays closed until it is opened again: the
    // write fails at once instead of pausing through its retries.
    const auto lost = [] { return CommPortLost(g_com_port); };
    auto series = [&](bool paced) {
        int16_t reply = -1;
        for (int i = 0; i < kSendsPerSeries && !lost(); ++i) {
            // Only the last reply of a series counts: it alone waits for the
            // line to be proven in step after it.
            reply = QueryOneByte(reg, value, address, i == kSendsPerSeries - 1);
            if (paced) platform::SleepMs(s.pause2Ms);
        }
        return reply != -1 && reply == reg;
    };
    if (series(false)) return true;
    for (int n = 1; n <= s.extraSeries && !lost(); ++n) {
        if (s.flushBeforeFourthSeries && n == 3) CommFlush(g_com_port);
        platform::SleepMs(s.pause1Ms);
        QueryOneByte(kCmdTemperature, 0, s.resyncAddress, false);  // resynchronisation; the reply does not matter
        platform::SleepMs(s.pause1Ms);
        if (series(true)) return true;
    }
    return false;
}

int16_t SendFrame(int command, int value, int address) {
    try {
        const auto frame = BuildDeviceFrame(command, value, address);
        if (!frame) return -1;
        return CommWrite(g_com_port, *frame) == kFrameLength ? 0 : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

void SendFrameOnCrash(int command, int value, int address) {
    const auto frame = BuildDeviceFrame(command, value, address);
    if (!frame || g_com_port < 1 || g_com_port > kCommPortCount) return;
    const CommPortRecord& rec = g_comm_port_record[static_cast<size_t>(g_com_port - 1)];
    if (rec.open) platform::PrepareCrashFrame(rec.handle, *frame);
}

namespace {

// One exchange of form kByte (kIdentification for the identification
// command) on g_com_port; the reply's first byte, -1 when no reply. With
// `proven`, the line is proven in step after the reply and a reply that did
// not stand is none.
int16_t QueryOneByte(int command, int value, int address, bool proven) {
    try {
        // The identification (also sent to resynchronise) has a reply of its
        // own form; a register write (pages 0x80..) carries the register
        // number as its command and is echoed as one byte.
        const ReplyForm form =
            command == kCmdIdentify && address < kFactoryWritePage ? ReplyForm::kIdentification : ReplyForm::kByte;
        std::string reply;
        if (Exchange(g_com_port, command, value, address, form, reply) != ExchangeResult::kReply) return -1;
        if (proven) {
            const uint64_t number = LastReplyNumber(g_com_port);
            ProveInStep(g_com_port);
            if (!ReplyStoodAlone(g_com_port, number)) return -1;
        }
        return static_cast<uint8_t>(reply[0]);
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

int16_t QueryByte(int command, int value, int address) { return QueryOneByte(command, value, address, true); }

int16_t QueryValueBlock(int command, int value, int address) {
    try {
        for (int i = 0; i < kBlockValues; ++i) g_block_value[static_cast<size_t>(i)] = -1;
        std::string block;
        if (Exchange(g_com_port, command, value, address, ReplyForm::kWordBlock, block) != ExchangeResult::kReply)
            return -1;
        const uint64_t number = LastReplyNumber(g_com_port);
        ProveInStep(g_com_port);
        if (!ReplyStoodAlone(g_com_port, number)) return -1;
        return DecodeWordSampleBlockStrict(block, g_block_value) ? 0 : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

void WriteChannelSetting(int channel, int power, int gain, int16_t& result) {
    const ChannelRegister cr = ChannelRegisterOf(channel);
    const bool ok = VerifiedWrite(cr.address, cr.reg, ChannelSettingByte(gain, power),
                                  {3, kChannelWritePause1Ms, kChannelWritePause2Ms, true});
    if (!ok) ShowWriteError(channel);
    result = ok ? 1 : -1;
}

void WriteFactoryRegister(int reg, int value, int16_t& result) {
    bool ok = false;
    try {
        ok = VerifiedWrite(kFactoryWritePage, reg, value, {2, kFactoryWritePause1Ms, kFactoryWritePause2Ms, false});
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) ShowWriteError(reg);
    result = ok ? 1 : -1;
}

}  // namespace vondrel
