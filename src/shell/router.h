// The command bridge's native half: every call from a page is tested against
// the access list, then handed to a shell service or to the program's own
// command handler. Refusals and misses are answered here.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/acl.h"
#include "core/app_handle.h"
#include "core/command.h"
#include "core/service.h"

namespace quorix {

class Router {
 public:
  using AppCommandHandler = std::function<bool(const CommandCall&)>;

  Router(const AccessList& access, AppCommandHandler app_commands)
      : access_(access), app_commands_(std::move(app_commands)) {}

  void add_service(std::unique_ptr<ShellService> service);
  ShellService* service(const std::string& name) const;

  // Answers the call, now or later, exactly once.
  void route(const CommandCall& call, const CallOrigin& origin, AppHandle& app) const;

 private:
  const AccessList& access_;
  AppCommandHandler app_commands_;
  std::map<std::string, std::unique_ptr<ShellService>> services_;
};

// Splits "plugin:<service>|<command>"; false for an application command.
bool split_service_key(const std::string& key, std::string& service, std::string& command);

}  // namespace quorix
