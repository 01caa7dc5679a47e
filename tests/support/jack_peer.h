// A JACK client of the test's own that records what arrives on its two
// input ports, or plays a tone from its two output ports. Everything it
// needs is allocated before it is activated; its process callback only
// copies.
#pragma once

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace korvan::test {

class CJackPeer {
  public:
    // A recorder of up to `seconds` of audio, or a player of a sine of
    // `toneHz` at `toneLevel` (full scale 1) when `toneHz` is above 0.
    CJackPeer(double seconds, double toneHz = 0, double toneLevel = 0) : toneHz_(toneHz) {
        // Connections tried before a port exists fail on purpose.
        jack_set_error_function([](const char*) {});
        // libjack now and then refuses a connection while other servers run.
        for (int attempt = 0; attempt < 4 && client_ == nullptr; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
            jack_status_t status{};
            client_ = jack_client_open("korvan-test-peer", JackNoStartServer, &status);
        }
        if (client_ == nullptr) return;
        rate_ = jack_get_sample_rate(client_);
        const auto flags = toneHz > 0 ? JackPortIsOutput : JackPortIsInput;
        for (int i = 0; i < 2; ++i) {
            const std::string name = (toneHz > 0 ? "out_" : "in_") + std::to_string(i + 1);
            ports_[i] =
                jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags, 0);
            recorded_[i].assign(size_t(seconds * rate_), 0.0f);
        }
        level_ = float(toneLevel);
        jack_set_process_callback(client_, &CJackPeer::Process, this);
        if (jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~CJackPeer() {
        if (client_ != nullptr) jack_client_close(client_);
    }

    bool Open() const { return client_ != nullptr; }
    uint32_t Rate() const { return rate_; }
    std::string PortName(int i) const { return jack_port_name(ports_[i]); }
    // Connects `from` to `to` (full port names).
    bool Connect(const std::string& from, const std::string& to) {
        const int result = jack_connect(client_, from.c_str(), to.c_str());
        return result == 0 || result == EEXIST;
    }

    // Starts recording from the next cycle.
    void Record() { recording_.store(true); }
    size_t FramesRecorded() const { return written_.load(); }
    // Waits (up to `limit`) until the recording is full; false when it never filled.
    bool WaitFull(std::chrono::seconds limit = std::chrono::seconds(30)) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (written_.load() < recorded_[0].size()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    const std::vector<float>& Side(int i) const { return recorded_[i]; }

  private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto& peer = *static_cast<CJackPeer*>(arg);
        const bool recording = peer.recording_.load();
        for (int i = 0; i < 2; ++i) {
            auto* buffer = static_cast<float*>(jack_port_get_buffer(peer.ports_[i], frames));
            if (peer.toneHz_ > 0) {
                for (jack_nframes_t f = 0; f < frames; ++f)
                    buffer[f] =
                        peer.level_ * float(std::sin(2 * M_PI * peer.toneHz_ *
                                                     double(peer.played_ + f) / peer.rate_));
                continue;
            }
            if (!recording) continue;
            const size_t at = peer.written_.load();
            const size_t n = std::min<size_t>(frames, peer.recorded_[i].size() - at);
            std::copy(buffer, buffer + n, peer.recorded_[i].begin() + long(at));
        }
        peer.played_ += frames;
        if (recording) {
            const size_t at = peer.written_.load();
            peer.written_.store(std::min(at + frames, peer.recorded_[0].size()));
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* ports_[2] = {nullptr, nullptr};
    uint32_t rate_ = 0;
    double toneHz_ = 0;
    float level_ = 0;
    uint64_t played_ = 0;
    std::vector<float> recorded_[2];
    std::atomic<bool> recording_{false};
    std::atomic<size_t> written_{0};
};

}  // namespace korvan::test
