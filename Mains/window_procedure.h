// The top window procedure of the studio window: the init message, creation,
// activation and power events, Alt+T, the tooltip timer, WM_CLOSE, and the
// input and paint messages that go to the handler of the page shown once the
// init message was handled. User-interface thread.
#pragma once

#include "platform/window_messages.h"

namespace korvan {

class CKorvanApp;

// wParam values of WM_POWERBROADCAST.
inline constexpr WPARAM PBT_APMQUERYSUSPEND = 0;
inline constexpr WPARAM PBT_APMSUSPEND = 4;
inline constexpr WPARAM PBT_APMRESUMECRITICAL = 6;
inline constexpr WPARAM PBT_APMRESUMESUSPEND = 7;

LRESULT TopWindowProc(CKorvanApp& app, uint32_t message, WPARAM wParam, LPARAM lParam);

// Whether `message` is one of the input and paint messages routed to pages.
bool IsPageMessage(uint32_t message);

}  // namespace korvan
