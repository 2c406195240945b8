// The tray icon on Windows: a notification-area icon whose left or right
// click opens a pop-up menu. The icon is added again when Explorer restarts
// and announces a new taskbar, and removed however the process ends: the
// system keeps showing the icon of a process that did not remove it until the
// mouse passes over it.
#include "platform/windows/win32.h"  // windows.h first

#include <shellapi.h>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/exit.h"
#include "desktop/setup.h"
#include "platform/windows/error_text.h"
#include "platform/windows/icon.h"
#include "platform/windows/message_window.h"
#include "platform/windows/text.h"

namespace quorix {
namespace {

constexpr wchar_t kWindowClass[] = L"QuorixTrayWindow";
constexpr UINT kTrayMessage = WM_APP + 1;

class Win32Tray final : public TrayService {
 public:
  Win32Tray()
      : taskbar_created_(RegisterWindowMessageW(L"TaskbarCreated")),
        exit_action_(add_exit_action([this] { remove_icons(); })) {}
  ~Win32Tray() override {
    remove_exit_action(exit_action_);
    remove_icons();
  }

  Status build(const std::string& id, const Image& image, const std::string& tooltip,
               const std::vector<MenuItem>& items, MenuEventHandler on_menu) override {
    if (!window_) {
      // A hidden top-level window, not a message-only one: only top-level
      // windows hear the "TaskbarCreated" broadcast.
      auto on_message = [this](HWND, UINT message, WPARAM wparam, LPARAM lparam) {
        return handle(message, wparam, lparam);
      };
      auto window = win::MessageWindow::create(kWindowClass, on_message, win::MessageWindowKind::HiddenTopLevel);
      if (!window.ok()) return Error{window.error()};
      window_ = std::move(window).value();
    }
    auto icon = std::make_unique<TrayIcon>();
    icon->uid = static_cast<UINT>(icons_.size() + 1);
    icon->tooltip = win::to_utf16(tooltip);
    icon->handler = std::move(on_menu);
    icon->icon = win::icon_from_rgba(image.width, image.height, image.rgba.data(), image.rgba.size());
    if (!icon->icon) return Error{"the tray icon image could not be made into an icon"};
    icon->menu.reset(CreatePopupMenu());
    if (!icon->menu) return Error{win::last_error_text()};
    for (const auto& item : items) {
      icon->ids.push_back(item.id);
      std::wstring text = win::to_utf16(item.text);
      AppendMenuW(icon->menu.get(), MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED), icon->ids.size(),
                  text.c_str());
    }
    std::lock_guard<std::mutex> g(mu_);
    if (removed_) return Error{"the program is ending"};
    NOTIFYICONDATAW data = notify_data(*icon);
    if (!Shell_NotifyIconW(NIM_ADD, &data)) {
      return Error{"the tray icon \"" + id + "\" could not be added: " + win::last_error_text()};
    }
    icons_.push_back(std::move(icon));
    return Status{};
  }

 private:
  struct TrayIcon {
    UINT uid = 0;
    win::IconHandle icon;
    win::MenuHandle menu;
    std::wstring tooltip;
    std::vector<std::string> ids;
    MenuEventHandler handler;
  };

  // Takes every icon out of the notification area for good; from any thread.
  void remove_icons() {
    std::lock_guard<std::mutex> g(mu_);
    if (std::exchange(removed_, true)) return;
    for (auto& icon : icons_) {
      NOTIFYICONDATAW data = notify_data(*icon);
      Shell_NotifyIconW(NIM_DELETE, &data);
    }
  }

  NOTIFYICONDATAW notify_data(const TrayIcon& icon) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window_.get();
    data.uID = icon.uid;
    data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = icon.icon.get();
    lstrcpynW(data.szTip, icon.tooltip.c_str(), ARRAYSIZE(data.szTip));
    return data;
  }

  void show_menu(TrayIcon& icon) {
    POINT at;
    GetCursorPos(&at);
    // Without the foreground the menu would not close when clicking elsewhere.
    HWND window = window_.get();
    SetForegroundWindow(window);
    UINT chosen = static_cast<UINT>(TrackPopupMenu(icon.menu.get(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                                   at.x, at.y, 0, window, nullptr));
    PostMessageW(window, WM_NULL, 0, 0);
    if (chosen >= 1 && chosen <= icon.ids.size() && icon.handler) {
      MenuEventHandler handler = icon.handler;
      handler(icon.ids[chosen - 1]);
    }
  }

  std::optional<LRESULT> handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == taskbar_created_) {
      std::lock_guard<std::mutex> g(mu_);
      if (removed_) return 0;
      for (auto& icon : icons_) {
        NOTIFYICONDATAW data = notify_data(*icon);
        Shell_NotifyIconW(NIM_ADD, &data);
      }
      return 0;
    }
    if (message == kTrayMessage) {
      UINT event = LOWORD(lparam);
      if (event == WM_LBUTTONUP || event == WM_RBUTTONUP) {
        for (auto& icon : icons_)
          if (icon->uid == static_cast<UINT>(wparam)) {
            show_menu(*icon);
            break;
          }
      }
      return 0;
    }
    return std::nullopt;
  }

  UINT taskbar_created_;
  win::MessageWindow window_;
  // Guards the icons' place in the notification area: the exit action may
  // run on any thread. The list itself changes only on the main thread.
  std::mutex mu_;
  bool removed_ = false;
  std::vector<std::unique_ptr<TrayIcon>> icons_;
  std::uint64_t exit_action_;
};

}  // namespace

std::unique_ptr<TrayService> make_tray_service(AppHandle&) { return std::make_unique<Win32Tray>(); }

}  // namespace quorix
