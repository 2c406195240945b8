// What start-up needs of the desktop shell: a builder that collects the
// command handler and the setup hook, builds the application from the
// context (starting the shell's services in their fixed order), and runs its
// event loop.
#pragma once

#include <functional>
#include <memory>

#include "core/app_context.h"
#include "core/app_handle.h"
#include "core/command.h"
#include "core/exit.h"
#include "core/result.h"

namespace quorix {

using InvokeHandler = std::function<bool(AppHandle& app, const CommandCall& call)>;
using SetupHook = std::function<Status(AppHandle& app)>;

class ShellApp {
 public:
  virtual ~ShellApp() = default;
  // Runs the event loop on the calling thread and ends the process with the
  // loop's exit code; never returns.
  [[noreturn]] virtual void run() = 0;
};

class ShellBuilder {
 public:
  virtual ~ShellBuilder() = default;
  virtual void invoke_handler(InvokeHandler handler) = 0;
  virtual void setup_hook(SetupHook hook) = 0;
  virtual Result<std::unique_ptr<ShellApp>> build(AppContext context) = 0;
};

// The part of a builder that every platform shares: it keeps what start-up
// registers until the platform's build takes it.
class CollectingShellBuilder : public ShellBuilder {
 public:
  void invoke_handler(InvokeHandler handler) override { invoke_ = std::move(handler); }
  void setup_hook(SetupHook hook) override { setup_ = std::move(hook); }

 protected:
  InvokeHandler invoke_ = [](AppHandle&, const CommandCall&) { return false; };
  SetupHook setup_ = [](AppHandle&) { return Status{}; };
};

}  // namespace quorix
