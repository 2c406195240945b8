// The shell's own services that the page reaches through the bridge: events,
// window operations, link opening, the process and deep links.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/acl.h"
#include "core/app_context.h"
#include "core/service.h"
#include "shell/event_hub.h"

namespace quorix {

std::unique_ptr<ShellService> make_event_service(EventHub& hub);
std::unique_ptr<ShellService> make_window_service();
// Opens only URLs that the service scope admits, matched on the parsed URL.
std::unique_ptr<ShellService> make_opener_service(const AccessScope& scope);
// `restart` starts the program again and ends this process; it returns only
// when the new process could not be started, with the reason.
std::unique_ptr<ShellService> make_process_service(std::function<Status()> restart);
std::unique_ptr<ShellService> make_deep_link_service(std::vector<std::string> current_urls);
// A part of the shell that the page may address but whose commands this
// program does not serve: every call is "not found".
std::unique_ptr<ShellService> make_unserved_service(std::string name);

class Router;

struct ShellServiceParts {
  std::vector<std::string> args;                 // the process's arguments, program name first
  std::function<void()> start_global_shortcuts;  // the platform's own service
  std::function<std::unique_ptr<ShellService>()> make_updater;
  std::function<Status()> restart;
};

// Registers the shell's services in their order (link opening, deep links,
// global shortcuts, updater, process; then events, windows and the areas the
// program does not serve) and announces the start-up arguments that are deep
// links, before anybody listens.
void add_shell_services(Router& router, EventHub& hub, const AppContext& context, ShellServiceParts parts);

// The URL with its scheme lower-cased, or nothing when it is not a URL that
// may be handed to the system (no scheme, control characters, http(s) without a host).
std::optional<std::string> normalise_url(const std::string& url);
bool scope_admits(const AccessScope& scope, const std::string& url);

// The start-up arguments that are URLs of one of `schemes`.
std::vector<std::string> deep_link_urls(const std::vector<std::string>& args, const std::vector<std::string>& schemes);

}  // namespace quorix
