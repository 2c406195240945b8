// The program as its Windows entry assembles it (the Windows shell, start-up,
// the setup hook with its tray, the real restart), with a page that makes one
// call once the program is set up, as the page's title bar or update notifier
// would: the first argument names the command, "plugin:process|exit" or
// "plugin:process|restart". The copy that a restart starts (QUORIX_RESTARTED
// set) ends itself through the page's exit.
#include <windows.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "process/restart.h"
#include "shell/windows/windows_shell.h"

namespace {

using namespace quorix;

// Hands everything to the Windows shell's builder; the setup hook is followed
// by the page's call, made from the message loop once it runs.
class CallingPage : public ShellBuilder {
 public:
  CallingPage(ShellBuilder& shell, std::string command) : shell_(shell), command_(std::move(command)) {}

  void invoke_handler(InvokeHandler handler) override { shell_.invoke_handler(std::move(handler)); }
  void setup_hook(SetupHook hook) override {
    shell_.setup_hook([hook = std::move(hook), command = command_](AppHandle& app) {
      Status set_up = hook(app);
      if (set_up.ok())
        app.spawn_task([&app, command] {
          app.run_on_main_thread([&app, command] {
            CommandCall call{command, json::object(), Reply([](bool, json) {})};
            dynamic_cast<WindowsShellApp&>(app).handle_page_call(call, CallOrigin{"main", true});
          });
        });
      return set_up;
    });
  }
  Result<std::unique_ptr<ShellApp>> build(AppContext context) override { return shell_.build(std::move(context)); }

 private:
  ShellBuilder& shell_;
  std::string command_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "plugin:process|exit";
  if (GetEnvironmentVariableW(L"QUORIX_RESTARTED", nullptr, 0) != 0) command = "plugin:process|exit";
  else if (command == "plugin:process|restart") SetEnvironmentVariableW(L"QUORIX_RESTARTED", L"1");

  WindowsShellOptions options;
  options.args.assign(argv, argv + argc);
  options.restart = []() -> Status { return restart_process(); };
  auto shell = make_windows_shell(std::move(options));
  CallingPage page(*shell, command);
  run(page, EmbeddedAssets{}, CommandTable{});
}
