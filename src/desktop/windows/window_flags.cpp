/*
 * Sets two flags on a window and turns a failing Win32 call into an Error with the last error's
 * text. The capture flag goes through a replaceable function pointer shared by the whole process.
 */
#include "desktop/windows/window_flags.h"

#include <atomic>

#include "platform/windows/error_text.h"

#ifndef WDA_EXCLUDEFROMCAPTURE
#define WDA_EXCLUDEFROMCAPTURE 0x00000011
#endif

namespace quorix {
namespace {

// Atomic, so a swap and a call on different threads do not race; it never holds null.
std::atomic<DisplayAffinityCall> g_display_affinity_call{&SetWindowDisplayAffinity};

}  // namespace

DisplayAffinityCall replace_display_affinity_call(DisplayAffinityCall call) {
  return g_display_affinity_call.exchange(call != nullptr ? call : &SetWindowDisplayAffinity);
}

Status set_window_topmost(HWND window, bool on) {
  if (!SetWindowPos(window, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE))
    return Error{win::last_error_text()};
  return Status{};
}

Status set_window_excluded_from_capture(HWND window, bool on) {
  if (!g_display_affinity_call.load()(window, on ? WDA_EXCLUDEFROMCAPTURE : WDA_NONE))
    return Error{win::last_error_text()};
  return Status{};
}

}  // namespace quorix
