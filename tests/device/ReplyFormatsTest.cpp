// The wire formats shared by the program and the simulator: frames, the three
// reply blocks with their parity rules and maps, identification bytes.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "device/ReplyFormats.h"
#include "store/PlateMap.h"

using namespace vondrel;

namespace {
// Each int is narrowed to one char, so 0xFF and 0xF0 go in as raw bytes and 0x00 stays inside the
// string instead of ending it.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}
// Every slot is set to -1, which no decoder in these tests produces, so a test can tell the slots
// a decoder wrote from the ones it left alone.
BlockValues Unset() {
    BlockValues v;
    v.fill(-1);
    return v;
}
}  // namespace

// The arguments come in the order command, value, address, but the wire order is FF, address,
// command, value, F0. For example, (0x20, 130, 3) gives FF 03 20 82 F0. A value of 256, a command
// of -1 or an address of 300 gives a result that tests false.
TEST(DeviceFrameTest, BuildsWireOrderFromCommandValueAddress) {
    struct Case {
        int command, value, address;
        std::string wire;
    } cases[] = {
        {0x10, 5, 0, Bytes({0xFF, 0x00, 0x10, 0x05, 0xF0})},
        {0x20, 130, 3, Bytes({0xFF, 0x03, 0x20, 0x82, 0xF0})},
        {0x00, 0, 3, Bytes({0xFF, 0x03, 0x00, 0x00, 0xF0})},
        {0xFF, 0xF0, 0x81, Bytes({0xFF, 0x81, 0xFF, 0xF0, 0xF0})},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildDeviceFrame(c.command, c.value, c.address), c.wire);
    EXPECT_FALSE(BuildDeviceFrame(0x20, 256, 0));
    EXPECT_FALSE(BuildDeviceFrame(-1, 0, 0));
    EXPECT_FALSE(BuildDeviceFrame(0x20, 0, 300));
}

// Channels 0 to 127 sit at address 0x80 with the register equal to the channel. Higher channels
// sit at 0x81 with the channel minus 128, so 200 maps to register 72 and 383 to 255. Each setting
// byte in the cases equals gain * 32 + power, for example 5 * 32 + 3 = 163.
TEST(DeviceFrameTest, ChannelRegisterAddressing) {
    struct Case {
        int channel, gain, power, address, reg, value;
    } cases[] = {{5, 0, 0, 0x80, 5, 0}, {127, 7, 7, 0x80, 127, 231}, {128, 0, 1, 0x81, 0, 1},
                 {200, 5, 3, 0x81, 72, 163}, {383, 2, 2, 0x81, 255, 66}};
    for (const auto& c : cases) {
        const ChannelRegister r = ChannelRegisterOf(c.channel);
        EXPECT_EQ(r.address, c.address) << c.channel;
        EXPECT_EQ(r.reg, c.reg) << c.channel;
        EXPECT_EQ(ChannelSettingByte(c.gain, c.power), c.value);
    }
}

// The text the link's messages and the simulator's answers give bytes in.
TEST(DeviceFrameTest, HexTextOfBytes) {
    // The cases expect two upper-case digits per byte, separated by single spaces, with no
    // trailing space. The five-byte literal is built with an explicit length because it holds a
    // 0x00.
    const struct {
        std::string bytes, text;
    } cases[] = {{"", ""},
                 {std::string(1, '\0'), "00"},
                 {std::string("\xFF\x00\x21\x00\xF0", 5), "FF 00 21 00 F0"},
                 {"\x0A\xAB\x7F\x80", "0A AB 7F 80"}};
    for (const auto& c : cases) EXPECT_EQ(HexText(c.bytes), c.text);
}

// Frames are cut by position, so an FF or F0 inside a frame is never taken as a boundary. A
// five-byte candidate whose last byte is not F0 is dropped whole.
TEST(FrameParserTest, SplitsByPositionAndResynchronises) {
    FrameParser p;
    // Junk, a false start whose fifth byte is not F0, then frames whose
    // inner bytes hold FF and F0.
    p.Feed(Bytes({0x12, 0xFF, 0x01, 0xF0, 0x00, 0x33}));
    // The first frame is complete here. The trailing FF 80 C8 must be kept across Feed calls until
    // its last two bytes arrive.
    p.Feed(Bytes({0xFF, 0x81, 0xFF, 0xF0, 0xF0, 0xFF, 0x80, 0xC8}));
    auto f = p.Next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->address, 0x81);
    EXPECT_EQ(f->command, 0xFF);
    EXPECT_EQ(f->value, 0xF0);
    EXPECT_FALSE(p.Next());  // the second frame is incomplete
    p.Feed(Bytes({0xFF, 0xF0}));
    f = p.Next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->address, 0x80);
    EXPECT_EQ(f->command, 0xC8);
    EXPECT_EQ(f->value, 0xFF);
    EXPECT_EQ(p.DroppedBytes(), 6u);  // 12, and FF 01 F0 00 33 of the false start
}

// The three bytes 12 34 56 hold two 12-bit words, 0x123 and 0x456. Each word has 11 data bits and
// bit 11 as its parity bit. The second word has five ones and its parity bit off, so the decoder
// counts one fault and still stores 1110.
TEST(PackedSampleBlockTest, DecodesTheDocumentedGroupAndCountsParity) {
    std::string block = EncodePackedSampleBlock({});
    block[0] = 0x12;
    block[1] = 0x34;
    block[2] = 0x56;
    BlockValues v = Unset();
    EXPECT_EQ(DecodePackedSampleBlock(block, v), 1);  // 1110 has the wrong parity
    EXPECT_EQ(v[0], 291);
    EXPECT_EQ(v[1], 1110);  // stored although its parity failed
    EXPECT_EQ(v[2], 0);

    BlockValues untouched = Unset();
    // A block one byte short or one byte long is rejected with -1 before any value is written.
    EXPECT_EQ(DecodePackedSampleBlock(block.substr(0, 143), untouched), -1);
    EXPECT_EQ(untouched[0], -1);
    EXPECT_EQ(DecodePackedSampleBlock(block + "x", untouched), -1);
}

// The fixed seed keeps the samples the same on every run. The samples span the full 11-bit range,
// with both ends forced in at indices 0 and 1. The three flipped parity bits must each be counted
// once without changing the decoded value.
TEST(PackedSampleBlockTest, RoundTripsWithInjectedParityFaults) {
    std::mt19937 rng(7);
    std::array<int, kBlockValues> samples{};
    for (int& s : samples) s = static_cast<int>(rng() % 2048);
    samples[0] = 0;
    samples[1] = 2047;
    std::bitset<kBlockValues> wrong;
    wrong.set(3).set(50).set(95);
    const std::string block = EncodePackedSampleBlock(samples, wrong);
    ASSERT_EQ(block.size(), 144u);
    BlockValues v = Unset();
    EXPECT_EQ(DecodePackedSampleBlock(block, v), 3);
    for (int i = 0; i < kBlockValues; ++i) EXPECT_EQ(v[static_cast<size_t>(i)], samples[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(DecodePackedSampleBlock(EncodePackedSampleBlock(samples), v), 0);
}

// The parity rule checked on written-out bytes, not through the shared parity
// procedure: the word's 12 bits hold an even number of ones.
TEST(PackedSampleBlockTest, EncodesAndDecodesDocumentedBytes) {
    // Word one is byte 0 plus the high nibble of byte 1. Word two is the low nibble of byte 1 plus
    // byte 2. So the parity bits are bit 7 of byte 0 and bit 3 of byte 1.
    struct Case {
        int first, second;
        bool firstWrong;
        std::string bytes;
    } cases[] = {
        {291, 1110, false, Bytes({0x12, 0x3C, 0x56})},  // 0x123: 4 ones, bit off; 0x456: 5 ones, bit on
        {0, 2047, false, Bytes({0x00, 0x0F, 0xFF})},    // 0x7FF: 11 ones, bit on
        {1, 256, false, Bytes({0x80, 0x19, 0x00})},     // one 1 in the low byte, one in the high bits
        {291, 1110, true, Bytes({0x92, 0x3C, 0x56})},   // the first word's bit inverted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "/" + std::to_string(c.second));
        std::array<int, kBlockValues> samples{};
        samples[0] = c.first;
        samples[1] = c.second;
        std::bitset<kBlockValues> wrong;
        wrong.set(0, c.firstWrong);
        const std::string block = EncodePackedSampleBlock(samples, wrong);
        ASSERT_EQ(block.size(), 144u);
        EXPECT_EQ(block.substr(0, 3), c.bytes);
        // Samples 2 onward are zero, and zero has an even number of ones, so their bytes stay all
        // zero.
        EXPECT_EQ(block.substr(3), std::string(141, '\0'));  // zero samples: zero bytes, parity bit off

        // The reply is decoded from bytes written by hand, so this checks the decoder against the
        // stated layout rather than against the encoder.
        BlockValues v = Unset();
        std::string reply(144, '\0');
        reply.replace(0, 3, c.bytes);
        EXPECT_EQ(DecodePackedSampleBlock(reply, v), c.firstWrong ? 1 : 0);
        EXPECT_EQ(v[0], c.first);
        EXPECT_EQ(v[1], c.second);
    }
}

// The cases step by 128 for v % 3 within each group of 24 samples, and by 32 from one group to the
// next. The test at the end of this group checks the same map against ParityBlockSlot.
TEST(PackedSampleBlockTest, StationSlotMap) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 128}, {2, 256}, {3, 2}, {24, 32}, {95, 366}};
    for (auto [v, slot] : cases) EXPECT_EQ(PackedSampleSlot(v), slot) << v;
}

// The cases fit channel = k + 128 * (v % 3) + v / 3. For example, k = 96 and v = 95 gives 96 + 256
// + 31 = 383.
TEST(WordSampleBlockTest, ChannelMap) {
    struct Case {
        int k, v, channel;
    } cases[] = {{0, 0, 0}, {0, 1, 128}, {0, 2, 256}, {0, 3, 1}, {0, 95, 287}, {96, 95, 383}, {32, 0, 32}, {96, 0, 96}};
    for (const auto& c : cases) EXPECT_EQ(WordBlockChannel(c.k, c.v), c.channel) << c.k << "/" << c.v;
    // The four offsets cover every channel exactly once.
    std::array<int, 384> seen{};
    for (int k : {0, 32, 64, 96})
        for (int v = 0; v < kBlockValues; ++v) ++seen[static_cast<size_t>(WordBlockChannel(k, v))];
    // Each channel must be hit exactly once, so two offsets landing on the same channel would show
    // up as a count of 2.
    for (int c = 0; c < 384; ++c) EXPECT_EQ(seen[static_cast<size_t>(c)], 1) << c;
}

// The largest level, 95 * 40 = 3800, keeps every high byte at 14 or less. v[96] staying at -1
// shows the decoder writes only kBlockValues slots.
TEST(WordSampleBlockTest, StrictStopsAtHighByteAboveFifteenClippedTakesFifteen) {
    std::array<int, kBlockValues> levels{};
    for (int i = 0; i < kBlockValues; ++i) levels[static_cast<size_t>(i)] = i * 40;
    std::string block = EncodeWordSampleBlock(levels);
    BlockValues v = Unset();
    ASSERT_TRUE(DecodeWordSampleBlockStrict(block, v));
    for (int i = 0; i < kBlockValues; ++i) EXPECT_EQ(v[static_cast<size_t>(i)], i * 40);
    EXPECT_EQ(v[96], -1);

    // Values are stored two bytes each, high byte first, so byte 18 is the high byte of value 9.
    block[18] = 16;  // the 10th high byte
    v = Unset();
    EXPECT_FALSE(DecodeWordSampleBlockStrict(block, v));
    for (int i = 0; i <= 8; ++i) EXPECT_EQ(v[static_cast<size_t>(i)], i * 40);
    for (int i = 9; i < kBlockValues; ++i) EXPECT_EQ(v[static_cast<size_t>(i)], -1);

    v = Unset();
    // The clipped decoder caps the high byte at 15 and carries on, so value 9 becomes 15 * 256 +
    // 104 and value 10 is read normally.
    DecodeWordSampleBlockClipped(block, v);
    EXPECT_EQ(v[9], 15 * 256 + (360 & 0xFF));
    EXPECT_EQ(v[10], 400);
}

// Bit 7 of the high byte is the parity bit: 81 00 passes while 01 00 is counted as a fault. The
// low four bits of the high byte are the top of the 12-bit value.
TEST(ParityWordBlockTest, DocumentedPairs) {
    struct Case {
        int high, low, value;
        bool fault;
    } cases[] = {
        {0x81, 0x00, 256, false}, {0x01, 0x00, 256, true},  {0x81, 0x01, 257, true},
        {0x01, 0x03, 259, true},  {0x81, 0x03, 259, false}, {0x00, 0x00, 0, false},
        {0x8F, 0xFE, 4094, false},                                // 11 data ones, bit 7 set
        {0x30, 0x00, 15 * 256, true},                             // high part above 15 is clipped
    };
    for (const auto& c : cases) {
        std::string block = EncodeParityWordBlock({});
        block[0] = static_cast<char>(c.high);
        block[1] = static_cast<char>(c.low);
        BlockValues v = Unset();
        EXPECT_EQ(DecodeParityWordBlock(block, v), c.fault ? 1 : 0) << std::hex << c.high << " " << c.low;
        EXPECT_EQ(v[0], c.value) << std::hex << c.high << " " << c.low;
    }
    BlockValues v = Unset();
    // With a 47-byte reply the decoder returns -1 and leaves v[0] untouched.
    EXPECT_EQ(DecodeParityWordBlock(std::string(47, '\0'), v), -1);
    EXPECT_EQ(v[0], -1);
}

TEST(ParityWordBlockTest, RoundTripAndSlotsMatchTheStationMap) {
    std::array<int, kParityBlockWords> levels{};
    // The largest level, 171 * 23 + 3 = 3936, still fits in 12 bits.
    for (int w = 0; w < kParityBlockWords; ++w) levels[static_cast<size_t>(w)] = 171 * w + 3;
    std::bitset<kParityBlockWords> wrong;
    wrong.set(0).set(23);
    BlockValues v = Unset();
    EXPECT_EQ(DecodeParityWordBlock(EncodeParityWordBlock(levels, wrong), v), 2);
    for (int w = 0; w < kParityBlockWords; ++w) EXPECT_EQ(v[static_cast<size_t>(w)], levels[static_cast<size_t>(w)]);

    const std::pair<int, int> words[] = {{0, 32}, {1, 160}, {2, 288}, {3, 34}, {4, 162}, {5, 290}};
    for (auto [w, slot] : words) EXPECT_EQ(ParityBlockSlot(16, w), slot) << w;
    // Word w of block 16 * (v / 24) lands where sample v of a station block does.
    for (int s = 0; s < kBlockValues; ++s) EXPECT_EQ(ParityBlockSlot(16 * (s / 24), s % 24), PackedSampleSlot(s)) << s;
}

// The cases fit high * 255 + low. A single byte is taken as the high byte alone, so 2A gives 42 *
// 255, and an empty reply gives -1. Only ids from 10 to 250 count as valid.
TEST(IdentificationTest, DecodeAndValidity) {
    struct Case {
        std::string reply;
        int32_t id;
        bool valid;
    } cases[] = {
        {Bytes({0x00, 0x2A}), 42, true},   {Bytes({0x01, 0x00}), 255, false}, {Bytes({0x00, 0x05}), 5, false},
        {Bytes({0x00, 0xFB}), 251, false}, {Bytes({0x00, 0x0A}), 10, true},   {Bytes({0x00, 0xFA}), 250, true},
        {Bytes({0x2A}), 42 * 255, false},  {"", -1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeIdentification(c.reply), c.id);
        EXPECT_EQ(IsValidDeviceId(DecodeIdentification(c.reply)), c.valid) << c.id;
    }
    // The round trip includes 1000, which is outside the valid range, so encoding is not limited
    // to valid ids.
    for (int id : {10, 42, 250, 255, 1000}) EXPECT_EQ(DecodeIdentification(EncodeIdentification(id)), id);
}

// The channels a run reads, as the window and the report name them, are the
// slots both sample blocks fill: 96 of a station's 384.
TEST(ReplyFormats, TheChannelsARunReadsAreTheSlotsTheSampleBlocksFill) {
    std::set<int> packed, parity, read;
    for (int v = 0; v < kBlockValues; ++v) packed.insert(PackedSampleSlot(v));
    for (int a : {0, 16, 32, 48})
        for (int w = 0; w < kParityBlockWords; ++w) parity.insert(ParityBlockSlot(a, w));
    // The channels just outside the range, -1 and 384, are asked too, so a run that reads
    // out-of-range numbers would change the count.
    for (int ch = -1; ch <= 384; ++ch)
        if (RunReadsChannel(ch)) read.insert(ch);
    EXPECT_EQ(read.size(), 96u);
    EXPECT_EQ(read, packed);
    EXPECT_EQ(read, parity);
}
