// Every request the program sends with a reply, against each fault of the
// line (a reply sent twice, stray bytes after it, a reply held back past its
// time, the request lost): no value is ever taken from a reply that is not
// its own, the fault is counted and said, and the link is whole again for
// the next request.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "LinkFixture.h"
#include "device/COM_Module.h"
#include "device/DevicePort.h"
#include "device/FactoryCal.h"

using namespace vondrel;
using namespace vondrel::testing;

namespace {

// Values the simulator is set to give, so that a reply taken in place of
// another shows.
constexpr int kRawTemperature = 137;
constexpr int kRegisterA = 10, kValueA = 77;
constexpr int kRegisterB = 11, kValueB = 99;
const char* const kFactoryRecord = "0,3,24,0,31,219,0";

struct Fault {
    const char* name;
    const char* key;
    const char* amount;  // "" for faults without one
    bool counted;        // the fault is a link fault (a lost request is silence)
};

// Names the case in the test's output.
void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

const Fault kFaults[] = {
    {"ReplyTwice", "reply-twice", "", true},
    {"TwoStrayBytes", "reply-stray", "2", true},
    {"ReplyHeldBack", "reply-late", "1500", true},
    {"RequestLost", "ignore-frame", "", false},
};

class LinkFaultTable : public LinkTest, public ::testing::WithParamInterface<Fault> {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        platform::SetTimeScale(0.05);
        platform::SetReplyTimeoutScale(1.0);  // the simulator gets the designed time to answer
        g_com_port = 4;
    }
};

// One request kind: the simulator's selector for its frames and the request
// made as the program makes it, which checks that whatever it took is its
// own reply (or nothing).
struct RequestKind {
    const char* name;
    const char* selector;
    std::function<void(SimProcess&)> request;
    // Waits for its reply through ten silent reads: a reply held back 1.5 s
    // is still in time, and its own.
    bool waitsLong = false;
};

// A block's values against the simulator's levels (noise and activity off).
void ExpectOwnPackedBlock(SimProcess& sim, int station, const std::string& reply) {
    BlockValues v{};
    ASSERT_EQ(DecodePackedSampleBlock(reply, v), 0);
    for (int i = 0; i < kBlockValues; i += 7) {
        const std::string level = sim.Command("get level " + std::to_string(station + 1) + " " +
                                              std::to_string(PackedSampleSlot(i)));
        EXPECT_EQ("ok " + std::to_string(v[static_cast<size_t>(i)]), level) << "sample " << i;
    }
}

// `wholePlate`: the whole-plate block of offset 64 as read on a clean line.
std::vector<RequestKind> Kinds(const BlockValues& wholePlate) {
    return {
        {"identification", "0x00",
         [](SimProcess&) {
             int32_t id = 0;
             QueryDeviceId(4, id);
             EXPECT_TRUE(id == 42 || id == -1) << id;
         }},
        {"register read", "0x20",
         [](SimProcess&) {
             const int v = QueryByte(kCmdReadRegister, kRegisterA, 0);
             EXPECT_TRUE(v == kValueA || v == -1) << v;
         }},
        {"temperature", "0x21",
         [](SimProcess&) {
             const int v = QueryByte(kCmdTemperature, 0, 0);
             EXPECT_TRUE(v == kRawTemperature || v == -1) << v;
         }},
        {"trial setting", "0x11",
         [](SimProcess&) {
             const int v = QueryByte(kCmdTrialSetting, 45, 2);
             EXPECT_TRUE(v == 45 || v == -1) << v;
         }},
        {"verified write", "write",
         [](SimProcess& sim) {
             int16_t result = 0;
             WriteChannelSetting(5, 3, 2, result);
             EXPECT_EQ(result, 1);
             EXPECT_EQ(sim.Command("get setting 5"), "ok 67");
         }},
        {"whole-plate block", "0x30",
         [&wholePlate](SimProcess&) {
             if (QueryValueBlock(kCmdLevels, 64, 0) != 0) return;
             for (int v = 0; v < kBlockValues; ++v)
                 ASSERT_EQ(g_block_value[static_cast<size_t>(v)], wholePlate[static_cast<size_t>(v)]) << "value " << v;
         }},
        {"station block", "0x30",
         [](SimProcess& sim) {
             std::string reply;
             if (Exchange(4, kCmdLevels, 16, 0, ReplyForm::kParityBlock, reply) != ExchangeResult::kReply) return;
             BlockValues v{};
             ASSERT_EQ(DecodeParityWordBlock(reply, v), 0);
             for (int w = 0; w < kParityBlockWords; w += 5)
                 EXPECT_EQ("ok " + std::to_string(v[static_cast<size_t>(w)]),
                           sim.Command("get level 1 " + std::to_string(ParityBlockSlot(16, w))))
                     << "word " << w;
         }},
        {"packed block", "0x33",
         [](SimProcess& sim) {
             std::string reply;
             if (Exchange(4, kCmdStationSamples, 0, 1, ReplyForm::kPackedBlock, reply) == ExchangeResult::kReply)
                 ExpectOwnPackedBlock(sim, 1, reply);
         }},
        {"calibration progress", "0x40",
         [](SimProcess&) {
             std::string stream;
             if (Exchange(4, kCmdAutoCalibrate, 110, 2, ReplyForm::kProgress, stream) == ExchangeResult::kReply) {
                 EXPECT_EQ(static_cast<uint8_t>(stream.back()), kCalibrationDone);
             }
         },
         true},
        {"factory record", "0x20",
         [](SimProcess&) {
             g_factory_cal_valid = 0;
             ReadSensorCalibration();
             if (g_factory_cal_valid == 0) return;  // not read: the defaults stay
             EXPECT_EQ(g_factory_cal_month, 3);
             EXPECT_EQ(g_factory_cal_year, 24);
             EXPECT_DOUBLE_EQ(g_temp_offset, 3.1);
         }},
    };
}

}  // namespace

TEST_P(LinkFaultTable, EveryRequestKindTakesOnlyItsOwnReply) {
    const Fault& fault = GetParam();
    SimProcess sim(folder_.Path(), 4,
                   {"--noise", "0", "--activity", "0", "--raw-temperature", std::to_string(kRawTemperature),
                    "--factory", kFactoryRecord, "--cal-ms", "100"});
    OpenCom4();
    ASSERT_EQ(QueryValueBlock(kCmdLevels, 64, 0), 0);
    const BlockValues wholePlate = g_block_value;
    for (const RequestKind& kind : Kinds(wholePlate)) {
        SCOPED_TRACE(std::string(kind.name) + ", " + fault.name);
        // Register A and B hold values of their own; the word-block mode
        // is chosen by the offsets.
        sim.Set("setting", std::to_string(kRegisterA) + "=" + std::to_string(kValueA));
        sim.Set("setting", std::to_string(kRegisterB) + "=" + std::to_string(kValueB));
        const uint64_t before = LinkFaultCount();
        std::string value = std::string(kind.selector) + (*fault.amount ? std::string(":") + fault.amount : "") + ":1";
        sim.Set(fault.key, value);
        sim.MarkLog();
        ::testing::internal::CaptureStderr();
        kind.request(sim);
        // A reply held back comes at last; whatever of it is left waits on
        // the line for the next request.
        if (std::string(fault.key) == "reply-late") {
            EXPECT_TRUE(sim.WaitForLogSinceMark("sent a held-back reply"));
        }
        // The requests after it take their own replies or none; the last
        // one finds the link whole again.
        const int t = QueryByte(kCmdTemperature, 0, 0);
        EXPECT_TRUE(t == kRawTemperature || t == -1) << t;
        const int a = QueryByte(kCmdReadRegister, kRegisterA, 0);
        EXPECT_TRUE(a == kValueA || a == -1) << a;
        EXPECT_EQ(QueryByte(kCmdReadRegister, kRegisterB, 0), kValueB);
        const std::string said = ::testing::internal::GetCapturedStderr();
        sim.Set(fault.key, "off");

        const uint64_t after = LinkFaultCount();
        const bool late = std::string(fault.key) == "reply-late";
        if (fault.counted && !(late && kind.waitsLong)) {
            EXPECT_GT(after, before);
        }
        for (uint64_t n = before + 1; n <= after; ++n) {
            if (LinkFaultSaid(n)) {
                EXPECT_NE(said.find("; " + std::to_string(n) + " link fault"), std::string::npos) << n << ": " << said;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LineFaults, LinkFaultTable, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& p) { return std::string(p.param.name); });

TEST(LinkFaultSaying, TheFirstTenThenAFewPerDecade) {
    std::vector<uint64_t> said;
    for (uint64_t n = 1; n <= 2000; ++n)
        if (LinkFaultSaid(n)) said.push_back(n);
    EXPECT_EQ(said, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 50, 100, 200, 500, 1000, 2000}));
}

namespace {

// One rule of the exchange, or one road a reply is taken out of step by, and
// the requests that show it: each row fails when its rule alone is gone.
struct RuleRow {
    const char* name;
    std::function<void(SimProcess&)> run;
};

void PrintTo(const RuleRow& r, std::ostream* os) { *os << r.name; }

// A packed block taken as station `station`'s reply: its own, or the row's
// rule let another reply in.
void ExpectOwnIfItStood(SimProcess& sim, int station, uint64_t number, const std::string& reply) {
    if (ReplyStoodAlone(4, number)) ExpectOwnPackedBlock(sim, station, reply);
}

const RuleRow kRules[] = {
    // A copy of the temperature's reply waits on the line when the register
    // read goes out, and the read itself is lost: the copy is no reply to it.
    {"EmptyingBeforeTheRequest",
     [](SimProcess& sim) {
         sim.Set("reply-again", "0x21:20:1");
         sim.MarkLog();
         const int t = QueryByte(kCmdTemperature, 0, 0);
         EXPECT_TRUE(t == kRawTemperature || t == -1) << t;
         ASSERT_TRUE(sim.WaitForLogSinceMark("sent a copy of a reply of 2 bytes"));
         sim.Set("ignore-frame", "0x20:1");
         EXPECT_EQ(QueryByte(kCmdReadRegister, kRegisterA, 0), -1);
     }},
    // The reply followed at once by its copy is no reply; the next stands.
    {"NothingAfterTheReply",
     [](SimProcess& sim) {
         sim.Set("reply-twice", "0x20:1");
         EXPECT_EQ(QueryByte(kCmdReadRegister, kRegisterA, 0), -1);
         EXPECT_EQ(QueryByte(kCmdReadRegister, kRegisterB, 0), kValueB);
     }},
    // A request left unanswered proves nothing: the temperature's reply,
    // later than the whole reply wait, comes while the register read waits
    // and is taken for it; the register's own reply is later still, so the
    // request that would prove the line in step is left unanswered too.
    {"AnUnansweredRequestProvesNothing",
     [](SimProcess& sim) {
         sim.Set("reply-late", "0x21:1500:1");
         const int t = QueryByte(kCmdTemperature, 0, 0);
         EXPECT_TRUE(t == kRawTemperature || t == -1) << t;
         sim.Set("reply-late", "0x20:3000:1");
         EXPECT_EQ(QueryByte(kCmdReadRegister, kRegisterA, 0), -1);
         // The temperature's reply came before this mark; the register's comes after it.
         sim.MarkLog();
         ASSERT_TRUE(sim.WaitForLogSinceMark("sent a held-back reply of 2 bytes"));
     }},
    // The instrument answers a few milliseconds after each request, and a
    // copy of register A's reply comes right after the request for register
    // B: taken whole and alone, it does not stand, as B's own reply shows
    // when the line is proven in step after it.
    {"ACopyBetweenARequestAndItsReply",
     [](SimProcess& sim) {
         sim.Set("reply-delay", "3");
         ASSERT_EQ(QueryByte(kCmdReadRegister, kRegisterA, 0), kValueA);
         sim.Set("copy-before", "0/0x20/" + std::to_string(kRegisterB) + ":0/0x20/" + std::to_string(kRegisterA) + ":1");
         sim.MarkLog();
         const int b = QueryByte(kCmdReadRegister, kRegisterB, 0);
         EXPECT_TRUE(b == kValueB || b == -1) << b;
         ASSERT_TRUE(sim.WaitForLogSinceMark("sent a copy of a reply of 2 bytes"));
         sim.Set("reply-delay", "0");
     }},
    // The identification's late reply (first byte 0, second the identifier)
    // comes while a lost register read waits: no byte reply ends in 2A.
    {"SecondByteCheck",
     [](SimProcess& sim) {
         sim.Set("reply-late", "0x00:1500:1");
         sim.MarkLog();
         int32_t id = 0;
         QueryDeviceId(4, id);
         EXPECT_TRUE(id == 42 || id == -1) << id;
         sim.Set("ignore-frame", "0x20:1");
         const int a = QueryByte(kCmdReadRegister, kRegisterA, 0);
         EXPECT_EQ(a, -1);
         ASSERT_TRUE(sim.WaitForLogSinceMark("sent a held-back reply of 2 bytes"));
     }},
    // A copy of station 1's block after a gap, found by the next request
    // or by the request that proves the line in step: the reply it followed
    // does not stand; the next is its own.
    {"CopyAfterAGap",
     [](SimProcess& sim) {
         for (int last = 0; last < 2; ++last) {
             SCOPED_TRACE(last ? "after the last reply" : "before the next request");
             sim.Set("reply-again", "0x33:20:1");
             sim.MarkLog();
             std::string one, two;
             ASSERT_EQ(Exchange(4, kCmdStationSamples, 0, 0, ReplyForm::kPackedBlock, one), ExchangeResult::kReply);
             const uint64_t first = LastReplyNumber(4);
             ASSERT_TRUE(sim.WaitForLogSinceMark("sent a copy of a reply of 144 bytes"));
             if (last == 0) {
                 ASSERT_EQ(Exchange(4, kCmdStationSamples, 0, 1, ReplyForm::kPackedBlock, two), ExchangeResult::kReply);
                 const uint64_t second = LastReplyNumber(4);
                 EXPECT_FALSE(ReplyStoodAlone(4, second)) << "counted before the line was proven in step";
                 EXPECT_TRUE(ProveInStep(4));
                 EXPECT_FALSE(ReplyStoodAlone(4, first));
                 EXPECT_TRUE(ReplyStoodAlone(4, second));
                 ExpectOwnPackedBlock(sim, 1, two);
             } else {
                 ProveInStep(4);
                 EXPECT_FALSE(ReplyStoodAlone(4, first));
             }
         }
     }},
    // A reply is judged by its own number however many exchanges came
    // after it (a reading kept waiting while a device operation ran): one in
    // step still stands, one a copy followed still does not.
    {"JudgedAfterManyExchanges",
     [](SimProcess& sim) {
         std::string reply;
         ASSERT_EQ(Exchange(4, kCmdStationSamples, 0, 0, ReplyForm::kPackedBlock, reply), ExchangeResult::kReply);
         const uint64_t clean = LastReplyNumber(4);
         EXPECT_TRUE(ProveInStep(4));
         sim.Set("reply-again", "0x33:20:1");
         sim.MarkLog();
         ASSERT_EQ(Exchange(4, kCmdStationSamples, 0, 0, ReplyForm::kPackedBlock, reply), ExchangeResult::kReply);
         const uint64_t copied = LastReplyNumber(4);
         ASSERT_TRUE(sim.WaitForLogSinceMark("sent a copy of a reply of 144 bytes"));
         ProveInStep(4);
         for (int i = 0; i < 200; ++i)
             Exchange(4, i % 2 ? kCmdTemperature : kCmdStationSamples, 0, 0,
                      i % 2 ? ReplyForm::kByte : ReplyForm::kPackedBlock, reply);
         EXPECT_TRUE(ReplyStoodAlone(4, clean));
         EXPECT_FALSE(ReplyStoodAlone(4, copied));
     }},
    // The copy comes while station 2's reply is late and is taken for it;
    // station 2's own reply then waits before station 3's request: neither
    // the copy nor the reply before it stands.
    {"CopyTakenForTheNextReply",
     [](SimProcess& sim) {
         sim.Set("reply-again", "0x33:300:1");
         std::string one, two, three;
         ASSERT_EQ(Exchange(4, kCmdStationSamples, 0, 0, ReplyForm::kPackedBlock, one), ExchangeResult::kReply);
         const uint64_t first = LastReplyNumber(4);
         sim.Set("reply-late", "0x33:800:1");
         sim.MarkLog();
         const ExchangeResult r2 = Exchange(4, kCmdStationSamples, 0, 1, ReplyForm::kPackedBlock, two);
         const uint64_t second = LastReplyNumber(4);
         ASSERT_TRUE(sim.WaitForLogSinceMark("sent a held-back reply"));
         Exchange(4, kCmdStationSamples, 0, 2, ReplyForm::kPackedBlock, three);
         ProveInStep(4);
         EXPECT_FALSE(ReplyStoodAlone(4, first));
         if (r2 == ExchangeResult::kReply) ExpectOwnIfItStood(sim, 1, second, two);
     }},
};

class LinkRuleTable : public LinkTest, public ::testing::WithParamInterface<RuleRow> {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        platform::SetTimeScale(0.05);
        platform::SetReplyTimeoutScale(1.0);  // the simulator gets the designed time to answer
    }
};

}  // namespace

TEST_P(LinkRuleTable, EachRuleKeepsARepliesOwnPlace) {
    const RuleRow& row = GetParam();
    SimProcess sim(folder_.Path(), 4,
                   {"--noise", "0", "--activity", "0", "--raw-temperature", std::to_string(kRawTemperature),
                    "--setting", std::to_string(kRegisterA) + "=" + std::to_string(kValueA)});
    sim.Set("setting", std::to_string(kRegisterB) + "=" + std::to_string(kValueB));
    OpenCom4();
    // A clean exchange first, so the line starts in step.
    ASSERT_EQ(QueryByte(kCmdReadRegister, kRegisterB, 0), kValueB);
    const uint64_t before = LinkFaultCount();
    ::testing::internal::CaptureStderr();
    row.run(sim);
    for (const char* k : {"reply-again", "reply-late", "reply-twice", "ignore-frame", "copy-before"}) sim.Set(k, "off");
    // The link is whole again.
    EXPECT_EQ(QueryByte(kCmdReadRegister, kRegisterA, 0), kValueA);
    EXPECT_EQ(QueryByte(kCmdReadRegister, kRegisterB, 0), kValueB);
    ::testing::internal::GetCapturedStderr();
    EXPECT_GT(LinkFaultCount(), before);
}

INSTANTIATE_TEST_SUITE_P(ExchangeRules, LinkRuleTable, ::testing::ValuesIn(kRules),
                         [](const ::testing::TestParamInfo<RuleRow>& p) { return std::string(p.param.name); });
