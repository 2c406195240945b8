/*
 * Turns the command line into shell options, then builds the shell from them and hands it to the
 * common start-up with the embedded front end and the command table.
 */
#include "app/program_linux.h"

#include <cstring>

#include "app/commands.h"
#include "app/run.h"
#include "process/restart.h"
#include "updater/service.h"

namespace quorix {

LinuxShellOptions program_shell_options(int argc, char** argv) {
  LinuxShellOptions options;
  options.args.assign(argv, argv + argc);
  // Starts at 1 so that the program name is not read as a flag. Unknown arguments are ignored here
  // but remain in options.args.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    if (std::strcmp(argv[i], "--real-capture-devices") == 0) options.real_capture_devices = true;
  }
  options.make_updater = [](const AppContext& context, AppHandle&, LinuxShellOptions::ChannelSender send) {
    // The hook holds its own copy of `send`, because the parameter is gone once this lambda
    // returns.
    UpdaterHooks hooks;
    // Progress goes to the page of the one window.
    hooks.send_to_channel = [send](std::uint32_t channel, const json& message) { send("main", channel, message); };
    return make_updater_service(context, std::move(hooks));
  };
  options.restart = []() -> Status { return restart_process(); };
  return options;
}

void run_program(LinuxShellOptions options) {
  auto shell = make_linux_shell(std::move(options));
  run(*shell, embedded_assets(), program_commands());
}

}  // namespace quorix
