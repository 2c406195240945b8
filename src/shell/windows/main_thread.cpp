/*
 * Passes closures to the loop's thread as heap pointers in window messages. A closure belongs to
 * post until its message is queued, then to the handler that runs it or to stop, which frees it
 * unrun.
 */
#include "shell/windows/main_thread.h"

#include <memory>
#include <optional>

namespace quorix {
namespace {

constexpr wchar_t kPostClass[] = L"QuorixMainThread";
constexpr UINT kRunPosted = WM_APP + 0x51;

}  // namespace

Status Win32MainThread::start() {
  auto run_posted = [](HWND, UINT message, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
    if (message != kRunPosted) return std::nullopt;
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
    (*work)();
    return 0;
  };
  auto window = win::MessageWindow::create(kPostClass, run_posted);
  if (!window.ok()) return Error{"the main thread's message window: " + window.error()};
  std::lock_guard<std::mutex> g(mu_);
  window_ = std::move(window).value();
  return Status{};
}

bool Win32MainThread::post(std::function<void()> fn) {
  // Held across the posting, so that stop cannot take the window between the test and the message.
  std::lock_guard<std::mutex> g(mu_);
  if (!window_) return false;
  auto* work = new std::function<void()>(std::move(fn));
  if (!PostMessageW(window_.get(), kRunPosted, 0, reinterpret_cast<LPARAM>(work))) {
    delete work;
    return false;
  }
  return true;
}

void Win32MainThread::stop() {
  win::MessageWindow window;
  {
    std::lock_guard<std::mutex> g(mu_);
    // Queued work is deleted outside the lock, because destroying what it captured may run code
    // that posts again.
    window = std::move(window_);
  }
  if (!window) return;
  MSG msg;
  while (PeekMessageW(&msg, window.get(), kRunPosted, kRunPosted, PM_REMOVE))
    delete reinterpret_cast<std::function<void()>*>(msg.lParam);
  // The window goes with `window`.
}

}  // namespace quorix
