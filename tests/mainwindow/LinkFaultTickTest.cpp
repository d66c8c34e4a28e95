// A run on a faulty line: replies sent twice, stray bytes after them, a reply
// held back past its time, a request lost. No level or temperature is taken
// from a reply that is not its own, so the climate control never acts on a
// false temperature; the faults are counted where the reply errors are shown
// and said on standard error.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "RunFixture.h"
#include "acquisition/AcquisitionGlobals.h"
#include "device/COM_Module.h"
#include "device/ReplyFormats.h"

namespace vondrel {
namespace {

using testing::RunTest;

class LinkFaultTick : public RunTest {
protected:
    AcquisitionState& st() { return main().m_run; }
    // Stations 1 and 2, organisms still and no noise (every level is the
    // simulator's model level), the instrument held at 30 degrees and the
    // set-point at 25: the climate control's one right answer is to cool.
    void PlayCoolingAt30() {
        StartRun(true, {"--mode", "parity48", "--noise", "0", "--activity", "0", "--ambient", "30", "--temperature", "30"});
        TickStations({1, 2});
        g_save_real = 0;
        main().Chk_tenabled->setCheckState(Qt::Checked);
        main().txttemp->setText("25");
        Play();
    }
    // A window close; the actuator frames it sent.
    std::vector<std::string> CloseWindow() {
        st().m_sample_index = static_cast<int16_t>(g_rt_buffer - 1);
        sim->MarkLog();
        main().Timeradq_Timer();
        std::vector<std::string> out;
        for (const auto& f : sim->FramesSinceMark())
            if (f.rfind("FF 00 10", 0) == 0) out.push_back(f);
        return out;
    }
    // Every sample of both stations' windows up to the current position is
    // its channel's model level, or 0 where nothing was stored yet.
    void ExpectOnlyOwnLevels() {
        for (int k : {0, 1})
            for (int v = 0; v < kBlockValues; v += 5) {
                const int slot = PackedSampleSlot(v);
                const int model = std::stoi(
                    sim->Command("get level " + std::to_string(k + 1) + " " + std::to_string(slot)).substr(3));
                for (int p = 0; p < st().m_sample_index; ++p) {
                    const int level = st().Sample(k, slot, p);
                    ASSERT_TRUE(level == model || level == 0)
                        << "station " << k + 1 << " slot " << slot << " position " << p << ": " << level
                        << ", model " << model;
                }
            }
    }
};

TEST_F(LinkFaultTick, NoLevelOrTemperatureFromAReplyNotItsOwn) {
    PlayCoolingAt30();
    const std::string cool = "FF 00 10 01 F0", off = "FF 00 10 00 F0";
    ASSERT_EQ(CloseWindow(), std::vector<std::string>{cool});
    struct Case {
        std::vector<std::pair<std::string, std::string>> sets;
        bool linkFault;  // a lost request is silence, not a link fault
    };
    // 0x55 read as a temperature is 18.6 degrees (the heater would run),
    // 0xAA 37.2.
    const std::vector<Case> cases = {
        {{{"stray-byte", "0x55"}, {"reply-stray", "0x33:2"}}, true},
        {{{"stray-byte", "0xAA"}, {"reply-stray", "0x33:1"}}, true},
        {{{"reply-twice", "0x33"}}, true},
        {{{"reply-late", "0x33:1500:1"}}, true},
        {{{"stray-byte", "0x55"}, {"reply-stray", "0x21:2"}}, true},
        {{{"reply-twice", "0x21"}}, true},
        {{{"ignore-frame", "0x21:1"}}, false},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const auto& [k, v] : c.sets) name += k + " " + v + "; ";
        SCOPED_TRACE(name);
        const int16_t errorsBefore = st().m_reply_error_count;
        const uint64_t faultsBefore = LinkFaultCount();
        for (const auto& [k, v] : c.sets) sim->Set(k, v);
        ::testing::internal::CaptureStderr();
        for (int close = 0; close < 2; ++close) {
            main().Timeradq_Timer();
            main().Timeradq_Timer();
            for (const std::string& f : CloseWindow()) EXPECT_TRUE(f == cool || f == off) << f;
            if (st().m_temperature_text != "--") {
                EXPECT_NEAR(g_temperature, 30.0, 0.5);
            }
        }
        const std::string said = ::testing::internal::GetCapturedStderr();
        for (const auto& [k, v] : c.sets) sim->Set(k, k == "stray-byte" ? "0x55" : "off");
        ExpectOnlyOwnLevels();
        if (c.linkFault) {
            EXPECT_GT(st().m_reply_error_count, errorsBefore);
            EXPECT_GT(LinkFaultCount(), faultsBefore);
        }
        // Said as counted (the first ten, then a few a decade).
        for (uint64_t n = faultsBefore + 1; n <= LinkFaultCount(); ++n) {
            if (LinkFaultSaid(n)) {
                EXPECT_NE(said.find("; " + std::to_string(n) + " link fault"), std::string::npos) << n << ": " << said;
            }
        }
        // A clean line: the next close reads 30 degrees and cools.
        EXPECT_EQ(CloseWindow(), std::vector<std::string>{cool});
        EXPECT_NEAR(g_temperature, 30.0, 0.5);
        // Each tick shows the reply errors counted before it, link faults included.
        EXPECT_EQ(main().lbl_autostart->text().toStdString(),
                  "Reply errors: " + std::to_string(st().m_reply_error_count));
    }
}

}  // namespace
}  // namespace vondrel
