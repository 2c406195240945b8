// The overlay's two window flags on Windows, for the shell's window object.
#pragma once

#include "platform/windows/win32.h"

#include "core/result.h"

namespace quorix {

// Topmost (or not) without moving, sizing or activating the window.
Status set_window_topmost(HWND window, bool on);
// Display affinity WDA_EXCLUDEFROMCAPTURE (0x11), or WDA_NONE.
Status set_window_excluded_from_capture(HWND window, bool on);

// The system call set_window_excluded_from_capture makes
// (SetWindowDisplayAffinity). A test puts a recorder in front of it that
// passes each call on, to see what is asked where the system does not keep
// the affinity (wine). Gives the call it replaces; nullptr puts the system's
// own back.
using DisplayAffinityCall = BOOL(WINAPI*)(HWND, DWORD);
DisplayAffinityCall replace_display_affinity_call(DisplayAffinityCall call);

}  // namespace quorix
