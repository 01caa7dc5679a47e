/*
 * Turns the driver type in the process settings into a mixer type and two flags, and the fill
 * calls branch on those flags: numbered devices are skipped, the low-latency driver is fed by
 * elapsed time, and the rest get amounts taken from the latency settings. SetDriver has to run
 * before a fill, which OpenOutput sees to. After an open or a fill the mixer's error is read; a
 * value over 256 counts as failure and, outside a probe, shows a message and closes the output.
 * Probing writes its candidates into the same settings, so the next OpenOutput picks up the one
 * that worked.
 */
#include "platform/audio_output.h"

#include <SDL.h>

#include <chrono>
#include <cstring>

#include "platform/message_box.h"
#include "platform/mixer.h"
#include "platform/mixer_output.h"
#include "platform/process_settings.h"
#include "platform/string_table.h"

namespace korvan {

namespace {

constexpr int kTroubleFillingMixer = 391;
constexpr int kTroublePlayingAudio = 396;
constexpr int kNoFillYet = -1;

uint32_t SteadyMilliseconds() {
    using namespace std::chrono;
    // The cut to 32 bits wraps after about 49.7 days, so only differences between two readings
    // mean anything.
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void ShowTroubleFilling(int error) {
    ShowInfo(FormatText(LoadStringById(kTroubleFillingMixer).c_str(), error));
}

}  // namespace

CAudioOutput::CAudioOutput(int32_t& outputOpen, int32_t& driverIsWave, int32_t& driverIsAsio,
                           int32_t& lastFillTime)
    : outputOpen(outputOpen),
      driverIsWave(driverIsWave),
      driverIsAsio(driverIsAsio),
      lastFillTime(lastFillTime),
      clock(SteadyMilliseconds) {}

void CAudioOutput::SetClock(std::function<uint32_t()> newClock) {
    // An empty function puts the steady clock back, so TimedFill can call the clock without a
    // check.
    clock = newClock ? std::move(newClock) : std::function<uint32_t()>(SteadyMilliseconds);
}

void CAudioOutput::SetEffectsRestart(std::function<void()> restart) {
    effectsRestart = std::move(restart);
}

int CAudioOutput::SetDriver(int type) {
    const CProcessSettings& settings = GetProcessSettings();
    SetMixerType(type);
    if (type == kMixerTypeNumbered) {
        WAVE_SetMixerParams(settings.audioDevice, settings.latencyMax, settings.latencyMax, 0);
        driverIsWave = 1;
        driverIsAsio = 0;
    } else if (type == kMixerTypeLowLatency) {
        ASIO_SetMixerParams(settings.audioDevice, settings.latencyMax, 0, 0);
        driverIsAsio = 1;
        driverIsWave = 0;
    } else {
        driverIsWave = 0;
        driverIsAsio = 0;
    }
    return 0;
}

void CAudioOutput::RestartEffects() {
    MixerInitRealTimeDSP();
    if (effectsRestart) effectsRestart();
}

int CAudioOutput::OpenOutput() {
    SetDriver(GetProcessSettings().audioDriver);
    // Forgets the previous stream's fill time, so the time the output stood closed is not counted
    // as sound to queue.
    lastFillTime = kNoFillYet;
    RestartEffects();
    // Set ahead of the open; the failure path below clears it again through CloseOutput.
    outputOpen = 1;
    MixerOpenDS(mainWindow);
    const int error = MixerError();
    if (error > 256) {
        ShowTroubleFilling(error);
        CloseOutput();
        return 0;
    }
    return 1;
}

int CAudioOutput::ProbeOutput() {
    SetDriver(GetProcessSettings().audioDriver);
    MixerOpenDS(mainWindow);
    // Read before the close, so the result judges the open alone. The driver flags stay as
    // SetDriver left them, while outputOpen and lastFillTime are not touched.
    const int error = MixerError();
    MixerCloseDS();
    return error <= 256 ? 1 : 0;
}

void CAudioOutput::CloseOutput() {
    MixerCloseDS();
    outputOpen = 0;
}

int CAudioOutput::FillWith(uint16_t amountMs, uint16_t targetMs) {
    if (outputOpen != 1) return 0;
    const int blocks = MixerFillDS(amountMs, targetMs);
    if (MixerError() > 256) {
        // The text has no place for the error number.
        ShowInfo(LoadStringById(kTroublePlayingAudio));
        CloseOutput();
    }
    // After an error this is still the mixer's count, though the output is now closed.
    return blocks;
}

int CAudioOutput::Fill() {
    if (driverIsWave) return 0;
    if (driverIsAsio) return TimedFill();
    const CProcessSettings& settings = GetProcessSettings();
    return FillWith(static_cast<uint16_t>(settings.latencyFill),
                    static_cast<uint16_t>(settings.latencyNormal));
}

int CAudioOutput::FillStep(bool most) {
    if (driverIsWave) return 0;
    if (driverIsAsio) return TimedFill();
    const CProcessSettings& settings = GetProcessSettings();
    // One millisecond is less than a block: the mixer takes one.
    return FillWith(1, static_cast<uint16_t>(most ? settings.latencyMax : settings.latencyNormal));
}

int CAudioOutput::FillMax() {
    if (driverIsWave) return 0;
    if (driverIsAsio) return TimedFill();
    const uint16_t most = static_cast<uint16_t>(GetProcessSettings().latencyMax);
    return FillWith(most, most);
}

int CAudioOutput::TimedFill() {
    const CProcessSettings& settings = GetProcessSettings();
    const uint32_t now = clock();
    uint16_t amount = 0;
    if (lastFillTime == kNoFillYet) {
        lastFillTime = static_cast<int32_t>(now);
        amount = static_cast<uint16_t>(settings.latencyNormal);
    } else {
        // Unsigned subtraction stays right across the clock's wrap: from 0xFFFFFFF0 to 0x10 gives
        // 32 ms.
        amount = static_cast<uint16_t>(now - static_cast<uint32_t>(lastFillTime));
    }
    // Returning here leaves lastFillTime alone, so short waits add up: with latencyFill 6, a call
    // after 4 ms queues nothing and one 3 ms later asks for 7 ms.
    if (amount < settings.latencyFill || outputOpen == 0) return 0;
    const int blocks = MixerFillDS(amount, static_cast<uint16_t>(settings.latencyMax));
    lastFillTime = static_cast<int32_t>(now);
    const int error = MixerError();
    if (error > 256) {
        ShowTroubleFilling(error);
        CloseOutput();
    }
    return blocks;
}

int CAudioOutput::ProbeAudioDriver() {
    struct Step {
        int16_t driver, fill, normal, most, device;
    };
    // Each row keeps fill <= normal <= most. TimedFill's first call asks for the normal amount and
    // would queue nothing if that were below fill.
    static constexpr Step steps[] = {
        {kMixerTypeDefault, 6, 8, 12, 0},
        {kMixerTypeLowLatency, 6, 16, 16, 0},
        {kMixerTypeNumbered, 12, 12, 12, -1},
    };
    CProcessSettings& settings = GetProcessSettings();
    for (const Step& step : steps) {
        // The settings must be written before the test, because ProbeOutput reads driver, device
        // and latencies from them. When every step fails, the last row's values stay in force.
        settings.audioDriver = step.driver;
        settings.latencyFill = step.fill;
        settings.latencyNormal = step.normal;
        settings.latencyMax = step.most;
        settings.audioDevice = step.device;
        const bool works =
            step.driver == kMixerTypeDefault ? CheckDefaultOutput() : ProbeOutput() == 1;
        if (works) return 1;
    }
    ShowInfo(
        "Your default sound card could not be openned with DirectSound, ASIO, or Windows "
        "drivers!");
    return 0;
}

std::vector<std::string> CAudioOutput::DeviceList(int) {
    // Both the numbered devices and the low-latency list are the system's
    // output devices; only the buffering differs.
    return CMixerOutput::DeviceNames();
}

bool CAudioOutput::CheckDefaultOutput() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    // The dummy driver stands in for a sound card that is not there, as an
    // emulated driver would.
    const char* driver = SDL_GetCurrentAudioDriver();
    bool works = driver != nullptr && std::strcmp(driver, "dummy") != 0;
    if (works) {
        SDL_AudioSpec want{};
        want.freq = kMixerRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 256;
        // No device name means the system default, and with no changes allowed SDL converts from
        // the wanted format itself, so a card with another native format still passes. The device
        // opens paused and is closed unplayed.
        SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        works = device != 0;
        if (device != 0) SDL_CloseAudioDevice(device);
    }
    // SDL counts subsystem starts, so this undoes only the one above and leaves audio started
    // elsewhere running.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return works;
}

}  // namespace korvan
