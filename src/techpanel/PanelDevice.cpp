#include "techpanel/PanelDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "device/COM_Module.h"
#include "device/ModCOMM.h"
#include "platform/Beneath.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/Files.h"
#include "platform/ProgramFolder.h"
#include "store/CalReport.h"
#include "store/Globals.h"

namespace vondrel::techpanel {

namespace {

constexpr int kSendsPerSeries = 9;
constexpr int kGroupTries = 3;
constexpr int kGroupRetryPauseMs = 200;
constexpr int kReadBackTries = 8;
constexpr int kReadBackPauseMs = 200;
constexpr int kTrialPauseMs = 10;

void ClearBlockValues() {
    for (int i = 0; i < kBlockValues; ++i) g_block_value[static_cast<size_t>(i)] = -1;
}

// One 48-byte block request: its reply decoded into g_block_value and the
// reply's number (LastReplyNumber) in `number`, 0 without a reply.
// -1 wrong length, 0 good, 1 decoded with a faulty word.
int RequestParityBlock(int station, int offset, uint64_t& number) {
    ClearBlockValues();
    number = 0;
    std::string reply;
    if (Exchange(g_com_port, kCmdLevels, offset, station, ReplyForm::kParityBlock, reply) != ExchangeResult::kReply)
        return -1;
    number = LastReplyNumber(g_com_port);
    return DecodeParityWordBlock(reply, g_block_value) == 0 ? 0 : 1;
}

// The twin's 192-byte block: -1 no reply, 0 good, 1 a high byte above 15
// (taken as 15); `number` as for RequestParityBlock.
int RequestWordBlock(int offset, uint64_t& number) {
    number = 0;
    std::string reply;
    if (Exchange(g_com_port, kCmdLevels, offset, 0, ReplyForm::kWordBlock, reply) != ExchangeResult::kReply) return -1;
    number = LastReplyNumber(g_com_port);
    bool good = true;
    for (int i = 0; i < kBlockValues; ++i)
        if (static_cast<uint8_t>(reply[static_cast<size_t>(2 * i)]) > 15) good = false;
    DecodeWordSampleBlockClipped(reply, g_block_value);
    return good ? 0 : 1;
}

// A block's values waiting for the exchanges after its reply to show that
// the reply stood alone: a copy of another block's reply taken in its place
// shows only by what comes after it.
struct StagedBlock {
    int offset;
    uint64_t number;
    BlockValues values;
};

}  // namespace

int16_t WriteChannelRegister(PanelVariant v, int station, int regOrChannel, int power, int gain) {
    const RegisterAddress a = WriteAddressOf(v, station, regOrChannel);
    const int resync = v == PanelVariant::Mini ? station : 0;
    if (VerifiedWrite(a.address, a.reg, ChannelSettingByte(gain, power),
                      {2, kPanelWritePause1Ms, kPanelWritePause2Ms, false, resync}))
        return 1;
    platform::MsgBox("Ops...Data Writing ERROR: reg(" + std::to_string(regOrChannel) +
                     ")... Check COM and Try again");
    return -1;
}

void WriteRegisterUnchecked(const RegisterAddress& a, int value, const std::function<void(int16_t)>& reply) {
    for (int i = 0; i < kSendsPerSeries; ++i) reply(QueryByte(a.reg, value, a.address));
}

int16_t SetTestGainPinhole(PanelVariant v, int station, int pinhole, int gain) {
    const int value = ChannelSettingByte(gain, pinhole);
    auto send = [&](int address) {
        for (int t = 0; t < 2; ++t) {
            const int16_t r = QueryByte(kCmdTrialSetting, value, address);
            platform::SleepMs(kTrialPauseMs);
            if (r != -1) return true;
        }
        return false;
    };
    if (v == PanelVariant::Twin) return send(0) && send(1) ? 0 : -1;
    return send(station) ? 0 : -1;
}

int16_t ReadSettingByte(PanelVariant v, int channel, int tries) {
    const RegisterAddress a = ReadAddressOf(v, channel);
    int16_t b = -1;
    for (int t = 0; t < tries && b < 0; ++t) b = QueryByte(kCmdReadRegister, a.reg, a.address);
    return b;
}

ReadBackResult ReadBackCalibration(PanelVariant v, const std::function<void(int)>& progress) {
    ReadBackResult result;
    // A channel's byte counts once the exchange after it (the next channel's
    // read, the last one's identification query) found the line clean; a
    // byte that did not stand is read again, as a try of its channel.
    struct Staged {
        int channel;
        int byte;
        uint64_t number;
    };
    std::optional<Staged> staged;
    std::array<int, kPanelChannels> tries{};
    std::vector<int> again;
    const auto settle = [&] {
        if (!staged) return;
        const size_t ch = static_cast<size_t>(staged->channel);
        if (ReplyStoodAlone(g_com_port, staged->number)) {
            g_channel_gain[ch] = static_cast<int16_t>(SettingGain(staged->byte));
            g_channel_pinhole[ch] = static_cast<int16_t>(SettingPower(staged->byte));
        } else {
            again.push_back(staged->channel);
        }
        staged.reset();
    };
    const auto readChannel = [&](int ch) {
        progress(ch);
        const RegisterAddress a = ReadAddressOf(v, ch);
        // A register number above 255 cannot be framed: nothing is asked,
        // and the channel keeps its values.
        const bool framed = a.reg <= 255 && a.address <= 255;
        while (tries[static_cast<size_t>(ch)] < kReadBackTries) {
            ++tries[static_cast<size_t>(ch)];
            const int16_t b = QueryByte(kCmdReadRegister, a.reg, a.address);
            const uint64_t number = LastReplyNumber(g_com_port);
            platform::SleepMs(kReadBackPauseMs);
            settle();
            if (b >= 0) {
                staged = Staged{ch, b, number};
                return;
            }
            QueryByte(kCmdIdentify, 0, 0);
        }
        if (framed) result.unanswered.push_back(ch);
    };
    for (int ch = 0; ch < kPanelChannels; ++ch) readChannel(ch);
    for (;;) {
        if (staged) {
            QueryByte(kCmdIdentify, 0, 0);  // the exchange after the last byte
            settle();
        }
        if (again.empty()) break;
        const std::vector<int> channels = std::exchange(again, {});
        for (int ch : channels) readChannel(ch);
    }
    std::sort(result.unanswered.begin(), result.unanswered.end());
    result.saved = WriteCalValues();
    return result;
}

bool ReadSampleBlocks(PanelVariant v, int station, LevelHistory& h, const std::function<bool()>& online) {
    // Each block's values go into the slot only once the exchanges after its
    // reply found the line clean; one more request after the sample's last
    // block (its reply not used) judges that one.
    std::vector<StagedBlock> staged;
    const auto commit = [&] {
        for (const StagedBlock& b : staged) {
            if (!ReplyStoodAlone(g_com_port, b.number)) continue;
            if (v == PanelVariant::Mini) h.StoreParityBlock(h.slot, b.offset, b.values);
            else h.StoreWordBlock(h.slot, b.offset, b.values);
        }
    };
    uint64_t number = 0;
    if (v == PanelVariant::Mini) {
        if (g_offline != 0) return true;
        for (int k = 0; k < kLiveOffsets && online(); ++k) {
            const int o = 8 * k;
            const int r = RequestParityBlock(station, o, number);
            if (r < 0) {
                commit();
                return false;
            }
            if (r == 0) staged.push_back({o, number, g_block_value});
        }
        if (!staged.empty() && staged.back().number == LastReplyNumber(g_com_port) &&
            RequestParityBlock(station, 0, number) < 0) {
            commit();
            return false;
        }
        commit();
        return true;
    }
    bool good = true;
    for (int o = 0; o < 128; o += 32) {
        ClearBlockValues();
        if (g_offline == 0 && online()) {
            const int r = RequestWordBlock(o, number);
            if (r < 0) {
                commit();
                return false;
            }
            good = r == 0;
            if (good) staged.push_back({o, number, g_block_value});
        } else if (g_offline != 0 && good) {
            h.StoreWordBlock(h.slot, o, g_block_value);  // no instrument: the slot reads 0
        }
    }
    if (!staged.empty() && staged.back().number == LastReplyNumber(g_com_port) && RequestWordBlock(0, number) < 0) {
        commit();
        return false;
    }
    commit();
    return true;
}

bool ReadGroupLevels(PanelVariant v, int station, int regOrChannel, LevelHistory& h) {
    const bool mini = v == PanelVariant::Mini;
    const int want = mini ? GroupOffsetOf(regOrChannel) : 32 * ((regOrChannel % 128) / 32);
    const int step = mini ? 8 : 32;
    const int end = mini ? 64 : 128;
    // Every block is requested; the register's own is read next to last, so
    // that the block read after it shows whether its reply stood alone (a
    // copy of another block's reply taken in its place shows only by what
    // comes after it). Its levels are stored only then; a reply that did not
    // stand costs a round of the blocks, three rounds at most.
    std::vector<int> order;
    for (int i = 2; i < end / step + 2; ++i) order.push_back((want + i * step) % end);
    for (int round = 0; round < kGroupTries; ++round) {
        std::optional<StagedBlock> own;
        for (int o : order) {
            bool ok = false;
            uint64_t number = 0;
            for (int t = 0; t < kGroupTries && !ok; ++t) {
                if (mini) {
                    ok = RequestParityBlock(station, o, number) == 0;
                } else {
                    ok = QueryValueBlock(kCmdLevels, o, 0) == 0;
                    number = ok ? LastReplyNumber(g_com_port) : 0;
                }
                if (!ok) platform::SleepMs(kGroupRetryPauseMs);
            }
            if (!ok) {
                platform::MsgBox("Ops...Data Sending ERROR reg(" + std::to_string(o) + ")... Try again");
                return false;
            }
            if (o == want) own = StagedBlock{o, number, g_block_value};
        }
        if (own && ReplyStoodAlone(g_com_port, own->number)) {
            if (mini) h.StoreParityBlock(0, want, own->values);
            else h.StoreWordBlock(0, want, own->values);
            return true;
        }
        platform::SleepMs(kGroupRetryPauseMs);
    }
    platform::MsgBox("Ops...Data Sending ERROR reg(" + std::to_string(want) + ")... Try again");
    return false;
}

int GroupLevelOf(PanelVariant v, const LevelHistory& h, int regOrChannel) {
    return h.Level(0, v == PanelVariant::Mini ? 2 * regOrChannel : regOrChannel);
}

int RunAutocalibration(int station, int target, const std::function<void(int)>& progress) {
    std::string stream;
    ExchangeOptions o;
    o.onProgress = progress;
    const ExchangeResult r = Exchange(g_com_port, kCmdAutoCalibrate, target, station, ReplyForm::kProgress, stream, o);
    if (r == ExchangeResult::kRejected) return -1;
    return stream.empty() ? 0 : static_cast<uint8_t>(stream.back());
}

GainCurveFiles::GainCurveFiles()
    : bk(platform::JoinPath(platform::ProgramFolder(), "test_bk.txt")),
      mean(platform::JoinPath(platform::ProgramFolder(), "test_mean.txt")),
      desv(platform::JoinPath(platform::ProgramFolder(), "test_desv.txt")) {}

std::optional<std::string> GainCurveFiles::DeleteAll() const {
    // Each is removed in the program folder this program opened and locked
    // (through its descriptor), whatever folder its name leads to now: a
    // folder moved away and another made at its name loses nothing, and the
    // old curve is not left for the next one to be appended to.
    for (const std::string* p : {&bk, &mean, &desv}) {
        if (!platform::RemoveFileBeneath(*p) && errno != ENOENT) return *p;
    }
    return std::nullopt;
}

std::optional<std::string> GainCurveFiles::Append(
    int pinhole, int gain, const std::vector<std::array<int16_t, kPanelChannels>>& samples) const {
    std::string text = TestHeaderLine(pinhole, gain);
    for (size_t s = 0; s < samples.size(); ++s) text += TestSampleLine(static_cast<int>(s), samples[s]);
    std::array<double, kPanelChannels> means{}, devs{};
    std::vector<int16_t> column(samples.size());
    for (int ch = 0; ch < kPanelChannels; ++ch) {
        for (size_t s = 0; s < samples.size(); ++s) column[s] = samples[s][static_cast<size_t>(ch)];
        MeanAndDeviation(column, means[static_cast<size_t>(ch)], devs[static_cast<size_t>(ch)]);
    }
    if (!platform::AppendTextFile(bk, text)) return bk;
    if (!platform::AppendTextFile(mean, TestStatLine(pinhole, gain, means))) return mean;
    if (!platform::AppendTextFile(desv, TestStatLine(pinhole, gain, devs))) return desv;
    return std::nullopt;
}

}  // namespace vondrel::techpanel
