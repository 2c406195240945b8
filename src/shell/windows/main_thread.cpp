#include "shell/windows/main_thread.h"

#include <memory>

#include "platform/windows/error_text.h"

namespace quorix {
namespace {

constexpr wchar_t kPostClass[] = L"QuorixMainThread";
constexpr UINT kRunPosted = WM_APP + 0x51;

}  // namespace

Status Win32MainThread::start() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &Win32MainThread::window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kPostClass;
  RegisterClassExW(&wc);  // fails harmlessly when already registered
  HWND window = CreateWindowExW(0, kPostClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  if (window == nullptr) return Error{"the main thread's message window: " + win::last_error_text()};
  std::lock_guard<std::mutex> g(mu_);
  window_ = window;
  return Status{};
}

bool Win32MainThread::post(std::function<void()> fn) {
  std::lock_guard<std::mutex> g(mu_);
  if (window_ == nullptr) return false;
  auto* work = new std::function<void()>(std::move(fn));
  if (!PostMessageW(window_, kRunPosted, 0, reinterpret_cast<LPARAM>(work))) {
    delete work;
    return false;
  }
  return true;
}

void Win32MainThread::stop() {
  HWND window;
  {
    std::lock_guard<std::mutex> g(mu_);
    window = window_;
    window_ = nullptr;
  }
  if (window == nullptr) return;
  MSG msg;
  while (PeekMessageW(&msg, window, kRunPosted, kRunPosted, PM_REMOVE))
    delete reinterpret_cast<std::function<void()>*>(msg.lParam);
  DestroyWindow(window);
}

LRESULT CALLBACK Win32MainThread::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunPosted) {
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
    (*work)();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace quorix
