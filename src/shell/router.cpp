/*
 * Takes a call from the access check to whoever answers it. A "plugin:" key goes to the service
 * registered under its name, another key to the application's handler. A handler that returns
 * false has not replied, so the router rejects the call for it.
 */
#include "shell/router.h"

namespace quorix {

// "plugin:event|listen" gives "event" and "listen"; without a bar the whole rest is the service
// and the command is empty.
bool split_service_key(const std::string& key, std::string& service, std::string& command) {
  static const std::string kPrefix = "plugin:";
  if (key.rfind(kPrefix, 0) != 0) return false;
  std::string rest = key.substr(kPrefix.size());
  auto bar = rest.find('|');
  service = rest.substr(0, bar);
  command = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
  return true;
}

void Router::add_service(std::unique_ptr<ShellService> service) {
  std::string name = service->name();
  // A second service of the same name replaces the first.
  services_[name] = std::move(service);
}

ShellService* Router::service(const std::string& name) const {
  auto it = services_.find(name);
  return it == services_.end() ? nullptr : it->second.get();
}

void Router::route(const CommandCall& call, const CallOrigin& origin, AppHandle& app) const {
  CallSite site{origin.window_label, origin.window_label, origin.local, ""};
  // Nothing is read from the arguments of a refused call.
  if (matching_grants(access_, call.name, site).empty()) {
    call.reply.reject_text(not_allowed_text(call.name));
    return;
  }
  std::string service_name, command;
  if (split_service_key(call.name, service_name, command)) {
    ShellService* s = service(service_name);
    if (!s) {
      call.reply.reject_text(plugin_not_found_text(service_name));
      return;
    }
    if (!s->handle(command, call, origin, app)) call.reply.reject_text(not_found_text(call.name));
    return;
  }
  if (!app_commands_(call)) call.reply.reject_text(not_found_text(call.name));
}

}  // namespace quorix
