// The desktop shell on Windows: Win32 top-level windows, the main thread's
// message loop, events and the command router. The page's web view host
// (WebView2) is not part of this build: windows carry no page, so no page
// ever listens to events or calls commands.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/service.h"
#include "shell/app_core.h"
#include "shell/shell.h"

namespace quorix {

struct WindowsShellOptions {
  std::vector<std::string> args;  // the process's arguments, program name first
  // Extra services supplied by the program (the updater), made once the
  // context exists; the process service's restart, which returns only when
  // the new process could not be started.
  std::function<std::unique_ptr<ShellService>(const AppContext&, AppHandle&)> make_updater;
  std::function<Status()> restart;
};

// What `build` of the Windows shell gives: the application handle and its loop.
class WindowsShellApp : public AppCore, public ShellApp {
 public:
  // Creates the window "main" and runs the setup hook, then runs the message
  // loop on the calling thread (the thread that built the application) until
  // the last window is gone (0). A failed start gives 101 at once, after the
  // setup-failure report. `run` is this followed by ending the process.
  virtual int run_loop() = 0;
  // Where a page's command call enters: the access list, then a service or the
  // program's command handler. Answers the call exactly once.
  virtual void handle_page_call(const CommandCall& call, const CallOrigin& origin) = 0;

 protected:
  using AppCore::AppCore;
};

// `build` must run on the thread that will run the loop; its application is a
// WindowsShellApp.
std::unique_ptr<ShellBuilder> make_windows_shell(WindowsShellOptions options);

}  // namespace quorix
