/*
 * Routes the menu page's window messages to shell commands and screen drawing. Ctrl+letter keys
 * and the buttons lead to the same actions, the keys through OnKeyDown and the buttons through
 * Act. A button click takes two messages: the press stores the button in pressedButton, and the
 * release clears that field and carries out the action. OpenMix, SaveMixAs and ShowMixingPage hold
 * the steps that both ways share.
 */
#include "ui/menu_page_input.h"

#include "platform/string_table.h"
#include "ui/mixing_screen.h"
#include "ui/mixing_shell.h"

namespace korvan {

namespace {
// Tooltip strings by button, in the order of CMixingScreen::MenuButton.
constexpr int kTooltipIds[] = {176, 177, 178, 179, 180, 182, 181, 183, 184};
constexpr int kButtonCount = int(sizeof kTooltipIds / sizeof kTooltipIds[0]);
}  // namespace

// An index outside the table, including kNoButton, gives an empty text instead of reading past the
// array.
std::string CMenuPageInput::TooltipText(int button) {
    return button >= 0 && button < kButtonCount ? LoadStringById(kTooltipIds[button]) : "";
}

LRESULT CMenuPageInput::HandleMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
    const int x = PointParamX(lParam), y = PointParamY(lParam);
    switch (message) {
        case WM_PAINT:
            OnPaint();
            break;
        case WM_KEYDOWN:
            OnKeyDown(uint32_t(wParam));
            break;
        case WM_LBUTTONDOWN:
            OnLButtonDown(x, y);
            break;
        case WM_LBUTTONUP:
            OnLButtonUp(x, y);
            break;
        case WM_MOUSEMOVE:
            OnMouseMove(x, y);
            break;
        default:
            break;
    }
    return 0;
}

void CMenuPageInput::OnPaint() {
    if (screen_.CurPage() == CMixingScreen::pageMenu)
        screen_.DrawMenuPage();
    else
        screen_.DrawMixingPage(screen_.ShowsHelp());
}

void CMenuPageInput::ShowMixingPage() {
    screen_.DrawMixingPage(false);
}

// The mixing page is drawn only if the shell reports success; otherwise the page on view is left
// as it is.
void CMenuPageInput::OpenMix() {
    if (shell_.OpenMix()) ShowMixingPage();
}

void CMenuPageInput::SaveMixAs() {
    shell_.SaveMixAs();
    // The name is fetched again after the save, as saving under another name can change it.
    screen_.ShowMixName(shell_.MixName());
}

void CMenuPageInput::OnKeyDown(uint32_t vk) {
    if (!shell_.CtrlKeyDown()) return;
    // E and M to S are the letters handled below, so a Ctrl key with no command leaves the tooltip
    // alone.
    if (vk == 'E' || (vk >= 'M' && vk <= 'S')) screen_.HideTooltip();
    switch (vk) {
        case 'E':
            shell_.ExportCommand();
            break;
        case 'N':
            shell_.NewMix(1);
            break;
        case 'O':
            OpenMix();
            break;
        case 'M':
            ShowMixingPage();
            break;
        case 'P':
            shell_.OptionsDialog();
            break;
        case 'Q':
            shell_.QuitToExitPage();
            break;
        case 'R':
            shell_.EnterRecordingStudio(false);
            break;
        case 'S':
            SaveMixAs();
            break;
        default:
            break;
    }
}

void CMenuPageInput::OnLButtonDown(int x, int y) {
    screen_.HideTooltip();
    // A press outside the buttons stores kNoButton, which makes the following release do nothing.
    pressedButton = screen_.HitMenuButton(x, y, false);
    if (pressedButton != kNoButton) screen_.ShowMenuButtonPressed(pressedButton, true);
}

void CMenuPageInput::OnLButtonUp(int, int) {
    const int button = pressedButton;
    // The press is cleared and the button drawn released before Act runs, because the action may
    // open a dialog or draw another page.
    pressedButton = kNoButton;
    if (button == kNoButton) return;
    screen_.ShowMenuButtonPressed(button, false);
    Act(button);
}

void CMenuPageInput::Act(int button) {
    switch (button) {
        case CMixingScreen::newMixButton:
            shell_.NewMix(1);
            break;
        case CMixingScreen::openMixButton:
            OpenMix();
            break;
        case CMixingScreen::saveMixButton:
            SaveMixAs();
            break;
        case CMixingScreen::exportMenuButton:
            shell_.ExportCommand();
            break;
        case CMixingScreen::optionsButton:
            shell_.OptionsDialog();
            break;
        case CMixingScreen::mixingStudioButton:
            ShowMixingPage();
            break;
        case CMixingScreen::recordingStudioButton:
            shell_.EnterRecordingStudio(false);
            break;
        case CMixingScreen::menuHelpButton:
            // Help works as a switch: from the menu page it goes to the mixing page, and from
            // elsewhere it draws the menu page.
            if (screen_.CurPage() == CMixingScreen::pageMenu)
                ShowMixingPage();
            else
                screen_.DrawMenuPage();
            break;
        case CMixingScreen::menuQuitButton:
            shell_.QuitToExitPage();
            break;
        default:
            break;
    }
}

void CMenuPageInput::OnMouseMove(int x, int y) {
    const int button = screen_.HitMenuButton(x, y, true);
    // Hiding here also covers tooltips being switched off while one is showing.
    if (button == kNoButton || !shell_.TooltipsOn()) {
        screen_.HideTooltip();
        return;
    }
    screen_.ShowMenuTooltip(button, TooltipText(button));
}

}  // namespace korvan
