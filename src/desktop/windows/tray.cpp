// The tray icon on Windows: a notification-area icon whose left or right
// click opens a pop-up menu. The icon is added again when Explorer restarts
// and announces a new taskbar, and removed however the process ends: the
// system keeps showing the icon of a process that did not remove it until the
// mouse passes over it.
#include "desktop/windows/os_error.h"  // windows.h first

#include <shellapi.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "desktop/setup.h"
#include "shell/exit.h"

namespace quorix {
namespace {

constexpr wchar_t kWindowClass[] = L"QuorixTrayWindow";
constexpr UINT kTrayMessage = WM_APP + 1;

HICON icon_from_image(const Image& image) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = static_cast<LONG>(image.width);
  header.bV5Height = -static_cast<LONG>(image.height);
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (colour == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    out[i + 0] = image.rgba[i + 2];
    out[i + 1] = image.rgba[i + 1];
    out[i + 2] = image.rgba[i + 0];
    out[i + 3] = image.rgba[i + 3];
  }
  // The alpha channel shapes the icon; the monochrome mask is all zeros.
  std::vector<std::uint8_t> zeros(static_cast<std::size_t>((image.width + 15) / 16) * 2 * image.height, 0);
  HBITMAP mask =
      CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, zeros.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour;
  info.hbmMask = mask;
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(colour);
  if (mask != nullptr) DeleteObject(mask);
  return icon;
}

class Win32Tray final : public TrayService {
 public:
  Win32Tray()
      : taskbar_created_(RegisterWindowMessageW(L"TaskbarCreated")),
        exit_action_(add_exit_action([this] { remove_icons(); })) {}
  ~Win32Tray() override {
    remove_exit_action(exit_action_);
    remove_icons();
    for (auto& icon : icons_) {
      DestroyIcon(icon->icon);
      DestroyMenu(icon->menu);
    }
    if (window_ != nullptr) {
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      DestroyWindow(window_);
    }
  }

  Status build(const std::string& id, const Image& image, const std::string& tooltip,
               const std::vector<MenuItem>& items, MenuEventHandler on_menu) override {
    if (window_ == nullptr && !create_window()) return Error{win32_error_text(GetLastError())};
    auto icon = std::make_unique<TrayIcon>();
    icon->uid = static_cast<UINT>(icons_.size() + 1);
    icon->tooltip = to_wide(tooltip);
    icon->handler = std::move(on_menu);
    icon->icon = icon_from_image(image);
    if (icon->icon == nullptr) return Error{"the tray icon image could not be made into an icon"};
    icon->menu = CreatePopupMenu();
    if (icon->menu == nullptr) {
      DestroyIcon(icon->icon);
      return Error{win32_error_text(GetLastError())};
    }
    for (const auto& item : items) {
      icon->ids.push_back(item.id);
      std::wstring text = to_wide(item.text);
      AppendMenuW(icon->menu, MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED), icon->ids.size(), text.c_str());
    }
    std::lock_guard<std::mutex> g(mu_);
    if (removed_) {
      DestroyIcon(icon->icon);
      DestroyMenu(icon->menu);
      return Error{"the program is ending"};
    }
    NOTIFYICONDATAW data = notify_data(*icon);
    if (!Shell_NotifyIconW(NIM_ADD, &data)) {
      DWORD code = GetLastError();
      DestroyIcon(icon->icon);
      DestroyMenu(icon->menu);
      return Error{"the tray icon \"" + id + "\" could not be added: " + win32_error_text(code)};
    }
    icons_.push_back(std::move(icon));
    return Status{};
  }

 private:
  struct TrayIcon {
    UINT uid = 0;
    HICON icon = nullptr;
    HMENU menu = nullptr;
    std::wstring tooltip;
    std::vector<std::string> ids;
    MenuEventHandler handler;
  };

  bool create_window() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &Win32Tray::window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);
    // A hidden top-level window, not a message-only one: only top-level
    // windows hear the "TaskbarCreated" broadcast.
    window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              wc.hInstance, nullptr);
    if (window_ == nullptr) return false;
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return true;
  }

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
    data.hWnd = window_;
    data.uID = icon.uid;
    data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = icon.icon;
    lstrcpynW(data.szTip, icon.tooltip.c_str(), ARRAYSIZE(data.szTip));
    return data;
  }

  void show_menu(TrayIcon& icon) {
    POINT at;
    GetCursorPos(&at);
    // Without the foreground the menu would not close when clicking elsewhere.
    SetForegroundWindow(window_);
    UINT chosen = static_cast<UINT>(TrackPopupMenu(icon.menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x,
                                                   at.y, 0, window_, nullptr));
    PostMessageW(window_, WM_NULL, 0, 0);
    if (chosen >= 1 && chosen <= icon.ids.size() && icon.handler) {
      MenuEventHandler handler = icon.handler;
      handler(icon.ids[chosen - 1]);
    }
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Win32Tray*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr) {
      if (message == self->taskbar_created_) {
        std::lock_guard<std::mutex> g(self->mu_);
        if (self->removed_) return 0;
        for (auto& icon : self->icons_) {
          NOTIFYICONDATAW data = self->notify_data(*icon);
          Shell_NotifyIconW(NIM_ADD, &data);
        }
        return 0;
      }
      if (message == kTrayMessage) {
        UINT event = LOWORD(lparam);
        if (event == WM_LBUTTONUP || event == WM_RBUTTONUP) {
          for (auto& icon : self->icons_)
            if (icon->uid == static_cast<UINT>(wparam)) {
              self->show_menu(*icon);
              break;
            }
        }
        return 0;
      }
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  UINT taskbar_created_;
  HWND window_ = nullptr;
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
