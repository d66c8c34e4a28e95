// Taking one sample of every channel of the ticked stations on a running tick:
// the priming that clears stale replies at the start of a window, the
// single-station reading (four 48-byte parity blocks, address 0) and the
// multi-station polling (one 144-byte packed block per ticked station). A
// faulty reply holds the previous sample from position 2 on; the fault flag
// returned is that of the last block or station read, as the fault counting
// expects.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "acquisition/AcquisitionState.h"
#include "device/ReplyFormats.h"

namespace vondrel {

// A running tick primes the link at positions 0 and 1 of every window and on
// the first two ticks after Play or resume.
bool NeedsPriming(const AcquisitionState& st);

// Adds `n` reply errors and stays at 32767 instead of wrapping round.
int16_t AddReplyErrors(int16_t count, int n);

// Priming on g_com_port: single-station form (four requests, replies
// dropped, then 50 ms) or multi-station form (pauses, one pass of the event
// pump, one request per ticked station, replies dropped, 100 ms).
void PrimeStations(const AcquisitionState& st);

// Single-station reading into station 1's window at m_sample_index. The
// four replies are stored only after the line was proven in step after the
// last of them (ProveInStep); a block whose reply did not stand
// (ReplyStoodAlone) is faulty like a missing one. Each reply taken whole adds 1 to m_replies_taken;
// `afterExchange`, when given, is called after each request's exchange (a
// silent instrument lets each run to its time-out: the caller need not wait
// for the whole reading). Returns true when the last block (offset 48) was
// faulty.
bool ReadSingleStation(AcquisitionState& st, const std::function<void()>& afterExchange = {});

// The running tick's reading, taken and stored in two steps so that the
// proof of the line (ProveInStep, one exchange) serves several readings:
// TakeReading takes the replies of one reading at m_sample_index and keeps
// them pending (m_pending_readings); CommitReadings proves the line in step
// once after all pending readings and stores each at its own position, in
// order, exactly as ReadSingleStation or PollStations would have: a reply
// that did not stand is a faulty block or a rejected station, held as the
// sample before it. A reading is pending for at most kReadingsPerProof
// ticks; CommitDue says when the pending readings wait no longer.
inline constexpr int kReadingsPerProof = 3;

// Takes one reading (single-station or four-station form, as the ticked
// stations are) and keeps it pending. Each reply taken whole adds 1 to
// m_replies_taken. Returns true when a fault showed in it: a block or
// ticked station without a reply taken whole, a reply that fails its own
// checks (parity, the packed block's copies), or bytes the link rejected.
bool TakeReading(AcquisitionState& st, const std::function<void()>& afterExchange = {});

// Whether the pending readings are to be committed now: a fault seen in the
// last one (`faultSeen`), the positions a window starts with (the priming
// ones) and its last, or kReadingsPerProof readings pending.
bool CommitDue(const AcquisitionState& st, bool faultSeen);

// A reading committed: its position, the tick count it was taken at, and the
// fault flag of its last block or ticked station.
struct CommittedReading {
    int16_t position = 0;
    int32_t tick = 0;
    bool fault = false;
};

// Proves the line in step after the pending readings and stores them, in
// the order taken; none stays pending.
std::vector<CommittedReading> CommitReadings(AcquisitionState& st);

// Station k's 96 packed-block values at position p: each value (a negative
// one as 0) at its data slot, the two companion slots cleared.
void StorePackedValues(AcquisitionState& st, int k, int p, const BlockValues& values);
// A missing block at position p (p >= 1): the data slots repeat position
// p - 1, the companion slots are cleared.
void HoldPackedValues(AcquisitionState& st, int k, int p);

// Stores one decoded parity block of offset a (0, 16, 32, 48) from
// `values` (words 0..23): on success each word's channel takes its level and
// the odd channels between are cleared; on a fault from position 2 on the
// block's channels hold their previous sample, at positions 0 and 1 nothing
// is stored.
void StoreParityBlock(AcquisitionState& st, int a, const BlockValues& values, bool fault);

// Multi-station polling of every ticked station, then the decoding of every
// reply in station order. Parity mismatches and stations that did not answer
// raise m_reply_error_count (bytes that were no reply are counted by the
// link, see CountLinkFaults); the replies are stored only after the line was
// proven in step after the last of them, and one that did not stand
// (ReplyStoodAlone) is held as a rejected one. Each reply taken whole adds 1
// to m_replies_taken; `afterExchange` as for ReadSingleStation. Returns the
// fault flag of the last ticked station.
bool PollStations(AcquisitionState& st, const std::function<void()>& afterExchange = {});

// Decodes one station's reply (`length` as read, -1 when no reply came,
// kReplyRejected when bytes came that the link rejected and counted) and
// stores it at m_sample_index of station k's window. Returns the fault flag
// of this reply.
inline constexpr int kReplyRejected = -2;
bool StorePackedReply(AcquisitionState& st, int k, const std::string& reply, int length);

// The first ticked station (0..3) from which nothing comes for the request a
// running tick sends it (single-station form: the parity block of offset 16
// at address 0; multi-station form: its packed block), three tries each; -1
// when every ticked station answers. A reply the link rejects is an answer
// (the run counts it as a fault of its own). Nothing is stored.
int FirstSilentStation(const AcquisitionState& st);

// Proves the line in step after the replies `numbers` (per station, 0 where
// none was taken) when any was taken, and tells which of them stood.
std::array<bool, kStations> JudgeReplies(const std::array<uint64_t, kStations>& numbers);

// Adds the link faults (LinkFaultCount) not yet counted to
// m_reply_error_count: replies rejected and bytes found where no reply was
// due, in whatever exchange of the run.
void CountLinkFaults(AcquisitionState& st);

}  // namespace vondrel
