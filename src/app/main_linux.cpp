// The process entry on Linux.
#include <cstring>
#include <string>
#include <vector>

#include "app/bodies.h"
#include "app/run.h"
#include "shell/linux/linux_shell.h"
#include "updater/service.h"

int main(int argc, char** argv) {
  quorix::LinuxShellOptions options;
  options.args.assign(argv, argv + argc);
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  options.make_updater = [](const quorix::AppContext& context, quorix::AppHandle&) {
    return quorix::make_updater_service(context);
  };
  auto shell = quorix::make_linux_shell(std::move(options));
  quorix::run(*shell, quorix::embedded_assets(), quorix::program_command_bodies());
}
