// What the user reaches from outside the page: the tray menu, the two global
// hotkeys and deep links.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/json.h"
#include "core/services.h"

namespace quorix {

inline constexpr const char* kTrayId = "main-tray";
inline constexpr const char* kTrayTooltip = "Quorix AI";
inline constexpr const char* kAnswerAccelerator = "CmdOrCtrl+Shift+Enter";
inline constexpr const char* kToggleAccelerator = "CmdOrCtrl+Shift+H";
inline constexpr const char* kHotkeyAnswerEvent = "hotkey-answer";
inline constexpr const char* kCheckUpdatesEvent = "desktop-check-updates";
inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

// "toggle", "updates", "quit", in this order.
std::vector<MenuItem> tray_menu_items();

// Item ids are matched exactly; unknown ids do nothing.
void on_tray_menu_event(AppHandle& app, const std::string& item_id);
// Pressed: "hotkey-answer" (null) to "main". Released: nothing.
void on_answer_hotkey(AppHandle& app, const Shortcut& shortcut, ShortcutState state);
// Pressed: the overlay toggle. Released: nothing.
void on_toggle_hotkey(AppHandle& app, const Shortcut& shortcut, ShortcutState state);
// A payload that is a JSON list of URLs brings "main" forward; anything else does nothing.
void on_deep_link_open_url(AppHandle& app, const json& payload);

// An absolute URL: a scheme, ":", no white space or control characters, and
// for the schemes with an authority ("http", "https", "ws", "wss", "ftp") a host.
bool is_url(std::string_view text);

}  // namespace quorix
