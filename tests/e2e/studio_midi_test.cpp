// The built studio driven by a MIDI controller: a JACK client of the test's
// own on a dummy JACK server (started here under a name of its own) sends
// notes and control changes to the studio's JACK MIDI port. A run driven by
// keys and the mouse and a run driven by MIDI end in the same pads,
// modifiers, scenes, knobs, X/Y pad and recorded performance; MIDI learn
// binds a touched control to the next message and the binding is there
// again after a restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/jack_midi_peer.h"
#include "support/studio_home.h"

namespace {

namespace fs = std::filesystem;
using korvan::test::At;
using korvan::test::Key;

// The studio's MIDI input port, whatever its client is called.
constexpr const char* kStudioPort = ":midi_in$";
constexpr uint16_t kPlaying = 0x0001, kKeyDown = 0x0010, kSelected = 0x0200;

// The lines of each snapshot that the two runs must agree on, by label.
struct Snapshot {
    std::vector<std::string> lines;  // "states", "modifiers", "tempo", "knobs", "events"
    std::string fxpad, midi;
    std::vector<uint16_t> states;
};

std::map<std::string, Snapshot> ReadDump(const fs::path& path) {
    return korvan::test::ReadSnapshots<Snapshot>(
        path, [](Snapshot& s, const std::string& key, std::istringstream& words,
                 const std::string& line) {
            if (key == "states" || key == "modifiers" || key == "tempo" || key == "knobs" ||
                key == "events" || key == "scene")
                s.lines.push_back(line);
            if (key == "states")
                for (std::string hex; words >> hex;)
                    s.states.push_back(uint16_t(std::stoul(hex, nullptr, 16)));
            if (key == "fxpad") s.fxpad = line;
            if (key == "midi") s.midi = line;
        });
}

bool DumpHas(const fs::path& path, const std::string& label) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line == "snapshot " + label) return true;
    return false;
}

class StudioMidi : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("korvan_midi_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
        korvan::test::WriteSeenHelpFlags(dir_ / "config");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Starts the studio on `script` in the background; its pid.
    pid_t Start(const std::string& script, const std::string& name) {
        std::ofstream(dir_ / (name + ".script")) << script;
        std::string line =
            "exec env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk SDL_RENDER_DRIVER=software "
            "SDL_FRAMEBUFFER_ACCELERATION=0";
        line += " SDL_DISKAUDIOFILE='" + (dir_ / (name + ".raw")).string() + "'";
        line += " KORVAN_CONFIG_DIR='" + (dir_ / "config").string() + "' KORVAN_NO_SPLASH_HOLD=1";
        line += " timeout 120 '" + std::string(KORVAN_BINARY) + "'";
        line += " --input-script '" + (dir_ / (name + ".script")).string() + "'";
        line += " --dump-state '" + Dump(name).string() + "'";
        line += " 2>'" + (dir_ / (name + ".err")).string() + "'";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    }
    int Wait(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Err(const std::string& name) {
        std::ifstream in(dir_ / (name + ".err"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path Dump(const std::string& name) const { return dir_ / (name + ".dump"); }

    // Waits for the snapshot `label` of run `name`; false after 60 s.
    bool WaitForDump(const std::string& name, const std::string& label) {
        for (int i = 0; i < 6000; ++i) {
            if (DumpHas(Dump(name), label)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    fs::path dir_;
};

// What both runs do, at the same times of the studio's clock; `act` gets the
// time and the step's name, and gives the key run's script lines (the MIDI
// run sends its messages then instead).
const char* const kSteps[] = {"record", "pads", "modb", "modbup", "store", "tempo",
                              "volume", "pan",  "xy",   "xyup",   "stop"};
constexpr int kStepMs[] = {1000, 1500, 2200, 2600, 2700, 3100, 3300, 3500, 4000, 4500, 5000};
constexpr const char* kDumps =
    "at 500 dump ready\n"
    "at 1400 dump recording\n"
    "at 2100 dump locked\n"
    "at 2500 dump modbheld\n"
    "at 3000 dump stored\n"
    "at 3900 dump knobs\n"
    "at 4400 dump xyheld\n"
    "at 4800 dump xyreleased\n"
    "at 5400 dump stopped\n"
    "at 5600 close\n";
const char* const kCompared[] = {"recording", "locked", "modbheld",   "stored",
                                 "knobs",     "xyheld", "xyreleased", "stopped"};

// The key and mouse run's inputs for each step.
std::string KeyScript() {
    std::string s = kDumps;
    auto mouse = [](int at, int x, int y, const char* what) {
        return At(at) + "mouse " + std::to_string(x) + " " + std::to_string(y) + " " + what + "\n";
    };
    s += At(1000) + "key 17 down\n" + Key(1030, 'R') + At(1100) + "key 17 up\n";
    s += At(1500) + "key 73 down\n" + At(1550) + "key 69 down\n" + Key(1600, 32) + At(1700) +
         "key 69 up\n" + At(1750) + "key 73 up\n";
    s += At(2200) + "key 9 down\n" + At(2600) + "key 9 up\n";
    s += At(2700) + "key 16 down\n" + Key(2730, 113) + At(2800) + "key 16 up\n";
    s += Key(3100, 39) + Key(3160, 39) + Key(3220, 39);  // Right: tempo + 1, three times
    s += Key(3300, 40) + Key(3360, 40);                  // Down: volume - 1, twice
    // The left knob's left half, dragged 47 pixels right in pan mode.
    s += Key(3450, 46) + mouse(3500, 107, 338, "left down") + mouse(3550, 154, 338, "move") +
         mouse(3600, 154, 338, "left up");
    // A press inside the effect pad.
    s += mouse(4000, 292, 336, "left down") + mouse(4500, 292, 336, "left up");
    s += Key(5000, 27);
    return s;
}

const char kMap[] =
    "note 1 50 = record\n"
    "note 1 60 = pad A1\n"
    "note 1 61 = pad B1\n"
    "note 1 62 = lock\n"
    "note 1 63 = modifier B\n"
    "note 1 64 = store scene 2\n"
    "cc 1 20 offset = knob tempo\n"
    "cc 1 21 relative = knob volume\n"
    "cc 1 22 absolute = knob pan\n"
    "cc 1 23 absolute = xy x\n"
    "cc 1 24 absolute = xy y\n"
    "note 1 70 = xy press\n"
    "note 1 71 = stop\n";

// The MIDI run's messages for each step.
void SendStep(korvan::test::JackMidiSender& out, const std::string& step) {
    auto note = [&](int n, bool on) { out.Send(on ? 0x90 : 0x80, uint8_t(n), on ? 100 : 0); };
    auto gap = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
    auto tap = [&](int n) {
        note(n, true);
        out.Flush();
        gap();
        note(n, false);
    };
    if (step == "record") tap(50);
    if (step == "pads") {
        note(60, true);
        out.Flush();
        gap();
        note(61, true);
        out.Flush();
        gap();
        tap(62);
        out.Flush();
        gap();
        note(61, false);
        out.Flush();
        gap();
        note(60, false);
    }
    if (step == "modb") note(63, true);
    if (step == "modbup") note(63, false);
    if (step == "store") tap(64);
    for (int i = 0; i < 3 && step == "tempo"; ++i) {
        out.Send(0xB0, 20, 65);  // offset 64: + 1
        out.Flush();
        gap();
    }
    for (int i = 0; i < 2 && step == "volume"; ++i) {
        out.Send(0xB0, 21, 127);  // two's complement: - 1
        out.Flush();
        gap();
    }
    if (step == "pan") {
        out.Send(0xB0, 22, 0);  // far from the knob's 63: picked up on the way
        out.Flush();
        gap();
        out.Send(0xB0, 22, 110);
    }
    if (step == "xy") {
        out.Send(0xB0, 23, 58);  // x 292 of 640
        out.Send(0xB0, 24, 89);  // y 336 of 480
        out.Flush();
        gap();
        note(70, true);
    }
    if (step == "xyup") note(70, false);
    if (step == "stop") tap(71);
    out.Flush();
}

TEST_F(StudioMidi, PadsKnobsAndTheXyPadAnswerMidiAsTheyAnswerKeysAndTheMouse) {
    korvan::test::JackMidiServer server("e2e-compare");
    ASSERT_TRUE(server.Ready()) << "jackd -d dummy did not start";

    const pid_t keys = Start(KeyScript(), "keys");
    ASSERT_EQ(Wait(keys), 0) << Err("keys");

    std::ofstream(dir_ / "config" / "midi-map.txt") << kMap;
    const pid_t midi = Start(kDumps, "midi");
    korvan::test::JackMidiSender sender;
    ASSERT_TRUE(sender.Ok());
    bool connected = false;
    for (int i = 0; i < 3000 && !connected; ++i) {
        const std::string port = sender.FindMidiInput(kStudioPort);
        connected = !port.empty() && sender.ConnectTo(port);
        if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(connected) << "the studio's JACK MIDI port never appeared";
    ASSERT_TRUE(WaitForDump("midi", "ready"));
    // The studio's clock stands at about 500 ms now.
    const auto ready = std::chrono::steady_clock::now();
    for (size_t i = 0; i < std::size(kSteps); ++i) {
        std::this_thread::sleep_until(ready + std::chrono::milliseconds(kStepMs[i] - 500));
        SendStep(sender, kSteps[i]);
    }
    ASSERT_EQ(Wait(midi), 0) << Err("midi");

    std::map<std::string, Snapshot> byKeys = ReadDump(Dump("keys"));
    std::map<std::string, Snapshot> byMidi = ReadDump(Dump("midi"));
    for (const char* label : kCompared) {
        SCOPED_TRACE(label);
        ASSERT_TRUE(byKeys.count(label) && byMidi.count(label));
        ASSERT_FALSE(byKeys[label].lines.empty());
        EXPECT_EQ(byMidi[label].lines, byKeys[label].lines);
    }
    EXPECT_EQ(byMidi["xyheld"].fxpad, byKeys["xyheld"].fxpad);
    EXPECT_EQ(byMidi["xyreleased"].fxpad, byKeys["xyreleased"].fxpad);

    // What the runs agree on is what was asked for, not two runs that did nothing.
    Snapshot& m = byMidi["knobs"];
    ASSERT_EQ(m.states.size(), 16u);
    EXPECT_NE(m.states[0] & kPlaying, 0);
    EXPECT_NE(m.states[8] & kPlaying, 0);
    auto has = [](const Snapshot& s, const std::string& line) {
        return std::find(s.lines.begin(), s.lines.end(), line) != s.lines.end();
    };
    EXPECT_TRUE(has(m, "tempo 123")) << ::testing::PrintToString(m.lines);
    EXPECT_TRUE(has(m, "knobs 8 pan 110 volume 98 pitch 0")) << ::testing::PrintToString(m.lines);
    EXPECT_NE(byMidi["modbheld"].lines[1].find(" fx 1 "), std::string::npos);
    EXPECT_NE(byMidi["xyheld"].fxpad.find("engaged 1 x 456 y 700"), std::string::npos)
        << byMidi["xyheld"].fxpad;
    EXPECT_NE(byMidi["xyreleased"].fxpad.find("engaged 0"), std::string::npos);
    EXPECT_NE(byMidi["stopped"].midi.find("jack 1"), std::string::npos);
    EXPECT_EQ(byKeys["stopped"].midi, "midi alsa 0 jack 1 learn 0 bindings 0");
    // The recorded performance holds the MIDI run's events as the key run's
    // (compared above), and there are some.
    const std::vector<std::string>& stopped = byMidi["stopped"].lines;
    const auto events = std::find_if(stopped.begin(), stopped.end(), [](const std::string& l) {
        return l.rfind("events ", 0) == 0;
    });
    ASSERT_NE(events, stopped.end());
    EXPECT_GT(std::stol(events->substr(7)), 10) << *events;
}

TEST_F(StudioMidi, LearnBindsTheTouchedControlAndTheBindingSurvivesARestart) {
    korvan::test::JackMidiServer server("e2e-learn");
    ASSERT_TRUE(server.Ready()) << "jackd -d dummy did not start";
    // F9 arms learn; the pad key I is taken as the control (it selects nothing),
    // a note follows. F9 again, a click on the right knob's up button, a controller.
    // F9 again, then Esc: learn ends and the key O selects its pad again.
    const std::string learn = std::string("at 500 dump ready\n") + Key(1000, 0x78) +
                              Key(1200, 'I') + "at 1800 dump learnedpad\n" + Key(2000, 0x78) +
                              "at 2200 mouse 487 338 left down\nat 2250 mouse 487 338 left up\n" +
                              "at 2900 dump learnedknob\n" + Key(3000, 0x78) + Key(3200, 27) +
                              Key(3400, 'O') + "at 3700 dump disarmed\nat 3900 close\n";
    const pid_t first = Start(learn, "learn");
    korvan::test::JackMidiSender sender;
    ASSERT_TRUE(sender.Ok());
    bool connected = false;
    for (int i = 0; i < 3000 && !connected; ++i) {
        const std::string port = sender.FindMidiInput(kStudioPort);
        connected = !port.empty() && sender.ConnectTo(port);
        if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(connected);
    ASSERT_TRUE(WaitForDump("learn", "ready"));
    const auto ready = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(ready + std::chrono::milliseconds(1500 - 500));
    sender.Send(0x90, 60, 100);
    sender.Send(0x80, 60, 0);
    sender.Flush();
    std::this_thread::sleep_until(ready + std::chrono::milliseconds(2500 - 500));
    sender.Send(0xB3, 7, 90);
    sender.Flush();
    ASSERT_EQ(Wait(first), 0) << Err("learn");

    std::map<std::string, Snapshot> dump = ReadDump(Dump("learn"));
    ASSERT_EQ(dump["learnedpad"].states.size(), 16u);
    EXPECT_EQ(dump["learnedpad"].states[0] & kSelected, 0) << "learn let the key select the pad";
    EXPECT_EQ(dump["learnedpad"].midi, "midi alsa 0 jack 1 learn 0 bindings 1");
    EXPECT_EQ(dump["learnedknob"].midi, "midi alsa 0 jack 1 learn 0 bindings 2");
    EXPECT_EQ(dump["disarmed"].midi, "midi alsa 0 jack 1 learn 0 bindings 2");
    ASSERT_EQ(dump["disarmed"].states.size(), 16u);
    EXPECT_NE(dump["disarmed"].states[1] & kSelected, 0);
    std::ifstream in(dir_ / "config" / "midi-map.txt");
    const std::string map(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(map.find("\nnote 1 60 = pad A1\n"), std::string::npos) << map;
    EXPECT_NE(map.find("\ncc 4 7 absolute = knob volume\n"), std::string::npos) << map;

    // Started again, the studio has the bindings: the note plays pad A1. A
    // bad line added by hand is reported and skipped. Shift+F9 and Yes clear
    // the bindings and remove the file.
    const long badLine = std::count(map.begin(), map.end(), '\n') + 1;
    std::ofstream(dir_ / "config" / "midi-map.txt", std::ios::app) << "note 1 61 = pad Z9\n";
    const std::string play = std::string("at 500 dump ready\n") + Key(800, 13) +
                             "at 1600 dump held\nat 2000 dump released\n" + At(2100) +
                             "key 16 down\n" + Key(2130, 0x78) + At(2200) + "key 16 up\n" +
                             korvan::test::Click(2500, "Yes") +
                             "at 3000 dump cleared\nat 3200 close\n";
    const pid_t second = Start(play, "again");
    korvan::test::JackMidiSender again;
    connected = false;
    for (int i = 0; i < 3000 && !connected; ++i) {
        const std::string port = again.FindMidiInput(kStudioPort);
        connected = !port.empty() && again.ConnectTo(port);
        if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(connected);
    ASSERT_TRUE(WaitForDump("again", "ready"));
    const auto ready2 = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(ready2 + std::chrono::milliseconds(1200 - 500));
    again.Send(0x90, 60, 1);
    again.Flush();
    std::this_thread::sleep_until(ready2 + std::chrono::milliseconds(1800 - 500));
    again.Send(0x90, 60, 0);  // a note on at velocity 0 lets go
    again.Flush();
    ASSERT_EQ(Wait(second), 0) << Err("again");
    dump = ReadDump(Dump("again"));
    EXPECT_EQ(dump["held"].midi, "midi alsa 0 jack 1 learn 0 bindings 2");
    ASSERT_EQ(dump["held"].states.size(), 16u);
    EXPECT_EQ(dump["held"].states[0] & (kPlaying | kKeyDown), kPlaying | kKeyDown);
    EXPECT_EQ(dump["released"].states[0] & kKeyDown, 0);
    EXPECT_NE(Err("again").find("line " + std::to_string(badLine) +
                                " skipped: no such control: note 1 61 = pad Z9"),
              std::string::npos)
        << Err("again");
    EXPECT_EQ(dump["cleared"].midi, "midi alsa 0 jack 1 learn 0 bindings 0");
    EXPECT_FALSE(fs::exists(dir_ / "config" / "midi-map.txt"));
}

TEST_F(StudioMidi, WithoutAMidiInputF9LeavesThePageItsKeysAndFiles) {
    // No server under this name: the studio has no MIDI input at all.
    ::setenv("JACK_DEFAULT_SERVER", ("korvan-test-none-" + std::to_string(::getpid())).c_str(), 1);
    const pid_t run =
        Start(Key(500, 0x78) + Key(800, 'O') + "at 1200 dump after\nat 1400 close\n", "none");
    ASSERT_EQ(Wait(run), 0) << Err("none");
    ::unsetenv("JACK_DEFAULT_SERVER");
    std::map<std::string, Snapshot> dump = ReadDump(Dump("none"));
    EXPECT_EQ(dump["after"].midi, "midi alsa 0 jack 0 learn 0 bindings 0");
    ASSERT_EQ(dump["after"].states.size(), 16u);
    EXPECT_NE(dump["after"].states[1] & kSelected, 0);
    EXPECT_FALSE(fs::exists(dir_ / "config" / "midi-map.txt"));
    EXPECT_EQ(Err("none"), "");
}

}  // namespace
