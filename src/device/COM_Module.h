// Frames and queries to the instrument on the port g_com_port, and the
// verified register writes.
//
// Every request is one DeviceFrame (FF address command value F0); replies are
// unframed and matched to requests by order only, so one exchange finishes
// before the next starts. The procedures take their arguments in the order
// command, value, address; a field outside 0..255 cannot be framed and the
// procedure fails without sending anything.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "device/ReplyFormats.h"

namespace vondrel {

// The values of the last decoded reply block (0..95 used); every block
// decoder writes them before the values go anywhere else.
inline BlockValues g_block_value{};

// Command bytes.
inline constexpr int kCmdIdentify = 0x00;
inline constexpr int kCmdActuators = 0x10;
inline constexpr int kCmdTrialSetting = 0x11;
inline constexpr int kCmdReadRegister = 0x20;
inline constexpr int kCmdTemperature = 0x21;
inline constexpr int kCmdLevels = 0x30;
inline constexpr int kCmdStationSamples = 0x33;
inline constexpr int kCmdAutoCalibrate = 0x40;
inline constexpr int kFactoryPage = 3;         // address of the identification and factory reads
inline constexpr int kFactoryWritePage = 0x80;

// ---- the exchange: one request and its reply ----------------------------------
//
// Every request that has a reply goes through Exchange. It empties what was
// received before the request, writes the frame, reads the reply of the
// length and form its command has and checks that nothing follows it. A
// reply that is short, late, followed by more bytes or not of its form is
// no reply: nothing of it is given to the caller, and it counts as a link
// fault. Bytes found waiting before a request (a reply followed by more
// after it was taken, a reply that came after its time) count as a link
// fault too and are discarded. Replies are matched to requests by order
// only, so these rules are what keeps a reply from being taken for another.
//
// A reply taken whole and alone may still be another's: a copy of an
// earlier reply (a repeating adapter, an echo on the line) or a late reply
// that comes between a request and its own reply, which follows it a few
// milliseconds later, after the check that nothing follows. Every reply
// after it is then one request late until the surplus shows. So a reply
// counts only once the line was proven in step after it (ReplyStoodAlone):
// the instrument answers in order, so a reply of another length than the
// last one, taken whole and alone, shows that no earlier reply is still on
// its way (ProveInStep makes such an exchange; any exchange whose reply
// length differs from the last one's does the same). When a fault shows
// (bytes found waiting, a reply rejected), none of the replies taken since
// the line was last proven in step stands.
enum class ReplyForm {
    kByte,            // 2 bytes: the value and a 0 (register read, temperature, trial setting, write echo)
    kIdentification,  // 2 bytes: the identifier's first * 255 + second
    kWordBlock,       // WordSampleBlock, 192 bytes
    kParityBlock,     // ParityWordBlock, 48 bytes
    kPackedBlock,     // PackedSampleBlock, 144 bytes
    kProgress,        // the calibration progress stream: single bytes up to 191
};

enum class ExchangeResult {
    kReply,     // the reply, whole and alone
    kNoReply,   // nothing came (or a progress stream that stopped before 191)
    kRejected,  // bytes came that are no reply to this request
};

struct ExchangeOptions {
    int pauseBeforeReadMs = 0;  // designed pause between the frame and the read
    // kProgress: called with each progress byte as it comes.
    std::function<void(int)> onProgress;
};

// The reply's length in bytes for a form; 0 for the progress stream.
int ReplyLength(ReplyForm form);

// One exchange on `port`; `reply` holds the reply only for kReply (for
// kProgress the progress bytes received, whatever the result).
ExchangeResult Exchange(int16_t port, int command, int value, int address, ReplyForm form, std::string& reply,
                        const ExchangeOptions& options = {});

// The number of the last reply taken on `port` (Exchange's kReply); 0 before
// the first.
uint64_t LastReplyNumber(int16_t port);
// True when reply `number` stood: the line was proven in step after it and
// no fault showed on the line (bytes found waiting, a reply rejected) between
// it and that proof. False until the line is proven in step after it, for a
// reply so old that its judgement is forgotten (64 replies later) and for a
// number never given.
bool ReplyStoodAlone(int16_t port, uint64_t number);
// Proves the line in step after the replies taken on `port`: one exchange
// whose reply has another length than the last reply taken (the temperature
// 0x21 at address 0, or after a two-byte reply a station's packed block
// 0x33: station 1's, the next one's after a station left it unanswered). True when it was answered whole and alone, or when nothing was
// taken since the line was last proven; a request left unanswered proves
// nothing (its reply may be later than the wait for it).
bool ProveInStep(int16_t port);

// Link faults since the program started: replies rejected and bytes found
// waiting before a request. Each is said on standard error, with the count
// so far, while LinkFaultSaid(count) holds.
uint64_t LinkFaultCount();
// The first ten faults are said, then those whose count is 20, 50, 100, 200,
// 500, 1000, ...: a line that has gone bad does not flood the output.
bool LinkFaultSaid(uint64_t count);

// Writes the frame; 0 when all five bytes went out, else -1. Reads nothing.
int16_t SendFrame(int command, int value, int address);

// A crash of the program from now on writes this frame (repeated, see
// platform::kOffFrameCopies) to the port
// g_com_port as it is open now, before the crash ends the program; nothing
// once the port is closed. Without an open port, or for a field outside
// 0..255, nothing is prepared.
void SendFrameOnCrash(int command, int value, int address);

// One exchange on g_com_port, of form kByte (kIdentification for the
// identification command), then the line proven in step (ProveInStep): the
// reply's first byte (0..255); -1 when no reply (nothing came, bytes that are
// no reply, a reply that did not stand) or on any failure.
int16_t QueryByte(int command, int value, int address);

// Sets g_block_value(0..95) to -1 and makes one exchange of form kWordBlock
// on g_com_port, proves the line in step and decodes the reply into
// g_block_value. 0 on success; -1 when there is no reply (or one that did not
// stand), a high byte is above 15 (decoding stops there, earlier
// values stay) or anything fails.
int16_t QueryValueBlock(int command, int value, int address);

// How a verified write retries: after the first series of nine exchanges,
// `extraSeries` more, each after pause1 / resynchronising query (0x21 at
// `resyncAddress`) / pause1, with pause2 after every exchange.
struct WriteSchedule {
    int extraSeries;
    int pause1Ms;
    int pause2Ms;
    bool flushBeforeFourthSeries;
    int resyncAddress = 0;
};

// Sends value to register `reg` at `address` in series of nine exchanges of
// which only the ninth reply counts, once it stood (QueryByte); true once it echoes the register.
// Shows nothing. Fails at once while the port is lost (ModCOMM).
bool VerifiedWrite(int address, int reg, int value, const WriteSchedule& s);

// Writes gain * 32 + power to a channel (0..383) and waits for the echo of its
// register. result := 1 when confirmed; otherwise the message
// "Ops...Data Writing ERROR: reg(<channel>)... Check COM and Try again" is
// shown and result := -1.
void WriteChannelSetting(int channel, int power, int gain, int16_t& result);

// The same for a factory calibration register (page 0x80), with the shorter
// pauses and one series fewer; the message names the register.
void WriteFactoryRegister(int reg, int value, int16_t& result);

// Pauses of the verified writes, designed milliseconds.
inline constexpr int kChannelWritePause1Ms = 150;
inline constexpr int kChannelWritePause2Ms = 100;
inline constexpr int kFactoryWritePause1Ms = 100;
inline constexpr int kFactoryWritePause2Ms = 50;

}  // namespace vondrel
