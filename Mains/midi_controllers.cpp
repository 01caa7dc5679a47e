/*
 * Lets MIDI controllers work the mixing page. Start loads the binding map and opens the ALSA and
 * JACK inputs; Poll then drains their queues, and Handle gives each message either to learn mode
 * or to the binding it matches. Bound switches become key messages posted to the window, knobs act
 * on the song, and X/Y targets move the effect pad. Learn mode pairs a MIDI control with something
 * touched on screen: Handle supplies the first, FilterInput the second, and both finish in
 * Learned. FilterInput also swallows the release of whatever press it took.
 */
#include "Mains/midi_controllers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Engine/real_time_dsp.h"
#include "Engine/song.h"
#include "Mains/korvan_app.h"
#include "Mains/live_fx_panel.h"
#include "Mains/midi_map_file.h"
#include "Mains/studio_screen_adapter.h"
#include "Mains/studio_shell.h"
#include "platform/alsa_midi_input.h"
#include "platform/jack_midi_input.h"
#include "platform/message_box.h"
#include "platform/process_settings.h"
#include "platform/virtual_keys.h"
#include "ui/key_map.h"
#include "ui/midi_keys.h"
#include "ui/mixing_input.h"
#include "ui/mixing_screen.h"

namespace korvan {

namespace {
// Key data of a first press and of a release the studio posts to itself.
constexpr LPARAM kPressKeyData = 1;
// A key-up message reports that the key was down before and is now going up, so both bits are set
// beside the repeat count of one.
constexpr LPARAM kReleaseKeyData = kKeyRepeatBit | kKeyReleasedBit | 1;
constexpr int kSwitchOn = 64;
constexpr int kControlHigh = 127;

// The title line holds about 24 characters.
const char kLearnArmed[] = "MIDI learn: touch a control";
const char kNoInput[] = "MIDI learn: no MIDI input";
const char kLearnNoFit[] = "MIDI learn: try another";
const char kTooltipHint[] = "(F9: MIDI learn)";
const char kClearQuestion[] = "Clear every MIDI binding?";

// Packs a source into one integer: number in the low bits, channel from bit 8, bit 12 for anything
// but a note. Number 7 on channel 2 gives 519 as a note and 4615 as a controller. The parts stay
// apart while the number is below 256 and the channel below 16.
int HeldKey(const CMidiSource& s) {
    return (s.kind == CMidiSource::note ? 0 : 1 << 12) | (s.channel << 8) | s.number;
}

}  // namespace

CMidiControllers::CMidiControllers(CKorvanApp& app) : app_(app) {}

// The hint lives outside this object, so it has to be taken back here.
CMidiControllers::~CMidiControllers() {
    SetMidiLearnTooltipHint(std::string());
}

// The map is read first because its connectHardware setting goes to both inputs. Bad lines are
// listed on stderr, while the title line shows just their number.
void CMidiControllers::Start() {
    path_ = MidiMapPath();
    std::vector<CMidiMap::CBadLine> bad;
    std::string error;
    if (!LoadMidiMap(path_, map_, bad, error))
        std::fprintf(stderr, "korvan: %s was not read: %s\n", path_.c_str(), error.c_str());
    for (const CMidiMap::CBadLine& b : bad)
        std::fprintf(stderr, "korvan: %s line %d skipped: %s: %s\n", path_.c_str(), b.line,
                     b.reason.c_str(), b.text.c_str());
    if (!bad.empty())
        Status(std::string(CMidiMap::kFileName) + ": " + std::to_string(bad.size()) +
               (bad.size() == 1 ? " bad line" : " bad lines"));
    // Asked first, so that a machine without a sequencer gets no error message.
    if (CAlsaMidiInput::SequencerPresent()) {
        alsa_ = std::make_unique<CAlsaMidiInput>();
        if (!alsa_->Open(map_.connectHardware, error)) {
            std::fprintf(stderr, "korvan: no ALSA MIDI input: %s\n", error.c_str());
            alsa_.reset();
        }
    }
    jack_ = std::make_unique<CJackMidiInput>();
    // Without a JACK server there is simply no JACK MIDI port.
    if (!jack_->Open(map_.connectHardware, error)) jack_.reset();
    if (AnyInputOpen()) SetMidiLearnTooltipHint(kTooltipHint);
}

// An input that failed to open is reset in Start, so a pointer that is set means an open input.
bool CMidiControllers::AnyInputOpen() const {
    return alsa_ || jack_;
}

CMixingInput* CMidiControllers::Input() const {
    auto* adapter = dynamic_cast<CStudioScreenAdapter*>(app_.SongUI());
    // The cast gives null for a missing screen as well as for one of another type, so callers have
    // one case to test.
    return adapter ? adapter->MixingInput() : nullptr;
}

CMixingScreen* CMidiControllers::Screen() const {
    auto* adapter = dynamic_cast<CStudioScreenAdapter*>(app_.SongUI());
    return adapter ? &adapter->MixingScreen() : nullptr;
}

// The gate for both MIDI messages and learn input. TornDown is tested first, before the song's
// screen is touched.
bool CMidiControllers::MixingPageShown() const {
    if (app_.TornDown() || !GetProcessSettings().songLoaded || !app_.SongUI()) return false;
    const int page = app_.SongUI()->CurPage();
    return page == CStudioScreen::pageMixing || page == 2;
}

bool CMidiControllers::Playing() const {
    const CSong* song = app_.Song();
    return song && song->playing;
}

void CMidiControllers::Status(const std::string& text) const {
    if (CStudioScreen* screen = app_.SongUI(); screen && !app_.TornDown()) screen->ShowStatus(text);
}

void CMidiControllers::Poll() {
    CMidiMessage m;
    while (alsa_ && alsa_->Next(m)) Handle(m);
    // JACK gets its Service call before its queue is read; the ALSA input has no such step.
    if (jack_) jack_->Service();
    while (jack_ && jack_->Next(m)) Handle(m);
}

// Empties the queues without acting, for the time a dialog box is open.
void CMidiControllers::DropWaiting() {
    CMidiMessage m;
    while (alsa_ && alsa_->Next(m)) {
    }
    while (jack_ && jack_->Next(m)) {
    }
}

void CMidiControllers::Handle(const CMidiMessage& message) {
    // A message that arrives while another page is up is dropped, not kept for later.
    if (!MixingPageShown()) return;
    if (learn_.Armed()) {
        CMidiBinding binding;
        // While learn is armed the message is heard and not acted on, so touching a control to
        // bind it does not also trigger its old binding.
        Learned(learn_.Hear(message, map_, binding), binding);
        return;
    }
    if (const CMidiBinding* b = map_.Find(message)) Act(*b, message);
}

// ---- acting on a binding ----

void CMidiControllers::Key(uint32_t vk, bool down, bool system) const {
    // Posted, not called directly, so the press is handled by the window's message loop in its
    // turn. A key code of zero means there is no key to send.
    CMainWindow* window = app_.MainWindow();
    if (!window || vk == 0) return;
    const uint32_t message =
        system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    window->PostMessage(message, WPARAM(vk), down ? kPressKeyData : kReleaseKeyData);
}

void CMidiControllers::Act(const CMidiBinding& b, const CMidiMessage& m) {
    const bool control = m.MessageKind() == CMidiMessage::controlChange;
    if (b.target.IsContinuous()) {
        // A note has no position to give a knob or the pad, so it is ignored for these targets.
        if (!control) return;
        if (b.target.IsKnob()) {
            if (CSong* song = app_.Song()) knobs_.Apply(*song, b, m.data2);
        } else {
            MoveXy(b, m.data2);
        }
        return;
    }
    // A controller counts as pressed from 64 up: 127 presses and 63 releases. For notes, a note on
    // presses and other kinds release.
    const bool down = control ? m.data2 >= kSwitchOn : m.MessageKind() == CMidiMessage::noteOn;
    // A source not seen before starts as not held, so a release that comes first does nothing. The
    // values 127, 127, 0 give one press, then nothing, then one release.
    bool& held = held_[HeldKey(b.source)];
    // A switch that sends its value again, or a note on twice, presses once.
    if (down == held) return;
    held = down;
    Press(b.target, down);
}

namespace {
// Where the X/Y pad's pointer is now, in screen coordinates: the mouse and
// MIDI move the same pointer.
std::pair<int, int> PadPoint(const CLiveFxPanel& panel) {
    return {int(std::lround(panel.xFraction * FxScreenWidth())),
            int(std::lround(panel.yFraction * FxScreenHeight()))};
}
}  // namespace

void CMidiControllers::Press(const CMidiTarget& t, bool down) {
    // Everything but the pad's press goes out as keys, and the list may differ between press and
    // release and between a playing and a stopped song.
    if (t.kind != CMidiTarget::xyPress) {
        for (const CTargetKey& k : KeysForTarget(t, down, Playing()))
            Key(k.virtualKey, k.down, k.system);
        return;
    }
    CLiveFxPanel* panel = app_.Shell() ? app_.Shell()->FxPanel() : nullptr;
    if (!panel || !Playing()) return;
    const auto [x, y] = PadPoint(*panel);
    if (down)
        panel->Press(x, y);
    else
        panel->MouseUp(x, y);
}

void CMidiControllers::MoveXy(const CMidiBinding& b, int value) {
    CLiveFxPanel* panel = app_.Shell() ? app_.Shell()->FxPanel() : nullptr;
    // The pad follows the mouse only while the song plays; so it does MIDI.
    if (!panel || !Playing()) return;
    // Both coordinates start from the current point, so moving one axis leaves the other where it
    // was.
    auto [x, y] = PadPoint(*panel);
    const bool isX = b.target.kind == CMidiTarget::xyX;
    int& at = isX ? x : y;
    // The last valid pixel, one less than the size, so a full turn stays on the screen.
    const int span = (isX ? FxScreenWidth() : FxScreenHeight()) - 1;
    // An absolute control maps 0 to 127 onto the whole span: with a width of 1024 the span is
    // 1023, and 64 lands on 516. Other modes move from the present point in steps and stop at the
    // edges.
    if (b.source.mode == CMidiSource::absolute)
        at = int(std::lround(double(std::clamp(value, 0, kControlHigh)) * span / kControlHigh));
    else
        at = std::clamp(at + EncoderDelta(b.source.mode, value) * kXyStep, 0, span);
    panel->MouseMove(x, y);
}

// ---- learn ----

void CMidiControllers::ArmLearn() {
    // With no input nothing could be learned: the page keeps its clicks.
    if (!AnyInputOpen()) {
        Status(kNoInput);
        return;
    }
    learn_.Arm();
    Status(kLearnArmed);
}

// Puts the mix name back over the learn prompt. Does nothing when learn is not armed, so the title
// line is left alone then.
void CMidiControllers::DisarmLearn() {
    if (!learn_.Armed()) return;
    learn_.Disarm();
    if (app_.Shell() && app_.SongUI() && !app_.TornDown())
        app_.SongUI()->ShowMixName(app_.Shell()->MixName());
}

void CMidiControllers::Learned(CMidiLearn::Result result, const CMidiBinding& binding) {
    if (result == CMidiLearn::Result::noFit) {
        Status(kLearnNoFit);
        return;
    }
    // Other results change nothing here; the binding is filled in for use when the result is
    // `bound`.
    if (result != CMidiLearn::Result::bound) return;
    map_.Bind(binding);
    // Forgets the held state under the former binding, or a control still marked as down would
    // have its first press ignored.
    held_.erase(HeldKey(binding.source));
    Save();
    Status(binding.Line());
}

// A failed save is shown to the user, and the bindings stay in use for this run.
void CMidiControllers::Save() {
    std::string error;
    if (!SaveMidiMap(path_, map_, error))
        ShowInfo("The MIDI bindings could not be saved in " + path_ + ": " + error);
}

void CMidiControllers::ClearBindings(bool ask) {
    if (ask && !AskYesNo(kClearQuestion)) return;
    map_.Clear();
    held_.clear();
    // With connectHardware set the file still has something to keep, so it is written again
    // without bindings; otherwise it is removed.
    if (map_.connectHardware)
        Save();
    else if (!path_.empty() && !RemoveMidiMap(path_))
        ShowInfo("The MIDI bindings could not be removed from " + path_);
    Status("MIDI bindings cleared");
}

// True means the input was taken and the page should not act on it.
bool CMidiControllers::FilterInput(uint32_t message, WPARAM wParam, LPARAM lParam) {
    const auto vk = uint32_t(wParam);
    const bool keyDown = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    const bool keyUp = message == WM_KEYUP || message == WM_SYSKEYUP;
    // Releases come before the page test: a key whose press was taken must lose its release too,
    // even if learn has ended or the page has changed since.
    if (keyUp && takenKeys_.erase(vk)) return true;
    if (message == WM_LBUTTONUP && takenMouse_) {
        takenMouse_ = false;
        return true;
    }
    if (!MixingPageShown()) return false;
    CMixingInput* input = Input();
    if (message == WM_KEYDOWN && vk == kLearnKey) {
        // A held key repeats and would switch learn on and off again, so repeats are swallowed
        // without acting.
        if (!KeyIsRepeat(lParam)) {
            if (input && input->shiftHeld)
                ClearBindings(true);
            else if (learn_.Armed())
                DisarmLearn();
            else
                ArmLearn();
        }
        takenKeys_.insert(vk);
        return true;
    }
    // Past this point a key or click chooses what to bind, so with learn off everything goes on to
    // the page.
    if (!learn_.Armed()) return false;
    if (keyDown) {
        if (vk == VK_ESCAPE) {
            DisarmLearn();
            takenKeys_.insert(vk);
            return true;
        }
        CMixingScreen* screen = Screen();
        if (!input || !screen) return false;
        // Translated with the page's own key state, so the key stands for the same command it
        // would give outside learn. The knob modes then settle which target a knob command means.
        const CKeyResult r =
            TranslateKey(vk, message == WM_SYSKEYDOWN ? kPhaseAlt : kPhaseDown, input->KeyState());
        const CLearnTouch touch =
            LearnTouchForCommand(r.command, screen->LeftKnobMode(), screen->RightKnobMode());
        // Shift, Ctrl and the keys that bind nothing keep working.
        if (touch.Empty()) return false;
        takenKeys_.insert(vk);
        CMidiBinding binding;
        Learned(learn_.Touch(touch, map_, binding), binding);
        return true;
    }
    if (message == WM_LBUTTONDOWN) {
        CMixingScreen* screen = Screen();
        if (!screen) return false;
        const CLiveFxPanel* panel = app_.Shell() ? app_.Shell()->FxPanel() : nullptr;
        // The panel's area is passed along so that a click on the pad can be told from one on the
        // page; null means no panel.
        const CLearnTouch touch = LearnTouchAt(*screen, PointParamX(lParam), PointParamY(lParam),
                                               panel ? &panel->Area() : nullptr);
        if (touch.Empty()) return false;
        // Remembered so that the matching button release is swallowed as well.
        takenMouse_ = true;
        CMidiBinding binding;
        Learned(learn_.Touch(touch, map_, binding), binding);
        return true;
    }
    return false;
}

// Writes one line for the inputs and bindings and, when the panel exists, one for the pad.
// Positions are in thousandths, so 0.5 is written as 500.
void CMidiControllers::WriteState(std::ostream& out) const {
    out << "midi alsa " << (alsa_ ? 1 : 0) << " jack " << (jack_ ? 1 : 0) << " learn "
        << (learn_.Armed() ? 1 : 0) << " bindings " << map_.Bindings().size() << '\n';
    if (CLiveFxPanel* panel = app_.Shell() ? app_.Shell()->FxPanel() : nullptr)
        out << "fxpad engaged " << panel->engaged << " x "
            << std::lround(panel->xFraction * 1000.0f) << " y "
            << std::lround(panel->yFraction * 1000.0f) << '\n';
}

}  // namespace korvan
