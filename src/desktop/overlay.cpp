/*
 * Keeps the flags of the overlay window in force. Bringing it forward applies them, and so does
 * each resize or focus event, guarded against events that the flags cause themselves.
 */
#include "desktop/overlay.h"

namespace quorix {

void apply_overlay_window_flags(Window& window) {
  (void)window.set_always_on_top(true);
  (void)window.set_content_protected(true);
}

void bring_overlay_forward(Window& window) {
  (void)window.show();
  // A window hidden while minimised would otherwise come back as an icon.
  auto minimized = window.is_minimized();
  if (minimized.ok() && minimized.value()) (void)window.unminimize();
  apply_overlay_window_flags(window);
  (void)window.set_focus();
}

void toggle_overlay(AppHandle& app) {
  auto window = app.get_window(kMainWindow);
  if (!window) return;
  auto visible = window->is_visible();
  if (visible.ok() && visible.value()) {
    (void)window->hide();
    return;
  }
  bring_overlay_forward(*window);
}

void on_overlay_window_event(OverlayEventHandlerState& state, const WindowEvent& event) {
  if (event.kind != WindowEventKind::Resized && event.kind != WindowEventKind::Focused) return;
  // The null test comes first: a state without an app returns before exchange sets `applying`,
  // which would otherwise stay set.
  if (state.app == nullptr || state.applying.exchange(true)) return;
  if (auto window = state.app->get_window(state.label)) apply_overlay_window_flags(*window);
  state.applying = false;
}

}  // namespace quorix
