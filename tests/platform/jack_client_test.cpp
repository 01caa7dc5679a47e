// The studio's one JACK client as every part uses it: ports of its own and a
// callback per cycle, on a dummy server of the test's own.
#include "platform/jack_client.h"

#include <gtest/gtest.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/jack_server.h"

namespace korvan {
namespace {

struct Counter {
    std::atomic<int> cycles{0};
    std::atomic<uint32_t> frames{0};
    std::atomic<int> midiPort{-1};
    std::atomic<bool> midiBufferSeen{false};
};

// Thread: JACK's process thread.
void Count(void* user, uint32_t frames) {
    auto& counter = *static_cast<Counter*>(user);
    counter.frames.store(frames);
    const int port = counter.midiPort.load();
    if (port >= 0) {
        void* buffer = CJackClient::Get().PortBuffer(port, frames);
        if (buffer != nullptr && jack_midi_get_event_count(buffer) == 0)
            counter.midiBufferSeen.store(true);
    }
    counter.cycles.fetch_add(1);
}

bool WaitFor(const std::atomic<int>& value, int atLeast) {
    for (int i = 0; i < 2000 && value.load() < atLeast; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return value.load() >= atLeast;
}

class JackClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.Running()) << "jackd -d dummy did not start:\n" << server.Log();
        ASSERT_TRUE(jack.Acquire());
    }
    void TearDown() override { jack.Release(); }

    test::CTestJackServer server{48000, 256};
    CJackClient& jack = CJackClient::Get();
};

// A MIDI input port and a cycle callback, as a MIDI part would add them:
// the callback runs every cycle at the server's period and reads the port's
// buffer; once removed it never runs again.
TEST_F(JackClientTest, ExtraPortsAndCycleCallbacksRunUntilRemoved) {
    EXPECT_EQ(jack.SampleRate(), 48000u);
    EXPECT_EQ(jack.BufferFrames(), 256u);
    const int midi = jack.RegisterPort("midi_in", CJackClient::PortKind::midi,
                                       CJackClient::PortDirection::input);
    ASSERT_GE(midi, 0);
    EXPECT_EQ(jack.PortName(midi), "korvan:midi_in");
    // A name is one port's only.
    EXPECT_EQ(jack.RegisterPort("midi_in", CJackClient::PortKind::midi,
                                CJackClient::PortDirection::input),
              -1);
    Counter counter;
    counter.midiPort.store(midi);
    const int handle = jack.AddCycleCallback(&Count, &counter);
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(WaitFor(counter.cycles, 20));
    EXPECT_EQ(counter.frames.load(), 256u);
    EXPECT_TRUE(counter.midiBufferSeen.load());
    jack.RemoveCycleCallback(handle);
    const int after = counter.cycles.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(counter.cycles.load(), after);
    jack.UnregisterPort(midi);
    EXPECT_EQ(jack.PortName(midi), "");
}

// Every user counts: the client stays while one is left, and the ports and
// callbacks have their limits.
TEST_F(JackClientTest, UsersPortsAndCallbacksAreCountedAndLimited) {
    ASSERT_TRUE(jack.Acquire());
    jack.Release();
    EXPECT_TRUE(jack.IsConnected());
    std::vector<int> ports;
    for (int i = 0; i < CJackClient::kMaxPorts; ++i) {
        const int port = jack.RegisterPort("p" + std::to_string(i), CJackClient::PortKind::audio,
                                           CJackClient::PortDirection::output);
        ASSERT_GE(port, 0) << i;
        ports.push_back(port);
    }
    EXPECT_EQ(jack.RegisterPort("extra", CJackClient::PortKind::audio,
                                CJackClient::PortDirection::output),
              -1);
    Counter counters[CJackClient::kMaxCycleCallbacks + 1];
    std::vector<int> handles;
    for (int i = 0; i < CJackClient::kMaxCycleCallbacks; ++i) {
        handles.push_back(jack.AddCycleCallback(&Count, &counters[i]));
        ASSERT_GE(handles.back(), 0);
    }
    EXPECT_EQ(jack.AddCycleCallback(&Count, &counters[CJackClient::kMaxCycleCallbacks]), -1);
    for (int i = 0; i < CJackClient::kMaxCycleCallbacks; ++i)
        EXPECT_TRUE(WaitFor(counters[i].cycles, 3)) << i;
    for (int handle : handles) jack.RemoveCycleCallback(handle);
    for (int port : ports) jack.UnregisterPort(port);
}

struct SystemCase {
    CJackClient::PortDirection direction;
    const char* system;
};

class JackClientSystemTest : public JackClientTest,
                             public ::testing::WithParamInterface<SystemCase> {};

// Ports go to the system's physical ports of the other direction, in order.
TEST_P(JackClientSystemTest, ConnectToSystemPairsPortsWithThePhysicalOnes) {
    const SystemCase& c = GetParam();
    const int a = jack.RegisterPort("a", CJackClient::PortKind::audio, c.direction);
    const int b = jack.RegisterPort("b", CJackClient::PortKind::audio, c.direction);
    ASSERT_TRUE(jack.ConnectToSystem({a, b}));
    // The server shows a new connection from its next cycle on.
    const std::vector<std::string> wantA{std::string(c.system) + "1"};
    const std::vector<std::string> wantB{std::string(c.system) + "2"};
    for (int i = 0; i < 400 && (jack.Connections(a) != wantA || jack.Connections(b) != wantB); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(jack.Connections(a), wantA);
    EXPECT_EQ(jack.Connections(b), wantB);
}

INSTANTIATE_TEST_SUITE_P(
    Directions, JackClientSystemTest,
    ::testing::Values(SystemCase{CJackClient::PortDirection::output, "system:playback_"},
                      SystemCase{CJackClient::PortDirection::input, "system:capture_"}),
    [](const auto& info) {
        return std::string(info.param.direction == CJackClient::PortDirection::output ? "output"
                                                                                      : "input");
    });

// No server: nothing to acquire, and nothing waits for a server to start.
TEST(JackClientMissing, NoServerNoClient) {
    test::CJackServerName missing(test::UniqueJackServerName("missing"));
    EXPECT_FALSE(CJackClient::ServerRunning());
    EXPECT_FALSE(CJackClient::Get().Acquire());
    EXPECT_FALSE(CJackClient::Get().IsConnected());
    EXPECT_EQ(CJackClient::Get().RegisterPort("x", CJackClient::PortKind::audio,
                                              CJackClient::PortDirection::output),
              -1);
    EXPECT_EQ(CJackClient::ServerName(), std::getenv("JACK_DEFAULT_SERVER"));
}

}  // namespace
}  // namespace korvan
