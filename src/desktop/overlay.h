// The overlay window "main": kept on top and out of screen captures, shown and
// hidden by the toggle. Every operation looks the window up when it runs and
// drops the errors of the window operations it asks for.
#pragma once

#include <atomic>
#include <string>

#include "core/app_handle.h"
#include "core/window.h"

namespace quorix {

inline constexpr const char* kMainWindow = "main";

// Always-on-top, then content protection; each error is ignored.
void apply_overlay_window_flags(Window& window);

// Shows the window (restored if it was minimised before it was hidden),
// flags it and gives it the focus; each step runs whatever the previous gave.
void bring_overlay_forward(Window& window);

// Hides "main" when it is visible (a minimised window counts as visible);
// otherwise, or when visibility cannot be read, brings it forward.
void toggle_overlay(AppHandle& app);

// What the window-event handler of "main" owns for the window's life.
struct OverlayEventHandlerState {
  AppHandle* app = nullptr;
  std::string label;
  // Set while the flags are being applied, so that an event the flags
  // themselves cause does not apply them again.
  std::atomic<bool> applying{false};
};

// Re-applies the flags on every resize and focus gain; other events pass.
void on_overlay_window_event(OverlayEventHandlerState& state, const WindowEvent& event);

}  // namespace quorix
