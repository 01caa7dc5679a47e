/*
 * Builds, stores and loads a named list of effects, leaving the content of each effect to
 * CDSPEffect. A new preset holds five blank effects, but a load takes over as many as the file
 * lists, so code that uses dspPresetEffects has to go by its size.
 */
#include "Engine/dsp_preset.h"

#include <utility>

#include "Engine/archive.h"

namespace korvan {

KORVAN_IMPLEMENT_SERIAL(CDSPPreset, CObject, 1)

CDSPPreset::CDSPPreset() {
    for (int i = 0; i < kEffects; ++i) {
        auto effect = std::make_unique<CDSPEffect>();
        effect->SetEffectType(0);
        dspPresetEffects.push_back(std::move(effect));
    }
}

CDSPPreset::~CDSPPreset() = default;

void CDSPPreset::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        dspPresetVersion = kPresetVersion;
        ar.WriteWord(dspPresetVersion);
        ar.WriteString(dspPresetName);
        ar.WriteCount(uint32_t(dspPresetEffects.size()));
        for (const auto& e : dspPresetEffects) ar.WriteObject(e.get());
        return;
    }
    const uint16_t version = ar.ReadWord();
    if (version > kPresetVersion) throw CArchiveException(CArchiveException::badSchema);
    // Name and effects gather in locals and are taken over after the last read; an exception on
    // the way simply drops them.
    std::string name = ar.ReadString();
    const uint32_t n = ar.ReadCount();
    ar.RequireBytes(uint64_t(n) * 2);  // every tag takes at least a word
    std::vector<std::unique_ptr<CDSPEffect>> effects;
    effects.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        std::unique_ptr<CDSPEffect> effect(ar.ReadObjectOf<CDSPEffect>(true));
        // The list holds effects only; an empty entry is a damaged file.
        if (!effect) throw CArchiveException(CArchiveException::badIndex);
        effects.push_back(std::move(effect));
    }
    dspPresetVersion = version;
    dspPresetName = std::move(name);
    dspPresetEffects = std::move(effects);
}

// Passes for any number of effects, none included; it only asks that each entry is present and
// valid itself.
bool CDSPPreset::AssertValid() const {
    for (const auto& e : dspPresetEffects)
        if (!e || !e->AssertValid()) return false;
    return true;
}

void CDSPPreset::Dump(std::ostream& out) const {
    out << "CDSPPreset \"" << dspPresetName << "\" effects " << dspPresetEffects.size() << "\n";
    for (const auto& e : dspPresetEffects) e->Dump(out);
}

}  // namespace korvan
