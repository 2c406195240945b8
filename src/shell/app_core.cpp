/*
 * Joins the event hub, the command router and the desktop services into one application object. A
 * routed command comes back through the router's callback to the program's invoke handler, with
 * this object as its handle. Events leave through the hub, whose sink the platform's subclass
 * supplies.
 */
#include "shell/app_core.h"

#include <thread>

#include "desktop/setup.h"
#include "opener/opener.h"

namespace quorix {

AppCore::AppCore(AppContext context, InvokeHandler invoke, EventHub::PageSink deliver_to_page)
    : context_(std::move(context)),
      invoke_(std::move(invoke)),
      hub_(std::move(deliver_to_page)),
      router_(context_.permissions.access, [this](const CommandCall& call) { return invoke_(*this, call); }) {}

Status AppCore::emit(const std::string& event, const json& payload) {
  hub_.emit(std::nullopt, event, payload);
  return Status{};
}

Status AppCore::emit_to(const std::string& label, const std::string& event, const json& payload) {
  hub_.emit(label, event, payload);
  return Status{};
}

std::uint64_t AppCore::listen(const std::string& event, NativeEventHandler handler) {
  return hub_.listen_native(event, std::move(handler));
}

void AppCore::exit(int code) { exit_process(code); }

void AppCore::spawn_task(std::function<void()> fn) {
  std::thread([fn = std::move(fn)] {
    // An exception leaving a thread's function would end the whole process, so whatever a task
    // throws is dropped here.
    try {
      fn();
    } catch (...) {
    }
  }).detach();
}

const Image* AppCore::default_window_icon() const {
  return context_.default_window_icon ? &*context_.default_window_icon : nullptr;
}

void AppCore::start_services(ShellServiceParts parts) {
  opener_ = make_system_opener();
  // The hook has to be set before `parts` is moved into the call below.
  parts.start_global_shortcuts = [this] { shortcuts_ = make_global_shortcut_service(*this); };
  add_shell_services(router_, hub_, context_, std::move(parts));
  tray_ = make_tray_service(*this);
}

}  // namespace quorix
