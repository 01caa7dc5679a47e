// Hard drive into a clip at full scale, then an output gain, on the full
// 32-bit values (no working range, no limiter).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/audio/audio_object.h"

namespace korvan {

class CDistortion {
  public:
    void Prepare(double drive, double gain);
    int32_t Process(int32_t x) const;
    void Process(const int32_t* in, int32_t* out, size_t count) const;
    void Reset() {}

  private:
    double drive = 1, gain = 1;
};

int AudioObjectDistortion(CAudioObject* source, CAudioObject* destination, double drive,
                          double gain);

}  // namespace korvan
