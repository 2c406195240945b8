// The running application as native code sees it: windows by label, events to
// the page, the main loop, the task runtime and the desktop services. Cheap to
// pass around by reference; usable from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "core/services.h"
#include "core/window.h"

namespace quorix {

struct AppContext;

using NativeEventHandler = std::function<void(const json& payload)>;

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual std::shared_ptr<Window> get_window(const std::string& label) = 0;

  // Events: to every listener, or only to listeners of the window `label`.
  virtual Status emit(const std::string& event, const json& payload) = 0;
  virtual Status emit_to(const std::string& label, const std::string& event, const json& payload) = 0;
  // Native subscription to an event emitted by native code or the page.
  virtual std::uint64_t listen(const std::string& event, NativeEventHandler handler) = 0;

  virtual void exit(int code) = 0;
  virtual void run_on_main_thread(std::function<void()> fn) = 0;
  // Runs work on the multi-threaded task runtime.
  virtual void spawn_task(std::function<void()> fn) = 0;

  virtual const AppContext& context() const = 0;
  virtual const Image* default_window_icon() const = 0;

  virtual TrayService& tray() = 0;
  virtual GlobalShortcutService& global_shortcut() = 0;
  virtual Opener& opener() = 0;
};

}  // namespace quorix
