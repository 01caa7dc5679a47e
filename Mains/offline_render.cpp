#include "Mains/offline_render.h"

#include <algorithm>

#include "Engine/real_time_dsp_presets.h"
#include "Engine/render_length.h"
#include "Engine/song.h"
#include "Engine/song_effects.h"
#include "Engine/song_render_scope.h"
#include "Mains/wave_export.h"
#include "platform/mixer.h"
#include "platform/process_settings.h"

namespace korvan {

namespace {

constexpr uint32_t kProgressSteps = 20;
constexpr uint32_t kNoTick = 0xFFFFFFFFu;

// The render's stand-in for the song's effect hooks: the replay follows the
// block clock, never the wall clock, so the effect pad's recording lands on
// the same block however fast the render runs.
class CBlockClockEffects : public CSongEffects {
  public:
    explicit CBlockClockEffects(CRealTimeDSPPresets& presets) : presets_(presets) {}
    void SetTempo(double bpm) override { presets_.SetTempo(float(bpm)); }
    void StartFxRecording() override {}
    void StartFxReplay() override {}
    void ReplayNow() override { presets_.ReplayUntil(renderMs); }
    void ClearFxRecordingMark() override {}
    void ClearFxEvents() override {}
    uint32_t renderMs = 0;

  private:
    CRealTimeDSPPresets& presets_;
};

// The wait cursor and the progress bar for the render's length.
class CProgressScope {
  public:
    explicit CProgressScope(CExportProgress* progress) : progress_(progress) {
        if (progress_) progress_->ShowWaitCursor(true);
    }
    ~CProgressScope() {
        if (progress_) {
            progress_->EndProgress();
            progress_->ShowWaitCursor(false);
        }
    }
    CProgressScope(const CProgressScope&) = delete;
    CProgressScope& operator=(const CProgressScope&) = delete;

  private:
    CExportProgress* progress_;
};

}  // namespace

bool OpenMixerForRender() {
    MixerClose();
    MixerOpen(GetProcessSettings().maxVoices, kMixerRate);
    return MixerError() < 256;
}

bool ReopenStudioMixer() {
    const CProcessSettings& settings = GetProcessSettings();
    MixerClose();
    MixerOpen(settings.maxVoices, settings.use44k ? kMixerRate : kMixerHalfRate);
    if (MixerError() >= 256) return false;
    if (settings.mmxEnabled)
        MixerEnableMMX();
    else
        MixerDisableMMX();
    return true;
}

RenderEnd RenderPerformance(CSong& song, const CRenderRequest& request,
                            const CRenderBlockSink& sink) {
    CRealTimeDSPPresets& presets = FxPresets();
    CBlockClockEffects effects(presets);
    // The song is put back before the progress ends.
    CProgressScope shown(request.progress);
    CSongRenderScope render(song, effects);
    if (!render.Start()) return RenderEnd::notStarted;

    MixerInitRealTimeDSP();
    presets.SetTempo(song.tempo);
    presets.SendCurrent();
    presets.StartFxReplay();

    const uint32_t step = request.progressTicks / kProgressSteps;
    uint32_t threshold = 0;
    double ticks = 0.0;
    uint32_t tick = 0;
    uint64_t blocks = 0;
    bool ticking = true;
    uint64_t ringOutBlocks = 0;
    const uint32_t lastTick = std::min(request.lengthTicks, RenderLastTick(song));
    for (;;) {
        if (ticking) {
            effects.renderMs = RenderTimeMs(blocks);
            render.Tick(tick);
            ticks += double(song.ticksPerMs) * kMixerBlockMilliseconds;
            tick = ticks < double(kNoTick) ? uint32_t(ticks) : kNoTick;
            if (request.progress && request.progressTicks && threshold < tick) {
                request.progress->StepProgress();
                threshold += step ? step : kNoTick - threshold;
            }
        }
        uint8_t block[kMixerBlockBytes];
        MixerSynthesizeBlock(block);
        presets.ReplayUntil(RenderTimeMs(blocks));
        MixerProcessBuffer(block);
        ++blocks;
        if (!sink(block, blocks)) return RenderEnd::stopped;

        // The song has nothing more to say after its stop request; ticking on
        // would only let a player that never stops start new voices.
        if (song.stopRequested) ticking = false;
        const bool ended = song.stopRequested || tick > lastTick;
        if (!ended) continue;
        // Past its length a song that never asked for a stop (a damaged list)
        // is ticked no more either, and no voice rings out for ever.
        ticking = false;
        if (MixerActiveVoices() < 1 || RenderTimeMs(++ringOutBlocks) >= kRingOutLimitMs)
            return RenderEnd::done;
    }
}

}  // namespace korvan
