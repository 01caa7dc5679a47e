/*
 * Shares one JACK connection among several users, who count themselves in with Acquire and out
 * with Release. Ports and cycle callbacks live in fixed tables whose indices are the ids handed
 * out. Ordinary threads change the tables under a lock, while the process thread reads them
 * through atomics and takes no lock. After Acquire a user registers ports and then adds its
 * callback; it takes them down in the reverse order before Release.
 */
#include "platform/jack_client.h"

#include <jack/jack.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace korvan {

namespace {

constexpr const char* kClientName = "korvan";
constexpr const char* kProbeName = "korvan-probe";
// A removed callback waits at most this long for a cycle to end; a server
// that stops running cycles for longer has hung, and its cycles run nothing.
constexpr auto kCycleWaitLimit = std::chrono::seconds(2);

// Cycles reported late over the whole process.
std::atomic<int64_t> lateCycles{0};

// libjack reports a missing server on stderr by itself; the studio says so
// in its own words where it matters.
void Quiet(const char*) {}

// The handlers are global to libjack, so they are installed once, before the first open. The once
// flag matters because ServerRunning can open a probe without holding the lock.
void QuietOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(Quiet);
        jack_set_info_function(Quiet);
    });
}

// libjack now and then fails to talk to a server while other JACK servers
// run on the machine (a server error, not a missing server); a few tries, a
// moment apart, get through. A server that is not there is not tried again.
constexpr int kOpenTries = 4;
constexpr auto kOpenRetryPause = std::chrono::milliseconds(25);

jack_client_t* OpenClient(const char* name) {
    QuietOnce();
    const std::string server = CJackClient::ServerName();
    for (int attempt = 0;; ++attempt) {
        // JackServerName makes libjack read the extra argument as the server's name.
        jack_status_t status{};
        jack_client_t* client = jack_client_open(
            name, jack_options_t(JackNoStartServer | JackServerName), &status, server.c_str());
        // Gives up at once on a failure without JackServerError. Otherwise four tries have three
        // pauses between them, 75 ms in all.
        if (client != nullptr || (status & JackServerError) == 0 || attempt + 1 == kOpenTries)
            return client;
        std::this_thread::sleep_for(kOpenRetryPause);
    }
}

}  // namespace

// Its address is handed to libjack as the callbacks' argument, so it must stay put while a client
// is open.
struct CJackClient::State {
    // A null callback marks the slot as free; the user pointer alone says nothing.
    struct Slot {
        std::atomic<CycleCallback> callback{nullptr};
        std::atomic<void*> user{nullptr};
    };

    std::mutex lock;  // users and registration; never taken on the process thread
    int users = 0;
    jack_client_t* client = nullptr;  // under `lock`
    std::atomic<bool> open{false};    // `client` is active; read on any thread
    // Set when the server goes away and cleared only by the next Connect, so a lost client stays
    // lost until every user has released it.
    std::atomic<bool> lost{false};
    std::atomic<uint32_t> rate{0};
    std::atomic<uint32_t> bufferFrames{0};
    // Indexed by port id, with null for a free id. Atomic because PortBuffer looks up handles on
    // the process thread; the kinds and directions are plain because they are used only under the
    // lock.
    std::array<std::atomic<jack_port_t*>, kMaxPorts> ports{};
    // As registered: a port that takes the id of one just unregistered may
    // still show that one's flags for a moment.
    std::array<PortKind, kMaxPorts> kinds{};
    std::array<PortDirection, kMaxPorts> directions{};
    std::array<Slot, kMaxCycleCallbacks> slots;
    // Ended cycles, and whether one runs now: a removal that finds a cycle
    // running waits for the count to move.
    std::atomic<uint64_t> cycles{0};
    std::atomic<bool> inCycle{false};
    // Only its movement matters: a user keeps the last value it saw and compares.
    std::atomic<uint64_t> portsAppeared{0};

    // Thread: JACK's process thread.
    static int Process(jack_nframes_t frames, void* arg) {
        State& s = *static_cast<State*>(arg);
        // Must come before the slots are read. A removal clears its slot and then checks this
        // flag, so either it sees the cycle running and waits, or this cycle already finds the
        // slot empty.
        s.inCycle.store(true);
        for (Slot& slot : s.slots) {
            CycleCallback callback = slot.callback.load();
            if (callback != nullptr) callback(slot.user.load(), frames);
        }
        // Counted before the flag drops. If the next cycle starts while a removal sleeps, the flag
        // is true again but the count has moved, which ends the wait.
        s.cycles.fetch_add(1);
        s.inCycle.store(false);
        return 0;
    }

    // Thread: a thread of libjack's.
    static void Shutdown(void* arg) { static_cast<State*>(arg)->lost.store(true); }
    static int BufferSize(jack_nframes_t frames, void* arg) {
        static_cast<State*>(arg)->bufferFrames.store(frames);
        return 0;
    }
    static int SampleRate(jack_nframes_t rate, void* arg) {
        static_cast<State*>(arg)->rate.store(rate);
        return 0;
    }
    // libjack also calls this when a port goes away, with `registered` zero; those calls are not
    // counted.
    static void Registered(jack_port_id_t, int registered, void* arg) {
        if (registered) static_cast<State*>(arg)->portsAppeared.fetch_add(1);
    }
    static int Late(void*) {
        lateCycles.fetch_add(1);
        return 0;
    }

    // Needs the lock held and no client open. On failure nothing stays open and the user is not
    // counted.
    bool Connect() {
        client = OpenClient(kClientName);
        if (client == nullptr) return false;
        // Cleared before the shutdown callback is installed, so a server that goes away during the
        // setup is still noticed.
        lost.store(false);
        // The rate and period are read before activation, so they are in place before the first
        // cycle.
        rate.store(jack_get_sample_rate(client));
        bufferFrames.store(jack_get_buffer_size(client));
        jack_set_process_callback(client, &State::Process, this);
        jack_on_shutdown(client, &State::Shutdown, this);
        jack_set_buffer_size_callback(client, &State::BufferSize, this);
        jack_set_sample_rate_callback(client, &State::SampleRate, this);
        jack_set_xrun_callback(client, &State::Late, this);
        jack_set_port_registration_callback(client, &State::Registered, this);
        // The callbacks above have to be set before this, as libjack does not accept them on an
        // active client. Cycles may start here, but the slots are empty until Acquire lets go of
        // the lock.
        if (jack_activate(client) != 0) {
            Disconnect();
            return false;
        }
        open.store(true);
        return true;
    }

    // Also closes a lost client. `open` drops first, so other threads stop seeing a connection
    // before the client and its port handles go; the table is then cleared because those handles
    // die with the client.
    void Disconnect() {
        if (client == nullptr) return;
        open.store(false);
        for (Slot& slot : slots) slot.callback.store(nullptr);
        jack_client_close(client);
        client = nullptr;
        for (auto& port : ports) port.store(nullptr);
        rate.store(0);
        bufferFrames.store(0);
    }

    // Reads the plain client pointer, so the lock must be held; IsConnected is the version for any
    // thread.
    bool Live() const { return client != nullptr && !lost.load(); }

    // Ids out of range give null, so the -1 of a failed RegisterPort can be passed on to the
    // lookups and is treated as no port.
    jack_port_t* Port(int port) const {
        if (port < 0 || port >= kMaxPorts) return nullptr;
        return ports[size_t(port)].load();
    }
};

CJackClient& CJackClient::Get() {
    // Never destroyed: the users' own teardown at exit may still release it.
    static CJackClient* client = new CJackClient;
    return *client;
}

CJackClient::CJackClient() : state(new State) {}

// Only the first user connects. Later ones are counted in without a look at the server, so check
// IsConnected if the client may have been lost.
bool CJackClient::Acquire() {
    std::lock_guard<std::mutex> guard(state->lock);
    if (state->users == 0 && !state->Connect()) return false;
    ++state->users;
    return true;
}

// A release without a matching Acquire is ignored, so the count never goes below zero.
void CJackClient::Release() {
    std::lock_guard<std::mutex> guard(state->lock);
    if (state->users == 0) return;
    if (--state->users == 0) state->Disconnect();
}

bool CJackClient::IsConnected() const {
    return state->open.load() && !state->lost.load();
}

// Goes through IsConnected because the stored rate keeps its last value after the server is lost.
uint32_t CJackClient::SampleRate() const {
    return IsConnected() ? state->rate.load() : 0;
}

uint32_t CJackClient::BufferFrames() const {
    return IsConnected() ? state->bufferFrames.load() : 0;
}

// A variable that is set but empty counts as unset, and both give "default".
std::string CJackClient::ServerName() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    return name != nullptr && *name != '\0' ? name : "default";
}

// With a lost client this still probes, so it can return true for a restarted server while
// IsConnected is false. The probe is never activated and runs no cycles.
bool CJackClient::ServerRunning() {
    if (Get().IsConnected()) return true;
    jack_client_t* probe = OpenClient(kProbeName);
    if (probe == nullptr) return false;
    jack_client_close(probe);
    return true;
}

// Takes the lowest free id. The handle is stored last, so the id counts as used only once the port
// exists; if libjack refuses the port, the id stays free.
int CJackClient::RegisterPort(const std::string& shortName, PortKind kind,
                              PortDirection direction) {
    std::lock_guard<std::mutex> guard(state->lock);
    if (!state->Live()) return -1;
    int free = -1;
    for (int i = 0; i < kMaxPorts && free < 0; ++i)
        if (state->ports[size_t(i)].load() == nullptr) free = i;
    if (free < 0) return -1;
    const char* type = kind == PortKind::midi ? JACK_DEFAULT_MIDI_TYPE : JACK_DEFAULT_AUDIO_TYPE;
    const unsigned long flags =
        direction == PortDirection::input ? JackPortIsInput : JackPortIsOutput;
    jack_port_t* port = jack_port_register(state->client, shortName.c_str(), type, flags, 0);
    if (port == nullptr) return -1;
    state->kinds[size_t(free)] = kind;
    state->directions[size_t(free)] = direction;
    state->ports[size_t(free)].store(port);
    return free;
}

// Remove the cycle callback that uses the port first: a running cycle may already have fetched the
// handle, and clearing the entry only stops later lookups.
void CJackClient::UnregisterPort(int port) {
    std::lock_guard<std::mutex> guard(state->lock);
    jack_port_t* handle = state->Port(port);
    if (handle == nullptr) return;
    state->ports[size_t(port)].store(nullptr);
    if (state->client != nullptr) jack_port_unregister(state->client, handle);
}

std::string CJackClient::PortName(int port) const {
    jack_port_t* handle = state->Port(port);
    return handle != nullptr ? jack_port_name(handle) : "";
}

// Takes no lock, since it runs on the process thread. Ask again in every cycle, as JACK does not
// promise the same buffer for the next one.
void* CJackClient::PortBuffer(int port, uint32_t frames) const {
    jack_port_t* handle = state->Port(port);
    return handle != nullptr ? jack_port_get_buffer(handle, frames) : nullptr;
}

// The first port decides the direction and kind for the whole list, so the list must not mix them.
bool CJackClient::ConnectToSystem(const std::vector<int>& ports) {
    if (ports.empty()) return false;
    std::lock_guard<std::mutex> guard(state->lock);
    if (!state->Live()) return false;
    const int first = ports.front();
    if (state->Port(first) == nullptr) return false;
    const bool output = state->directions[size_t(first)] == PortDirection::output;
    // Our outputs look for physical inputs, such as playback, and our inputs for physical outputs,
    // such as capture.
    const unsigned long want = JackPortIsPhysical | (output ? JackPortIsInput : JackPortIsOutput);
    const char* type = state->kinds[size_t(first)] == PortKind::midi ? JACK_DEFAULT_MIDI_TYPE
                                                                     : JACK_DEFAULT_AUDIO_TYPE;
    const char** physical = jack_get_ports(state->client, nullptr, type, want);
    if (physical == nullptr) return false;
    size_t count = 0;
    while (physical[count] != nullptr) ++count;
    bool all = count > 0;
    for (size_t i = 0; i < ports.size() && count > 0; ++i) {
        jack_port_t* ours = state->Port(ports[i]);
        // A missing port fails the result but keeps its place, so the ports after it still meet
        // their own partners.
        if (ours == nullptr) {
            all = false;
            continue;
        }
        // A system with fewer ports than ours takes the rest on its last one.
        const char* theirs = physical[std::min(i, count - 1)];
        const char* name = jack_port_name(ours);
        // jack_connect takes the source first, so the names swap with the direction.
        const int result = output ? jack_connect(state->client, name, theirs)
                                  : jack_connect(state->client, theirs, name);
        // EEXIST means the two are already connected, which is the wanted state.
        if (result != 0 && result != EEXIST) all = false;
    }
    jack_free(physical);
    return all;
}

bool CJackClient::ConnectAllPhysical(int port) {
    std::lock_guard<std::mutex> guard(state->lock);
    jack_port_t* ours = state->Port(port);
    if (ours == nullptr || !state->Live()) return false;
    const bool output = state->directions[size_t(port)] == PortDirection::output;
    const unsigned long want = JackPortIsPhysical | (output ? JackPortIsInput : JackPortIsOutput);
    const char* type = state->kinds[size_t(port)] == PortKind::midi ? JACK_DEFAULT_MIDI_TYPE
                                                                    : JACK_DEFAULT_AUDIO_TYPE;
    const char** physical = jack_get_ports(state->client, nullptr, type, want);
    // No physical port of this kind means nothing to do, which counts as success here, unlike in
    // ConnectToSystem.
    if (physical == nullptr) return true;
    bool all = true;
    const char* name = jack_port_name(ours);
    for (const char** p = physical; *p != nullptr; ++p) {
        if (jack_port_connected_to(ours, *p)) continue;
        const int result =
            output ? jack_connect(state->client, name, *p) : jack_connect(state->client, *p, name);
        if (result != 0 && result != EEXIST) all = false;
    }
    jack_free(physical);
    return all;
}

uint64_t CJackClient::PortsAppeared() const {
    return state->portsAppeared.load();
}

std::vector<std::string> CJackClient::Connections(int port) const {
    std::vector<std::string> names;
    std::lock_guard<std::mutex> guard(state->lock);
    jack_port_t* handle = state->Port(port);
    if (handle == nullptr || !state->Live()) return names;
    const char** connected = jack_port_get_all_connections(state->client, handle);
    if (connected == nullptr) return names;
    for (size_t i = 0; connected[i] != nullptr; ++i) names.emplace_back(connected[i]);
    jack_free(connected);
    return names;
}

// The handle is the slot's index, and each cycle walks the slots in index order. The callback may
// run before this returns, so `user` must be ready beforehand.
int CJackClient::AddCycleCallback(CycleCallback callback, void* user) {
    if (callback == nullptr) return -1;
    std::lock_guard<std::mutex> guard(state->lock);
    if (!state->Live()) return -1;
    for (int i = 0; i < kMaxCycleCallbacks; ++i) {
        State::Slot& slot = state->slots[size_t(i)];
        if (slot.callback.load() != nullptr) continue;
        // The user first: the process thread reads the callback, then the user.
        slot.user.store(user);
        slot.callback.store(callback);
        return i;
    }
    return -1;
}

// Do not call this from a cycle callback: it would wait for its own cycle until the limit runs
// out. The lock is held during the wait, so a callback must not call members that take it either.
void CJackClient::RemoveCycleCallback(int handle) {
    if (handle < 0 || handle >= kMaxCycleCallbacks) return;
    std::lock_guard<std::mutex> guard(state->lock);
    state->slots[size_t(handle)].callback.store(nullptr);
    if (!state->Live() || !state->inCycle.load()) return;
    // A cycle that began before the store may still be in the callback.
    const uint64_t running = state->cycles.load();
    const auto limit = std::chrono::steady_clock::now() + kCycleWaitLimit;
    // The wait also keeps a slot from being reused while the old callback could still pick up the
    // new user. It ends when the cycle does, when the server is lost or after two seconds.
    while (state->inCycle.load() && state->cycles.load() == running && !state->lost.load() &&
           std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Only the exact text "0" turns connecting off; an empty value or "no" leaves it on.
bool CJackClient::ConnectAsked() {
    const char* connect = std::getenv("KORVAN_JACK_CONNECT");
    return connect == nullptr || std::strcmp(connect, "0") != 0;
}

int64_t CJackClient::LateCycles() const {
    return lateCycles.load();
}

}  // namespace korvan
