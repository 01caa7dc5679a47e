// The road of MIDI messages from an input source's thread (a real-time
// callback or a reading thread) to the user-interface thread: a fixed ring
// with one writer and one reader and no locks, so the writer never waits
// and never allocates. A full ring drops the newest message.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

#include "platform/midi_message.h"

namespace korvan {

class CMidiQueue {
  public:
    static constexpr size_t kCapacity = 1024;  // a power of two

    // Writer's thread only. False when the ring was full.
    bool Push(const CMidiMessage& message) {
        const size_t head = head_.load(std::memory_order_relaxed);
        const size_t tail = tail_.load(std::memory_order_acquire);
        if (head - tail >= kCapacity) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        slots_[head & (kCapacity - 1)] = message;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    // Reader's thread only. False when nothing waits.
    bool Pop(CMidiMessage& message) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        const size_t head = head_.load(std::memory_order_acquire);
        if (tail == head) return false;
        message = slots_[tail & (kCapacity - 1)];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    // Messages lost to a full ring so far.
    size_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

  private:
    static_assert((kCapacity & (kCapacity - 1)) == 0);
    std::array<CMidiMessage, kCapacity> slots_{};
    std::atomic<size_t> head_{0};
    std::atomic<size_t> tail_{0};
    std::atomic<size_t> dropped_{0};
};

}  // namespace korvan
