/*
 * Converts MIDI bindings between text lines and their in-memory form, and finds the binding that a
 * message drives. A line is cut into words and checked from left to right: kind, channel, number,
 * optional mode, "=" and target; the first fault ends it with a reason. One table serves both
 * writing and reading the names without a number. Parse and Bind each keep a single binding per
 * note or controller on a channel, but on a clash Parse keeps the earlier line and Bind keeps the
 * newer binding.
 */
#include "ui/midi_map.h"

#include <cctype>
#include <sstream>

namespace korvan {

namespace {

struct CTargetName {
    CMidiTarget::Kind kind;
    const char* name;
};

// The names of the targets that take no number.
constexpr CTargetName kPlainNames[] = {
    {CMidiTarget::centrePad, "centre pad"},
    {CMidiTarget::lock, "lock"},
    {CMidiTarget::modifierA, "modifier A"},
    {CMidiTarget::modifierB, "modifier B"},
    {CMidiTarget::modifierC, "modifier C"},
    {CMidiTarget::play, "play"},
    {CMidiTarget::stop, "stop"},
    {CMidiTarget::record, "record"},
    {CMidiTarget::timingStart, "timing start"},
    {CMidiTarget::leftKnobLeft, "left knob left"},
    {CMidiTarget::leftKnobRight, "left knob right"},
    {CMidiTarget::rightKnobDown, "right knob down"},
    {CMidiTarget::rightKnobUp, "right knob up"},
    {CMidiTarget::leftKnobJumpLeft, "left knob jump left"},
    {CMidiTarget::leftKnobJumpRight, "left knob jump right"},
    {CMidiTarget::rightKnobJumpDown, "right knob jump down"},
    {CMidiTarget::rightKnobJumpUp, "right knob jump up"},
    {CMidiTarget::panMode, "pan mode"},
    {CMidiTarget::tempoMode, "tempo mode"},
    {CMidiTarget::volumeMode, "volume mode"},
    {CMidiTarget::pitchMode, "pitch mode"},
    {CMidiTarget::clearPerformance, "clear performance"},
    {CMidiTarget::knobTempo, "knob tempo"},
    {CMidiTarget::knobPan, "knob pan"},
    {CMidiTarget::knobVolume, "knob volume"},
    {CMidiTarget::knobPitch, "knob pitch"},
    {CMidiTarget::xyX, "xy x"},
    {CMidiTarget::xyY, "xy y"},
    {CMidiTarget::xyPress, "xy press"},
};

// Indexed by CMidiSource::Mode, so the order must follow that enum. The first entry belongs to
// button, which Line does not write and ParseLine does not search for.
constexpr const char* kModeNames[] = {"", "absolute", "relative", "offset"};

// The casts to unsigned char matter: std::tolower is undefined for a negative char, which a byte
// outside ASCII can be.
bool EqualWords(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Runs of blanks and tabs count as one separator. An "=" is a word of its own only with blanks
// around it: "cc 1 7=lock" yields the word "7=lock", which then fails as a controller number.
std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) words.push_back(std::move(word));
            // After the move the string's content is unspecified, so it has to be cleared before
            // the next word grows in it.
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::string Join(const std::vector<std::string>& words, size_t from) {
    std::string out;
    for (size_t i = from; i < words.size(); ++i) {
        if (i > from) out += ' ';
        out += words[i];
    }
    return out;
}

// A decimal number of at most three digits within [low, high].
bool SmallNumber(std::string_view word, int low, int high, int& out) {
    // Three digits keep the value at 999 or less, so the sum cannot overflow. Leading zeros pass
    // within that length: "007" reads as 7 and "0007" fails. `out` is left alone on failure.
    if (word.empty() || word.size() > 3) return false;
    int v = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high) return false;
    out = v;
    return true;
}

}  // namespace

std::string CMidiTarget::Name() const {
    switch (kind) {
        case pad:
            // Index 10 gives 'B' and 10 % 8 + 1 = 3, so "pad B3".
            return std::string("pad ") + (index < 8 ? 'A' : 'B') + std::to_string(index % 8 + 1);
        case scene:
            return "scene " + std::to_string(index + 1);
        case storeScene:
            return "store scene " + std::to_string(index + 1);
        default:
            for (const CTargetName& n : kPlainNames)
                if (n.kind == kind) return n.name;
            return "none";
    }
}

// Rejoining the words with single blanks lets "Knob   PAN" match "knob pan". Numbers are written
// from 1 and stored from 0, the reverse of Name: "pad B3" becomes 8 + 3 - 1 = 10.
CMidiTarget CMidiTarget::FromName(std::string_view name) {
    const std::vector<std::string> words = Words(name);
    const std::string joined = Join(words, 0);
    for (const CTargetName& n : kPlainNames)
        if (EqualWords(joined, n.name)) return {n.kind, 0};
    int number = 0;
    if (words.size() == 2 && EqualWords(words[0], "pad") && words[1].size() == 2) {
        const char ring = char(std::toupper(static_cast<unsigned char>(words[1][0])));
        if ((ring == 'A' || ring == 'B') && SmallNumber(words[1].substr(1), 1, 8, number))
            return {pad, (ring == 'A' ? 0 : 8) + number - 1};
    }
    if (words.size() == 2 && EqualWords(words[0], "scene") && SmallNumber(words[1], 1, 8, number))
        return {scene, number - 1};
    if (words.size() == 3 && EqualWords(words[0], "store") && EqualWords(words[1], "scene") &&
        SmallNumber(words[2], 1, 8, number))
        return {storeScene, number - 1};
    return {};
}

// A note binding matches the note off as well as the note on, so the release finds the same target
// as the press. The message's value plays no part.
bool CMidiSource::Matches(const CMidiMessage& message) const {
    const CMidiMessage::Kind k = message.MessageKind();
    const bool isNote = k == CMidiMessage::noteOn || k == CMidiMessage::noteOff;
    if (kind == note ? !isNote : k != CMidiMessage::controlChange) return false;
    return message.Channel() == channel && message.data1 == number;
}

// Whatever is not a control change is recorded as a note, so callers pass only notes and control
// changes. A note keeps the mode button whatever `mode` asks for.
CMidiSource CMidiSource::Of(const CMidiMessage& message, Mode mode) {
    CMidiSource s;
    s.kind = message.MessageKind() == CMidiMessage::controlChange ? control : note;
    s.channel = message.Channel();
    s.number = message.data1;
    s.mode = s.kind == control ? mode : button;
    return s;
}

std::string CMidiBinding::Line() const {
    std::string line = source.kind == CMidiSource::note ? "note " : "cc ";
    line += std::to_string(source.channel) + " " + std::to_string(source.number);
    // The button mode is left out because ParseLine refuses a mode word for a button target.
    if (source.kind == CMidiSource::control && source.mode != CMidiSource::button)
        line += std::string(" ") + kModeNames[source.mode];
    return line + " = " + target.Name();
}

// `connectHardware` is only ever switched on here, so the caller resets it before the first line,
// as Parse does.
bool CMidiMap::ParseLine(std::string_view line, std::optional<CMidiBinding>& binding,
                         bool& connectHardware, std::string& reason) {
    binding.reset();
    // Cutting at the hash first allows a comment behind a binding on the same line.
    if (const size_t hash = line.find('#'); hash != std::string_view::npos)
        line = line.substr(0, hash);
    const std::vector<std::string> words = Words(line);
    if (words.empty()) return true;
    if (words.size() == 2 && EqualWords(words[0], "connect") && EqualWords(words[1], "hardware")) {
        connectHardware = true;
        return true;
    }
    CMidiBinding b;
    if (EqualWords(words[0], "note")) {
        b.source.kind = CMidiSource::note;
    } else if (EqualWords(words[0], "cc")) {
        b.source.kind = CMidiSource::control;
    } else {
        reason = "a line starts with \"note\", \"cc\" or \"connect hardware\"";
        return false;
    }
    // The size test also guards the access to words[2] below.
    if (words.size() < 3 || !SmallNumber(words[1], 1, 16, b.source.channel)) {
        reason = "the channel is a number from 1 to 16";
        return false;
    }
    if (!SmallNumber(words[2], 0, 127, b.source.number)) {
        reason = b.source.kind == CMidiSource::note ? "the note is a number from 0 to 127"
                                                    : "the controller is a number from 0 to 127";
        return false;
    }
    // `at` is the word where "=" is expected: 3 in "note 1 60 = pad A1", and 4 in "cc 1 7 absolute
    // = knob volume" once the mode has been passed.
    size_t at = 3;
    bool modeGiven = false;
    if (at < words.size() && words[at] != "=") {
        if (b.source.kind == CMidiSource::note) {
            reason = "a note takes no mode";
            return false;
        }
        for (int m = CMidiSource::absolute; m <= CMidiSource::offset; ++m)
            if (EqualWords(words[at], kModeNames[m])) b.source.mode = CMidiSource::Mode(m);
        // The source starts out as button and the loop tries only the other modes, so button here
        // means that no name matched.
        if (b.source.mode == CMidiSource::button) {
            reason = "the mode is absolute, relative or offset";
            return false;
        }
        modeGiven = true;
        ++at;
    }
    if (at >= words.size() || words[at] != "=") {
        reason = "\"=\" is missing before the control";
        return false;
    }
    // With nothing after "=", `at + 1` equals the word count; Join then returns an empty string
    // and no target is found.
    b.target = CMidiTarget::FromName(Join(words, at + 1));
    if (b.target.kind == CMidiTarget::none) {
        reason = at + 1 >= words.size() ? "no control after \"=\"" : "no such control";
        return false;
    }
    // The X/Y pad's press lies outside the continuous range, so it takes a note or a control
    // change without a mode, like a button.
    if (b.target.IsContinuous()) {
        if (b.source.kind == CMidiSource::note) {
            reason = "a knob or the X/Y pad moves with a control change, not a note";
            return false;
        }
        if (!modeGiven) {
            reason = "a knob or the X/Y pad needs absolute, relative or offset";
            return false;
        }
    } else if (modeGiven) {
        reason = "a button takes no mode";
        return false;
    }
    binding = b;
    return true;
}

std::vector<CMidiMap::CBadLine> CMidiMap::Parse(std::string_view text) {
    std::vector<CBadLine> bad;
    bindings_.clear();
    connectHardware = false;
    int number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // Without a further newline `end` is npos: substr takes the rest, and the next line
        // empties the text to end the loop.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        // Accepts files with Windows line ends.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::optional<CMidiBinding> binding;
        std::string reason;
        if (!ParseLine(line, binding, connectHardware, reason)) {
            bad.push_back({number, std::string(line), reason});
            continue;
        }
        if (!binding) continue;
        bool twice = false;
        // The mode is not compared, so a controller listed once as absolute and once as relative
        // counts as a duplicate.
        for (const CMidiBinding& b : bindings_)
            twice = twice || b.source.SameInput(binding->source);
        if (twice) {
            bad.push_back({number, std::string(line), "this note or controller is bound already"});
            continue;
        }
        bindings_.push_back(*binding);
    }
    return bad;
}

// The header lines start with a hash, so Parse skips them on reading. Comments from a parsed text
// are not stored and so do not come back out.
std::string CMidiMap::Format() const {
    std::ostringstream out;
    out << "# Korvan Studio MIDI bindings, one a line:\n"
           "#   note CHANNEL NOTE = CONTROL\n"
           "#   cc CHANNEL CONTROLLER [absolute|relative|offset] = CONTROL\n"
           "# A mode is given for knobs and the X/Y pad only. \"connect hardware\"\n"
           "# connects every hardware MIDI source to the studio. Controls: pad A1 to\n"
           "# A8 (tracks 1 to 8), pad B1 to B8 (9 to 16), centre pad, lock, modifier\n"
           "# A, B and C, play, stop, record, scene 1 to 8, store scene 1 to 8, timing\n"
           "# start, left knob left/right, right knob down/up, left knob jump\n"
           "# left/right, right knob jump down/up, pan/tempo/volume/pitch mode, clear\n"
           "# performance, knob pan/volume/pitch/tempo (absolute: 60 to 187 BPM),\n"
           "# xy x, xy y, xy press.\n";
    if (connectHardware) out << "connect hardware\n";
    for (const CMidiBinding& b : bindings_) out << b.Line() << '\n';
    return out.str();
}

// Only the input has to be unique. Several notes may drive one target, and rebinding an input
// moves it to the end of the list.
void CMidiMap::Bind(const CMidiBinding& binding) {
    std::erase_if(bindings_,
                  [&](const CMidiBinding& b) { return b.source.SameInput(binding.source); });
    bindings_.push_back(binding);
}

// The pointer refers into the vector, so it must not be kept across a Bind, Parse or Clear.
const CMidiBinding* CMidiMap::Find(const CMidiMessage& message) const {
    for (const CMidiBinding& b : bindings_)
        if (b.source.Matches(message)) return &b;
    return nullptr;
}

bool CMidiMap::HasControlFor(CMidiTarget::Kind target) const {
    for (const CMidiBinding& b : bindings_)
        if (b.target.kind == target && b.source.kind == CMidiSource::control) return true;
    return false;
}

}  // namespace korvan
