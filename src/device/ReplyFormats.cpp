/*
 * Encodes and decodes the instrument's byte formats: five-byte command frames, three layouts of
 * sample blocks with their parity checks, and the two-byte identification reply. Frames are built
 * from three fields of 0..255. FrameParser collects fed bytes between calls, hands out one frame
 * per Next call and counts the bytes it skips. Encoders clip their inputs into each field's range
 * and can invert parity bits on request. Decoders report a wrong length as -1 or false and count
 * parity faults.
 */
#include "device/ReplyFormats.h"

#include <algorithm>
#include <bit>

namespace vondrel {

namespace {
// Reads the byte as unsigned, so 0xFF gives 255 rather than a negative char value.
uint8_t Byte(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }
// Keeps only the low 8 bits, so 0x1AB is written as 0xAB.
char Char(int v) { return static_cast<char>(static_cast<uint8_t>(v & 0xFF)); }
bool Fits(int v) { return v >= 0 && v <= 255; }
}  // namespace

// ---- DeviceFrame ----------------------------------------------------------------

std::optional<std::string> BuildDeviceFrame(int command, int value, int address) {
    // All three fields are checked before framing because FrameBytes would otherwise truncate them
    // silently; a value of 256 gives nullopt rather than a zero byte.
    if (!Fits(command) || !Fits(value) || !Fits(address)) return std::nullopt;
    return FrameBytes(DeviceFrame{static_cast<uint8_t>(address), static_cast<uint8_t>(command),
                                  static_cast<uint8_t>(value)});
}

std::string FrameBytes(const DeviceFrame& f) {
    std::string s(kFrameLength, '\0');
    s[0] = Char(kFrameStart);
    s[1] = Char(f.address);
    s[2] = Char(f.command);
    s[3] = Char(f.value);
    s[4] = Char(kFrameEnd);
    return s;
}

// Each byte becomes its high nibble digit, then its low nibble digit, so 0xF0 gives "F0". The
// blank goes only before a byte that is not the first, so the text has no trailing blank.
std::string HexText(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += kDigits[c >> 4];
        out += kDigits[c & 0x0F];
    }
    return out;
}

// Unmatched bytes stay in pending_ for the next Feed. For example, with pending FF 01 FF 02 03 F0,
// byte 4 is 03, so the first FF is dropped. The next FF is then found after one dropped byte,
// leaving FF 02 03 F0, and Next returns nullopt to wait for a fifth byte.
std::optional<DeviceFrame> FrameParser::Next() {
    for (;;) {
        // Drop everything before the next start byte.
        size_t start = pending_.find(static_cast<char>(kFrameStart));
        if (start == std::string::npos) {
            dropped_ += pending_.size();
            pending_.clear();
            return std::nullopt;
        }
        if (start > 0) {
            dropped_ += start;
            pending_.erase(0, start);
        }
        // A start byte now leads the buffer, so it is kept and the frame completes after a later
        // Feed.
        if (pending_.size() < static_cast<size_t>(kFrameLength)) return std::nullopt;
        if (Byte(pending_, 4) == kFrameEnd) {
            DeviceFrame f{Byte(pending_, 1), Byte(pending_, 2), Byte(pending_, 3)};
            pending_.erase(0, kFrameLength);
            return f;
        }
        // Not a frame at this position: drop the start byte and look again.
        ++dropped_;
        // Only one byte is dropped, so a start byte inside the rejected five can still begin the
        // next frame.
        pending_.erase(0, 1);
    }
}

// ---- parity ------------------------------------------------------------------------

int CountOnes(uint32_t bits) { return std::popcount(bits); }

void ComputeSampleParity(int low, int high, int& parity) {
    // The parity covers 11 bits: all 8 of low and the 3 low bits of high. It is 1 when the count
    // of ones is odd; for example, low 0x03 and high 1 give 0x103, three ones, so parity 1.
    parity = CountOnes(static_cast<uint32_t>(low & 0xFF) | (static_cast<uint32_t>(high & 7) << 8)) % 2;
}

// ---- PackedSampleBlock ---------------------------------------------------------------

namespace {
// The word has 12 bits, with the parity in bit 11 and the clipped sample in bits 0..10. Sample 5
// has two ones, so its word is 0x005, or 0x805 with wrongParity set.
int PackedWord(int sample, bool wrongParity) {
    const int s = std::clamp(sample, 0, 2047);
    int parity = 0;
    ComputeSampleParity(s & 0xFF, s >> 8, parity);
    if (wrongParity) parity ^= 1;
    return (parity << 11) | s;
}
}  // namespace

std::string EncodePackedSampleBlock(const std::array<int, kBlockValues>& samples,
                                    const std::bitset<kBlockValues>& wrongParity) {
    std::string out(kPackedBlockBytes, '\0');
    // Each of the 48 groups packs two 12-bit words into three bytes. For example, w0 = 0x805 and
    // w1 = 0x003 give 0x80, 0x50, 0x03.
    for (int g = 0; g < kBlockValues / 2; ++g) {
        const int w0 = PackedWord(samples[2 * g], wrongParity[2 * g]);
        const int w1 = PackedWord(samples[2 * g + 1], wrongParity[2 * g + 1]);
        out[3 * g] = Char(w0 >> 4);
        out[3 * g + 1] = Char(((w0 & 0xF) << 4) | (w1 >> 8));
        out[3 * g + 2] = Char(w1 & 0xFF);
    }
    return out;
}

int DecodePackedSampleBlock(std::string_view reply, BlockValues& out) {
    // A wrong length returns before any write to out.
    if (reply.size() != static_cast<size_t>(kPackedBlockBytes)) return -1;
    int mismatches = 0;
    for (int g = 0; g < kBlockValues / 2; ++g) {
        const int b0 = Byte(reply, 3 * g), b1 = Byte(reply, 3 * g + 1), b2 = Byte(reply, 3 * g + 2);
        // Each flag nibble holds the parity in bit 3 and the sample's high bits in 0..2. In the
        // example 0x80 0x50 0x03, flags are 8 and 0 and lows are 0x05 and 0x03; sample 5 computes
        // parity 0 against flag 1, so it counts one mismatch.
        const int flags[2] = {b0 >> 4, b1 & 0x0F};
        const int lows[2] = {((b0 & 0x0F) << 4) | (b1 >> 4), b2};
        for (int h = 0; h < 2; ++h) {
            int parity = 0;
            ComputeSampleParity(lows[h], flags[h] & 7, parity);
            if (parity != (flags[h] >> 3)) ++mismatches;
            // The sample is stored even when its parity mismatched; out[96] is never written.
            out[2 * g + h] = (flags[h] & 7) * 256 + lows[h];
        }
    }
    return mismatches;
}

// ---- WordSampleBlock -------------------------------------------------------------------

std::string EncodeWordSampleBlock(const std::array<int, kBlockValues>& levels) {
    // Each level is written as two bytes, high byte first; 4095 becomes 0x0F 0xFF.
    std::string out(kWordBlockBytes, '\0');
    for (int i = 0; i < kBlockValues; ++i) {
        const int level = std::clamp(levels[i], 0, 4095);
        out[2 * i] = Char(level >> 8);
        out[2 * i + 1] = Char(level & 0xFF);
    }
    return out;
}

bool DecodeWordSampleBlockStrict(std::string_view reply, BlockValues& out) {
    // Only whole pairs present are decoded, capped at 96. Entries past a short reply keep their
    // old values, and bytes beyond 192 are ignored.
    const size_t pairs = std::min(reply.size() / 2, static_cast<size_t>(kBlockValues));
    for (size_t i = 0; i < pairs; ++i) {
        const int high = Byte(reply, 2 * i);
        // The values already written stay in out when this returns false.
        if (high > 15) return false;
        out[i] = high * 256 + Byte(reply, 2 * i + 1);
    }
    return true;
}

void DecodeWordSampleBlockClipped(std::string_view reply, BlockValues& out) {
    const size_t pairs = std::min(reply.size() / 2, static_cast<size_t>(kBlockValues));
    for (size_t i = 0; i < pairs; ++i) {
        // A high byte above 15 is taken as 15; 0x20 0x10 gives 15*256+16 = 3856.
        const int high = std::min<int>(Byte(reply, 2 * i), 15);
        out[i] = high * 256 + Byte(reply, 2 * i + 1);
    }
}

// ---- ParityWordBlock -------------------------------------------------------------------

std::string EncodeParityWordBlock(const std::array<int, kParityBlockWords>& levels,
                                  const std::bitset<kParityBlockWords>& wrongParity) {
    std::string out(kParityBlockBytes, '\0');
    for (int w = 0; w < kParityBlockWords; ++w) {
        const int level = std::clamp(levels[w], 0, 4095);
        // The parity of the 12 data bits goes into bit 7 of the high byte, and bits 4..6 stay
        // zero.
        int parity = CountOnes(static_cast<uint32_t>(level)) & 1;
        if (wrongParity[w]) parity ^= 1;
        out[2 * w] = Char((level >> 8) | (parity << 7));
        out[2 * w + 1] = Char(level & 0xFF);
    }
    return out;
}

int DecodeParityWordBlock(std::string_view reply, BlockValues& out) {
    if (reply.size() != static_cast<size_t>(kParityBlockBytes)) return -1;
    int faults = 0;
    for (int w = 0; w < kParityBlockWords; ++w) {
        int high = Byte(reply, 2 * w);
        const int low = Byte(reply, 2 * w + 1);
        // Ones are counted over the 12 data bits only, so bit 7 and bits 4..6 do not enter the
        // parity.
        const int ones = CountOnes(static_cast<uint32_t>(low) | (static_cast<uint32_t>(high & 0x0F) << 8));
        bool fault = false;
        // A set bit 7 declares an odd count, so an even count is a fault; a clear bit 7 makes an
        // odd count the fault.
        if (high & 0x80) {
            fault = (ones % 2) == 0;
            high &= 0x7F;
        } else {
            fault = (ones % 2) == 1;
        }
        // With bit 7 removed, anything above 15 means bits 4..6 were set. The value is clipped,
        // and the word counts as one fault even if its parity also failed.
        if (high > 15) {
            high = 15;
            fault = true;
        }
        if (fault) ++faults;
        out[w] = high * 256 + low;
    }
    return faults;
}

// ---- short replies ----------------------------------------------------------------------

std::string EncodeIdentification(int identifier) {
    // The identifier is written as two base-255 digits; the top value 65279 gives 255, 254. For
    // example, 300 gives bytes 1 and 45.
    const int id = std::clamp(identifier, 0, 255 * 255 + 254);
    std::string out(2, '\0');
    out[0] = Char(id / 255);
    out[1] = Char(id % 255);
    return out;
}

int32_t DecodeIdentification(std::string_view reply) {
    // An empty reply returns -1, and a single byte is read with a second digit of 0.
    if (reply.empty()) return -1;
    const int second = reply.size() >= 2 ? Byte(reply, 1) : 0;
    return Byte(reply, 0) * 255 + second;
}

}  // namespace vondrel
