// Global hotkeys on Windows: RegisterHotKey without key repeat on a
// message-only window of the main thread. Windows reports only the press; the
// release is found by watching the key until it is up.
#include <memory>
#include <optional>
#include <vector>

#include "desktop/accelerator.h"
#include "desktop/setup.h"
#include "platform/windows/error_text.h"
#include "platform/windows/message_window.h"
#include "platform/windows/win32.h"

#ifndef MOD_NOREPEAT
#define MOD_NOREPEAT 0x4000
#endif

namespace quorix {
namespace {

constexpr wchar_t kWindowClass[] = L"QuorixHotkeyWindow";
// A release is noticed at the first timer tick after the key goes up, so this interval is roughly
// the longest delay of Released.
constexpr UINT kReleasePollMs = 15;

// Turns a key name into a virtual-key code, or 0 when there is none. Letters and digits have their
// ASCII value as code: "H" is 0x48. The numbered VK_OEM codes stand for these characters on a US
// layout; other layouts may print something else on the key.
UINT virtual_key(const std::string& key) {
  if (key.size() == 1) {
    char c = key[0];
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<UINT>(c);
    switch (c) {
      case ',': return VK_OEM_COMMA;
      case '.': return VK_OEM_PERIOD;
      case '/': return VK_OEM_2;
      case ';': return VK_OEM_1;
      case '\'': return VK_OEM_7;
      case '[': return VK_OEM_4;
      case ']': return VK_OEM_6;
      case '\\': return VK_OEM_5;
      case '-': return VK_OEM_MINUS;
      case '=': return VK_OEM_PLUS;
      case '`': return VK_OEM_3;
      default: return 0;
    }
  }
  // "F5" gives 0x70 + 4 = 0x74, which is VK_F5.
  if (key[0] == 'F' && key.size() <= 3) return VK_F1 + static_cast<UINT>(std::stoi(key.substr(1)) - 1);
  static const std::pair<const char*, UINT> names[] = {
      {"Enter", VK_RETURN},  {"Space", VK_SPACE},   {"Tab", VK_TAB},   {"Escape", VK_ESCAPE}, {"Backspace", VK_BACK},
      {"Delete", VK_DELETE}, {"Insert", VK_INSERT}, {"Home", VK_HOME}, {"End", VK_END},       {"PageUp", VK_PRIOR},
      {"PageDown", VK_NEXT}, {"Up", VK_UP},         {"Down", VK_DOWN}, {"Left", VK_LEFT},     {"Right", VK_RIGHT},
  };
  for (const auto& [name, vk] : names)
    if (key == name) return vk;
  return 0;
}

class Win32Shortcuts final : public GlobalShortcutService {
 public:
  Win32Shortcuts() {
    // The callback holds `this`, so the object must stay at its address. If creation fails,
    // window_ stays empty and register_shortcut returns an error.
    auto window = win::MessageWindow::create(kWindowClass, [this](HWND hwnd, UINT message, WPARAM wparam, LPARAM) {
      return on_message(hwnd, message, wparam);
    });
    if (window.ok()) window_ = std::move(window).value();
  }
  ~Win32Shortcuts() override {
    // The body of the destructor runs before the members go, so the window the hotkeys are bound
    // to still exists here.
    for (const auto& entry : entries_) UnregisterHotKey(window_.get(), entry->id);
  }

  Result<Shortcut> parse(const std::string& accelerator) override { return parse_accelerator(accelerator); }

  Status register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) override {
    if (!window_) return Error{"the hotkey window could not be created"};
    UINT vk = virtual_key(shortcut.key);
    if (vk == 0) return Error{"no key for \"" + shortcut.text + "\""};
    UINT modifiers = MOD_NOREPEAT;
    if (shortcut.modifiers & Shortcut::Shift) modifiers |= MOD_SHIFT;
    if (shortcut.modifiers & Shortcut::Control) modifiers |= MOD_CONTROL;
    if (shortcut.modifiers & Shortcut::Alt) modifiers |= MOD_ALT;
    if (shortcut.modifiers & Shortcut::Super) modifiers |= MOD_WIN;
    // The id names the hotkey and its timer alike, so find works for both messages. An id is used
    // up even when registration fails, and none is given out twice.
    const int id = next_id_++;
    // This also fails for a combination registered before by this program, so no search for
    // duplicates is needed.
    if (!RegisterHotKey(window_.get(), id, modifiers, vk)) return Error{win::last_error_text()};
    entries_.push_back(std::make_unique<Entry>(Entry{id, vk, shortcut, std::move(handler), false}));
    return Status{};
  }

 private:
  struct Entry {
    int id;
    UINT vk;
    Shortcut shortcut;
    ShortcutHandler handler;
    bool down;
  };

  Entry* find(WPARAM id) {
    for (auto& entry : entries_)
      if (static_cast<WPARAM>(entry->id) == id) return entry.get();
    return nullptr;
  }

  std::optional<LRESULT> on_message(HWND hwnd, UINT message, WPARAM wparam) {
    if (message == WM_HOTKEY) {
      // A press that arrives before the timer has seen the key up counts as part of the same hold
      // and is dropped.
      if (Entry* entry = find(wparam); entry != nullptr && !entry->down) {
        entry->down = true;
        // The entry is marked and the timer set before the handler runs, so the release is still
        // found if the handler runs a message loop of its own.
        SetTimer(hwnd, static_cast<UINT_PTR>(entry->id), kReleasePollMs, nullptr);
        ShortcutHandler handler = entry->handler;
        handler(entry->shortcut, ShortcutState::Pressed);
      }
      return 0;
    }
    if (message == WM_TIMER) {
      // The high bit of GetAsyncKeyState tells whether the key is down now. Only the main key is
      // watched; letting go of the modifiers alone does not end the hold.
      if (Entry* entry = find(wparam);
          entry != nullptr && (GetAsyncKeyState(static_cast<int>(entry->vk)) & 0x8000) == 0) {
        // The timer repeats until it is killed. Stopping it before the handler runs keeps further
        // ticks from coming in during the call.
        KillTimer(hwnd, wparam);
        entry->down = false;
        ShortcutHandler handler = entry->handler;
        handler(entry->shortcut, ShortcutState::Released);
      }
      return 0;
    }
    return std::nullopt;
  }

  int next_id_ = 1;
  // Entries are held by pointer so that they stay in place when the vector grows: a handler
  // receives a reference to its entry's shortcut and may register another hotkey meanwhile.
  std::vector<std::unique_ptr<Entry>> entries_;
  win::MessageWindow window_;  // declared last: it goes first, before the entries its messages reach
};

}  // namespace

std::unique_ptr<GlobalShortcutService> make_global_shortcut_service(AppHandle&) {
  return std::make_unique<Win32Shortcuts>();
}

}  // namespace quorix
