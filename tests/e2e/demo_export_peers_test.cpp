// The demo mix exported from the command line and handed to programs no one
// here wrote: the SoundFont synthesiser plays the MIDI file with its bank
// without a single warning and sounds like our own wave export; a second
// SoundFont reader loads the bank and keeps its samples' names; the MIDI file
// is read event by event; and every compressed export is an Ogg stream of its
// own. A peer that is not installed skips its test.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace korvan {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool Installed(const char* tool) {
    return std::system(("command -v " + std::string(tool) + " > /dev/null 2>&1").c_str()) == 0;
}

// A command's standard output and error as one text, and its exit status.
// Every path given is the test's own temporary folder, quoted all the same.
std::string RunTool(const std::string& command, int& status) {
    std::string text;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        status = -1;
        return text;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    const int raw = ::pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return text;
}

std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

uint32_t Le32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(const Bytes& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}
uint32_t Be32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
std::string Name20(const Bytes& b, size_t at) {
    std::string s(b.begin() + long(at), b.begin() + long(at) + 20);
    return s.substr(0, s.find('\0'));
}

// ---- the three files, read by the test's own readers ----

// A wave file's frames as one channel (the channels summed).
std::vector<double> MonoFrames(const Bytes& b, uint32_t& rate) {
    std::vector<double> frames;
    uint16_t channels = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        const size_t size = std::min<size_t>(Le32(b, at + 4), b.size() - at - 8);
        if (std::memcmp(&b[at], "fmt ", 4) == 0 && size >= 16) {
            channels = Le16(b, at + 10);
            rate = Le32(b, at + 12);
        }
        if (std::memcmp(&b[at], "data", 4) == 0 && channels > 0)
            for (size_t i = 0; i + 2 * channels <= size; i += 2 * channels) {
                double sum = 0;
                for (uint16_t c = 0; c < channels; ++c) sum += int16_t(Le16(b, at + 8 + i + 2 * c));
                frames.push_back(sum);
            }
        at += 8 + size + (size & 1);
    }
    return frames;
}

// Pearson correlation of `a` against `b` delayed by `lag` frames, over at
// most `count` frames.
double Correlation(const std::vector<double>& a, const std::vector<double>& b, size_t lag,
                   size_t count) {
    const size_t n = std::min({count, a.size(), b.size() > lag ? b.size() - lag : 0});
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (size_t i = 0; i < n; ++i) {
        const double x = a[i], y = b[i + lag];
        sa += x;
        sb += y;
        saa += x * x;
        sbb += y * y;
        sab += x * y;
    }
    const double va = saa - sa * sa / double(n), vb = sbb - sb * sb / double(n);
    return va > 0 && vb > 0 ? (sab - sa * sb / double(n)) / std::sqrt(va * vb) : 0.0;
}

struct MidiEvent {
    uint32_t tick;
    Bytes bytes;
};

// The events of a format 0 file with absolute ticks; nothing when the file
// does not read to its end of track.
std::optional<std::vector<MidiEvent>> ReadMidi(const Bytes& b) {
    if (b.size() < 22 || std::memcmp(b.data(), "MThd", 4) != 0) return std::nullopt;
    size_t at = 8 + Be32(b, 4);
    if (at + 8 > b.size() || std::memcmp(&b[at], "MTrk", 4) != 0) return std::nullopt;
    const size_t end = at + 8 + Be32(b, at + 4);
    if (end > b.size()) return std::nullopt;
    at += 8;
    std::vector<MidiEvent> events;
    uint32_t tick = 0;
    auto varLen = [&](uint32_t& v) {
        v = 0;
        for (int i = 0; i < 4 && at < end; ++i) {
            const uint8_t c = b[at++];
            v = v << 7 | (c & 0x7F);
            if (!(c & 0x80)) return true;
        }
        return false;
    };
    while (at < end) {
        uint32_t delta = 0, n = 0;
        if (!varLen(delta) || at >= end) return std::nullopt;
        tick += delta;
        const size_t start = at;
        const uint8_t status = b[at];
        if (status == 0xFF) {
            at += 2;
            if (at > end || !varLen(n)) return std::nullopt;
            at += n;
        } else if (status == 0xF0 || status == 0xF7) {
            ++at;
            if (!varLen(n)) return std::nullopt;
            at += n;
        } else if (status >= 0x80) {
            at += (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3;
        } else {
            return std::nullopt;  // the writer uses no running status
        }
        if (at > end) return std::nullopt;
        events.push_back({tick, Bytes(b.begin() + long(start), b.begin() + long(at))});
        if (status == 0xFF && b[start + 1] == 0x2F) {
            if (at != end) return std::nullopt;
            return events;
        }
    }
    return std::nullopt;
}

struct BankSample {
    std::string name;
    uint32_t start, end, loopStart, loopEnd;
};

struct Bank {
    std::vector<std::pair<uint16_t, uint16_t>> presets;  // bank, preset
    std::vector<std::string> presetNames, instruments;
    std::vector<std::map<uint16_t, uint16_t>> zones;  // generators of every instrument zone
    std::vector<BankSample> samples;
    std::vector<int16_t> smpl;
};

// The chunks of a LIST body: id -> (offset, size).
std::map<std::string, std::pair<size_t, size_t>> Chunks(const Bytes& b, size_t at, size_t end) {
    std::map<std::string, std::pair<size_t, size_t>> out;
    while (at + 8 <= end) {
        const size_t size = Le32(b, at + 4);
        if (at + 8 + size > end) break;
        out[std::string(b.begin() + long(at), b.begin() + long(at) + 4)] = {at + 8, size};
        at += 8 + size + (size & 1);
    }
    return out;
}

std::optional<Bank> ReadBank(const Bytes& b) {
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || Le32(b, 4) + 8 != b.size() ||
        std::memcmp(&b[8], "sfbk", 4) != 0)
        return std::nullopt;
    std::map<std::string, std::pair<size_t, size_t>> pdta, sdta;
    for (size_t at = 12; at + 12 <= b.size();) {
        const size_t size = Le32(b, at + 4);
        if (std::memcmp(&b[at], "LIST", 4) != 0 || at + 8 + size > b.size()) return std::nullopt;
        if (std::memcmp(&b[at + 8], "pdta", 4) == 0) pdta = Chunks(b, at + 12, at + 8 + size);
        if (std::memcmp(&b[at + 8], "sdta", 4) == 0) sdta = Chunks(b, at + 12, at + 8 + size);
        at += 8 + size;
    }
    static const std::pair<const char*, size_t> kRecords[] = {
        {"phdr", 38}, {"pbag", 4},  {"pmod", 10}, {"pgen", 4}, {"inst", 22},
        {"ibag", 4},  {"imod", 10}, {"igen", 4},  {"shdr", 46}};
    for (const auto& [id, record] : kRecords)
        if (!pdta.count(id) || pdta[id].second % record != 0 || pdta[id].second < record)
            return std::nullopt;
    if (!sdta.count("smpl")) return std::nullopt;
    Bank bank;
    const auto [smpl, smplSize] = sdta["smpl"];
    for (size_t i = 0; i + 1 < smplSize; i += 2) bank.smpl.push_back(int16_t(Le16(b, smpl + i)));
    const auto [phdr, phdrSize] = pdta["phdr"];
    for (size_t p = phdr; p + 38 < phdr + phdrSize; p += 38) {
        bank.presetNames.push_back(Name20(b, p));
        bank.presets.push_back({Le16(b, p + 22), Le16(b, p + 20)});
    }
    const auto [inst, instSize] = pdta["inst"];
    for (size_t p = inst; p + 22 < inst + instSize; p += 22)
        bank.instruments.push_back(Name20(b, p));
    const auto [ibag, ibagSize] = pdta["ibag"];
    const auto [igen, igenSize] = pdta["igen"];
    for (size_t z = 0; z + 1 < ibagSize / 4; ++z) {
        std::map<uint16_t, uint16_t> gens;
        for (size_t g = Le16(b, ibag + z * 4); g < Le16(b, ibag + z * 4 + 4); ++g) {
            if (g * 4 + 4 > igenSize) return std::nullopt;
            gens[Le16(b, igen + g * 4)] = Le16(b, igen + g * 4 + 2);
        }
        bank.zones.push_back(gens);
    }
    const auto [shdr, shdrSize] = pdta["shdr"];
    for (size_t s = shdr; s + 46 < shdr + shdrSize; s += 46)
        bank.samples.push_back(
            {Name20(b, s), Le32(b, s + 20), Le32(b, s + 24), Le32(b, s + 28), Le32(b, s + 32)});
    return bank;
}

// ---- the exports of the demo, made once ----

class DemoExports : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = fs::temp_directory_path() / ("korvan-demo-peers-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        demoMix = fs::path(KORVAN_BINARY).parent_path() / "Mixes" / "demo.mix";
        int status = 0;
        RunTool(Korvan({demoMix, folder / "demo.wav"}), status);
        if (status != 0) return;
        // The command names the two files it wrote, wherever it puts them.
        const std::string name = "demo-peers-" + std::to_string(::getpid());
        const std::vector<std::string> written =
            Lines(RunTool(Korvan({demoMix, folder / (name + ".sf2")}), status));
        if (status != 0 || written.size() != 2) return;
        midi = written[0];
        bank = written[1];
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        if (!midi.empty()) fs::remove(midi, ec);
        if (!bank.empty()) fs::remove(bank, ec);
        fs::remove_all(folder, ec);
    }
    void SetUp() override {
        ASSERT_TRUE(fs::exists(folder / "demo.wav")) << "the demo renders to a wave file";
        ASSERT_TRUE(fs::exists(midi)) << "the demo exports its MIDI file: " << midi;
        ASSERT_TRUE(fs::exists(bank)) << "and its bank: " << bank;
    }

    static std::string Korvan(const std::vector<fs::path>& renderArgs) {
        std::string command = "cd " + Quoted(folder) + " && " + Quoted(KORVAN_BINARY) + " render";
        for (const fs::path& a : renderArgs) command += " " + Quoted(a);
        return command;
    }

    static inline fs::path folder, demoMix, midi, bank;
};

// One tempo at tick 0, every note-off ends a note that sounds on its channel
// and key (one note a key, as a synthesiser hears them), and every note that
// starts is ended.
TEST_F(DemoExports, MidiFileHasOneStartTempoAndEndsOnlySoundingNotes) {
    const auto events = ReadMidi(ReadBytes(midi));
    ASSERT_TRUE(events.has_value());
    int startTempos = 0, noteOns = 0, strays = 0;
    std::set<int> sounding;
    for (const MidiEvent& e : *events) {
        const uint8_t kind = e.bytes[0] & 0xF0;
        if (e.bytes[0] == 0xFF && e.bytes[1] == 0x51 && e.tick == 0) ++startTempos;
        if (kind != 0x80 && kind != 0x90) continue;
        const int note = (e.bytes[0] & 0x0F) * 128 + e.bytes[1];
        if (kind == 0x90 && e.bytes[2] > 0) {
            ++noteOns;
            sounding.insert(note);
        } else if (sounding.erase(note) == 0) {
            ++strays;
            ADD_FAILURE() << "note-off of channel " << note / 128 << " key " << note % 128
                          << " at tick " << e.tick << " ends no sounding note";
        }
    }
    EXPECT_EQ(startTempos, 1);
    EXPECT_GT(noteOns, 100);
    EXPECT_EQ(strays, 0);
    for (const int note : sounding)
        ADD_FAILURE() << "channel " << note / 128 << " key " << note % 128 << " never ends";
}

// Not one line of warning, and what it plays is our wave export once its
// constant delay (a block of its own) is taken off.
TEST_F(DemoExports, FluidsynthPlaysItWithoutAWarningAndLikeOurWave) {
    if (!Installed("fluidsynth")) GTEST_SKIP() << "fluidsynth is not installed";
    const fs::path played = folder / "played.wav";
    int status = 0;
    const std::string text = RunTool(
        "fluidsynth -ni -F " + Quoted(played) + " -r 44100 " + Quoted(bank) + " " + Quoted(midi),
        status);
    ASSERT_EQ(status, 0) << text;
    for (const std::string& line : Lines(text)) {
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        for (const char* complaint : {"warning", "error", "not found", "substituted", "invalid"})
            EXPECT_EQ(lower.find(complaint), std::string::npos) << line;
    }

    uint32_t ourRate = 0, theirRate = 0;
    const std::vector<double> ours = MonoFrames(ReadBytes(folder / "demo.wav"), ourRate);
    const std::vector<double> theirs = MonoFrames(ReadBytes(played), theirRate);
    ASSERT_EQ(ourRate, 44100u);
    ASSERT_EQ(theirRate, 44100u);
    ASSERT_GT(ours.size(), 44100u * 10);
    // The delay from the first ten seconds, the likeness over the whole.
    size_t lag = 0;
    double best = -1.0;
    for (size_t l = 0; l <= 256; ++l) {
        const double c = Correlation(ours, theirs, l, 44100 * 10);
        if (c > best) best = c, lag = l;
    }
    const double whole = Correlation(ours, theirs, lag, ours.size());
    RecordProperty("fluidsynth_delay_frames", std::to_string(lag));
    RecordProperty("fluidsynth_correlation", std::to_string(whole));
    RecordProperty("fluidsynth_correlation_undelayed",
                   std::to_string(Correlation(ours, theirs, 0, ours.size())));
    EXPECT_GT(whole, 0.9) << "at a delay of " << lag << " frames";
}

// Our own reading first: every sample carries its track's name, unique and
// within the twenty characters; one-shot zones with loop points inside their
// sample; the 46 zero points after each sample. Then the second reader: it
// lists every preset without a complaint and, writing the bank again in its
// own form, keeps every sample's name.
TEST_F(DemoExports, SecondReaderLoadsTheBankWithItsNamedSamples) {
    const auto read = ReadBank(ReadBytes(bank));
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->instruments.size(), 16u) << "the demo fills every slot";
    std::set<std::string> names;
    for (const BankSample& s : read->samples) {
        EXPECT_FALSE(s.name.empty());
        EXPECT_TRUE(names.insert(s.name).second) << s.name << " twice";
        EXPECT_TRUE(std::any_of(read->instruments.begin(), read->instruments.end(),
                                [&](const std::string& i) { return s.name.rfind(i, 0) == 0; }))
            << s.name << " names no track";
        EXPECT_GE(s.loopStart, s.start + 8) << s.name;
        EXPECT_LE(s.loopStart + 32, s.loopEnd) << s.name;
        EXPECT_LE(s.loopEnd + 8, s.end) << s.name;
        ASSERT_LE(size_t(s.end) + 46, read->smpl.size()) << s.name;
        for (size_t i = 0; i < 46; ++i) EXPECT_EQ(read->smpl[s.end + i], 0) << s.name;
    }
    for (const auto& zone : read->zones) EXPECT_EQ(zone.count(54) ? zone.at(54) : 0, 0);

    if (!Installed("sf3convert")) GTEST_SKIP() << "sf3convert is not installed";
    int status = 0;
    const std::string dump = RunTool("sf3convert -d " + Quoted(bank), status);
    ASSERT_EQ(status, 0) << dump;
    std::vector<std::string> listed;
    for (const std::string& line : Lines(dump)) {
        if (line.rfind("readSection <", 0) == 0 || line == "sf3convert: convert sound file" ||
            line.rfind("Soundfont converted in:", 0) == 0)
            continue;
        // "NNN BBBB-PP name": the index, the bank and preset in hexadecimal, the name.
        ASSERT_GT(line.size(), 12u) << line;
        ASSERT_LT(listed.size(), read->presets.size()) << line;
        const auto [bankNumber, preset] = read->presets[listed.size()];
        char expected[32];
        std::snprintf(expected, sizeof expected, "%03zu %04x-%02x ", listed.size(),
                      unsigned(bankNumber), unsigned(preset));
        EXPECT_EQ(line.substr(0, 12), expected) << line;
        listed.push_back(line.substr(12));
    }
    EXPECT_EQ(listed, read->presetNames);

    const fs::path rewritten = folder / "rewritten.sf3";
    const std::string converted =
        RunTool("sf3convert -z " + Quoted(bank) + " " + Quoted(rewritten), status);
    ASSERT_EQ(status, 0) << converted;
    const Bytes again = ReadBytes(rewritten);
    const std::string text(again.begin(), again.end());
    const size_t shdr = text.rfind("shdr");
    ASSERT_NE(shdr, std::string::npos) << converted;
    const size_t size = Le32(again, shdr + 4);
    ASSERT_LE(shdr + 8 + size, again.size());
    std::vector<std::string> kept;
    for (size_t s = shdr + 8; s + 46 < shdr + 8 + size; s += 46) kept.push_back(Name20(again, s));
    std::vector<std::string> ours;
    for (const BankSample& s : read->samples) ours.push_back(s.name);
    EXPECT_EQ(kept, ours);
}

// Two exports of the same mix, under the new name and the older one: both
// Ogg Opus streams, each with a serial of its own.
TEST_F(DemoExports, EveryCompressedExportIsAnOggStreamOfItsOwn) {
    std::vector<uint32_t> serials;
    for (const char* name : {"take.opus", "take.rm"}) {
        int status = 0;
        const std::string text = RunTool(Korvan({demoMix, folder / name}), status);
        ASSERT_EQ(status, 0) << name << ": " << text;
        const Bytes file = ReadBytes(folder / name);
        ASSERT_GT(file.size(), 64u) << name;
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "OggS") << name;
        EXPECT_EQ(std::string(file.begin() + 28, file.begin() + 36), "OpusHead") << name;
        serials.push_back(Le32(file, 14));
    }
    EXPECT_NE(serials[0], serials[1]);
}

}  // namespace
}  // namespace korvan
