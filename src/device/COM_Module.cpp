#include "device/COM_Module.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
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
    // The last exchange went wrong, so a reply may still be on its way.
    bool unsettled = false;
    // The last request went unanswered; when its frame was written.
    bool unanswered = false;
    std::chrono::steady_clock::time_point unansweredAt{};
    // Replies taken so far, the last of them the line was checked after, and
    // the last after which the line was proven in step: quiet for as long as
    // a reply may take (a request left unanswered, a quiet wait passed).
    uint64_t replies = 0;
    uint64_t judged = 0;
    uint64_t proven = 0;
    // The judgement of the last replies: number, and whether a fault showed
    // on the line after it before the line was proven in step again.
    struct Judgement {
        uint64_t number = 0;
        bool doubted = false;
    };
    std::array<Judgement, 64> recent{};
};

std::array<LineState, kCommPortCount> g_line{};

LineState& Line(int16_t port) {
    static LineState none;
    if (port >= 1 && port <= kCommPortCount) return g_line[static_cast<size_t>(port - 1)];
    none = LineState{};
    return none;
}

bool& Unsettled(int16_t port) { return Line(port).unsettled; }

// A fault found on the line: bytes no request asked for, or a reply that is
// none. Every reply taken since the line was last proven in step may have
// been taken in place of another (a copy taken for the next reply puts every
// reply after it one request late until the surplus shows), so none of them
// stands.
void DoubtSinceProven(LineState& line) {
    const uint64_t first = std::max(line.proven, line.replies - std::min<uint64_t>(line.replies, line.recent.size())) + 1;
    for (uint64_t n = first; n <= line.replies; ++n) line.recent[n % line.recent.size()] = {n, true};
}

std::string ByteCount(int32_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// Counts a link fault and says it on standard error.
void LinkFault(const std::string& what) {
    const uint64_t n = ++g_link_faults;
    if (LinkFaultSaid(n))
        std::fprintf(stderr, "Instrument link: %s; %llu link fault%s so far\n", what.c_str(),
                     static_cast<unsigned long long>(n), n == 1 ? "" : "s");
}

ExchangeResult Reject(int16_t port, const std::string& frame, const std::string& why) {
    Unsettled(port) = true;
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
    if (progress < kCalibrationDone) {
        Unsettled(port) = true;
        return ExchangeResult::kNoReply;
    }
    // The stream ends with its 191: a byte within the time between two
    // bytes of a reply is one too many.
    int32_t more = CommDiscardReceived(port);
    if (more == 0 && CommWaitBytes(port, platform::ScaledReplyTimeoutMs(kReadIntervalTimeoutMs)) > 0)
        more = CommDiscardReceived(port);
    if (more > 0) {
        return Reject(port, frame, "the progress reached 191, then " + ByteCount(more) + " more");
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

using SteadyClock = std::chrono::steady_clock;

// How long the line must stay quiet after a reply taken on an unsettled
// line before the reply counts. After a request that went unanswered, what
// came may be its late reply; the instrument answers in order, so this
// request's own reply would follow it as long after as this request came
// after the unanswered one: at least the whole reply wait, at most twice
// that, and one read interval more for the difference between two replies'
// delays. After any other fault, one read time-out.
int QuietWaitMs(const LineState& line, SteadyClock::time_point written) {
    if (!line.unanswered) return platform::ScaledReplyTimeoutMs(kReadTotalConstantMs);
    const int whole = CommReplyWaitMs();
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(written - line.unansweredAt).count();
    const int gap = static_cast<int>(std::clamp<long long>(since, whole, 2LL * whole));
    return gap + platform::ScaledReplyTimeoutMs(kReadIntervalTimeoutMs);
}

// Writes the frame and takes its reply; the line was emptied before.
ExchangeResult Ask(int16_t port, const std::string& frame, ReplyForm form, std::string& reply,
                   const ExchangeOptions& options) {
    LineState& line = Line(port);
    CommWrite(port, frame);
    const auto written = SteadyClock::now();
    if (options.pauseBeforeReadMs > 0) platform::SleepMs(options.pauseBeforeReadMs);
    if (form == ReplyForm::kProgress) return ReadProgress(port, frame, reply, options);

    const int32_t want = ReplyLength(form);
    std::string got;
    const int32_t n = CommRead(port, got, want);
    if (n <= 0) {
        line.unsettled = true;
        line.unanswered = true;
        line.unansweredAt = written;
        return ExchangeResult::kNoReply;
    }
    // Bytes came: the late reply an unanswered request may have had is here
    // or no longer waited for.
    const int quietMs = QuietWaitMs(line, written);
    line.unanswered = false;
    if (n < want) return Reject(port, frame, std::to_string(n) + " of " + ByteCount(want));
    // Nothing may follow. After a fault the line must stay quiet for as long
    // as a reply may take: what came may have been a late reply to an
    // earlier request, and then this request's own reply follows it.
    int32_t more = CommDiscardReceived(port);
    if (more == 0 && line.unsettled && CommWaitBytes(port, quietMs) > 0)
        more = CommDiscardReceived(port);
    if (more > 0) {
        return Reject(port, frame, ByteCount(n) + ", then " + ByteCount(more) + " more");
    }
    if (form == ReplyForm::kByte && got[1] != '\0') {
        char b[8];
        std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(got[1]));
        return Reject(port, frame, std::string("second byte ") + b + ", not 00");
    }
    line.unsettled = false;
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
    line.judged = line.replies;
    // Empty what came before the request: it is no reply to it. The bytes
    // are read, not flushed, so none goes uncounted.
    const int32_t waiting = CommDiscardReceived(port);
    if (waiting > 0) {
        line.unsettled = true;
        LinkFault(ByteCount(waiting) + " no request asked for waiting before " + HexText(*frame));
    }
    const bool quietWait = line.unsettled && form != ReplyForm::kProgress;
    const ExchangeResult result = Ask(port, *frame, form, reply, options);
    // The replies before were not alone when bytes followed them before this
    // request or came to it as no reply to it: the last may have been a copy
    // or another request's reply, taken in place of its own.
    if (waiting > 0 || result == ExchangeResult::kRejected) DoubtSinceProven(line);
    if (result == ExchangeResult::kReply) {
        ++line.replies;
        line.recent[line.replies % line.recent.size()] = {line.replies, false};
        if (quietWait) line.proven = line.replies;
    } else if (result == ExchangeResult::kNoReply && form != ReplyForm::kProgress) {
        line.proven = line.replies;
    }
    return result;
}

uint64_t LastReplyNumber(int16_t port) { return Line(port).replies; }

bool ReplyStoodAlone(int16_t port, uint64_t number) {
    LineState& line = Line(port);
    if (number == 0 || number > line.replies) return false;
    if (number > line.judged) {
        // The last reply taken, with no request since: the line is checked now.
        line.judged = line.replies;
        if (const int32_t waiting = CommDiscardReceived(port); waiting > 0) {
            line.unsettled = true;
            DoubtSinceProven(line);
            LinkFault(ByteCount(waiting) + " no request asked for after the last reply");
        }
    }
    const LineState::Judgement& j = line.recent[number % line.recent.size()];
    return j.number == number && !j.doubted;
}

bool VerifiedWrite(int address, int reg, int value, const WriteSchedule& s) {
    // A port closed by a hang-up stays closed until it is opened again: the
    // write fails at once instead of pausing through its retries.
    const auto lost = [] { return CommPortLost(g_com_port); };
    auto series = [&](bool paced) {
        int16_t reply = -1;
        for (int i = 0; i < kSendsPerSeries && !lost(); ++i) {
            reply = QueryByte(reg, value, address);
            if (paced) platform::SleepMs(s.pause2Ms);
        }
        return reply != -1 && reply == reg;
    };
    if (series(false)) return true;
    for (int n = 1; n <= s.extraSeries && !lost(); ++n) {
        if (s.flushBeforeFourthSeries && n == 3) CommFlush(g_com_port);
        platform::SleepMs(s.pause1Ms);
        QueryByte(kCmdTemperature, 0, s.resyncAddress);  // resynchronisation; the reply does not matter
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

int16_t QueryByte(int command, int value, int address) {
    try {
        // The identification (also sent to resynchronise) has a reply of its
        // own form; a register write (pages 0x80..) carries the register
        // number as its command and is echoed as one byte.
        const ReplyForm form =
            command == kCmdIdentify && address < kFactoryWritePage ? ReplyForm::kIdentification : ReplyForm::kByte;
        std::string reply;
        if (Exchange(g_com_port, command, value, address, form, reply) != ExchangeResult::kReply) return -1;
        return static_cast<uint8_t>(reply[0]);
    } catch (const std::exception&) {
        return -1;
    }
}

int16_t QueryValueBlock(int command, int value, int address) {
    try {
        for (int i = 0; i < kBlockValues; ++i) g_block_value[static_cast<size_t>(i)] = -1;
        std::string block;
        if (Exchange(g_com_port, command, value, address, ReplyForm::kWordBlock, block) != ExchangeResult::kReply)
            return -1;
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
