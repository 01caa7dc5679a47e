/*
 * Ties one JACK MIDI port to a queue and keeps hardware sources connected to it. Open takes the
 * shared client, registers the port and then the cycle callback, and Close undoes those steps in
 * reverse. While open, OnCycle hands each cycle's port buffer to ReadCycle, which feeds queue_,
 * and Service compares port counts to decide when to connect again.
 */
#include "platform/jack_midi_input.h"

#include <jack/midiport.h>

#include "platform/jack_client.h"

namespace korvan {

void CJackMidiInput::ReadCycle(void* midiBuffer, CMidiQueue& queue) {
    if (!midiBuffer) return;
    const uint32_t count = jack_midi_get_event_count(midiBuffer);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, midiBuffer, i) != 0 || event.size < 2) continue;
        // A two-byte event gets 0 as its third byte: the program change C0 05 goes on as C0 05 00,
        // which FromBytes then refuses for its kind.
        const uint8_t data2 = event.size >= 3 ? event.buffer[2] : 0;
        CMidiMessage message;
        if (CMidiMessage::FromBytes(event.buffer[0], event.buffer[1], data2, message))
            queue.Push(message);
    }
}

void CJackMidiInput::OnCycle(void* self, uint32_t frames) {
    auto* input = static_cast<CJackMidiInput*>(self);
    ReadCycle(CJackClient::Get().PortBuffer(input->port_, frames), input->queue_);
}

void CJackMidiInput::Service() {
    CJackClient& jack = CJackClient::Get();
    if (port_ < 0 || !connectHardware_ || !jack.IsConnected()) return;
    const uint64_t appeared = jack.PortsAppeared();
    if (appeared == portsSeen_) return;
    portsSeen_ = appeared;
    jack.ConnectAllPhysical(port_);
}

bool CJackMidiInput::Open(bool connectHardware, std::string& error) {
    Close();
    CJackClient& jack = CJackClient::Get();
    if (!jack.Acquire()) {
        error = "no JACK server is running";
        return false;
    }
    acquired_ = true;
    port_ = jack.RegisterPort(kPortName, CJackClient::PortKind::midi,
                              CJackClient::PortDirection::input);
    // port_ must be set first, because OnCycle reads it as soon as the callback runs.
    if (port_ >= 0) cycle_ = jack.AddCycleCallback(&CJackMidiInput::OnCycle, this);
    if (port_ < 0 || cycle_ < 0) {
        error = "the JACK MIDI port could not be made";
        Close();
        return false;
    }
    connectHardware_ = connectHardware;
    // Read before connecting, so a port that appears in between changes the count and the next
    // Service connects it.
    portsSeen_ = jack.PortsAppeared();
    if (connectHardware) jack.ConnectAllPhysical(port_);
    return true;
}

void CJackMidiInput::Close() {
    CJackClient& jack = CJackClient::Get();
    // The callback goes before the port whose buffer it asks for. The checks let Close run after a
    // half-finished Open, or twice.
    if (cycle_ >= 0) jack.RemoveCycleCallback(cycle_);
    if (port_ >= 0) jack.UnregisterPort(port_);
    cycle_ = port_ = -1;
    if (acquired_) jack.Release();
    acquired_ = false;
}

std::string CJackMidiInput::PortName() const {
    return port_ >= 0 ? CJackClient::Get().PortName(port_) : std::string();
}

}  // namespace korvan
