// `korvan render MIX OUT`: exports the recorded performance of a mix through
// the same code as the Export command, without a display or a dialog. The
// kind of export follows OUT's extension; each kind is one line of
// kRenderKinds (cli_handlers.h) and a renderer (the wave one is here, the
// others in cli_render_formats.cpp).
// A track the mix names but that is not found is given up after the
// automatic search, and the render then fails unless --allow-missing is
// given; message boxes print to stderr.
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <string>

#include "Engine/real_time_dsp.h"
#include "Engine/song.h"
#include "Engine/synth.h"
#include "Mains/cli_handlers.h"
#include "Mains/cli_render_formats.h"
#include "Mains/mix_commands.h"
#include "Mains/preferences.h"
#include "Mains/wave_export.h"
#include "platform/atomic_file.h"
#include "platform/level_tables.h"
#include "platform/mixer.h"
#include "platform/paths.h"
#include "platform/process_settings.h"

namespace korvan {

int RenderWaveFile(CSong& song, const std::string& path, CExportProgress* progress, std::ostream&) {
    return ExportWave(song, path, progress) == 0 ? 0 : 1;
}

namespace {

// A bar on stderr that fills over the performance; only on a terminal.
class CTerminalProgress : public CExportProgress {
  public:
    static constexpr int kWidth = 20;
    explicit CTerminalProgress(std::ostream& err) : err_(err) {}
    void StepProgress() override {
        if (steps_ < kWidth) ++steps_;
        Draw();
    }
    void EndProgress() override {
        if (!drawn_) return;
        steps_ = kWidth;
        Draw();
        err_ << "\n";
        drawn_ = false;
    }

  private:
    void Draw() {
        err_ << "\rrendering [" << std::string(size_t(steps_), '#')
             << std::string(size_t(kWidth - steps_), '.') << "] " << std::setw(3)
             << steps_ * 100 / kWidth << "%" << std::flush;
        drawn_ = true;
    }
    std::ostream& err_;
    int steps_ = 0;
    bool drawn_ = false;
};

}  // namespace

int RunRenderCommand(const CCommandArgs& command) {
    // MIX and OUT are the first two arguments that are not options; after
    // "--" every argument is a file name.
    std::vector<std::string> files, options;
    bool allowMissing = false;
    for (size_t i = 0, optionsEnd = command.args.size(); i < command.args.size(); ++i) {
        const std::string& a = command.args[i];
        if (optionsEnd == command.args.size() && a == "--")
            optionsEnd = i;
        else if (i > optionsEnd || a.empty() || a[0] != '-' || a == "-")
            files.push_back(a);
        else if (a == "--allow-missing")
            allowMissing = true;
        else {
            options.push_back(a);
            // An option's value is never a file name.
            if (i + 1 < command.args.size()) options.push_back(command.args[++i]);
        }
    }
    if (files.size() != 2) return CommandUsageError(command, "render");
    const std::string& mixPath = files[0];
    const std::string& outPath = files[1];
    std::ostream& err = command.err;

    const std::string ext = LowerExtension(outPath);
    const CRenderKind* kind = nullptr;
    for (const CRenderKind& k : kRenderKinds)
        if (ext == k.extension) kind = &k;
    if (!kind) {
        err << "korvan render: " << outPath << ": cannot render to "
            << (ext.empty() ? std::string("a file without an extension") : "\"" + ext + "\" files")
            << " (known:";
        for (const CRenderKind& k : kRenderKinds)
            err << " " << k.extension << " (" << k.what << ")";
        err << ")\n";
        return kExitUsage;
    }
    if (!TakeRenderOptions(ext, options, command.out, err)) return kExitUsage;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(mixPath, ec)) {
        err << "korvan render: " << mixPath << ": no such mix file\n";
        return 1;
    }

    // What start-up would have set: the preferences with the performance
    // settings they name, the level tables, the effects if the processor
    // can run them, and the mixer.
    std::string mixFolder;
    LoadPreferences(ProgDir(), mixFolder);
    GetLevelTables();
    CProcessSettings& settings = GetProcessSettings();
    settings.fxAvailable = ProcessorHasStreamingSimd() ? 1 : 0;
    MixerOpen(settings.maxVoices, settings.use44k ? kMixerRate : kMixerHalfRate);

    CSynth synth;
    CMixCommands commands;
    commands.SetSongPoolBytes(0);
    if (commands.LoadMixFile(mixPath) != 1 || !commands.Song()) {
        err << "korvan render: " << mixPath << ": the mix could not be read\n";
        return 1;
    }
    // A track that did not load would be silence in the file.
    for (const auto& track : commands.TracksNotLoaded())
        err << "korvan render: " << mixPath << ": track " << track.path << " " << track.reason
            << "\n";
    if (!commands.TracksNotLoaded().empty() && !allowMissing) {
        err << "korvan render: " << outPath
            << ": not written, the mix did not load whole (--allow-missing renders without "
               "those tracks)\n";
        return 1;
    }
    CSong& song = *commands.Song();
    song.SetSynth(&synth);
    if (!song.sessionList.HasPerformance()) {
        err << "korvan render: " << mixPath << ": the mix holds no recorded performance\n";
        return 1;
    }

    // An interrupted render leaves no temporary file behind.
    RemovePendingSavesOnSignals("korvan render");
    CTerminalProgress bar(err);
    const bool terminal = ::isatty(STDERR_FILENO) == 1 && &err == &std::cerr;
    const int result = kind->render(song, outPath, terminal ? &bar : nullptr, err);
    if (result != 0) {
        err << "korvan render: " << outPath << ": not written\n";
        return 1;
    }
    return 0;
}

}  // namespace korvan
