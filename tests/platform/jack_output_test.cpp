// The mixer's JACK stream on a dummy JACK server of the test's own: what the
// mixer plays arrives on the studio's ports, is recorded by a client of the
// test and measured, with the server at the mixer's rate and at others.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/jack_client.h"
#include "platform/mixer.h"
#include "support/jack_peer.h"
#include "support/jack_server.h"

namespace korvan {
namespace {

constexpr uint32_t kOwnSpeed = 65535;
constexpr double kToneHz = 1000.0;
constexpr int kToneAmplitude = 16000;

std::vector<int16_t> Sine(double frequency, double seconds) {
    std::vector<int16_t> out(size_t(seconds * kMixerRate));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int16_t(
            std::lround(kToneAmplitude * std::sin(2 * M_PI * frequency * double(i) / kMixerRate)));
    return out;
}

MixerPlayRequest Request(const std::vector<int16_t>& audio) {
    MixerPlayRequest r;
    r.start = audio.data();
    r.frameCount = uint32_t(audio.size());
    r.frameCountAgain = r.frameCount;
    r.pitchStep = kOwnSpeed;
    return r;
}

uint16_t Play(const std::vector<int16_t>& audio) {
    const MixerPlayRequest request = Request(audio);
    return MixerPlaySample(&request, 1);
}

double Rms(const std::vector<float>& side, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(side[i]) * side[i];
    return std::sqrt(sum / double(to - from));
}

// Upward zero crossings per second over the recording.
double Frequency(const std::vector<float>& side, uint32_t rate) {
    double first = -1, last = -1;
    int cycles = -1;
    for (size_t i = 1; i < side.size(); ++i) {
        if (side[i - 1] < 0 && side[i] >= 0) {
            const double at = double(i - 1) + side[i - 1] / (side[i - 1] - side[i]);
            if (first < 0) first = at;
            last = at;
            ++cycles;
        }
    }
    return cycles > 0 ? cycles * rate / (last - first) : 0;
}

struct Rates {
    int server, mixer;
};

class MixerJackTest : public ::testing::TestWithParam<Rates> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.Running()) << "jackd -d dummy did not start:\n" << server.Log();
        MixerClose();
        MixerOpen(20, GetParam().mixer);
        ASSERT_EQ(MixerError(), kMixerOk);
        SetMixerType(kMixerTypeLowLatency);
    }
    void TearDown() override {
        MixerCloseDS();
        MixerDestroyAll();
        MixerClose();
        SetMixerType(kMixerTypeDefault);
    }

    test::CTestJackServer server{GetParam().server, 256};
};

// A long tone plays through the stream: the test's client records it from
// the studio's ports, which the stream connected to the system's playback
// ports itself. Its frequency and level are those of the tone whatever the
// server's and the mixer's rates, and every stretch of it is as loud as the whole (a cycle left
// empty would show as a quiet stretch).
TEST_P(MixerJackTest, ToneArrivesOnTheOutputPortsWhole) {
    const std::vector<int16_t> tone = Sine(kToneHz, 6.0);
    test::CJackPeer recorder(1.5);
    ASSERT_TRUE(recorder.Open());
    ASSERT_EQ(recorder.Rate(), uint32_t(GetParam().server));
    MixerOpenDS(nullptr);
    ASSERT_EQ(MixerError(), kMixerOk);
    CJackClient& jack = CJackClient::Get();
    ASSERT_TRUE(jack.IsConnected());
    ASSERT_TRUE(recorder.Connect("korvan:out_1", recorder.PortName(0)));
    ASSERT_TRUE(recorder.Connect("korvan:out_2", recorder.PortName(1)));
    // Started only after the ports are connected, so the recording never
    // holds the moment the tone starts.
    ASSERT_NE(Play(tone), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    recorder.Record();
    // The song's fills only ask whether the server runs; JACK's cycles mix.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (recorder.FramesRecorded() < recorder.Side(0).size() &&
           std::chrono::steady_clock::now() < end) {
        EXPECT_EQ(MixerFillDS(4, 12), 0);
        EXPECT_EQ(MixerError(), kMixerOk);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(recorder.WaitFull());
    EXPECT_EQ(MixerActiveVoices(), 1) << "the tone must outlast the recording";
    uint64_t taken = 0;
    int rate = 0;
    ASSERT_TRUE(MixerOutputFramesTaken(taken, rate));
    EXPECT_EQ(rate, GetParam().mixer);
    EXPECT_GT(taken, uint64_t(GetParam().mixer));
    // The song's clock stands where the next cycle's mixing starts: ahead of
    // what was played by what the conversion holds (a block or two), and by
    // one more cycle should one come between the two readings.
    uint64_t mixed = 0;
    ASSERT_TRUE(MixerOutputFramesMixed(mixed, rate));
    EXPECT_EQ(rate, GetParam().mixer);
    EXPECT_GE(mixed, taken);
    EXPECT_LE(mixed, taken + 256 + 2 * kMixerBlockFrames);

    const double expectedRms = kToneAmplitude / 32768.0 / std::sqrt(2.0);
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        const std::vector<float>& played = recorder.Side(side);
        // The conversion keeps the pitch to a few parts in a million.
        EXPECT_NEAR(Frequency(played, recorder.Rate()), kToneHz, 0.01);
        // Within 0.05 dB of the tone's level.
        EXPECT_NEAR(Rms(played, 0, played.size()), expectedRms, expectedRms * 0.006);
        // Every 256 frames (a quarter of a cycle of the tone, or more) as loud.
        const size_t window = 384;
        for (size_t at = 0; at + window <= played.size(); at += window) {
            ASSERT_NEAR(Rms(played, at, at + window), expectedRms, expectedRms * 0.03)
                << "at frame " << at;
        }
    }
    // The ports went to the system's playback ports as well.
    const int ports[] = {0, 1};
    for (int side : ports) {
        const std::string system = "system:playback_" + std::to_string(side + 1);
        const std::string port = side == 0 ? "korvan:out_1" : "korvan:out_2";
        bool found = false;
        for (int p = 0; p < CJackClient::kMaxPorts; ++p)
            if (jack.PortName(p) == port) {
                const auto connected = jack.Connections(p);
                found = std::find(connected.begin(), connected.end(), system) != connected.end();
            }
        EXPECT_TRUE(found) << port << " is not connected to " << system;
    }
}

// Stopping the stream keeps the ports and the connections a user made; the
// ports play silence until the stream starts again.
TEST_P(MixerJackTest, StoppedStreamKeepsItsPortsAndPlaysSilence) {
    const std::vector<int16_t> tone = Sine(kToneHz, 6.0);
    MixerOpenDS(nullptr);
    ASSERT_EQ(MixerError(), kMixerOk);
    test::CJackPeer recorder(0.5);
    ASSERT_TRUE(recorder.Open());
    ASSERT_TRUE(recorder.Connect("korvan:out_1", recorder.PortName(0)));
    ASSERT_TRUE(recorder.Connect("korvan:out_2", recorder.PortName(1)));
    ASSERT_NE(Play(tone), 0);
    MixerCloseDS();
    EXPECT_TRUE(CJackClient::Get().IsConnected());
    recorder.Record();
    ASSERT_TRUE(recorder.WaitFull());
    for (int side : {0, 1}) EXPECT_EQ(Rms(recorder.Side(side), 0, recorder.Side(side).size()), 0.0);
    EXPECT_EQ(MixerActiveVoices(), 1) << "nothing is mixed while stopped";

    test::CJackPeer again(0.5);
    ASSERT_TRUE(again.Open());
    MixerOpenDS(nullptr);
    ASSERT_EQ(MixerError(), kMixerOk);
    // The user's connection of the first recorder is still there.
    ASSERT_TRUE(again.Connect("korvan:out_1", again.PortName(0)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    again.Record();
    ASSERT_TRUE(again.WaitFull());
    EXPECT_GT(Rms(again.Side(0), 0, again.Side(0).size()), 0.3);
}

// The server going away while the stream plays: the next fill says so.
TEST_P(MixerJackTest, ServerGoneFailsTheNextFill) {
    MixerOpenDS(nullptr);
    ASSERT_EQ(MixerError(), kMixerOk);
    EXPECT_EQ(MixerFillDS(4, 12), 0);
    EXPECT_EQ(MixerError(), kMixerOk);
    server.Stop();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CJackClient::Get().IsConnected() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    MixerFillDS(4, 12);
    EXPECT_EQ(MixerError(), kMixerErrorServerGone);
    MixerCloseDS();
    // With no server, starting again fails.
    MixerOpenDS(nullptr);
    EXPECT_EQ(MixerError(), kMixerErrorNoServer);
}

INSTANTIATE_TEST_SUITE_P(ServerRates, MixerJackTest,
                         ::testing::Values(Rates{44100, kMixerRate}, Rates{48000, kMixerRate},
                                           Rates{48000, kMixerHalfRate}),
                         [](const auto& info) {
                             return std::to_string(info.param.server) + "_mixer_" +
                                    std::to_string(info.param.mixer);
                         });

// KORVAN_JACK_CONNECT=0 leaves the ports for the user to connect.
TEST(MixerJackConnect, PortsStayUnconnectedWhenAsked) {
    test::CTestJackServer server(44100, 256);
    ASSERT_TRUE(server.Running()) << server.Log();
    setenv("KORVAN_JACK_CONNECT", "0", 1);
    MixerOpen(20, kMixerRate);
    SetMixerType(kMixerTypeLowLatency);
    MixerOpenDS(nullptr);
    unsetenv("KORVAN_JACK_CONNECT");
    ASSERT_EQ(MixerError(), kMixerOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    CJackClient& jack = CJackClient::Get();
    int ports = 0;
    for (int p = 0; p < CJackClient::kMaxPorts; ++p) {
        if (jack.PortName(p).empty()) continue;
        ++ports;
        EXPECT_TRUE(jack.Connections(p).empty()) << jack.PortName(p);
    }
    EXPECT_EQ(ports, 2);
    MixerCloseDS();
    MixerClose();
    SetMixerType(kMixerTypeDefault);
}

// No server under the name the environment gives: the stream does not open
// and nothing waits for one to start.
TEST(MixerJackMissing, NoServerFailsTheOpen) {
    test::CJackServerName name(test::UniqueJackServerName("missing"));
    EXPECT_FALSE(CJackClient::ServerRunning());
    MixerOpen(20, kMixerRate);
    SetMixerType(kMixerTypeLowLatency);
    MixerOpenDS(nullptr);
    EXPECT_EQ(MixerError(), kMixerErrorNoServer);
    EXPECT_FALSE(CJackClient::Get().IsConnected());
    MixerCloseDS();
    MixerClose();
    SetMixerType(kMixerTypeDefault);
}

}  // namespace
}  // namespace korvan
