#include "platform/dialog_host.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "imgui.h"
#include "imgui_impl_sdlrenderer.h"
#include "platform/display_surface.h"
#include "platform/text_font.h"
#include "platform/window_messages.h"

namespace korvan {

namespace {

// The dialog text: the screen's face at a readable size.
constexpr float kDialogFontPixels = 16.0f;
// Frames are drawn when input arrives or at this pace while nothing happens.
constexpr int kIdleFrameMilliseconds = 33;

// The items of the dialog being drawn, for NoteDialogItem.
std::map<std::string, CDialogHost::CItemRect>* noteTarget = nullptr;
// The interface's corner in the dialog being drawn.
float interfaceLeft = 0, interfaceTop = 0;

// ImGui looks its keys up in KeysDown through this map. HandleEvent fills KeysDown by SDL
// scancode, so the values here must be scancodes too. The letters serve the text fields' select
// all, copy, paste, cut, redo and undo.
void MapImGuiKeys(ImGuiIO& io) {
    io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
    io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
    io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
    io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
    io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
    io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
    io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
    io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
    io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
    io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
    io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
    io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
    io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
    io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
}

// One ImGui context per open dialog, so a box shown from inside a dialog's
// frame starts clean and the outer frame resumes afterwards.
class CImGuiLevel {
  public:
    // `scale`: renderer pixels to a dialog unit; the font is made that much
    // larger and drawn back at its size, so the text stays sharp.
    CImGuiLevel(SDL_Renderer* renderer, float scale) {
        previous_ = ImGui::GetCurrentContext();
        context_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        MapImGuiKeys(io);
        std::string face = ResolveFontFile("Arial", false);
        if (face.empty() ||
            !io.Fonts->AddFontFromFileTTF(face.c_str(), kDialogFontPixels * scale)) {
            io.Fonts->AddFontDefault();
        } else {
            io.FontGlobalScale = 1.0f / scale;
        }
        ImGui::StyleColorsClassic();
        ImGuiStyle& style = ImGui::GetStyle();
        style.WindowRounding = 2.0f;
        style.WindowPadding = ImVec2(14, 12);
        style.ItemSpacing = ImVec2(10, 8);
        ImGui_ImplSDLRenderer_Init(renderer);
    }
    ~CImGuiLevel() {
        ImGui_ImplSDLRenderer_Shutdown();
        ImGui::DestroyContext(context_);
        ImGui::SetCurrentContext(previous_);
    }

  private:
    ImGuiContext* context_;
    ImGuiContext* previous_;
};

}  // namespace

float DialogInterfaceLeft() {
    return interfaceLeft;
}

float DialogInterfaceTop() {
    return interfaceTop;
}

CDialogHost::CLayout CDialogHost::Layout() const {
    CLayout l;
    int outW = 0, outH = 0;
    if (renderer_) SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    outW = std::max(outW, 1);
    outH = std::max(outH, 1);
    const int logicalW = window_ ? window_->ClientWidth() : outW;
    const int logicalH = window_ ? window_->ClientHeight() : outH;
    if (logicalW > 0 && logicalH > 0)
        l.scale =
            std::max(1.0f, std::min(float(outW) / float(logicalW), float(outH) / float(logicalH)));
    l.width = float(outW) / l.scale;
    l.height = float(outH) / l.scale;
    l.left = (l.width - float(logicalW)) / 2;
    l.top = (l.height - float(logicalH)) / 2;
    if (!window_) l.left = l.top = 0;
    return l;
}

// Must follow its control directly, since ImGui only knows the rectangle of the last item. Outside
// a dialog's frame it does nothing, and a name used twice in a frame keeps the later rectangle.
void NoteDialogItem(const std::string& name) {
    if (!noteTarget || !ImGui::GetCurrentContext()) return;
    ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    (*noteTarget)[name] = CDialogHost::CItemRect{min.x, min.y, max.x, max.y};
}

CDialogHost::CDialogHost(CMainWindow* window, SDL_Renderer* renderer, Backdrop backdrop)
    : window_(window), renderer_(renderer), backdrop_(std::move(backdrop)) {}

CDialogHost::~CDialogHost() = default;

// On false, `rect` is left as it was.
bool CDialogHost::ItemRect(const std::string& name, CItemRect& rect) const {
    if (items_.empty()) return false;
    auto found = items_.back().find(name);
    if (found == items_.back().end()) return false;
    rect = found->second;
    return true;
}

void CDialogHost::RendererToWindow(float x, float y, int& windowX, int& windowY) const {
    x *= scale_;
    y *= scale_;
    windowX = int(x);
    windowY = int(y);
    SDL_Window* window = renderer_ ? SDL_RenderGetWindow(renderer_) : nullptr;
    if (!window) return;
    int outW = 0, outH = 0, winW = 0, winH = 0;
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    SDL_GetWindowSize(window, &winW, &winH);
    if (outW > 0 && outH > 0) {
        windowX = int(x * float(winW) / float(outW));
        windowY = int(y * float(winH) / float(outH));
    }
}

bool CDialogHost::HandleEvent(const SDL_Event& event, CDialogModel& model, bool& closeRequested) {
    ImGuiIO& io = ImGui::GetIO();
    float scaleX = 1.0f, scaleY = 1.0f;
    if (SDL_Window* window = SDL_RenderGetWindow(renderer_)) {
        int outW = 0, outH = 0, winW = 0, winH = 0;
        SDL_GetRendererOutputSize(renderer_, &outW, &outH);
        SDL_GetWindowSize(window, &winW, &winH);
        if (winW > 0 && winH > 0) {
            scaleX = float(outW) / float(winW);
            scaleY = float(outH) / float(winH);
        }
    }
    // Window pixels to dialog units.
    scaleX /= scale_;
    scaleY /= scale_;
    switch (event.type) {
        case SDL_QUIT:
            closeRequested = true;
            quitSeen_ = true;
            CloseForQuit(model);
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (window_) window_->TrackKeyState(event);
            bool down = event.type == SDL_KEYDOWN;
            SDL_Scancode code = event.key.keysym.scancode;
            if (code >= 0 && code < 512) io.KeysDown[code] = down;
            SDL_Keymod mod = SDL_Keymod(event.key.keysym.mod);
            io.KeyShift = (mod & KMOD_SHIFT) != 0;
            io.KeyCtrl = (mod & KMOD_CTRL) != 0;
            io.KeyAlt = (mod & KMOD_ALT) != 0;
            if (down && !event.key.repeat) {
                if (code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER) model.OnEnter();
                if (code == SDL_SCANCODE_ESCAPE) model.OnEscape();
            }
            return true;
        }
        case SDL_TEXTINPUT:
            io.AddInputCharactersUTF8(event.text.text);
            return false;
        case SDL_DROPFILE:
        case SDL_DROPTEXT:
            // A box takes no files; the name is the receiver's to free.
            SDL_free(event.drop.file);
            return false;
        case SDL_MOUSEMOTION:
            io.MousePos = ImVec2(float(event.motion.x) * scaleX, float(event.motion.y) * scaleY);
            return false;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int index = event.button.button == SDL_BUTTON_LEFT     ? 0
                        : event.button.button == SDL_BUTTON_RIGHT  ? 1
                        : event.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                   : -1;
            io.MousePos = ImVec2(float(event.button.x) * scaleX, float(event.button.y) * scaleY);
            if (index >= 0) io.MouseDown[index] = event.type == SDL_MOUSEBUTTONDOWN;
            return true;
        }
        case SDL_MOUSEWHEEL:
            io.MouseWheel += float(event.wheel.y);
            return true;
        case SDL_WINDOWEVENT:
            // Activation and the like are the window's, after the dialog.
            if (window_) window_->InjectSdlEvent(event);
            return false;
        default:
            // Messages posted from other threads (the recording input's
            // buffers) wait in the window's queue until the dialog is done.
            if (window_ && event.type == CMainWindow::PostedEventType())
                window_->InjectSdlEvent(event);
            return false;
    }
}

void CDialogHost::DrawFrame(CDialogModel& model, CDialogView& view) {
    ImGuiIO& io = ImGui::GetIO();
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    const CLayout layout = Layout();
    io.DisplaySize = ImVec2(layout.width, layout.height);
    interfaceLeft = layout.left;
    interfaceTop = layout.top;
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui::NewFrame();

    auto& items = items_.back();
    items.clear();
    std::map<std::string, CItemRect>* outer = noteTarget;
    noteTarget = &items;
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(240, 0),
                                        ImVec2(io.DisplaySize.x - 16, io.DisplaySize.y - 16));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_AlwaysAutoResize;
    // "###" keeps the window's identity apart from its caption's text.
    std::string title = model.Caption() + "###korvan-dialog";
    // Opaque: the page never shows through a box, its title or its lists.
    ImGuiStyle& style = ImGui::GetStyle();
    for (ImGuiCol c : {ImGuiCol_WindowBg, ImGuiCol_ChildBg, ImGuiCol_PopupBg, ImGuiCol_TitleBg,
                       ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed})
        style.Colors[c].w = 1.0f;
    if (ImGui::Begin(title.c_str(), nullptr, flags)) view.Draw();
    ImGui::End();
    noteTarget = outer;
    ImGui::Render();

    SDL_RenderSetViewport(renderer_, nullptr);
    if (!backdrop_ || !backdrop_()) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
    }
    SDL_RenderSetScale(renderer_, scale_, scale_);
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    SDL_RenderSetScale(renderer_, 1.0f, 1.0f);
    if (!screenshotPath_.empty()) {
        const std::string path = std::move(screenshotPath_);
        screenshotPath_.clear();
        std::vector<uint8_t> rgba(size_t(std::max(outW, 1)) * size_t(std::max(outH, 1)) * 4);
        // ABGR8888 lies in memory as red, green, blue, alpha.
        const bool read = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ABGR8888,
                                               rgba.data(), std::max(outW, 1) * 4) == 0;
        if (!read || !WritePng(path, outW, outH, rgba))
            std::fprintf(stderr, "korvan: could not write the screenshot %s\n", path.c_str());
    }
    SDL_RenderPresent(renderer_);
}

void CDialogHost::CloseForQuit(CDialogModel& model) {
    model.OnCloseRequest();
    // A dialog that has no answer of its own for it still closes.
    if (!model.IsDone()) model.End(model.Result());
}

int CDialogHost::RunModal(CDialogModel& model, CDialogView& view) {
    if (!renderer_) return model.Result();
    // A box keeps the scale it opened with; an outer one gets its own back.
    const float outerScale = scale_;
    scale_ = Layout().scale;
    CImGuiLevel level(renderer_, scale_);
    items_.emplace_back();
    ++depth_;
    bool closeRequested = false;
    int frame = 0;
    while (!model.IsDone()) {
        if (quitSeen_) {
            closeRequested = true;
            CloseForQuit(model);
            break;
        }
        // Take input up to the first key or button change: ImGui sees one
        // press or release per frame, so a quick click is not lost.
        SDL_Event event;
        bool took = false;
        while (!model.IsDone() && SDL_PollEvent(&event)) {
            took = true;
            if (HandleEvent(event, model, closeRequested)) break;
        }
        if (model.IsDone()) break;
        DrawFrame(model, view);
        if (frameHook_) frameHook_(frame);
        ++frame;
        if (!took) SDL_WaitEventTimeout(nullptr, kIdleFrameMilliseconds);
    }
    --depth_;
    items_.pop_back();
    scale_ = outerScale;
    // The page comes back at once where the last box stood (an outer box
    // draws itself again with its next frame).
    if (depth_ == 0 && backdrop_ && backdrop_()) SDL_RenderPresent(renderer_);
    // The window closes once the dialog is out of the way.
    if (closeRequested && window_) window_->PostMessage(WM_CLOSE);
    return model.Result();
}

}  // namespace korvan
