// A service of the desktop shell reached by the page as "plugin:<name>|<command>".
#pragma once

#include <string>

#include "core/command.h"

namespace quorix {

class AppHandle;

// Where a call came from, as the shell saw it.
struct CallOrigin {
  std::string window_label;
  bool local = false;  // the page is our own front end, served from the embedded assets
};

class ShellService {
 public:
  virtual ~ShellService() = default;
  virtual std::string name() const = 0;
  // Returns false when the service has no such command (the shell then answers
  // "Command {} not found"); otherwise the service answers the call itself,
  // now or later, exactly once.
  virtual bool handle(const std::string& command, const CommandCall& call, const CallOrigin& origin,
                      AppHandle& app) = 0;
};

}  // namespace quorix
