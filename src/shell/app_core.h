// What every platform's application has in common: the context, events, the
// command router with the shell's services, and the desktop services.
#pragma once

#include <memory>
#include <string>

#include "core/app_context.h"
#include "core/app_handle.h"
#include "shell/event_hub.h"
#include "shell/router.h"
#include "shell/services.h"
#include "shell/shell.h"

namespace quorix {

class AppCore : public AppHandle {
 public:
  AppCore(AppContext context, InvokeHandler invoke, EventHub::PageSink deliver_to_page);

  Status emit(const std::string& event, const json& payload) override;
  Status emit_to(const std::string& label, const std::string& event, const json& payload) override;
  std::uint64_t listen(const std::string& event, NativeEventHandler handler) override;
  void exit(int code) override;
  // Tasks are few and long (sign-in, downloads): a detached thread each.
  void spawn_task(std::function<void()> fn) override;
  const AppContext& context() const override { return context_; }
  const Image* default_window_icon() const override;
  TrayService& tray() override { return *tray_; }
  GlobalShortcutService& global_shortcut() override { return *shortcuts_; }
  Opener& opener() override { return *opener_; }

 protected:
  // The link opener, the shell's services in their order (the global
  // shortcuts among them), then the tray. `parts.start_global_shortcuts` is
  // filled in here.
  void start_services(ShellServiceParts parts);

  AppContext context_;
  InvokeHandler invoke_;
  EventHub hub_;
  Router router_;
  std::unique_ptr<Opener> opener_;
  std::unique_ptr<TrayService> tray_;
  std::unique_ptr<GlobalShortcutService> shortcuts_;
};

}  // namespace quorix
