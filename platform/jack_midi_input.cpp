#include "platform/jack_midi_input.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <cstdio>

namespace korvan {

namespace {
void DropJackMessage(const char*) {}
void PrintJackMessage(const char* text) {
    std::fprintf(stderr, "JACK: %s\n", text);
}
}  // namespace

void CJackMidiInput::ReadCycle(void* midiBuffer, CMidiQueue& queue) {
    if (!midiBuffer) return;
    const uint32_t count = jack_midi_get_event_count(midiBuffer);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, midiBuffer, i) != 0 || event.size < 2) continue;
        const uint8_t data2 = event.size >= 3 ? event.buffer[2] : 0;
        CMidiMessage message;
        if (CMidiMessage::FromBytes(event.buffer[0], event.buffer[1], data2, message))
            queue.Push(message);
    }
}

int CJackMidiInput::Process(uint32_t frames, void* self) {
    auto* input = static_cast<CJackMidiInput*>(self);
    ReadCycle(jack_port_get_buffer(input->port_, frames), input->queue_);
    return 0;
}

void CJackMidiInput::PortRegistered(uint32_t, int registered, void* self) {
    if (registered) static_cast<CJackMidiInput*>(self)->portsChanged_ = true;
}

void CJackMidiInput::ConnectHardwareSources() {
    const char** sources = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE,
                                          JackPortIsPhysical | JackPortIsOutput);
    if (!sources) return;
    const std::string mine = PortName();
    for (const char** s = sources; *s; ++s)
        if (!jack_port_connected_to(port_, *s)) jack_connect(client_, *s, mine.c_str());
    jack_free(sources);
}

void CJackMidiInput::ServerGone(void* self) {
    static_cast<CJackMidiInput*>(self)->serverGone_ = true;
}

void CJackMidiInput::Service() {
    if (client_ && !serverGone_ && connectHardware_ && portsChanged_.exchange(false))
        ConnectHardwareSources();
}

bool CJackMidiInput::Open(bool connectHardware, std::string& error) {
    Close();
    jack_status_t status{};
    // A run without a server is the usual case: libjack's complaints about
    // the missing server's socket are not the user's business.
    jack_set_error_function(DropJackMessage);
    jack_set_info_function(DropJackMessage);
    jack_client_t* client = jack_client_open(kClientName, JackNoStartServer, &status);
    jack_set_error_function(PrintJackMessage);
    jack_set_info_function(DropJackMessage);
    if (!client) {
        error = "no JACK server is running";
        return false;
    }
    jack_port_t* port =
        jack_port_register(client, kPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!port || jack_set_process_callback(client, Process, this) != 0 ||
        jack_set_port_registration_callback(client, PortRegistered, this) != 0) {
        error = "the JACK MIDI port could not be made";
        jack_client_close(client);
        return false;
    }
    jack_on_shutdown(client, ServerGone, this);
    client_ = client;
    port_ = port;
    connectHardware_ = connectHardware;
    serverGone_ = false;
    if (jack_activate(client) != 0) {
        error = "the JACK client would not start";
        Close();
        return false;
    }
    if (connectHardware) ConnectHardwareSources();
    return true;
}

void CJackMidiInput::Close() {
    if (!client_) return;
    if (!serverGone_) jack_deactivate(client_);
    jack_client_close(client_);
    client_ = nullptr;
    port_ = nullptr;
}

std::string CJackMidiInput::PortName() const {
    return port_ ? std::string(jack_port_name(port_)) : std::string();
}

}  // namespace korvan
