// The simulator's line faults: what reaches the program when a reply is sent
// twice, followed by stray bytes, held back or sent again after a gap, and
// when a request frame is lost on the way, each for the frames its selector
// names.
#include "LinkFixture.h"
#include "device/COM_Module.h"

using namespace vondrel;
using namespace vondrel::testing;

namespace {

// Sends one frame and reads `want` bytes, then one more, which must not
// come: the bytes the line delivered for this frame.
std::string Exchange(SimProcess& sim, int command, int value, int address, int want) {
    CommFlush(4);
    sim.MarkLog();
    CommWrite(4, *BuildDeviceFrame(command, value, address));
    sim.ReplySizesSinceMark(1);
    std::string reply;
    if (want > 0) CommRead(4, reply, want);
    std::string more;
    CommRead(4, more, 1);
    return reply + more;
}

}  // namespace

TEST_F(LinkTest, SimulatorLineFaultsChangeWhatArrives) {
    SimProcess sim(folder_.Path(), 4, {"--raw-temperature", "100"});
    platform::SetTimeScale(0.05);
    platform::SetReplyTimeoutScale(1.0);
    OpenCom4();
    const std::string temperature = Bytes({100, 0});
    struct Case {
        std::vector<std::pair<std::string, std::string>> sets;
        int command, value, address, want;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{}, 0x21, 0, 0, 2, temperature},
        {{{"reply-twice", "0x21"}}, 0x21, 0, 0, 4, temperature + temperature},
        {{{"reply-stray", "0x21:3"}, {"stray-byte", "0xAA"}}, 0x21, 0, 0, 5, temperature + Bytes({0xAA, 0xAA, 0xAA})},
        {{{"reply-stray", "all:1"}, {"stray-byte", "0x55"}}, 0x21, 0, 0, 3, temperature + Bytes({0x55})},
        // A register write is selected by "write", not by its register number.
        {{{"reply-stray", "write:2"}}, 0x21, 0, 0x80, 4, Bytes({0x21, 0, 0x55, 0x55})},
        {{{"reply-stray", "write:2"}}, 0x21, 0, 0, 2, temperature},
        {{{"reply-stray", "0x20:1"}}, 0x21, 0, 0, 2, temperature},
        // K frames only: the first reply is doubled, the next is not.
        {{{"reply-twice", "0x21:1"}}, 0x21, 0, 0, 4, temperature + temperature},
        {{}, 0x21, 0, 0, 2, temperature},
        {{{"ignore-frame", "0x21:1"}}, 0x21, 0, 0, 0, ""},
        {{}, 0x21, 0, 0, 2, temperature},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        for (const auto& [k, v] : c.sets) sim.Set(k, v);
        EXPECT_EQ(Exchange(sim, c.command, c.value, c.address, c.want), c.expected) << "case " << i;
        for (const char* k : {"reply-twice", "reply-stray", "reply-late"}) sim.Set(k, "off");
    }
    sim.Set("ignore-frame", "off");

    // A lost frame has no effect either: the first actuator frame is lost,
    // the second switches the light on.
    sim.Set("ignore-frame", "0x10:1");
    sim.MarkLog();
    CommWrite(4, *BuildDeviceFrame(0x10, 4, 0));
    ASSERT_TRUE(sim.WaitForLogSinceMark("FF 00 10 04 F0 -> lost on the line"));
    EXPECT_EQ(sim.Command("get actuator"), "ok 0");
    sim.MarkLog();
    CommWrite(4, *BuildDeviceFrame(0x10, 4, 0));
    ASSERT_TRUE(sim.WaitForLogSinceMark("FF 00 10 04 F0 -> no reply"));
    EXPECT_EQ(sim.Command("get actuator"), "ok 4");
    sim.Set("ignore-frame", "all");
    sim.MarkLog();
    CommWrite(4, *BuildDeviceFrame(0x10, 0, 0));
    CommWrite(4, *BuildDeviceFrame(0x21, 0, 0));
    EXPECT_EQ(sim.ReplySizesSinceMark(2), (std::vector<size_t>{0, 0}));
    EXPECT_EQ(sim.Command("get actuator"), "ok 4");
    sim.Set("ignore-frame", "off");

    // Held back: the reply comes no sooner than the time named (times the
    // simulator's time scale), after the log says it was sent.
    sim.Set("time-scale", "1");
    sim.Set("reply-late", "0x21:400:1");
    CommFlush(4);
    sim.MarkLog();
    std::string reply;
    const double ms = ElapsedMs([&] {
        CommWrite(4, *BuildDeviceFrame(0x21, 0, 0));
        ASSERT_TRUE(sim.WaitForLogSinceMark("sent a held-back reply of 2 bytes"));
        CommRead(4, reply, 2);
    });
    EXPECT_EQ(reply, temperature);
    EXPECT_GE(ms, 400.0);

    // Sent again: the copy comes after the gap, and a reply asked for before
    // then goes first.
    sim.Set("reply-again", "0x21:300:1");
    CommFlush(4);
    sim.MarkLog();
    CommWrite(4, *BuildDeviceFrame(0x21, 0, 0));
    ASSERT_EQ(CommRead(4, reply, 2), 2);
    EXPECT_EQ(reply, temperature);
    CommWrite(4, *BuildDeviceFrame(0x00, 0, 3));
    ASSERT_EQ(CommRead(4, reply, 2), 2);
    EXPECT_EQ(reply, Bytes({0, 42}));
    ASSERT_TRUE(sim.WaitForLogSinceMark("sent a copy of a reply of 2 bytes"));
    ASSERT_EQ(CommRead(4, reply, 2), 2);
    EXPECT_EQ(reply, temperature);
    EXPECT_EQ(CommPending(4), 0);

    // The progress stream: the stray bytes follow its 191.
    sim.Set("cal-stream", "50,191");
    sim.Set("reply-stray", "0x40:2");
    EXPECT_EQ(Exchange(sim, 0x40, 110, 0, 5), Bytes({0, 50, 191, 0x55, 0x55}));
    sim.Set("reply-stray", "off");
    sim.Set("reply-twice", "0x40");
    EXPECT_EQ(Exchange(sim, 0x40, 110, 0, 6), Bytes({0, 50, 191, 0, 50, 191}));
}

TEST_F(LinkTest, SimulatorLineFaultSwitchesRefuseBadValues) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--reply-twice", "0x100"}, {"--reply-stray", "0x21"}, {"--reply-stray", "0x21:0"},
             {"--reply-late", "all:x"}, {"--ignore-frame", "0x10:0"}, {"--ignore-frame", "x"},
             {"--stray-byte", "256"}, {"--reply-twice", "all:1:2"}, {"--reply-again", "0x21"},
             {"--reply-again", "0x21:0"}}) {
        std::vector<std::string> full = {"--link", folder_.Path() + "/COM9"};
        full.insert(full.end(), args.begin(), args.end());
        const SimRun run = RunSimulator(full);
        EXPECT_EQ(run.status, 2) << args[0] << " " << args[1];
        EXPECT_NE(run.err.find(args[0].substr(2)), std::string::npos) << run.err;
    }
    const SimRun help = RunSimulator({"--help"});
    for (const char* key : {"--reply-twice SEL[:K]", "--reply-stray SEL:N[:K]", "--reply-late SEL:T[:K]", "--reply-again SEL:T[:K]",
                            "--ignore-frame SEL[:K]", "--stray-byte B"})
        EXPECT_NE(help.out.find(key), std::string::npos) << key;
}
