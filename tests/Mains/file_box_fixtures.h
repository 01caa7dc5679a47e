// Shared pieces of the file box, track finder and file command tests: a temp
// folder per test, small track files made from shaped audio, and a dialog
// runner whose answers the test scripts.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Engine/track_file.h"
#include "Engine/trk.h"
#include "Mains/dialog_runner.h"
#include "Mains/file_box.h"
#include "Mains/quick_browse.h"
#include "Mains/track_finder.h"
#include "platform/dialog_host.h"
#include "platform/display_surface.h"
#include "platform/window_messages.h"
#include "support/fixture_bytes.h"

#include <SDL.h>
#include <cstdlib>
#include <memory>

namespace korvan::test {

namespace fs = std::filesystem;

// A folder of its own for the running test, removed afterwards.
class TempFolder {
  public:
    TempFolder() {
        path_ = fs::temp_directory_path() /
                ("korvan-files-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }
    // The folder in the program's form, ending in "/".
    std::string Folder() const { return path_.string() + "/"; }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

inline void Touch(const fs::path& file, const std::string& text = "x") {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

inline std::vector<uint8_t> ShapedWave(int frames) {
    Bytes b;
    const uint32_t length = uint32_t(frames) * 2;
    b.text("RIFF").u32(36 + length).text("WAVEfmt ").u32(16);
    b.u16(1).u16(1).u32(44100).u32(88200).u16(2).u16(16);
    b.text("data").u32(length);
    for (int i = 0; i < frames; ++i)
        b.u16(uint16_t(int16_t(std::lround(7000 * std::sin(i * 0.03) + 2500 * std::sin(i * 0.7)))));
    return b.data;
}

// A small track file `name`.trk in `folder`, made from shaped audio.
inline std::string MakeTrackFile(const fs::path& folder, const std::string& name,
                                 int frames = 4410) {
    fs::create_directories(folder);
    const std::string wave = (folder / (name + ".wav")).string();
    const auto bytes = ShapedWave(frames);
    std::ofstream(wave, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    CTrk t;
    EXPECT_EQ(t.CreateFromWave(wave, 1), 0);
    t.autoPitch = 0;
    t.autoTime = 0;
    fs::remove(wave);
    const std::string path = (folder / (name + ".trk")).string();
    WriteTrackFile(t, path);
    return path;
}

// Answers each box with the next scripted step of its kind; a box with no
// step left is closed as the user would close it with Escape.
class ScriptedRunner : public CDialogRunner {
  public:
    std::deque<std::function<void(CFileBoxModel&)>> fileBoxes;
    std::deque<std::function<void(CMissingTrackModel&)>> missingTracks;
    std::deque<std::function<void(CNoticeModel&)>> notices;
    std::deque<std::function<void(CQuickBrowseMenuModel&)>> menus;

    // What was shown, in order.
    std::vector<std::string> shown;
    std::vector<CFileBoxOptions> fileBoxOptions;
    std::vector<std::vector<std::string>> menuEntries;

    void Run(CFileBoxModel& m) override {
        shown.push_back("file box");
        fileBoxOptions.push_back(m.Options());
        Answer(fileBoxes, m);
    }
    void Run(CMissingTrackModel& m) override {
        shown.push_back(std::string(CMissingTrackModel::kCaption) + " " + m.FileName());
        Answer(missingTracks, m);
    }
    void Run(CNoticeModel& m) override {
        shown.push_back(m.Caption());
        Answer(notices, m);
    }
    void Run(CQuickBrowseMenuModel& m) override {
        shown.push_back("menu " + m.Caption());
        menuEntries.push_back(m.Entries());
        Answer(menus, m);
    }

  private:
    template <class Model>
    static void Answer(std::deque<std::function<void(Model&)>>& steps, Model& m) {
        if (!steps.empty()) {
            auto step = std::move(steps.front());
            steps.pop_front();
            step(m);
        }
        while (!m.IsDone()) m.OnEscape();
    }
};

// A file box step: the typed name, then OK.
inline std::function<void(CFileBoxModel&)> TypeAndAccept(const std::string& text) {
    return [text](CFileBoxModel& m) {
        m.SetFileNameText(text);
        m.Accept();
    };
}

// The studio's arrangement on the offscreen display: a window, a page behind
// the boxes and the dialog host, so views can be driven by injected clicks.
class HostedBoxes {
  public:
    HostedBoxes() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_RENDER_DRIVER", "software", 0);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
        ok = window.Create({}) && display.Open(window.SdlWindow(), 640, 480);
        if (!ok) return;
        display.CreatePrimary(CPixelFormat::rgb565);
        display.Primary()->Fill(nullptr, PackPixel(CPixelFormat::rgb565, {20, 60, 90}));
        host = std::make_unique<CDialogHost>(&window, display.Renderer(),
                                             [this] { return display.RenderFrame(); });
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // A click at the centre of the dialog item `name`; false when the box
    // has not drawn it.
    bool Click(const std::string& name) {
        CDialogHost::CItemRect rect;
        if (!host->ItemRect(name, rect)) return false;
        int x, y;
        host->RendererToWindow(rect.CentreX(), rect.CentreY(), x, y);
        SDL_Event move{};
        move.type = SDL_MOUSEMOTION;
        move.motion.x = x;
        move.motion.y = y;
        CMainWindow::PushSdlEvent(move);
        for (bool down : {true, false}) {
            SDL_Event button{};
            button.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            button.button.button = SDL_BUTTON_LEFT;
            button.button.state = down ? SDL_PRESSED : SDL_RELEASED;
            button.button.clicks = 1;
            button.button.x = x;
            button.button.y = y;
            CMainWindow::PushSdlEvent(button);
        }
        return true;
    }
    // Clicks the named items one after another, a few frames apart, and
    // presses Escape when the box is still open long after.
    void ClickInTurn(std::vector<std::string> names) {
        host->SetFrameHook([this, names](int frame) {
            CDialogHost::CItemRect rect;
            if (!watch.empty() && host->ItemRect(watch, rect)) {
                watched = rect;
                sawWatch = true;
            }
            const int step = frame / 5 - 1;
            if (frame % 5 == 0 && step >= 0 && step < int(names.size()))
                clicked.push_back(Click(names[size_t(step)]));
            if (frame > 300) {
                SDL_Event key{};
                key.type = SDL_KEYDOWN;
                key.key.state = SDL_PRESSED;
                key.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
                CMainWindow::PushSdlEvent(key);
            }
        });
    }

    bool ok = false;
    std::vector<bool> clicked;
    // An item whose place is kept from the frames (renderer pixels).
    std::string watch;
    CDialogHost::CItemRect watched;
    bool sawWatch = false;
    CMainWindow window;
    CDisplay display;
    std::unique_ptr<CDialogHost> host;
};

}  // namespace korvan::test
