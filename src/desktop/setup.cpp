/*
 * Connects the application to the desktop in a fixed order: window flags, tray, hotkeys, deep
 * links. A missing icon or an accelerator that does not parse ends the process, while a failed
 * tray build returns its error before any hotkey or deep-link listener is installed. The callbacks
 * keep a plain pointer to the app, so it must outlive them.
 */
#include "desktop/setup.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "desktop/handlers.h"
#include "desktop/overlay.h"

namespace quorix {
namespace {

// A built-in part of the program is broken: the program cannot be used.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "fatal error: %s\n", message.c_str());
  std::fflush(nullptr);
  // _Exit skips destructors and exit handlers and need not flush streams, hence the explicit flush
  // of all of them before it.
  std::_Exit(101);
}

}  // namespace

Status setup_app(AppHandle& app) {
  AppHandle* handle = &app;

  if (auto window = app.get_window(kMainWindow)) {
    apply_overlay_window_flags(*window);
    // The atomic flag makes the state impossible to copy. Through the shared pointer the callback
    // owns it, and copies of the callback share one `applying`.
    auto state = std::make_shared<OverlayEventHandlerState>();
    state->app = handle;
    state->label = window->label();
    window->on_window_event([state](const WindowEvent& event) { on_overlay_window_event(*state, event); });
  }

  const Image* icon = app.default_window_icon();
  if (icon == nullptr) fatal("the application has no default window icon");
  Status tray = app.tray().build(kTrayId, *icon, kTrayTooltip, tray_menu_items(),
                                 [handle](const std::string& id) { on_tray_menu_event(*handle, id); });
  if (!tray.ok()) return tray;

  auto& shortcuts = app.global_shortcut();
  auto answer = shortcuts.parse(kAnswerAccelerator);
  if (!answer.ok()) fatal("answer hotkey: " + answer.error());
  auto toggle = shortcuts.parse(kToggleAccelerator);
  if (!toggle.ok()) fatal("toggle hotkey: " + toggle.error());
  // A hotkey held by another program is simply absent.
  (void)shortcuts.register_shortcut(
      answer.value(), [handle](const Shortcut& s, ShortcutState st) { on_answer_hotkey(*handle, s, st); });
  (void)shortcuts.register_shortcut(
      toggle.value(), [handle](const Shortcut& s, ShortcutState st) { on_toggle_hotkey(*handle, s, st); });

  app.listen(kDeepLinkEvent, [handle](const json& payload) { on_deep_link_open_url(*handle, payload); });
  return Status{};
}

}  // namespace quorix
