// A stand-in for the taskbar's notification area, for watching what a program
// asks of it: a top-level window of the taskbar's class, in front of wine's
// own, to which wine's Shell_NotifyIconW hands every request (WM_COPYDATA,
// the request in dwData, the icon's owner window and id first in the data).
// It answers every request with success. Windows' own taskbar would be found
// before it, so it serves under wine only.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quorix::testing {

inline bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

class NotificationArea {
 public:
  struct Request {
    DWORD message;  // NIM_ADD, NIM_MODIFY, NIM_DELETE, ...
    HWND owner;     // the window that owns the icon
    UINT id;
    UINT callback_message;
    DWORD pid;  // the owner's process, while the owner still existed
  };

  NotificationArea() {
    thread_ = std::thread([this] { loop(); });
    std::unique_lock<std::mutex> lock(mu_);
    changed_.wait(lock, [this] { return started_; });
  }
  ~NotificationArea() {
    if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  NotificationArea(const NotificationArea&) = delete;
  NotificationArea& operator=(const NotificationArea&) = delete;

  // Whether wine's Shell_NotifyIconW reaches this window rather than the real one.
  bool in_front() const { return window_ != nullptr && FindWindowW(L"Shell_TrayWnd", nullptr) == window_; }

  // The first request that `match` accepts, waiting up to `timeout` for it.
  std::optional<Request> wait_for(const std::function<bool(const Request&)>& match,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mu_);
    std::optional<Request> found;
    changed_.wait_for(lock, timeout, [&] {
      for (const auto& r : requests_)
        if (match(r)) return (found = r), true;
      return false;
    });
    return found;
  }

  std::vector<Request> requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
  }

 private:
  void loop() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &NotificationArea::window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Shell_TrayWnd";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"Shell_TrayWnd", L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                             nullptr, wc.hInstance, nullptr);
    if (w != nullptr) SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    {
      std::lock_guard<std::mutex> g(mu_);
      window_ = w;
      started_ = true;
    }
    changed_.notify_all();
    if (w == nullptr) return;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<NotificationArea*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr && message == WM_COPYDATA) {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (data->cbData >= 16) {
        const auto* fields = static_cast<const std::uint32_t*>(data->lpData);
        Request r{static_cast<DWORD>(data->dwData), reinterpret_cast<HWND>(static_cast<std::uintptr_t>(fields[0])),
                  fields[1], fields[3], 0};
        GetWindowThreadProcessId(r.owner, &r.pid);
        {
          std::lock_guard<std::mutex> g(self->mu_);
          self->requests_.push_back(r);
        }
        self->changed_.notify_all();
      }
      return TRUE;
    }
    if (message == WM_CLOSE) {
      DestroyWindow(hwnd);
      return 0;
    }
    if (message == WM_DESTROY) {
      PostQuitMessage(0);
      return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  std::thread thread_;
  std::mutex mu_;
  std::condition_variable changed_;
  bool started_ = false;
  HWND window_ = nullptr;
  std::vector<Request> requests_;
};

}  // namespace quorix::testing
