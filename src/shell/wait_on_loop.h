// Running work on the thread of a window system's loop and waiting for its
// result, the same way on every platform.
#pragma once

#include <future>
#include <memory>

#include "core/result.h"

namespace quorix {

inline constexpr const char* kLoopEndedText = "the main loop has ended";

// Runs `f` on the loop's thread and gives its result; called from another
// thread it waits for the loop to run it. Work that the loop can no longer
// run (posted after its end, or dropped unrun when it ended) fails with
// kLoopEndedText instead of waiting for ever. `Loop` offers `here()` and
// `post(std::function<void()>)`, which is false once the loop has ended;
// `f` returns a Status or a Result.
template <class Loop, class F>
auto wait_on_loop(Loop& loop, F f) -> decltype(f()) {
  using R = decltype(f());
  if (loop.here()) return f();
  // Only the queued work holds the promise: work dropped unrun breaks it.
  auto done = std::make_shared<std::promise<R>>();
  auto result = done->get_future();
  if (!loop.post([f, done = std::move(done)]() mutable { done->set_value(f()); })) return Error{kLoopEndedText};
  try {
    return result.get();
  } catch (const std::future_error&) {
    return Error{kLoopEndedText};
  }
}

}  // namespace quorix
