// A window operation runs on the loop's thread and only while the native
// window exists; on a window that has closed it fails with one text.
#pragma once

#include "shell/wait_on_loop.h"

namespace quorix {

inline constexpr const char* kWindowClosedText = "window is closed";

// Runs `f(handle)` on the loop's thread (waiting for it from another thread),
// or fails with kWindowClosedText when `handle`, read there, is null. `R` is
// the operation's Status or Result.
template <class R, class Loop, class Handle, class F>
R on_live_window(Loop& loop, const Handle& handle, F f) {
  return wait_on_loop(loop, [&]() -> R {
    if (!handle) return Error{kWindowClosedText};
    return f(handle);
  });
}

}  // namespace quorix
