// The process entry on Linux.
#include <cstring>
#include <string>
#include <vector>

#include "app/bodies.h"
#include "app/run.h"
#include "shell/linux/linux_shell.h"
#include "process/restart.h"
#include "updater/service.h"

int main(int argc, char** argv) {
  quorix::LinuxShellOptions options;
  options.args.assign(argv, argv + argc);
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  options.make_updater = [](const quorix::AppContext& context, quorix::AppHandle&,
                            quorix::LinuxShellOptions::ChannelSender send) {
    quorix::UpdaterHooks hooks;
    // Progress goes to the page of the one window.
    hooks.send_to_channel = [send](std::uint32_t channel, const quorix::json& message) { send("main", channel, message); };
    return quorix::make_updater_service(context, std::move(hooks));
  };
  options.restart = []() -> quorix::Status { return quorix::restart_process(); };
  auto shell = quorix::make_linux_shell(std::move(options));
  quorix::run(*shell, quorix::embedded_assets(), quorix::program_command_bodies());
}
