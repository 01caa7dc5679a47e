// The wave input over JACK: the studio's JACK client gets an input pair
// ("in_1", "in_2"). JACK's process thread only copies each cycle into a
// ring; the input's own thread converts the pair to the asked format (mono
// is the pair's average) and rate, fills the queued buffers in order under
// the input's lock and posts each full one to the user-interface thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/jack_client.h"
#include "platform/rate_converter.h"
#include "platform/wave_input.h"

namespace korvan {

namespace {

// What the ring holds, in server frames, while the input's thread is late.
constexpr size_t kRingSeconds = 2;
// The input's thread wakes this often to move the ring's frames on.
constexpr auto kMovePeriod = std::chrono::milliseconds(5);
// The most server frames moved in one go; Open sizes the converter and both work buffers from it.
constexpr size_t kMoveFrames = 1024;

// One writer (JACK's process thread), one reader (the input's thread).
class CFrameRing {
  public:
    // Reallocates the storage, so it runs in Open before the cycle callback and the input's thread
    // exist. One slot always stays empty, so that equal indices mean empty and not full: two
    // seconds at 48000 Hz give 96000 slots, of which 95999 can be filled.
    void Prepare(size_t frames) {
        data.assign(frames * 2, 0.0f);
        head.store(0);
        tail.store(0);
    }
    // Drops what is held by moving the read end up to the write end; head belongs to the writer
    // and is left alone. As tail belongs to the reader, Start calls this under the lock that Move
    // holds while it reads.
    void Clear() { tail.store(head.load()); }
    // Thread: JACK's process thread. Frames that do not fit are lost.
    void Write(const float* left, const float* right, size_t frames) {
        const size_t size = data.size() / 2;
        size_t at = head.load(std::memory_order_relaxed);
        // Adding size first keeps the unsigned difference from wrapping. With size 8, head 2 and
        // tail 6, (2 + 8 - 6) % 8 is 4 frames held, which leaves room for 3.
        const size_t room = size - 1 - (at + size - tail.load(std::memory_order_acquire)) % size;
        frames = std::min(frames, room);
        for (size_t i = 0; i < frames; ++i) {
            data[2 * at] = left[i];
            data[2 * at + 1] = right[i];
            at = (at + 1) % size;
        }
        // The release store comes after the samples are written, so a reader that sees the new
        // head through its acquire load also sees the frames before it.
        head.store(at, std::memory_order_release);
    }
    size_t Read(float* frames, size_t most) {
        const size_t size = data.size() / 2;
        size_t at = tail.load(std::memory_order_relaxed);
        const size_t held = (head.load(std::memory_order_acquire) + size - at) % size;
        const size_t n = std::min(most, held);
        for (size_t i = 0; i < n; ++i) {
            frames[2 * i] = data[2 * at];
            frames[2 * i + 1] = data[2 * at + 1];
            at = (at + 1) % size;
        }
        // Gives the slots back only once they are copied out; moved earlier, the writer could
        // overwrite frames still being read.
        tail.store(at, std::memory_order_release);
        return n;
    }

  private:
    std::vector<float> data;
    std::atomic<size_t> head{0}, tail{0};
};

int16_t ToSample(float value) {
    // Full scale is lopsided in 16 bits: -1.0 becomes -32768, while 1.0 scales to 32768 and is
    // held at 32767. The clamp comes before the cast because an out-of-range float to integer
    // conversion is undefined.
    const float scaled = std::round(value * 32768.0f);
    return int16_t(std::clamp(scaled, -32768.0f, 32767.0f));
}

class CJackWaveInput : public CWaveInput {
  public:
    ~CJackWaveInput() override { Close(); }

    bool Open(const CWaveInFormat& format) override {
        Close();
        if (format.bitsPerSample != 16 || format.channels < 1 || format.channels > 2 ||
            format.rate <= 0)
            return false;
        CJackClient& jack = CJackClient::Get();
        if (!jack.Acquire()) return false;
        channels_ = format.channels;
        const uint32_t serverRate = jack.SampleRate();
        ring_.Prepare(size_t(serverRate) * kRingSeconds);
        // The conversion runs in stereo even for a mono format; Deliver mixes the pair down
        // afterwards.
        converter_.Prepare(int(serverRate), format.rate, 2, kMoveFrames);
        // Room for one converted chunk, rounded up with 4 frames to spare. From 48000 to 44100 Hz,
        // 1024 frames become 940.8, so 945 frames or 1890 floats are set aside, and samples_
        // reserves as many so that Deliver need not grow it.
        const double most = std::ceil(double(kMoveFrames) * format.rate / serverRate) + 4;
        converted_.assign(size_t(most) * 2, 0.0f);
        moving_.assign(kMoveFrames * 2, 0.0f);
        samples_.reserve(converted_.size());
        ports_[0] = jack.RegisterPort("in_1", CJackClient::PortKind::audio,
                                      CJackClient::PortDirection::input);
        ports_[1] = jack.RegisterPort("in_2", CJackClient::PortKind::audio,
                                      CJackClient::PortDirection::input);
        // Set before the check below, since Close returns early without it and would leave the
        // client held and a registered port behind.
        acquired_ = true;
        // The callback is added only when both ports exist, because Cycle uses them without
        // checking their numbers.
        if (ports_[0] < 0 || ports_[1] < 0 || (cycle_ = jack.AddCycleCallback(&Cycle, this)) < 0) {
            Close();
            return false;
        }
        if (CJackClient::ConnectAsked()) jack.ConnectToSystem({ports_[0], ports_[1]});
        // An earlier Close leaves stop_ true, which would end the new thread at its first wait. No
        // lock is needed as the thread does not exist yet.
        stop_ = false;
        mover_ = std::thread([this] { Move(); });
        return true;
    }

    bool IsOpen() const override { return acquired_; }

    bool Prepare(CWaveInBuffer& buffer) override {
        if (!acquired_ || buffer.data.empty()) return false;
        buffer.prepared = true;
        return true;
    }

    bool Unprepare(CWaveInBuffer& buffer) override {
        buffer.prepared = false;
        return true;
    }

    // The queue keeps the bare pointer, so the buffer must stay alive and in place until it is
    // handed back or the input is closed. Unprepare does not take it out of the queue.
    bool AddBuffer(CWaveInBuffer& buffer) override {
        if (!acquired_ || !buffer.prepared) return false;
        std::lock_guard<std::mutex> guard(lock_);
        buffer.bytesRecorded = 0;
        buffer.done = false;
        queue_.push_back(&buffer);
        return true;
    }

    bool Start() override {
        if (!acquired_) return false;
        std::lock_guard<std::mutex> guard(lock_);
        // The ring and the converter are emptied before capturing is switched on, so a new
        // recording does not begin with sound left from the last one.
        ring_.Clear();
        converter_.Reset();
        capturing_.store(true);
        return true;
    }

    bool Reset() override {
        if (!acquired_) return false;
        capturing_.store(false);
        std::lock_guard<std::mutex> guard(lock_);
        // Buffers come back in queue order, full or not. A partly filled front buffer keeps its
        // bytesRecorded count, and untouched ones report 0.
        for (CWaveInBuffer* buffer : queue_) HandBack(*buffer);
        queue_.clear();
        return true;
    }

    // Ends the input's thread first, then the callback, then the ports the callback reads. Queued
    // buffers are dropped without being marked done or posted, so a caller that wants them back
    // calls Reset first. A second call finds nothing to do.
    void Close() override {
        capturing_.store(false);
        if (mover_.joinable()) {
            {
                // The lock must be released again before the join, because Move needs it to wake
                // up and see stop_.
                std::lock_guard<std::mutex> guard(lock_);
                stop_ = true;
            }
            wake_.notify_all();
            mover_.join();
        }
        if (!acquired_) return;
        CJackClient& jack = CJackClient::Get();
        jack.RemoveCycleCallback(cycle_);
        cycle_ = -1;
        for (int& port : ports_) {
            jack.UnregisterPort(port);
            port = -1;
        }
        jack.Release();
        acquired_ = false;
        std::lock_guard<std::mutex> guard(lock_);
        queue_.clear();
    }

  private:
    // Both callers hold lock_, so the buffer is marked done before another AddBuffer can queue it
    // again.
    static void HandBack(CWaveInBuffer& buffer) {
        buffer.done = true;
        CMainWindow::PostFromAnyThread(MM_WIM_DATA, buffer.id);
    }

    // Thread: JACK's process thread.
    static void Cycle(void* self, uint32_t frames) {
        auto& input = *static_cast<CJackWaveInput*>(self);
        // Until Start and after Reset the cycle is skipped, so the ring does not fill with sound
        // nobody asked for. This thread does not take lock_, which Move may hold for a whole
        // conversion.
        if (!input.capturing_.load()) return;
        CJackClient& jack = CJackClient::Get();
        const auto* left = static_cast<const float*>(jack.PortBuffer(input.ports_[0], frames));
        const auto* right = static_cast<const float*>(jack.PortBuffer(input.ports_[1], frames));
        if (left == nullptr || right == nullptr) return;
        input.ring_.Write(left, right, frames);
    }

    // Thread: the input's own, while it is open.
    void Move() {
        std::unique_lock<std::mutex> guard(lock_);
        // The wait gives lock_ up while it sleeps and holds it again for the work below, so Start,
        // AddBuffer and Reset get in between rounds. It returns true only when stop_ is set; a
        // plain timeout goes on to move frames.
        while (!wake_.wait_for(guard, kMovePeriod, [this] { return stop_; })) {
            if (!capturing_.load()) continue;
            size_t read = 0;
            // Repeats until the ring is empty, so a late thread catches up in one round. The read
            // is also limited to what the converter can take, and no room there ends the loop as
            // well.
            while ((read = ring_.Read(moving_.data(), std::min(kMoveFrames, converter_.Room()))) >
                   0) {
                converter_.Push(moving_.data(), read);
                const size_t got = converter_.Pull(converted_.data(), converted_.size() / 2);
                Deliver(got);
            }
        }
    }

    // With `lock_` held: the converted frames into the queued buffers.
    void Deliver(size_t frames) {
        samples_.clear();
        for (size_t i = 0; i < frames; ++i) {
            const float left = converted_[2 * i], right = converted_[2 * i + 1];
            if (channels_ == 1) {
                samples_.push_back(ToSample(0.5f * (left + right)));
            } else {
                samples_.push_back(ToSample(left));
                samples_.push_back(ToSample(right));
            }
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(samples_.data());
        size_t left = samples_.size() * sizeof(int16_t);
        // Samples may straddle buffers. With 882 bytes to place and 500 free in the front buffer,
        // that one is filled and handed back and the other 382 open the next. A buffer that is not
        // yet full stays at the front for the next call.
        while (left > 0 && !queue_.empty()) {
            CWaveInBuffer& buffer = *queue_.front();
            const size_t room = buffer.data.size() - buffer.bytesRecorded;
            const size_t n = std::min(room, left);
            std::memcpy(buffer.data.data() + buffer.bytesRecorded, bytes, n);
            buffer.bytesRecorded += uint32_t(n);
            bytes += n;
            left -= n;
            if (buffer.bytesRecorded == buffer.data.size()) {
                queue_.pop_front();
                HandBack(buffer);
            }
        }
        // With no buffer queued the sound is lost, as with any input device.
    }

    int channels_ = 1;
    bool acquired_ = false;
    int ports_[2] = {-1, -1};
    int cycle_ = -1;
    std::atomic<bool> capturing_{false};
    CFrameRing ring_;
    CRateConverter converter_;
    std::vector<float> moving_, converted_;
    std::vector<int16_t> samples_;

    std::mutex lock_;  // the queue, the conversion and stop_
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread mover_;
    std::deque<CWaveInBuffer*> queue_;
};

}  // namespace

std::unique_ptr<CWaveInput> MakeJackWaveInput() {
    return std::make_unique<CJackWaveInput>();
}

}  // namespace korvan
