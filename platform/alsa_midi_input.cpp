/*
 * Receives MIDI through an ALSA sequencer client. Open builds the client and its port, subscribes
 * to hardware sources if asked and then starts Read on a thread of its own; from there events pass
 * through MessageOf into queue_, and Next takes them out. Open finishes its sequencer calls before
 * the thread starts, and Close joins the thread before it frees the handle that Read uses.
 */
#include "platform/alsa_midi_input.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

namespace korvan {

namespace {
constexpr int kPollMs = 100;  // how soon the reading thread sees a Close
constexpr unsigned kReadable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;

// The message for a sequencer event; false for events no binding uses.
bool MessageOf(const snd_seq_event_t& ev, CMidiMessage& out) {
    switch (ev.type) {
        case SND_SEQ_EVENT_NOTEON:
            return CMidiMessage::FromBytes(
                uint8_t(CMidiMessage::noteOn | (ev.data.note.channel & 15)), ev.data.note.note,
                ev.data.note.velocity, out);
        case SND_SEQ_EVENT_NOTEOFF:
            return CMidiMessage::FromBytes(
                uint8_t(CMidiMessage::noteOff | (ev.data.note.channel & 15)), ev.data.note.note,
                ev.data.note.velocity, out);
        case SND_SEQ_EVENT_CONTROLLER:
            // A MIDI data byte holds 0 to 127, so a controller event outside that range is
            // dropped: the cast to uint8_t would otherwise turn a value of 300 into 44. param is
            // unsigned and needs only the upper check.
            if (ev.data.control.param > 127 || ev.data.control.value < 0 ||
                ev.data.control.value > 127)
                return false;
            return CMidiMessage::FromBytes(
                uint8_t(CMidiMessage::controlChange | (ev.data.control.channel & 15)),
                uint8_t(ev.data.control.param), uint8_t(ev.data.control.value), out);
        default:
            return false;
    }
}
}  // namespace

bool CAlsaMidiInput::SequencerPresent() {
    // Tests only that the device exists; a lack of permission shows up later, when snd_seq_open
    // fails.
    return ::access("/dev/snd/seq", F_OK) == 0;
}

bool CAlsaMidiInput::Open(bool connectHardware, std::string& error) {
    Close();
    if (!SequencerPresent()) {
        error = "no ALSA sequencer device (/dev/snd/seq)";
        return false;
    }
    snd_seq_t* seq = nullptr;
    // Non-blocking, so that the inner loop of Read gets an error once no event is left and control
    // returns to the test of stop_.
    int rc = snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK);
    if (rc < 0) {
        error = std::string("the ALSA sequencer would not open: ") + snd_strerror(rc);
        return false;
    }
    snd_seq_set_client_name(seq, kClientName);
    const int port = snd_seq_create_simple_port(
        seq, kPortName, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) {
        error = std::string("no ALSA sequencer port: ") + snd_strerror(port);
        snd_seq_close(seq);
        return false;
    }
    // The members are set only once client and port both exist, so a failed Open leaves the object
    // closed.
    seq_ = seq;
    port_ = port;
    connectHardware_ = connectHardware;
    if (connectHardware) {
        // New ports are announced on the system's port, so a controller
        // plugged in later is connected too.
        snd_seq_connect_from(seq_, port_, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
        // Runs after the subscription to announcements, so that a port appearing during the scan
        // is still reported to Read.
        ConnectHardwareSources();
    }
    // After an earlier Close the flag is still true, and a thread started without this reset would
    // end at once.
    stop_ = false;
    reader_ = std::thread([this] { Read(); });
    return true;
}

void CAlsaMidiInput::Close() {
    if (!seq_) return;
    stop_ = true;
    // Can wait for about one poll period, 100 ms. Messages already queued stay there for Next.
    if (reader_.joinable()) reader_.join();
    snd_seq_close(seq_);
    seq_ = nullptr;
    port_ = -1;
}

std::string CAlsaMidiInput::Address() const {
    if (!seq_) return std::string();
    return std::to_string(snd_seq_client_id(seq_)) + ":" + std::to_string(port_);
}

bool CAlsaMidiInput::ConnectIfHardware(int client, int port) {
    if (client == snd_seq_client_id(seq_) || client == SND_SEQ_CLIENT_SYSTEM) return false;
    snd_seq_port_info_t* info = nullptr;
    snd_seq_port_info_alloca(&info);
    if (snd_seq_get_any_port_info(seq_, client, port, info) < 0) return false;
    const unsigned caps = snd_seq_port_info_get_capability(info);
    const unsigned type = snd_seq_port_info_get_type(info);
    // Both read bits must be set: a port that can be read but not subscribed to is passed over, as
    // is one marked no-export.
    if ((caps & kReadable) != kReadable || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) return false;
    if (!(type & SND_SEQ_PORT_TYPE_HARDWARE)) return false;
    return snd_seq_connect_from(seq_, port_, client, port) >= 0;
}

int CAlsaMidiInput::ConnectHardwareSources() {
    std::vector<std::pair<int, int>> ports;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq_, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq_, port) >= 0)
            ports.emplace_back(id, snd_seq_port_info_get_port(port));
    }
    int connected = 0;
    for (const auto& [c, p] : ports)
        if (ConnectIfHardware(c, p)) ++connected;
    return connected;
}

void CAlsaMidiInput::Read() {
    const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
    std::vector<pollfd> fds(size_t(count > 0 ? count : 1));
    snd_seq_poll_descriptors(seq_, fds.data(), unsigned(fds.size()), POLLIN);
    while (!stop_) {
        // A timeout or an interrupted poll goes back to the test of stop_.
        if (::poll(fds.data(), nfds_t(fds.size()), kPollMs) <= 0) continue;
        snd_seq_event_t* ev = nullptr;
        while (snd_seq_event_input(seq_, &ev) >= 0 && ev) {
            CMidiMessage message;
            if (ev->type == SND_SEQ_EVENT_PORT_START && connectHardware_)
                ConnectIfHardware(ev->data.addr.client, ev->data.addr.port);
            else if (MessageOf(*ev, message))
                queue_.Push(message);
        }
    }
}

}  // namespace korvan
