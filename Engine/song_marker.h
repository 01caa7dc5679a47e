// A named position in a song. Nothing makes one; the class is registered so
// that a stream holding one can still be read.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "Engine/serial_object.h"

namespace korvan {

class CArchive;

class CSongMarker : public CObject {
    KORVAN_DECLARE_SERIAL(CSongMarker)

  public:
    static constexpr uint16_t currentVersion = 1;

    CSongMarker() = default;
    CSongMarker(int32_t position, std::string name) : position(position), name(std::move(name)) {}

    uint16_t GetVersion() const { return version; }
    int32_t GetPosition() const { return position; }
    const std::string& GetName() const { return name; }

    // Version word, position, name. A marker of another version reads nothing
    // after its version word.
    void Serialize(CArchive& ar) override;
    void Dump(std::ostream& out) const override;

  private:
    uint16_t version = currentVersion;
    int32_t position = 0;
    std::string name;
};

}  // namespace korvan
