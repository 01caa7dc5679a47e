// Builds expected byte strings for stored-form tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace korvan::test {

// Appends values to one growing vector, multi-byte ones low byte first, and returns the same
// object from each call so that a record reads as one chain in stored order. Tests take the
// finished bytes from the public vector or append to it directly.
class Bytes {
  public:
    Bytes& u8(uint8_t v) { return push(v); }
    Bytes& u16(uint16_t v) { return push(uint8_t(v)).push(uint8_t(v >> 8)); }
    Bytes& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    Bytes& raw(std::initializer_list<uint8_t> bytes) {
        for (auto b : bytes) push(b);
        return *this;
    }
    Bytes& text(const std::string& s) {
        for (char c : s) push(uint8_t(c));
        return *this;
    }
    Bytes& zeros(size_t n) {
        data.insert(data.end(), n, 0);
        return *this;
    }
    // A new-class tag: 0xFFFF, schema, name length and name.
    Bytes& classTag(const std::string& name, uint16_t schema) {
        // No terminator follows the name: "CSample" with schema 9 gives FF FF 09 00 07 00, then
        // the seven letters.
        return u16(0xFFFF).u16(schema).u16(uint16_t(name.size())).text(name);
    }
    std::vector<uint8_t> data;

  private:
    Bytes& push(uint8_t b) {
        data.push_back(b);
        return *this;
    }
};

}  // namespace korvan::test
