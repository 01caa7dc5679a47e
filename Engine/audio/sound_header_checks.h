// The header checks of the sound file types behind CheckSoundHeader, and the
// small readers they share. Every check reads only what lies inside the file
// and says why it refused.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "Engine/audio/sound_file_type.h"
#include "platform/file.h"

namespace korvan::sound_header {

inline bool Tag(const uint8_t* p, const char* tag) {
    return std::memcmp(p, tag, 4) == 0;
}

inline uint64_t GetLe64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Reads exactly `count` bytes at `offset`; false when the file holds fewer.
inline bool ReadAt(CFile& file, uint64_t offset, void* out, size_t count) {
    const uint64_t length = file.GetLength();
    if (offset > length || length - offset < count) return false;
    file.Seek(offset);
    return file.Read(out, count) == count;
}

inline std::string Number(uint64_t value) {
    return std::to_string(value);
}

// Largest channel count and rate taken as a real header rather than noise.
constexpr int kMaxChannels = 64;
constexpr double kMaxRate = 10000000.0;

inline bool SaneFormat(int channels, double rate) {
    return channels >= 1 && channels <= kMaxChannels && std::isfinite(rate) && rate >= 1.0 &&
           rate <= kMaxRate;
}

// Records why the file is refused and returns `code`.
inline int Refuse(CSoundHeaderFacts& facts, int code, const std::string& why) {
    facts.problem = why;
    return code;
}
inline int Damaged(CSoundHeaderFacts& facts, const std::string& why) {
    return Refuse(facts, 7, "damaged header: " + why);
}

// The checks of the newer types (sound_stream_headers.cpp).
int CheckW64(CFile& file, CSoundHeaderFacts& facts);
int CheckFlac(CFile& file, CSoundHeaderFacts& facts);
int CheckOgg(CFile& file, int fileType, CSoundHeaderFacts& facts);
int CheckMp3(CFile& file, CSoundHeaderFacts& facts);
// The checks of a wave "fmt " chunk's body, shared by RIFF, RF64 and W64
// (wave_format_check.cpp).
int CheckWaveFormat(CFile& file, uint64_t body, uint64_t size, CSoundHeaderFacts& facts);

// Detection of the newer types from the first bytes; 0 when none matches.
int DetectStreamType(const uint8_t* head, size_t count);

}  // namespace korvan::sound_header
