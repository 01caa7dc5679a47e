#include "platform/dialog_host.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/dialog_message_boxes.h"
#include "platform/display_surface.h"
#include "platform/window_messages.h"

namespace korvan {
namespace {

TEST(MessageBoxModel, ButtonsEnterAndEscape) {
    struct Case {
        CMessageBoxModel::Buttons buttons;
        std::vector<std::string> labels;
        bool enterAccepts, escapeAccepts;
    };
    // Enter accepts in the three kinds, while Escape accepts only where OK is the sole button and
    // otherwise declines.
    const Case cases[] = {
        {CMessageBoxModel::okOnly, {"OK"}, true, true},
        {CMessageBoxModel::yesNo, {"Yes", "No"}, true, false},
        {CMessageBoxModel::okCancel, {"OK", "Cancel"}, true, false},
    };
    for (const Case& c : cases) {
        CMessageBoxModel enter("Caption", "Text", c.buttons);
        EXPECT_EQ(enter.ButtonLabels(), c.labels);
        EXPECT_FALSE(enter.IsDone());
        enter.OnEnter();
        EXPECT_TRUE(enter.IsDone());
        EXPECT_EQ(enter.Accepted(), c.enterAccepts);
        // A second model is needed because the first is already answered and would ignore the
        // Escape.
        CMessageBoxModel escape("Caption", "Text", c.buttons);
        escape.OnEscape();
        EXPECT_EQ(escape.Accepted(), c.escapeAccepts);
        // A closed box keeps its first answer.
        escape.Press(0);
        EXPECT_EQ(escape.Accepted(), c.escapeAccepts);
    }
}

TEST(MessageBoxModel, CheckBoxIsKeptWhicheverButtonCloses) {
    CMessageBoxModel box(kHelpBoxCaption, "Welcome", CMessageBoxModel::yesNo, kHelpBoxCheckText);
    EXPECT_TRUE(box.HasCheckBox());
    EXPECT_FALSE(box.Checked());
    box.ToggleCheck();
    // Button indexes follow the order of the labels, so 1 is "No" in a yes/no box.
    box.Press(1);
    EXPECT_FALSE(box.Accepted());
    EXPECT_TRUE(box.Checked());
    CMessageBoxModel plain("Caption", "Text", CMessageBoxModel::okOnly);
    EXPECT_FALSE(plain.HasCheckBox());
}

TEST(HelpBoxes, WithoutADisplayTheyAnswerDeclined) {
    // No host exists to run a box, so the call must return by itself with a declined answer
    // instead of waiting for input.
    CHelpBoxAnswer answer = ShowHelpBox("Would you like to open this Mix template now?", true);
    EXPECT_FALSE(answer.accepted);
    EXPECT_FALSE(answer.dontShowAgain);
}

SDL_Event Key(SDL_Scancode code, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    // The key symbol is looked up from the scancode, so the two fields agree in the event
    // whichever of them the receiver reads.
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    return e;
}

// The studio's arrangement on the offscreen driver: window, display with a
// page on the primary surface, dialog host and the dialog boxes installed.
class DialogHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // SDL reads these variables when it starts its video part and makes a renderer, so they
        // must be set before the window is created. The driver is forced by the 1; the two
        // settings with 0 keep a value already in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // The software renderer, drawing straight into the window's pixels:
        // the same picture on every machine, and no GL stack loaded.
        setenv("SDL_RENDER_DRIVER", "software", 0);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
        // Counts the WM_USER messages that reach the window procedure, which lets a test tell
        // delivered messages from those still queued.
        window.SetWindowProc([this](uint32_t message, WPARAM, LPARAM) -> LRESULT {
            if (message == WM_USER) ++userMessages;
            return 0;
        });
        ASSERT_TRUE(window.Create({})) << window.Error();
        ASSERT_TRUE(display.Open(window.SdlWindow(), 640, 480)) << display.Error();
        display.CreatePrimary(CPixelFormat::rgb565);
        display.Primary()->Fill(nullptr, PackPixel(CPixelFormat::rgb565, {0, 90, 160}));
        // The host calls this to draw what lies behind a dialog; the count lets a test compare it
        // with the number of frames.
        host = std::make_unique<CDialogHost>(&window, display.Renderer(), [this] {
            ++backdrops;
            return display.RenderFrame();
        });
        presenter = std::make_unique<CDialogMessagePresenter>(*host);
        presenter->Install();
        // Creating the window queues events of its own, and dropping them leaves the tests with
        // just the input they push.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        // The presenter was built on the host, and the host on the window and the renderer, so
        // they are taken down in the reverse order.
        presenter.reset();
        host.reset();
    }
    // A click at the centre of the dialog item `name`, given to the window
    // system's queue.
    bool Click(const std::string& name) {
        CDialogHost::CItemRect rect;
        // An item that has not been laid out yet has no rectangle, so a click in the first frames
        // can return false.
        if (!host->ItemRect(name, rect)) return false;
        int x, y;
        // The rectangle is in renderer coordinates, while mouse events carry window coordinates.
        host->RendererToWindow(rect.CentreX(), rect.CentreY(), x, y);
        SDL_Event move{};
        move.type = SDL_MOUSEMOTION;
        move.motion.x = x;
        move.motion.y = y;
        // The pointer is moved to the item before the press. The events are only queued here, so
        // their effect shows in a later frame.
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

    int backdrops = 0;
    int userMessages = 0;
    // Members are destroyed in reverse order, so the display goes while its window still exists.
    CMainWindow window;
    CDisplay display;
    std::unique_ptr<CDialogHost> host;
    std::unique_ptr<CDialogMessagePresenter> presenter;
};

TEST_F(DialogHostTest, EnterAnswersYesAndEscapeAnswersNo) {
    // The box blocks inside AskYesNo, so its answer has to be in the queue before the call.
    CMainWindow::PushSdlEvent(Key(SDL_SCANCODE_RETURN, true));
    CMainWindow::PushSdlEvent(Key(SDL_SCANCODE_RETURN, false));
    EXPECT_TRUE(AskYesNo("Do you want to save your current mix?"));
    CMainWindow::PushSdlEvent(Key(SDL_SCANCODE_ESCAPE, true));
    EXPECT_FALSE(AskYesNo("Do you want to save your current mix?"));
    // The Escape's key-up comes to the window after the box.
    CMainWindow::PushSdlEvent(Key(SDL_SCANCODE_ESCAPE, false));
    CMessage m;
    bool sawUp = false;
    while (window.PeekMessage(m, true)) sawUp |= m.message == WM_KEYUP && m.wParam == VK_ESCAPE;
    EXPECT_TRUE(sawUp);
}

TEST_F(DialogHostTest, ButtonsAndTheHelpCheckBoxAnswerToTheMouse) {
    int frames = 0;
    bool clickedCheck = false, clickedNo = false;
    host->SetFrameHook([&](int frame) {
        frames = frame + 1;
        // The first frames lay the box out; then tick the box, then press No.
        if (frame == 3) clickedCheck = Click("check");
        // The gap between frames 3 and 8 gives the tick time to be handled before the button
        // closes the box.
        if (frame == 8) clickedNo = Click("No");
        if (frame > 200) CMainWindow::PushSdlEvent(Key(SDL_SCANCODE_RETURN, true));  // give up
    });
    // True asks for Yes and No buttons, and false, as used further down, for OK and Cancel.
    CHelpBoxAnswer answer = ShowHelpBox("Would you like to open this Mix template now?", true);
    EXPECT_TRUE(clickedCheck);
    EXPECT_TRUE(clickedNo);
    EXPECT_FALSE(answer.accepted);
    EXPECT_TRUE(answer.dontShowAgain);
    EXPECT_LT(frames, 200);
    EXPECT_GE(backdrops, frames);  // every frame shows the page behind the box

    // OK/Cancel, accepted with OK and the check box left clear.
    host->SetFrameHook([&](int frame) {
        if (frame == 3) Click("OK");
        if (frame > 200) CMainWindow::PushSdlEvent(Key(SDL_SCANCODE_ESCAPE, true));
    });
    answer = ShowHelpBox("To Play Sounds:", false);
    EXPECT_TRUE(answer.accepted);
    EXPECT_FALSE(answer.dontShowAgain);
}

TEST_F(DialogHostTest, TheWindowGetsNoMessagesWhileABoxIsOpen) {
    window.PostMessage(WM_USER);
    // The message and the timer are both set up before the box opens, so they would reach the
    // window procedure if the box's loop dispatched window messages.
    window.SetTimer(5, 1);
    // The -1 stays if the hook does not get to frame 2, so the check for 0 also proves that it
    // ran.
    int timersDuring = -1;
    host->SetFrameHook([&](int frame) {
        if (frame == 2) {
            SDL_Delay(3);  // the timer is due by now
            timersDuring = userMessages;
            CMainWindow::PushSdlEvent(Key(SDL_SCANCODE_RETURN, true));
        }
    });
    ShowInfo("One or more preset Real Time Effects files are missing.");
    EXPECT_EQ(timersDuring, 0);
    EXPECT_EQ(userMessages, 0);
    CMessage m;
    bool user = false, timer = false;
    // Both messages must have been kept for this loop, and the count of 1 afterwards shows that
    // the posted one was delivered once, neither lost nor repeated.
    while (window.PeekMessage(m, true)) {
        window.DispatchMessage(m);
        user |= m.message == WM_USER;
        timer |= m.message == WM_TIMER;
    }
    EXPECT_TRUE(user);
    EXPECT_TRUE(timer);
    EXPECT_EQ(userMessages, 1);
}

TEST_F(DialogHostTest, MessagesPostedFromAnotherThreadDuringABoxWaitForTheWindow) {
    host->SetFrameHook([&](int frame) {
        if (frame == 1) std::thread([] { CMainWindow::PostFromAnyThread(WM_USER); }).join();
        if (frame == 4) CMainWindow::PushSdlEvent(Key(SDL_SCANCODE_RETURN, true));
    });
    ShowInfo("Recording aborted due to too much silence!");
    EXPECT_EQ(userMessages, 0);
    CMessage m;
    while (window.PeekMessage(m, true)) window.DispatchMessage(m);
    EXPECT_EQ(userMessages, 1);
}

TEST_F(DialogHostTest, ClosingTheWindowCancelsTheBoxAndClosesAfterwards) {
    host->SetFrameHook([&](int frame) {
        if (frame == 1) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            CMainWindow::PushSdlEvent(quit);
        }
    });
    // The quit event answers the box with no, and it must also reach the window later as WM_CLOSE,
    // or the user's wish to close would be lost.
    EXPECT_FALSE(AskYesNo("Delete all tracks from mix?"));
    CMessage m;
    bool closed = false;
    while (window.PeekMessage(m, true)) closed |= m.message == WM_CLOSE;
    EXPECT_TRUE(closed);
}

// The window's pixels as the renderer holds them (RGBA).
std::vector<uint8_t> WindowPixels(SDL_Renderer* renderer, int& w, int& h) {
    SDL_GetRendererOutputSize(renderer, &w, &h);
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, rgba.data(), w * 4);
    return rgba;
}

// A box is opaque (what it shows does not depend on the page under it), and
// once it closes the window shows the page alone at once.
TEST_F(DialogHostTest, BoxesAreOpaqueAndLeaveNoGhost) {
    std::vector<std::vector<uint8_t>> insides;
    for (CRgb page : {CRgb{0, 90, 160}, CRgb{200, 40, 10}}) {
        display.Primary()->Fill(nullptr, PackPixel(CPixelFormat::rgb565, page));
        std::vector<uint8_t> inside;
        host->SetFrameHook([&](int frame) {
            if (frame != 3) return;
            CDialogHost::CItemRect r;
            ASSERT_TRUE(host->ItemRect("text", r));
            int w = 0, h = 0;
            const std::vector<uint8_t> all = WindowPixels(display.Renderer(), w, h);
            for (int y = int(r.top); y < int(r.bottom); ++y)
                inside.insert(inside.end(), all.begin() + (long(y) * w + long(r.left)) * 4,
                              all.begin() + (long(y) * w + long(r.right)) * 4);
            CMainWindow::PushSdlEvent(Key(SDL_SCANCODE_RETURN, true));
        });
        ShowInfo("One or more preset Real Time Effects files are missing.");
        ASSERT_FALSE(inside.empty());
        insides.push_back(inside);
        int w = 0, h = 0;
        const std::vector<uint8_t> after = WindowPixels(display.Renderer(), w, h);
        const std::vector<uint8_t> pageAlone = display.Primary()->ToRgba();
        int differing = 0;
        for (size_t i = 0; i + 3 < after.size() && i + 3 < pageAlone.size(); i += 4)
            differing += after[i] != pageAlone[i] || after[i + 1] != pageAlone[i + 1] ||
                         after[i + 2] != pageAlone[i + 2];
        EXPECT_EQ(differing, 0) << "the box is still on the window";
    }
    EXPECT_EQ(insides[0], insides[1]);
}

// In a window twice the design's size a box is drawn twice as large, in the
// middle, and answers the mouse where it is drawn.
TEST(DialogHostScale, BoxesScaleWithTheInterface) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    CMainWindow window;
    CMainWindow::CCreateParams params;
    params.windowWidth = 1280;
    params.windowHeight = 960;
    ASSERT_TRUE(window.Create(params)) << window.Error();
    CDisplay display;
    ASSERT_TRUE(display.Open(window.SdlWindow(), 640, 480)) << display.Error();
    display.CreatePrimary(CPixelFormat::rgb565);
    CDialogHost host(&window, display.Renderer(), [&] { return display.RenderFrame(); });
    CDialogMessagePresenter presenter(host);
    presenter.Install();
    const CDialogHost::CLayout layout = host.Layout();
    EXPECT_EQ(layout.scale, 2.0f);
    EXPECT_EQ(layout.width, 640.0f);
    EXPECT_EQ(layout.height, 480.0f);
    CDialogHost::CItemRect ok{}, no{};
    bool clicked = false;
    host.SetFrameHook([&](int frame) {
        if (frame > 200) CMainWindow::PushSdlEvent(Key(SDL_SCANCODE_ESCAPE, true));  // give up
        if (frame != 3) return;
        ASSERT_TRUE(host.ItemRect("Yes", ok) && host.ItemRect("No", no));
        // A click on No at its place in window pixels.
        int x = 0, y = 0;
        host.RendererToWindow(no.CentreX(), no.CentreY(), x, y);
        EXPECT_GT(x, int(no.CentreX()) + 100);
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
        clicked = true;
    });
    const bool yes = AskYesNo("Do you want to save your current mix?");
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(yes);
    // Laid out in design units, within the design.
    EXPECT_GT(ok.left, 160.0f);
    EXPECT_LT(no.right, 480.0f);
    host.SetFrameHook(nullptr);
    presenter.Uninstall();
    window.Destroy();
}

// A dialog whose button opens a message box from inside its frame.
class NestingModel : public CDialogModel {
  public:
    std::string Caption() const override { return "Options"; }
    // The 2 differs from the 7 that Draw ends with, so an Escape meant for the inner box but taken
    // by this dialog would show in RunModal's result.
    void OnEscape() override { End(2); }
};

class NestingView : public CDialogView {
  public:
    explicit NestingView(NestingModel& model) : model_(model) {}
    void Draw() override;
    // Starts as true, so a false afterwards proves that the inner box ran and was declined.
    bool innerAnswer = true;

  private:
    NestingModel& model_;
};

void NestingView::Draw() {
    // Shown from the middle of this dialog's frame.
    innerAnswer = AskYesNo("Inner question");
    // Reached only after the inner box has returned, so a result of 7 shows that the outer frame
    // carried on from where it was interrupted.
    model_.End(7);
}

TEST_F(DialogHostTest, ABoxShownFromInsideADialogRunsAndTheDialogGoesOn) {
    int deepest = 0;
    host->SetFrameHook([&](int frame) {
        deepest = std::max(deepest, host->Depth());
        // The hook runs for both dialogs, and the depth tells them apart: 1 is the outer one
        // alone, 2 means the inner box is open.
        if (host->Depth() == 2 && frame == 2)
            CMainWindow::PushSdlEvent(Key(SDL_SCANCODE_ESCAPE, true));
    });
    NestingModel model;
    NestingView view(model);
    EXPECT_EQ(host->RunModal(model, view), 7);
    EXPECT_FALSE(view.innerAnswer);
    EXPECT_EQ(deepest, 2);
    EXPECT_EQ(host->Depth(), 0);
}

// With KORVAN_TEST_PICTURES naming a folder, a picture of a help box over a
// page is written there for a person to look at.
class CLambdaView : public CDialogView {
  public:
    explicit CLambdaView(std::function<void()> draw) : draw_(std::move(draw)) {}
    void Draw() override { draw_(); }

  private:
    std::function<void()> draw_;
};

// After a quit, the box that saw it, the dialog it was shown from and every
// box shown later close as cancelled, and the window is asked to close.
TEST_F(DialogHostTest, AQuitClosesEveryOpenBoxAndEachOneShownLater) {
    struct Case {
        const char* name;
        std::function<void()> quit;
    };
    auto raiseSignal = [](int sig) {
        return [sig] {
            // SDL turns SIGTERM into a quit; the window makes SIGHUP one.
            ::raise(sig);
        };
    };
    const Case cases[] = {
        {"quit event",
         [] {
             SDL_Event quit{};
             quit.type = SDL_QUIT;
             CMainWindow::PushSdlEvent(quit);
         }},
        {"SIGTERM", raiseSignal(SIGTERM)},
        {"SIGHUP", raiseSignal(SIGHUP)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct sigaction term {};
        ::sigaction(SIGTERM, nullptr, &term);
        if (term.sa_handler == SIG_DFL) GTEST_SKIP() << "SDL keeps no SIGTERM handler here";
        // A fresh host: the quit stays with the one that saw it.
        presenter.reset();
        host = std::make_unique<CDialogHost>(&window, display.Renderer(), nullptr);
        presenter = std::make_unique<CDialogMessagePresenter>(*host);
        presenter->Install();
        int frames = 0;
        host->SetFrameHook([&](int) {
            if (++frames == 2) c.quit();
        });
        // A dialog that shows a box from its first frame and waits for more.
        NestingModel outer;
        bool asked = false, innerAnswer = true;
        CLambdaView view([&] {
            if (asked) return;
            asked = true;
            innerAnswer = AskYesNo("Inner question");
        });
        EXPECT_EQ(host->RunModal(outer, view), 2);  // its Escape answer
        EXPECT_FALSE(innerAnswer);
        const int framesThen = frames;
        EXPECT_FALSE(AskYesNo("Save the mix first?"));
        EXPECT_EQ(frames, framesThen);  // never drawn
        CMessage m;
        bool closed = false;
        while (window.PeekMessage(m, true)) closed |= m.message == WM_CLOSE;
        EXPECT_TRUE(closed);
    }
}

// With KORVAN_TEST_PICTURES naming a folder, a picture of a help box over a
// page is written there for a person to look at.
TEST_F(DialogHostTest, PictureForInspection) {
    const char* folder = std::getenv("KORVAN_TEST_PICTURES");
    if (!folder) GTEST_SKIP() << "KORVAN_TEST_PICTURES not set";
    CSurface& page = *display.Primary();
    // Draws a vertical line every eight pixels. The colours stay within a byte: x / 3 reaches 210
    // and y / 2 reaches 239.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; x += 8)
            page.SetPixel(x, y,
                          PackPixel(CPixelFormat::rgb565, {uint8_t(x / 3), 60, uint8_t(y / 2)}));
    bool saved = false;
    host->SetFrameHook([&](int frame) {
        if (frame == 4) {
            display.RenderFrame();
            // Four bytes per pixel make a row of 640 * 4 = 2560 bytes, the pitch passed to the
            // read below.
            std::vector<uint8_t> rgba(640 * 480 * 4);
            // Draw the same frame again and read it before presenting.
            SDL_RenderReadPixels(display.Renderer(), nullptr, SDL_PIXELFORMAT_ABGR8888, rgba.data(),
                                 640 * 4);
            saved = WritePng(std::string(folder) + "/help_box_backdrop.png", 640, 480, rgba);
            // Ticks the check box after the first picture, so the one taken at frame 8 can show it
            // ticked.
            Click("check");
        }
        if (frame == 8) {
            std::vector<uint8_t> rgba(640 * 480 * 4);
            SDL_RenderReadPixels(display.Renderer(), nullptr, SDL_PIXELFORMAT_ABGR8888, rgba.data(),
                                 640 * 4);
            WritePng(std::string(folder) + "/help_box.png", 640, 480, rgba);
            // Closes the box once both pictures are taken; without it ShowHelpBox would go on
            // waiting.
            CMainWindow::PushSdlEvent(Key(SDL_SCANCODE_ESCAPE, true));
        }
    });
    ShowHelpBox("Welcome to Korvan Studio!\n\nWould you like to open this Mix template now?", true);
    EXPECT_TRUE(saved);
}

}  // namespace
}  // namespace korvan
