// Small in-memory tray and global-shortcut services for the setup tests.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/services.h"
#include "desktop/accelerator.h"

namespace quorix::testing {

class FakeTray : public TrayService {
 public:
  Status build(const std::string& id, const Image& icon, const std::string& tooltip, const std::vector<MenuItem>& menu,
               MenuEventHandler on_menu) override {
    ++builds;
    if (fail) return Error{"tray failed"};
    this->id = id;
    this->icon = icon;
    this->tooltip = tooltip;
    this->menu = menu;
    this->on_menu = std::move(on_menu);
    return Status{};
  }
  int builds = 0;
  bool fail = false;
  std::string id, tooltip;
  Image icon;
  std::vector<MenuItem> menu;
  MenuEventHandler on_menu;
};

// Parses with the program's accelerator parser; registrations can be made to
// fail per accelerator text, as when another program holds the combination.
class FakeShortcuts : public GlobalShortcutService {
 public:
  Result<Shortcut> parse(const std::string& accelerator) override {
    if (parse_fails.count(accelerator)) return Error{"bad accelerator"};
    return parse_accelerator(accelerator);
  }
  Status register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) override {
    attempted.push_back(shortcut.text);
    if (held_elsewhere.count(shortcut.text)) return Error{"held by another program"};
    handlers[shortcut.text] = {shortcut, std::move(handler)};
    return Status{};
  }
  void fire(const std::string& text, ShortcutState state) {
    auto& [shortcut, handler] = handlers.at(text);
    handler(shortcut, state);
  }
  std::set<std::string> parse_fails, held_elsewhere;
  std::vector<std::string> attempted;
  std::map<std::string, std::pair<Shortcut, ShortcutHandler>> handlers;
};

}  // namespace quorix::testing
