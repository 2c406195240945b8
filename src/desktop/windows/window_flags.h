// The overlay's two window flags on Windows, for the shell's window object.
#pragma once

#include "platform/windows/win32.h"

#include "core/result.h"

namespace quorix {

// Topmost (or not) without moving, sizing or activating the window.
Status set_window_topmost(HWND window, bool on);
// Display affinity WDA_EXCLUDEFROMCAPTURE (0x11), or WDA_NONE.
Status set_window_excluded_from_capture(HWND window, bool on);

}  // namespace quorix
