// MIDI controllers in the studio: the inputs (the ALSA sequencer's port and
// the JACK MIDI port), the bindings of midi-map.txt, and MIDI learn. A bound
// button becomes the key of the key map that does the same (posted to the
// window as that key's down and up, so the live queue, recording, replay and
// the exports see it as a key); a bound knob moves through the setters a
// mouse drag uses, and the X/Y pad through the effect panel's mouse path.
// F9 arms and disarms learn on the mixing page, Shift+F9 clears the
// bindings. User-interface thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "platform/midi_message.h"
#include "platform/window_messages.h"
#include "ui/midi_knob.h"
#include "ui/midi_learn.h"
#include "ui/midi_map.h"

namespace korvan {

class CAlsaMidiInput;
class CJackMidiInput;
class CKorvanApp;
class CMixingInput;
class CMixingScreen;

class CMidiControllers {
  public:
    // F9 arms and disarms MIDI learn; Shift+F9 clears every binding.
    static constexpr uint32_t kLearnKey = 0x78;
    // Pixels an X/Y encoder step moves the pointer.
    static constexpr int kXyStep = 5;

    explicit CMidiControllers(CKorvanApp& app);
    ~CMidiControllers();
    CMidiControllers(const CMidiControllers&) = delete;
    CMidiControllers& operator=(const CMidiControllers&) = delete;

    // Reads the bindings and opens the inputs there are: the sequencer's
    // port when the device exists, the JACK port when a server runs.
    void Start();
    // Main loop: every message waiting on the inputs, carried out.
    void Poll();
    // While a box is open: what comes in is dropped, so that a knob turned
    // meanwhile does not act once the box has gone.
    void DropWaiting();
    // One message as if an input had delivered it.
    void Handle(const CMidiMessage& message);
    // The top window procedure's input first: F9, Shift+F9, and while learn
    // is armed the touches it takes. True when the message was taken.
    bool FilterInput(uint32_t message, WPARAM wParam, LPARAM lParam);

    bool LearnArmed() const { return learn_.Armed(); }
    // Arms learn when an input is open (else the title line says there is none).
    void ArmLearn();
    void DisarmLearn();
    // Forgets every binding and removes the file (after a question when `ask`).
    void ClearBindings(bool ask);
    const CMidiMap& Map() const { return map_; }
    // Whether an input is open (the learn key is then shown in tooltips).
    bool AnyInputOpen() const;
    // Lines for the debug state dump: the inputs, learn and the bindings.
    void WriteState(std::ostream& out) const;

  private:
    CMixingInput* Input() const;
    CMixingScreen* Screen() const;
    bool MixingPageShown() const;
    bool Playing() const;
    void Status(const std::string& text) const;
    void Save();
    void Learned(CMidiLearn::Result result, const CMidiBinding& binding);
    void Act(const CMidiBinding& binding, const CMidiMessage& message);
    void Press(const CMidiTarget& target, bool down);
    void Key(uint32_t vk, bool down, bool system = false) const;
    void MoveXy(const CMidiBinding& binding, int controlValue);

    CKorvanApp& app_;
    std::string path_;
    CMidiMap map_;
    std::unique_ptr<CAlsaMidiInput> alsa_;
    std::unique_ptr<CJackMidiInput> jack_;
    CMidiKnobs knobs_;
    // Buttons held now, by their note or controller.
    std::map<int, bool> held_;
    CMidiLearn learn_;
    // Keys and the mouse press that learn took: their releases are taken too.
    std::set<uint32_t> takenKeys_;
    bool takenMouse_ = false;
};

}  // namespace korvan
