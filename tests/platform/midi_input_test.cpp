// The MIDI inputs: the lock-free queue between a source's thread and the
// user-interface thread, the raw bytes a binding can use, the JACK MIDI port
// on a dummy server of the test's own, and the ALSA sequencer's port where
// the machine has the sequencer device.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/alsa_midi_input.h"
#include "platform/jack_midi_input.h"
#include "platform/midi_message.h"
#include "platform/midi_queue.h"
#include "support/jack_midi_peer.h"

#include <alsa/asoundlib.h>

namespace korvan {
namespace {

TEST(MidiMessage, KeepsOnlyWhatABindingUses) {
    struct Case {
        uint8_t status, data1, data2;
        bool kept;
        uint8_t statusAfter;
    };
    const Case cases[] = {
        {0x90, 60, 100, true, 0x90},  // note on
        {0x93, 60, 0, true, 0x83},    // note on at velocity 0 is a note off (channel kept)
        {0x80, 60, 64, true, 0x80},   // note off
        {0xB5, 7, 127, true, 0xB5},   // control change on channel 6
        {0xE0, 0, 64, false, 0},      // pitch bend
        {0xA0, 60, 10, false, 0},     // aftertouch
        {0xF8, 0, 0, false, 0},       // clock
        {0x90, 128, 100, false, 0},   // a data byte past 127
        {0xB0, 7, 200, false, 0},
    };
    for (const Case& c : cases) {
        CMidiMessage m;
        // The return value is checked for every row, but the stored message only for kept rows, so
        // statusAfter is just a filler in the rejected ones.
        EXPECT_EQ(CMidiMessage::FromBytes(c.status, c.data1, c.data2, m), c.kept)
            << int(c.status) << " " << int(c.data1) << " " << int(c.data2);
        if (c.kept) {
            EXPECT_EQ(m.status, c.statusAfter);
        }
    }
    CMidiMessage m;
    ASSERT_TRUE(CMidiMessage::FromBytes(0xBF, 1, 2, m));
    // Channels count from 1: the low four bits of 0xBF are 15, which gives channel 16, and the
    // high four bits, 0xB, give the control change.
    EXPECT_EQ(m.Channel(), 16);
    EXPECT_EQ(m.MessageKind(), CMidiMessage::controlChange);
}

TEST(MidiQueue, KeepsOrderAcrossThreadsAndDropsWhenFull) {
    // Nothing reads while the queue is filled, so exactly the five pushes past kCapacity fail and
    // the count is certain.
    CMidiQueue queue;
    // Full: the newest messages are the ones lost.
    for (size_t i = 0; i < CMidiQueue::kCapacity + 5; ++i)
        queue.Push({0x90, uint8_t(i % 128), uint8_t(i / 128)});
    EXPECT_EQ(queue.Dropped(), 5u);
    CMidiMessage m;
    // Each message carries its index in two data bytes: 300 was pushed as data1 44 and data2 2,
    // and 44 + 128 * 2 gives 300 again. A lost or swapped message shows at its index.
    for (size_t i = 0; i < CMidiQueue::kCapacity; ++i) {
        ASSERT_TRUE(queue.Pop(m));
        ASSERT_EQ(m.data1 + 128 * m.data2, int(i));
    }
    EXPECT_FALSE(queue.Pop(m));

    // One writer thread, one reader: every message arrives, in order.
    constexpr int kCount = 20000;
    // The index moves on only when Push succeeds, so a full queue makes the writer try the same
    // message again instead of losing it.
    std::thread writer([&] {
        for (int i = 0; i < kCount;)
            if (queue.Push({0xB0, uint8_t(i % 128), uint8_t((i / 128) % 128)})) ++i;
    });
    int next = 0;
    while (next < kCount) {
        // An empty queue is no failure here; the reader just asks again until the writer has
        // caught up.
        if (!queue.Pop(m)) continue;
        ASSERT_EQ(m.data1, next % 128);
        // The second byte wraps as well, since 20000 messages are more than the 16384 two 7-bit
        // values can tell apart: message 16389 arrives as 5 and 0.
        ASSERT_EQ(m.data2, (next / 128) % 128);
        ++next;
    }
    writer.join();
}

// Waits until `input` has `count` messages or a few seconds have gone.
template <class Input>
std::vector<CMidiMessage> Receive(Input& input, size_t count) {
    std::vector<CMidiMessage> got;
    // 300 tries with 10 ms between them make about three seconds. The queue is emptied on each
    // try, so the result can hold more than count, and it holds fewer when the time runs out.
    for (int i = 0; i < 300 && got.size() < count; ++i) {
        CMidiMessage m;
        while (input.Next(m)) got.push_back(m);
        if (got.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return got;
}

TEST(JackMidiInput, DeliversTheCyclesChannelMessagesFromAConnectedClient) {
    test::JackMidiServer server("platform");
    ASSERT_TRUE(server.Ready()) << "jackd -d dummy did not start";
    CJackMidiInput input;
    std::string error;
    ASSERT_TRUE(input.Open(false, error)) << error;
    // The port lies on the studio's one JACK client.
    EXPECT_EQ(input.PortName(), std::string("korvan:") + CJackMidiInput::kPortName);
    test::JackMidiSender sender;
    ASSERT_TRUE(sender.Ok());
    // Open was told not to connect anything, so the test makes the connection itself.
    ASSERT_TRUE(sender.ConnectTo(input.PortName()));
    // The sender's connection takes effect from a cycle on; a probe shows when.
    for (int i = 0; i < 100; ++i) {
        // The probe has to be a kind the input keeps, here a control change, or Receive would
        // never see it.
        sender.Send(0xB0, 120, 0);
        sender.Flush();
        if (!Receive(input, 1).empty()) break;
    }
    // Late probes must be gone before the real messages are compared. The loop ends only after
    // Receive has waited its full time and found nothing.
    while (!Receive(input, 1).empty()) {
    }
    sender.Send(0x90, 60, 100);
    sender.Send(0xE0, 0, 64);  // pitch bend: not passed on
    sender.Send(0x91, 61, 0);  // a note on at 0: a note off
    sender.Send(0xB2, 7, 99);
    sender.Flush();
    // Three of the four sent messages are expected. A pitch bend let through would take the second
    // place and fail the comparison.
    const std::vector<CMidiMessage> got = Receive(input, 3);
    EXPECT_EQ(got, (std::vector<CMidiMessage>{{0x90, 60, 100}, {0x81, 61, 0}, {0xB2, 7, 99}}));
    input.Close();
    EXPECT_FALSE(input.IsOpen());
}

TEST(JackMidiInput, ConnectsEveryHardwareSourceWhenAskedAndOnlyThen) {
    test::JackMidiServer server("platform-hw");
    ASSERT_TRUE(server.Ready()) << "jackd -d dummy did not start";
    test::JackMidiSender before(true, "korvan-test-hw-before");
    ASSERT_TRUE(before.Ok());
    CJackMidiInput input;
    std::string error;
    ASSERT_TRUE(input.Open(true, error)) << error;
    // A controller that appears later is connected on the next service.
    test::JackMidiSender later(true, "korvan-test-hw-later");
    test::JackMidiSender software(false, "korvan-test-software");
    ASSERT_TRUE(later.Ok() && software.Ok());
    std::vector<CMidiMessage> got;
    // A single send could be lost before the connections exist, so all three senders repeat theirs
    // each round, for about four seconds at most. Repeats are left out of got, so two entries mean
    // two different senders, told apart by data1.
    for (int i = 0; i < 200 && got.size() < 2; ++i) {
        input.Service();
        before.Send(0x90, 1, 1);
        later.Send(0x90, 2, 1);
        software.Send(0x90, 3, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        CMidiMessage m;
        while (input.Next(m))
            if (std::find(got.begin(), got.end(), m) == got.end()) got.push_back(m);
    }
    // The order in which the two senders are first heard is not fixed, so the messages are sorted
    // before the comparison.
    std::sort(got.begin(), got.end(), [](auto& a, auto& b) { return a.data1 < b.data1; });
    EXPECT_EQ(got, (std::vector<CMidiMessage>{{0x90, 1, 1}, {0x90, 2, 1}}));

    // Not asked: nothing is connected.
    input.Close();
    // The first input is closed before this one opens, because both use the same port name and the
    // client gives a name to one port only.
    CJackMidiInput plain;
    ASSERT_TRUE(plain.Open(false, error)) << error;
    // Service is called here too, since that is where a late connection would be made; ten rounds
    // give it about 200 ms to go wrong.
    for (int i = 0; i < 10; ++i) {
        plain.Service();
        before.Send(0x90, 1, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    CMidiMessage m;
    EXPECT_FALSE(plain.Next(m));
}

TEST(JackMidiInput, AServerThatGoesAwayLeavesAnInputThatStillCloses) {
    // Declared outside the block so that it outlives the server, which stops at the closing brace
    // while the input is still open.
    CJackMidiInput input;
    {
        test::JackMidiServer server("platform-gone");
        ASSERT_TRUE(server.Ready()) << "jackd -d dummy did not start";
        std::string error;
        ASSERT_TRUE(input.Open(true, error)) << error;
    }
    // With the server gone, Service and Next are still called for about 200 ms: they must return
    // and deliver nothing.
    for (int i = 0; i < 20; ++i) {
        input.Service();
        CMidiMessage m;
        EXPECT_FALSE(input.Next(m));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    input.Close();
    EXPECT_FALSE(input.IsOpen());
}

TEST(JackMidiInput, WithoutAServerOpenFailsQuietly) {
    ::setenv("JACK_DEFAULT_SERVER", "korvan-test-no-such-server", 1);
    CJackMidiInput input;
    std::string error;
    // The name set above belongs to no running server, so Open has to fail and leave a reason in
    // error.
    EXPECT_FALSE(input.Open(false, error));
    EXPECT_FALSE(error.empty());
    ::unsetenv("JACK_DEFAULT_SERVER");
}

TEST(AlsaMidiInput, DeliversMessagesSentToItsPort) {
    if (!CAlsaMidiInput::SequencerPresent())
        GTEST_SKIP() << "skipped: this machine has no ALSA sequencer device (/dev/snd/seq; the "
                        "snd-seq kernel module is not loaded), so the sequencer path cannot run";
    CAlsaMidiInput input;
    std::string error;
    ASSERT_TRUE(input.Open(false, error)) << error;
    snd_seq_t* seq = nullptr;
    ASSERT_GE(snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0), 0);
    const int port = snd_seq_create_simple_port(seq, "test out",
                                                SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC);
    ASSERT_GE(port, 0);
    // The input gives its address as text; parsing it yields the client and port numbers the
    // subscription needs.
    snd_seq_addr_t dest{};
    ASSERT_GE(snd_seq_parse_address(seq, &dest, input.Address().c_str()), 0);
    ASSERT_GE(snd_seq_connect_to(seq, port, dest.client, dest.port), 0);
    auto send = [&](auto fill) {
        snd_seq_event_t ev;
        // Clearing comes first, as it would wipe the source and the routing set below. The event
        // goes to the port's subscribers, unscheduled and past the output buffer, so no drain call
        // is needed.
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_source(&ev, port);
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        fill(ev);
        snd_seq_event_output_direct(seq, &ev);
    };
    send([](snd_seq_event_t& ev) { snd_seq_ev_set_noteon(&ev, 0, 60, 100); });
    send([](snd_seq_event_t& ev) { snd_seq_ev_set_pitchbend(&ev, 0, 100); });
    send([](snd_seq_event_t& ev) { snd_seq_ev_set_noteoff(&ev, 0, 60, 0); });
    send([](snd_seq_event_t& ev) { snd_seq_ev_set_controller(&ev, 3, 7, 64); });
    const std::vector<CMidiMessage> got = Receive(input, 3);
    // ALSA's channels count from 0 and land in the low four bits of the status, so controller 7 on
    // channel 3 arrives as 0xB3.
    EXPECT_EQ(got, (std::vector<CMidiMessage>{{0x90, 60, 100}, {0x80, 60, 0}, {0xB3, 7, 64}}));
    snd_seq_close(seq);
}

TEST(AlsaMidiInput, WithoutTheSequencerDeviceOpenSaysWhy) {
    // The opposite condition of the test above, so on a given machine one of the two runs and the
    // other is skipped.
    if (CAlsaMidiInput::SequencerPresent())
        GTEST_SKIP() << "skipped: the sequencer device is there (the test above runs instead)";
    CAlsaMidiInput input;
    std::string error;
    EXPECT_FALSE(input.Open(true, error));
    // The message has to name the device path, so that a user can tell what is absent.
    EXPECT_NE(error.find("/dev/snd/seq"), std::string::npos);
    EXPECT_FALSE(input.IsOpen());
}

}  // namespace
}  // namespace korvan
