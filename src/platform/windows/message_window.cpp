#include "platform/windows/message_window.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/windows/error_text.h"
#include "platform/windows/handle.h"

namespace quorix::win {
namespace {

HINSTANCE this_module() { return GetModuleHandleW(nullptr); }

// How many windows hold a share of each class name. Registering and
// unregistering happen under one lock, so a class that is going away is
// never mistaken for one that is still there.
class ClassRegistry {
 public:
  Status acquire(const std::wstring& name, WNDPROC proc) {
    std::lock_guard<std::mutex> g(mu_);
    int& count = counts_[name];
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = this_module();
    wc.lpszClassName = name.c_str();
    if (count == 0 && !RegisterClassExW(&wc)) {
      const DWORD error = GetLastError();
      // Still registered because a window of it outlived its owner (destroyed
      // from the wrong thread): the class is ours all the same.
      WNDCLASSEXW existing{};
      existing.cbSize = sizeof(existing);
      if (error != ERROR_CLASS_ALREADY_EXISTS || !GetClassInfoExW(this_module(), name.c_str(), &existing) ||
          existing.lpfnWndProc != proc) {
        counts_.erase(name);
        return Error{win32_error_text(error)};
      }
    }
    ++count;
    return Status{};
  }

  void release(const std::wstring& name) {
    std::lock_guard<std::mutex> g(mu_);
    auto it = counts_.find(name);
    if (it == counts_.end() || --it->second > 0) return;
    counts_.erase(it);
    UnregisterClassW(name.c_str(), this_module());
  }

 private:
  std::mutex mu_;
  std::map<std::wstring, int> counts_;
};

// Never destroyed: a window may go after static destructors have run.
ClassRegistry& class_registry() {
  static auto* registry = new ClassRegistry;
  return *registry;
}

}  // namespace

struct MessageWindow::State : std::enable_shared_from_this<State> {
  std::wstring class_name;
  bool holds_class = false;
  MessageHandler handler;
  WindowHandle window;

  ~State() {
    destroy_window();
    if (holds_class) class_registry().release(class_name);
  }

  // Detached first, so the handler does not hear an end its owner chose.
  void destroy_window() {
    if (!window) return;
    SetWindowLongPtrW(window.get(), GWLP_USERDATA, 0);
    window.reset();
  }
};

Result<MessageWindow> MessageWindow::create(const wchar_t* class_name, MessageHandler handler, MessageWindowKind kind) {
  auto state = std::make_shared<State>();
  state->class_name = class_name;
  state->handler = std::move(handler);
  if (Status s = class_registry().acquire(state->class_name, &MessageWindow::window_proc); !s.ok())
    return Error{s.error()};
  state->holds_class = true;
  const bool message_only = kind == MessageWindowKind::MessageOnly;
  HWND window = CreateWindowExW(message_only ? 0 : WS_EX_TOOLWINDOW, class_name, L"", message_only ? 0 : WS_POPUP, 0, 0,
                                0, 0, message_only ? HWND_MESSAGE : nullptr, nullptr, this_module(), state.get());
  if (window == nullptr) return Error{last_error_text()};
  state->window.reset(window);
  MessageWindow made;
  made.state_ = std::move(state);
  return made;
}

MessageWindow& MessageWindow::operator=(MessageWindow&& o) noexcept {
  if (this != &o) {
    reset();
    state_ = std::move(o.state_);
  }
  return *this;
}

HWND MessageWindow::get() const { return state_ ? state_->window.get() : nullptr; }

void MessageWindow::reset() {
  std::shared_ptr<State> state = std::move(state_);
  // The class share goes with the last reference: at once, or when a handler
  // that reset its own window returns.
  if (state) state->destroy_window();
}

LRESULT CALLBACK MessageWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
  }
  auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (state == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    // The system destroyed the window, not its owner (which detaches first):
    // the owner holds nothing from now on.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    state->window.release();
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  std::shared_ptr<State> keep = state->shared_from_this();  // the handler may reset its own window
  std::optional<LRESULT> answer = state->handler ? state->handler(hwnd, message, wparam, lparam) : std::nullopt;
  return answer ? *answer : DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace quorix::win
