// The process entry on Windows (a windowed program: no console).
#include "platform/windows/win32.h"

#include <shellapi.h>

#include <string>
#include <vector>

#include "app/commands.h"
#include "app/run.h"
#include "platform/windows/handle.h"
#include "platform/windows/text.h"
#include "process/restart.h"
#include "shell/windows/windows_shell.h"
#include "updater/service.h"

namespace {

// The command line as UTF-8 arguments, program name first.
std::vector<std::string> utf8_arguments() {
  std::vector<std::string> out;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  quorix::win::LocalMemory owned(wide);
  if (wide == nullptr) return out;
  for (int i = 0; i < count; ++i) out.push_back(quorix::win::to_utf8(wide[i]));
  return out;
}

}  // namespace

int main() {
  quorix::WindowsShellOptions options;
  options.args = utf8_arguments();
  options.make_updater = [](const quorix::AppContext& context, quorix::AppHandle&) {
    return quorix::make_updater_service(context);
  };
  options.restart = []() -> quorix::Status { return quorix::restart_process(); };
  auto shell = quorix::make_windows_shell(std::move(options));
  // No web view host in this build, so no front end to embed.
  quorix::run(*shell, quorix::EmbeddedAssets{}, quorix::program_commands());
}
