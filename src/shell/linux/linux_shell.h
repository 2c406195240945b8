// The desktop shell on Linux: GTK3 windows hosting WebKitGTK views, the
// private scheme serving the embedded front end, the command bridge and events.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace quorix {

class ShellService;
struct AppContext;

struct LinuxShellOptions {
  std::vector<std::string> args;  // the process's arguments, program name first
  bool automation = false;        // allow a WebDriver session to drive the window
  // Extra services supplied by the program (the updater), made once the
  // context exists; the process service's restart.
  std::function<std::unique_ptr<ShellService>(const AppContext&, AppHandle&)> make_updater;
  std::function<void()> restart;
  // Called on the main thread when the page of a window has finished loading
  // (benchmarks measure start-up with it); gets the window's web view.
  std::function<void(AppHandle&, void* web_view)> on_page_loaded;
};

// The one origin of the program's own pages. Local storage is keyed by it:
// it must never change.
inline constexpr const char* kPageScheme = "quorix";
inline constexpr const char* kPageOrigin = "quorix://localhost";

std::unique_ptr<ShellBuilder> make_linux_shell(LinuxShellOptions options);

}  // namespace quorix
