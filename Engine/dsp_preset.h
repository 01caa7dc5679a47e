// A named group of five offline effects.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Engine/dsp_effect.h"
#include "Engine/serial_object.h"

namespace korvan {

class CArchive;

class CDSPPreset : public CObject {
    KORVAN_DECLARE_SERIAL(CDSPPreset)

  public:
    static constexpr uint16_t kPresetVersion = 1;
    static constexpr int kEffects = 5;

    // Five effects of type 0.
    CDSPPreset();
    ~CDSPPreset() override;
    CDSPPreset(const CDSPPreset&) = delete;
    CDSPPreset& operator=(const CDSPPreset&) = delete;

    // Version 1, the name, then the effects as a list of tagged effects. A
    // load replaces the effects with those stored (versions 0 and 1); a
    // failed load leaves the preset as it was.
    void Serialize(CArchive& ar) override;
    bool AssertValid() const override;
    void Dump(std::ostream& out) const override;

    uint16_t dspPresetVersion = kPresetVersion;
    std::string dspPresetName;
    std::vector<std::unique_ptr<CDSPEffect>> dspPresetEffects;
};

}  // namespace korvan
