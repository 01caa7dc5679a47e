// The MIDI tests' JACK peers: a server of the test's own on the dummy driver,
// under a name no other test uses (so parallel runs never share one), and a
// small JACK client that sends MIDI messages from its output port. The
// server is stopped when the object goes, whatever the test did.
#pragma once

#include <fcntl.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvan::test {

class JackMidiServer {
  public:
    // Starts `jackd -n NAME -d dummy`; Ready() tells whether it came up.
    explicit JackMidiServer(const std::string& tag) {
        name_ = "korvan-test-" + tag + "-" + std::to_string(::getpid());
        // JACK servers on one machine share a metadata store that a stopping
        // one removes under the others' clients: the tests' servers take
        // turns, by the lock the other JACK tests' server takes too.
        lock_ = ::open("/tmp/korvan-test-jackd.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (lock_ >= 0) ::flock(lock_, LOCK_EX);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Dies with the test, even when the test is killed.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
            const int devnull = ::open("/dev/null", O_WRONLY);
            if (devnull >= 0) {
                ::dup2(devnull, 1);
                ::dup2(devnull, 2);
            }
            ::execlp("jackd", "jackd", "-n", name_.c_str(), "-d", "dummy", "-r", "44100", "-p",
                     "256", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ < 0) return;
        // Clients of this process (and the programs it starts) find it by name.
        ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        // Until the server is up every probe would complain on stderr.
        jack_set_error_function([](const char*) {});
        for (int i = 0; i < 100 && !ready_; ++i) {
            jack_status_t status{};
            if (jack_client_t* c = jack_client_open("korvan-probe", JackNoStartServer, &status)) {
                jack_client_close(c);
                ready_ = true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
    ~JackMidiServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 100; ++i) {
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (pid_ > 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
        ::unsetenv("JACK_DEFAULT_SERVER");
        // The clients' semaphores outlive the server.
        std::error_code error;
        const std::string mark = "_" + name_ + "_";
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
            const std::string file = entry.path().filename().string();
            if (file.rfind("jack_sem.", 0) == 0 && file.find(mark) != std::string::npos)
                std::filesystem::remove(entry.path(), error);
        }
        if (lock_ >= 0) ::close(lock_);
    }
    JackMidiServer(const JackMidiServer&) = delete;
    JackMidiServer& operator=(const JackMidiServer&) = delete;

    bool Ready() const { return ready_; }
    const std::string& Name() const { return name_; }

  private:
    std::string name_;
    pid_t pid_ = -1;
    int lock_ = -1;
    bool ready_ = false;
};

// A client with one MIDI output port (marked physical, as a bridge to a
// hardware controller marks its ports, when `hardware`); Send queues
// messages that the next process cycle writes out.
class JackMidiSender {
  public:
    explicit JackMidiSender(bool hardware = false, const char* name = "korvan-test-sender") {
        jack_status_t status{};
        client_ = jack_client_open(name, JackNoStartServer, &status);
        if (!client_) return;
        const unsigned long flags = JackPortIsOutput | (hardware ? JackPortIsPhysical : 0);
        port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, flags, 0);
        jack_set_process_callback(client_, Process, this);
        if (!port_ || jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~JackMidiSender() {
        if (client_) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }
    JackMidiSender(const JackMidiSender&) = delete;
    JackMidiSender& operator=(const JackMidiSender&) = delete;

    bool Ok() const { return client_ != nullptr; }
    // The full name of the first MIDI input port whose name matches the
    // regular expression `pattern`, "" for none yet.
    std::string FindMidiInput(const char* pattern) const {
        if (!client_) return std::string();
        const char** ports =
            jack_get_ports(client_, pattern, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
        if (!ports) return std::string();
        std::string name = ports[0] ? ports[0] : "";
        jack_free(ports);
        return name;
    }
    // Connects the output to `port`; true when done.
    bool ConnectTo(const std::string& port) {
        return client_ && jack_connect(client_, jack_port_name(port_), port.c_str()) == 0;
    }
    void Send(uint8_t status, uint8_t data1, uint8_t data2) {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back({status, data1, data2});
    }
    // Waits until every message sent has gone out.
    void Flush() {
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (pending_.empty()) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

  private:
    // The test's own client: a lock in its callback is fine here.
    static int Process(jack_nframes_t frames, void* self) {
        auto* s = static_cast<JackMidiSender*>(self);
        void* buffer = jack_port_get_buffer(s->port_, frames);
        jack_midi_clear_buffer(buffer);
        std::lock_guard<std::mutex> lock(s->mutex_);
        for (const auto& m : s->pending_) jack_midi_event_write(buffer, 0, m.data(), m.size());
        s->pending_.clear();
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::mutex mutex_;
    std::vector<std::array<uint8_t, 3>> pending_;
};

}  // namespace korvan::test
