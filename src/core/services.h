// Desktop services that native code uses directly (not through the page's
// command bridge): tray, global shortcuts and link opening. Each platform
// supplies its own implementation; tests supply fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace quorix {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

using MenuEventHandler = std::function<void(const std::string& item_id)>;

class TrayService {
 public:
  virtual ~TrayService() = default;
  // Builds the tray icon with its menu. The handler runs on the main thread.
  virtual Status build(const std::string& id, const Image& icon, const std::string& tooltip,
                       const std::vector<MenuItem>& menu, MenuEventHandler on_menu) = 0;
};

enum class ShortcutState { Pressed, Released };

// A parsed accelerator: modifier bits plus one key, in a platform-neutral form.
struct Shortcut {
  enum Modifier : std::uint32_t { Shift = 1, Control = 2, Alt = 4, Super = 8 };
  std::uint32_t modifiers = 0;
  std::string key;   // canonical key name, e.g. "Enter", "H", "F5"
  std::string text;  // the accelerator text it was parsed from
};

using ShortcutHandler = std::function<void(const Shortcut&, ShortcutState)>;

class GlobalShortcutService {
 public:
  virtual ~GlobalShortcutService() = default;
  virtual Result<Shortcut> parse(const std::string& accelerator) = 0;
  virtual Status register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) = 0;
};

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens the URL with the system's default handler.
  virtual Status open_url(const std::string& url) = 0;
};

}  // namespace quorix
