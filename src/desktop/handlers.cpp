/*
 * Connects desktop events to the program: tray menu choices, global hotkeys and opened links lead
 * to an event for the page, a change to the overlay, or the program's exit. Menu choices are
 * matched by the ids set in tray_menu_items, so the two must change together. Unknown ids are
 * ignored.
 */
#include "desktop/handlers.h"

#include <cctype>

#include "desktop/overlay.h"

namespace quorix {

std::vector<MenuItem> tray_menu_items() {
  return {
      {"toggle", "Show / Hide overlay", true, std::nullopt},
      {"updates", "Check for updates", true, std::nullopt},
      {"quit", "Quit Quorix AI", true, std::nullopt},
  };
}

// Events that cannot be emitted (no page is listening yet) are dropped, as
// every failure of these optional desktop features is.
void on_tray_menu_event(AppHandle& app, const std::string& item_id) {
  if (item_id == "quit") {
    app.exit(0);
  } else if (item_id == "updates") {
    (void)app.emit(kCheckUpdatesEvent, nullptr);
  } else if (item_id == "toggle") {
    toggle_overlay(app);
  }
}

// Only the press acts; reacting to the release as well would emit the event twice for one
// keystroke.
void on_answer_hotkey(AppHandle& app, const Shortcut&, ShortcutState state) {
  if (state == ShortcutState::Pressed) (void)app.emit_to(kMainWindow, kHotkeyAnswerEvent, nullptr);
}

void on_toggle_hotkey(AppHandle& app, const Shortcut&, ShortcutState state) {
  if (state == ShortcutState::Pressed) toggle_overlay(app);
}

bool is_url(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  std::string scheme;
  for (char c : text.substr(0, colon)) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return false;
    scheme += static_cast<char>(std::tolower(u));
  }
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return false;
  }
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp") {
    std::string_view rest = text.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return false;
    rest.remove_prefix(2);
    std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty() || authority.front() == ':') return false;
  }
  return true;
}

void on_deep_link_open_url(AppHandle& app, const json& payload) {
  if (!payload.is_array()) return;
  // One bad entry drops the whole payload. The string test must come first, as get_ref throws on
  // another type. The links serve only as a condition here; they are not passed on.
  for (const auto& url : payload)
    if (!url.is_string() || !is_url(url.get_ref<const std::string&>())) return;
  if (auto window = app.get_window(kMainWindow)) bring_overlay_forward(*window);
}

}  // namespace quorix
