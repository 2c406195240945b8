// The process entry on Windows (a windowed program: no console).
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/bodies.h"
#include "app/run.h"
#include "process/restart.h"
#include "shell/windows/windows_shell.h"
#include "updater/service.h"

namespace {

// The command line as UTF-8 arguments, program name first.
std::vector<std::string> utf8_arguments() {
  std::vector<std::string> out;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return out;
  for (int i = 0; i < count; ++i) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(n > 0 ? static_cast<std::size_t>(n) : 1u, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
    arg.resize(arg.size() - 1);
    out.push_back(std::move(arg));
  }
  LocalFree(wide);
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
  quorix::run(*shell, quorix::EmbeddedAssets{}, quorix::program_command_bodies());
}
