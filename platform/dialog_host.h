// The modal dialog host. A dialog is a model (its state and actions, which
// tests drive without a display) and a view that draws the model with Dear
// ImGui and calls its actions. The host runs a loop of its own while the
// dialog is open: each frame shows the current page as the backdrop and the
// dialog centred over it. The idle step does not run and no message reaches
// the window procedure, so nothing re-enters the song while a box is open (a
// box may be shown from inside the song's update). Window events that arrive
// meanwhile (activation, a request to close) are kept for the window and
// handled after the dialog; a request to close also cancels the dialog.
// User-interface thread only.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct SDL_Renderer;
union SDL_Event;

namespace korvan {

class CMainWindow;

class CDialogModel {
  public:
    virtual ~CDialogModel() = default;
    virtual std::string Caption() const = 0;
    // Enter presses the default button; Escape (and a request to close the
    // window) cancels. Both do nothing unless a dialog says otherwise.
    virtual void OnEnter() {}
    virtual void OnEscape() {}
    virtual void OnCloseRequest() { OnEscape(); }

    bool IsDone() const { return done_; }
    int Result() const { return result_; }
    void End(int result) {
        done_ = true;
        result_ = result;
    }

  private:
    bool done_ = false;
    int result_ = 0;
};

class CDialogView {
  public:
    virtual ~CDialogView() = default;
    // Draws the controls inside the dialog's window, once per frame.
    virtual void Draw() = 0;
};

// Views name their controls after drawing them, so tests (and scripts) can
// find where a button is: the rectangle of the item ImGui drew last, in
// renderer pixels, recorded for the dialog being drawn.
void NoteDialogItem(const std::string& name);

class CDialogHost {
  public:
    // Draws the current page into the renderer without presenting it (the
    // display's RenderFrame); false leaves a black backdrop.
    using Backdrop = std::function<bool()>;
    // Called after each frame is shown, with the frame's number from 0 (tests
    // give input there).
    using FrameHook = std::function<void(int frame)>;

    struct CItemRect {
        float left = 0, top = 0, right = 0, bottom = 0;
        float CentreX() const { return (left + right) / 2; }
        float CentreY() const { return (top + bottom) / 2; }
    };

    // `window` may be null (no key state to keep, no window events to keep).
    CDialogHost(CMainWindow* window, SDL_Renderer* renderer, Backdrop backdrop);
    ~CDialogHost();
    CDialogHost(const CDialogHost&) = delete;
    CDialogHost& operator=(const CDialogHost&) = delete;

    bool CanShow() const { return renderer_ != nullptr; }
    // Runs the dialog until its model ends; returns the model's result. A
    // dialog shown from inside another is drawn over it.
    int RunModal(CDialogModel& model, CDialogView& view);
    int Depth() const { return depth_; }

    void SetFrameHook(FrameHook hook) { frameHook_ = std::move(hook); }
    // Writes the next frame of the open dialog, backdrop included, as a PNG.
    void ScreenshotNextFrame(std::string path) { screenshotPath_ = std::move(path); }
    // Where the innermost open dialog drew the item `name` in its last frame.
    bool ItemRect(const std::string& name, CItemRect& rect) const;
    // Window coordinates to renderer pixels (they differ on high-density
    // screens); tests place mouse events with it.
    void RendererToWindow(float x, float y, int& windowX, int& windowY) const;

  private:
    bool HandleEvent(const SDL_Event& event, CDialogModel& model, bool& closeRequested);
    void DrawFrame(CDialogModel& model, CDialogView& view);

    CMainWindow* window_;
    SDL_Renderer* renderer_;
    Backdrop backdrop_;
    FrameHook frameHook_;
    int depth_ = 0;
    std::string screenshotPath_;
    std::deque<std::map<std::string, CItemRect>> items_;  // one per open dialog
};

}  // namespace korvan
