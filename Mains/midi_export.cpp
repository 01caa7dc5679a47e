#include "Mains/midi_export.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "Engine/render_length.h"
#include "Engine/sample.h"
#include "Engine/song.h"
#include "Engine/song_render_scope.h"
#include "Engine/trk.h"
#include "Mains/wave_export.h"
#include "platform/atomic_file.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/soundfont_writer.h"
#include "platform/string_table.h"

namespace korvan {

namespace {

constexpr uint16_t kDivision = 480;
constexpr int kChannels = 16;
constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kMetaTempo = 0x51;
// Third byte of the note-off that ends a note started again.
constexpr uint8_t kEndVelocity = 64;
constexpr uint8_t kSysEx = 0xF0;
constexpr uint8_t kSysExEscape = 0xF7;
constexpr uint8_t kPercussionSlot = 9;
// The set-up selects bank 1 on every channel, so the tracks' presets stand
// there; a synthesiser keeps the percussion channel on its own bank.
constexpr uint16_t kTrackBank = 1;
// What a synthesiser selects on a channel before any program change.
constexpr uint16_t kPowerOnBank = 0;
constexpr uint16_t kPowerOnPreset = 0;
constexpr const char* kSilentName = "Empty slot";
constexpr int kMsgDiskFull = 28;

constexpr uint32_t kBankVersion = 0x00020000;
constexpr int16_t kLongRelease = 8000;
constexpr int16_t kShortRelease = -7973;
constexpr size_t kMostNames = 16;

uint8_t Data7(uint8_t v) {
    return v & 0x7F;
}

// A variable-length quantity at `bytes` (at most four bytes): its value and
// size, or nothing when it does not end within `length`.
bool ReadVarLen(const uint8_t* bytes, uint32_t length, uint32_t& value, uint32_t& size) {
    value = 0;
    for (uint32_t i = 0; i < 4 && i < length; ++i) {
        value = (value << 7) | (bytes[i] & 0x7F);
        if (!(bytes[i] & 0x80)) {
            size = i + 1;
            return true;
        }
    }
    return false;
}

// A full disk says so; other failures keep the cannot-open text.
void ShowCannotOpen(const std::string& path, int error) {
    if (error == ENOSPC || error == EDQUOT)
        ShowErrorById(kMsgDiskFull, path + ": " + SaveErrorText(error));
    else
        ShowInfo(FormatStringById(kMsgMidiCannotOpen, path.c_str()), SaveErrorText(error));
}

// The tempo meta event for `bpm`.
std::array<uint8_t, 6> TempoMeta(float bpm) {
    const uint32_t micros = uint32_t(std::trunc(60000000.0 / double(bpm)));
    return {kMeta, 0x51, 0x03, uint8_t(micros >> 16), uint8_t(micros >> 8), uint8_t(micros)};
}

// The tempo the performance plays at from tick 0: the one its first tick
// sets, else the song's.
float StartTempo(const CSong& song) {
    float tempo = song.tempo;
    for (const auto& event : song.sessionList.GetEvents()) {
        if (!event || event->GetTicks() > 0) break;
        if (event->GetType() == CKorvanEvent::typeTempo && event->GetTempo() != 0.0)
            tempo = CSong::LimitedTempo(float(event->GetTempo()));
    }
    return tempo;
}

// Runs the performance into the open writer. The tick after the last run.
uint32_t WritePerformance(CSong& song, CMidiFileExport& exporter) {
    CSongRenderScope render(song, exporter);
    if (!render.Start()) return 0;

    // The first tick's own tempo is then no change, and the file has one
    // tempo at tick 0.
    const auto tempo = TempoMeta(StartTempo(song));
    exporter.ExportMessage(tempo.data(), uint32_t(tempo.size()), 0);
    for (uint8_t c = 0; c < kChannels; ++c) {
        const uint8_t control = uint8_t(0xB0 | c);
        const uint8_t setup[6][3] = {
            {control, 0x00, 0x01},      // bank select 1
            {uint8_t(0xC0 | c), c, 0},  // the preset of this channel's slot
            {control, 0x65, 0x00},      // registered parameter 0:
            {control, 0x64, 0x00},      //   the pitch-bend range,
            {control, 0x06, 0x18},      //   24 semitones
            {control, 0x26, 0x00},
        };
        for (int m = 0; m < 6; ++m) exporter.ExportMessage(setup[m], m == 1 ? 2 : 3, 0);
    }

    const uint32_t lastTick = RenderLastTick(song);
    uint32_t tick = 0;
    for (;;) {
        render.Tick(tick);
        // A list without events asks for no stop: it is over after tick 0.
        if (song.stopRequested || tick >= lastTick || song.sessionList.Count() == 0) break;
        ++tick;
    }
    return tick + 1;
}

// One bank of the loaded tracks. Every library call goes through Check,
// which ends the build with the error box at the first that fails.
class CBankBuilder {
  public:
    ~CBankBuilder() {
        if (bank_) sfRelease(bank_);
    }

    bool Build(const CSong& song, const std::string& path) {
        if (!Check(sfNew(&bank_))) return false;
        if (!Check(sfSetINFO(bank_, sfInfoVersion, &kBankVersion)) ||
            !Check(sfSetINFO(bank_, sfInfoName, "Korvan SF Bank")) ||
            !Check(sfSetINFO(bank_, sfInfoSoundEngine, "EMU8000")))
            return false;
        for (int i = 0; i < CSong::kSlots; ++i) {
            if (song.IsSlotEmpty(i) || !song.slotTrack[size_t(i)]) continue;
            if (!AddTrack(*song.slotTrack[size_t(i)], i)) return false;
        }
        if (!AddStandIns()) return false;
        if (!Check(sfSave(bank_, path.c_str()))) return false;
        const SfHandle bank = bank_;
        bank_ = 0;
        return Check(sfRelease(bank));
    }

  private:
    struct CUsedName {
        std::string name;
        int repeats = 0;
    };
    struct CMadeInstrument {
        std::string name;
        SfHandle handle;
        int slot;
    };

    bool Check(int code) {
        if (code == sfOk) return true;
        if (bank_) {
            const SfHandle bank = bank_;
            bank_ = 0;
            if (sfRelease(bank) != sfOk)
                ShowMessage("Korvan Error",
                            "Edit Engine ERROR: could not release SoundFont Memory.");
        }
        ShowMessage("Korvan Error", FormatText("Edit Engine ERROR: %d", code));
        return false;
    }

    // The second track of a name becomes 1_name, the third 2_name.
    std::string InstrumentName(const std::string& trackName) {
        std::string name = trackName;
        auto used = std::find_if(names_.begin(), names_.end(),
                                 [&](const CUsedName& u) { return u.name == trackName; });
        if (used != names_.end())
            name = std::to_string(++used->repeats) + "_" + trackName;
        else if (names_.size() < kMostNames)
            names_.push_back({trackName, 0});
        if (name.size() > size_t(sfNameLength)) name.resize(size_t(sfNameLength));
        return name;
    }

    // The track's name for its sample `index` of `count`, numbered when the
    // track has more than one, cut to fit and unique in the bank (two long
    // names may agree in the part that fits).
    std::string SampleName(const std::string& trackName, size_t index, size_t count) {
        for (int extra = 0;; ++extra) {
            std::string suffix = count > 1 ? " " + std::to_string(index + 1) : std::string();
            if (extra > 0) suffix += "_" + std::to_string(extra);
            const size_t room =
                size_t(sfNameLength) - std::min(suffix.size(), size_t(sfNameLength));
            std::string name = trackName.substr(0, room) + suffix;
            if (sampleNames_.insert(name).second) return name;
        }
    }

    static uint16_t BankOfSlot(int slot) {
        return slot == kPercussionSlot ? sfPercussionBank : kTrackBank;
    }

    // A synthesiser looks for every preset the file's set-up selects and,
    // as soon as it loads the bank, for its own power-on presets; none is
    // missing. An empty slot's channel plays no note and gets a silent preset
    // (an instrument without zones); the power-on presets play the first
    // track and the percussion track (else the first one).
    bool AddStandIns() {
        SfHandle silent = 0, preset = 0;
        const auto silence = [&] {
            return silent != 0 || Check(sfInstrNew(bank_, kSilentName, 0, &silent));
        };
        for (int slot = 0; slot < CSong::kSlots; ++slot) {
            if (std::any_of(instruments_.begin(), instruments_.end(),
                            [&](const CMadeInstrument& made) { return made.slot == slot; }))
                continue;
            if (!silence() || !Check(sfPresetNew(bank_, kSilentName, BankOfSlot(slot),
                                                 uint16_t(slot), silent, &preset)))
                return false;
        }
        const CMadeInstrument* first = instruments_.empty() ? nullptr : &instruments_.front();
        const CMadeInstrument* drums = first;
        for (const CMadeInstrument& made : instruments_)
            if (made.slot == kPercussionSlot) drums = &made;
        if (!first && !silence()) return false;
        const auto powerOn = [&](const CMadeInstrument* made, uint16_t bankNumber) {
            return Check(sfPresetNew(bank_, made ? made->name.c_str() : kSilentName, bankNumber,
                                     kPowerOnPreset, made ? made->handle : silent, &preset));
        };
        return powerOn(first, kPowerOnBank) && powerOn(drums, sfPercussionBank);
    }

    bool AddTrack(const CTrk& track, int slot) {
        const std::string name = InstrumentName(track.name);
        SfHandle instrument = 0;
        if (!Check(sfInstrNew(bank_, name.c_str(), 0, &instrument))) return false;
        const bool longRelease = track.direction && track.direction->longRelease != 0;
        const size_t count = size_t(std::count_if(track.samples.begin(), track.samples.end(),
                                                  [](const auto& s) { return bool(s); }));
        // A track without a name lends its slot's to its samples.
        const std::string sampleBase = name.empty() ? "Slot " + std::to_string(slot + 1) : name;
        size_t index = 0;
        for (const auto& sample : track.samples) {
            if (!sample) continue;
            if (!AddSample(instrument, *sample, SampleName(sampleBase, index++, count),
                           longRelease))
                return false;
        }
        SfHandle preset = 0;
        if (!Check(sfPresetNew(bank_, name.c_str(), BankOfSlot(slot), uint16_t(slot), instrument,
                               &preset)))
            return false;
        instruments_.push_back({name, instrument, slot});
        return true;
    }

    bool AddSample(SfHandle instrument, const CSample& sample, const std::string& name,
                   bool longRelease) {
        // The frames the block really holds; a sample without any has
        // nothing to play and no place in the bank.
        const uint8_t* pcm = sample.Data();
        const uint64_t room = sample.blockLength > CSample::kHeaderBytes
                                  ? sample.blockLength - CSample::kHeaderBytes
                                  : 0;
        const uint32_t frameCount = uint32_t(std::min<uint64_t>(sample.DataLength(), room) / 2);
        if (!pcm || frameCount == 0) return true;
        std::vector<int16_t> frames(frameCount);
        std::memcpy(frames.data(), pcm, size_t(frameCount) * 2);

        SfHandle smpl = 0;
        const SfSampleData data{frames.data(), frameCount};
        const uint32_t rate = sample.baseRate ? sample.baseRate : CSample::kStepReferenceRate;
        const uint8_t rootKey =
            sample.rootKey == 255 ? uint8_t(255) : std::min<uint8_t>(sample.rootKey, 127);
        if (!Check(sfSmplNew(bank_, name.c_str(), &smpl)) ||
            !Check(sfSmplSetData(bank_, smpl, sfSmplData, &data)) ||
            !Check(sfSmplSetData(bank_, smpl, sfSmplRate, &rate)) ||
            !Check(sfSmplSetData(bank_, smpl, sfSmplRootKey, &rootKey)))
            return false;

        SfHandle split = 0;
        uint8_t low = std::min<uint8_t>(sample.lowKey, 127);
        uint8_t high = std::min<uint8_t>(sample.highKey, 127);
        if (low > high) std::swap(low, high);
        const int pan = std::min<int>(sample.pan, 127);
        const int16_t panAmount = int16_t(std::trunc(pan * 1000.0 / 127.0 - 500.0));
        const SfGenRecord keys{sfGenKeyRange, uint16_t(low | high << 8)};
        const SfGenRecord panGen{sfGenPan, uint16_t(panAmount)};
        // Every key of the range plays the sample at its recorded pitch.
        const SfGenRecord tuning{sfGenScaleTuning, 0};
        // Played once through, as the mixer plays it: no loop.
        const SfGenRecord oneShot{sfGenSampleModes, 0};
        const SfGenRecord release{sfGenReleaseVolEnv,
                                  uint16_t(longRelease ? kLongRelease : kShortRelease)};
        return Check(sfSplitNew(instrument, smpl, &split)) &&
               Check(sfSplitSetKeyRange(split, &keys)) && Check(sfSplitSetGen(split, &panGen)) &&
               Check(sfSplitSetGen(split, &tuning)) && Check(sfSplitSetGen(split, &oneShot)) &&
               Check(sfSplitSetGen(split, &release));
    }

    SfHandle bank_ = 0;
    std::vector<CUsedName> names_;
    std::set<std::string> sampleNames_;
    std::vector<CMadeInstrument> instruments_;
};

// The two files go where the user named the export, so that an installed,
// read-only program folder is never written to.
std::string ExportFolder(const std::string& chosenPath) {
    std::string folder = FolderOf(chosenPath);
    if (folder.empty()) return ".";
    if (folder.size() > 1) folder.pop_back();
    return folder;
}

std::string ExportPath(const std::string& chosenPath, const char* extension) {
    return JoinPath(FolderOf(chosenPath), BaseNameOf(FileNameOf(chosenPath)) + extension);
}

// The export folder is there (made when missing); false after the message.
bool EnsureExportFolder(const std::string& chosenPath) {
    const std::string folder = ExportFolder(chosenPath);
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        ShowInfo(folder + " directory is invalid");
        return false;
    }
    if (::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST) {
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    }
    ShowInfo("Couldn't create folder \"" + folder + "\"");
    return false;
}

}  // namespace

void CMidiFileExport::Write(uint32_t tick, const uint8_t* bytes, size_t n) {
    const uint32_t delta = tick >= lastMidiTick_ ? tick - lastMidiTick_ : 0;
    lastMidiTick_ = std::max(lastMidiTick_, tick);
    smf_.WriteEvent(delta, bytes, n, true);
}

size_t CMidiFileExport::WriteSystem(uint32_t tick, const uint8_t* bytes, uint32_t length) {
    // Only events a file can hold, whole: a meta event (type, length, data)
    // or a system-exclusive one (length, data). The end of the track is the
    // export's own to write.
    uint32_t head = 0;
    if (bytes[0] == kMeta) {
        if (length < 2 || bytes[1] >= 0x80 || bytes[1] == kMetaEndOfTrack) return 0;
        head = 2;
    } else if (bytes[0] == kSysEx || bytes[0] == kSysExEscape) {
        head = 1;
    } else {
        return 0;
    }
    uint32_t dataLength = 0, lengthBytes = 0;
    if (!ReadVarLen(bytes + head, length - head, dataLength, lengthBytes)) return 0;
    const uint64_t total = uint64_t(head) + lengthBytes + dataLength;
    if (total > length) return 0;
    if (bytes[0] == kMeta && bytes[1] == kMetaTempo && total == kTempoBytes) {
        // A tempo that changes nothing is no event.
        std::array<uint8_t, kTempoBytes> tempo{};
        std::copy(bytes, bytes + kTempoBytes, tempo.begin());
        if (tempo == tempoInForce_) return size_t(total);
        tempoInForce_ = tempo;
    }
    Write(tick, bytes, size_t(total));
    return size_t(total);
}

void CMidiFileExport::ExportMessage(const uint8_t* bytes, uint32_t length, uint32_t tick) {
    while (bytes && length > 0) {
        const uint8_t status = bytes[0];
        if (status < 0x80) return;  // no running status here
        if (status >= 0xF0) {
            const size_t used = WriteSystem(tick, bytes, length);
            if (used == 0) return;
            bytes += used;
            length -= uint32_t(used);
            continue;
        }
        const uint8_t kind = status & 0xF0;
        const uint8_t channel = status & 0x0F;
        const uint32_t size = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
        if (length < size) return;
        const uint8_t message[3] = {status, Data7(bytes[1]),
                                    size == 3 ? Data7(bytes[2]) : uint8_t(0)};
        switch (kind) {
            case 0x90: {
                // Silenced by its track's volume: no note (a file would read
                // a note-off), and no end of one later.
                if (message[2] == 0) break;
                if (const auto& bend = pendingBend_[channel]) {
                    const uint8_t b[3] = {bend->status, bend->lsb, bend->msb};
                    Write(tick, b, 3);
                    pendingBend_[channel].reset();
                }
                uint8_t& starts = sounding_[channel][message[1]];
                if (starts > 0) {
                    // Started again while it sounds: the file ends it first.
                    const uint8_t off[3] = {uint8_t(0x80 | channel), message[1], kEndVelocity};
                    Write(tick, off, 3);
                }
                if (starts < UINT8_MAX) ++starts;
                Write(tick, message, 3);
                break;
            }
            case 0x80: {
                // Only the last end of a note started more than once is its
                // end in the file; an end of a note that does not sound is none.
                uint8_t& starts = sounding_[channel][message[1]];
                if (starts > 0 && --starts == 0) Write(tick, message, 3);
                break;
            }
            case 0xB0:
                Write(tick, message, 3);
                break;
            case 0xC0:
                Write(tick, message, 2);
                break;
            case 0xE0:
                // Only a note makes a bend worth writing; the newest one wins.
                pendingBend_[channel] = CBend{status, message[1], message[2]};
                break;
            default:
                break;  // aftertouch and channel pressure do not reach the file
        }
        bytes += size;
        length -= size;
    }
}

void CMidiFileExport::EndTrack(uint32_t tick) {
    const uint8_t end[3] = {kMeta, kMetaEndOfTrack, 0x00};
    Write(tick, end, 3);
}

namespace {

// The MIDI file of `song` written straight into `file` (a save's temporary);
// 0, or why not (an errno value).
int WriteMidiInto(CSong& song, const std::string& file) {
    errno = 0;
    CSmfWriter smf;
    if (!smf.Open(file)) return errno ? errno : EIO;
    smf.BeginChunk("MThd");
    smf.Write16(0, true);  // format 0: one track
    smf.Write16(1, true);
    smf.Write16(kDivision, true);
    smf.EndChunk();

    smf.BeginChunk("MTrk");
    CMidiFileExport exporter(smf);
    exporter.EndTrack(WritePerformance(song, exporter));
    smf.EndChunk();
    smf.Close();
    return smf.Good() ? 0 : errno ? errno : EIO;
}

}  // namespace

bool WriteMidiFile(CSong& song, const std::string& path) {
    // Written beside the target, which it replaces only when complete.
    CSaveFile save;
    const int begun = save.Begin(path);
    int err = begun;
    if (!begun) err = WriteMidiInto(song, save.Temp());
    if (!err) err = save.Commit();
    if (err) {
        save.Abandon();
        ShowCannotOpen(path, err);
        return false;
    }
    return true;
}

bool BuildBank(const CSong& song, const std::string& path) {
    CBankBuilder builder;
    return builder.Build(song, path);
}

std::string MidiExportPath(const std::string& chosenPath) {
    return ExportPath(chosenPath, ".mid");
}

std::string BankExportPath(const std::string& chosenPath) {
    return ExportPath(chosenPath, ".sf2");
}

int ExportMidiAndBank(CSong& song, const std::string& chosenPath, CExportProgress* progress) {
    if (progress) progress->ShowWaitCursor(true);
    int result = 0;
    if (EnsureExportFolder(chosenPath)) {
        // The two files belong together: both are replaced or neither is.
        const std::string midiPath = MidiExportPath(chosenPath);
        const std::string bankPath = BankExportPath(chosenPath);
        CSaveFile midi, bank;
        int err = midi.Begin(midiPath);
        if (!err) err = WriteMidiInto(song, midi.Temp());
        if (err) {
            ShowCannotOpen(midiPath, err);
        } else if ((err = bank.Begin(bankPath)) != 0 || !BuildBank(song, bank.Temp())) {
            ShowMessage("Korvan Error", "Failure to create SoundFont Bank!",
                        bankPath + ": " + SaveErrorText(err));
        } else if ((err = CommitSavePair(midi, bank)) != 0) {
            ShowCannotOpen(midiPath, err);
        } else {
            result = 1;
        }
    }
    if (progress) progress->ShowWaitCursor(false);
    return result;
}

}  // namespace korvan
