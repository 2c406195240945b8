// The desktop shell on Linux: GTK3 windows hosting WebKitGTK views, the
// private scheme serving the embedded front end, the command bridge and events.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "shell/shell.h"

namespace quorix {

class ShellService;
struct AppContext;

struct LinuxShellOptions {
  std::vector<std::string> args;  // the process's arguments, program name first
  bool automation = false;        // allow a WebDriver session to drive the window
  // Under automation the page hears WebKit's mock microphone, unless the
  // system's own capture devices are asked for (a test's private sound server).
  bool real_capture_devices = false;
  // Extra services supplied by the program (the updater), made once the
  // context exists, with a sender to a window's channel; the process service's restart.
  using ChannelSender = std::function<void(const std::string& label, std::uint32_t channel, const json& message)>;
  std::function<std::unique_ptr<ShellService>(const AppContext&, AppHandle&, ChannelSender)> make_updater;
  std::function<Status()> restart;
  // Called on the main thread when the page of a window has finished loading
  // (benchmarks measure start-up with it); gets the window's web view.
  std::function<void(AppHandle&, void* web_view)> on_page_loaded;
};

std::unique_ptr<ShellBuilder> make_linux_shell(LinuxShellOptions options);

}  // namespace quorix
