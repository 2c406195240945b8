// The command bridge from the page: a message as the page's bridge posts it
// (JSON text), routed through the access list to the shell's services and
// the program's commands (their bodies here record instead of capturing
// the screen, writing files or signing in). The first byte says whether
// the page is local and which window it is in.
// - every call is answered exactly once;
// - a call the access list refuses is answered "Command … not allowed by
//   ACL" and reaches nothing;
// - every answer crosses to the page: its JSON text parses, an error's text
//   is valid UTF-8 without NUL;
// - the opener is handed only URLs of its scope, a file only the name the
//   page gave.
#include <memory>

#include "core/command_table.h"
#include "downloads/command.h"
#include "downloads/names.h"
#include "fake_app.h"
#include "fuzz.h"
#include "google_oauth/command.h"
#include "screenshot/command.h"
#include "shell/page_values.h"
#include "shell/router.h"
#include "shell/services.h"

using namespace quorix;

namespace {

struct RecordingOpener : Opener {
  std::vector<std::string> opened;
  Status open_url(const std::string& url) override {
    opened.push_back(url);
    return Status{};
  }
};

const AppContext& context() {
  static const AppContext built = build_app_context({});
  return built;
}

struct Program {
  testing::FakeApp app{context()};
  RecordingOpener opener;
  EventHub hub{[](const std::string&, const std::string&, const json&) {}};
  CommandTable table;
  Router router{app.context().permissions.access,
                [this](const CommandCall& c) { return app_invoke_handler(app, table, c); }};
  std::vector<std::string> saved;  // the names the page gave
  int reached = 0;                 // calls that got past the access list to a body

  Program() {
    app.opener_service = &opener;
    app.add_window("main");
    ShellServiceParts parts;
    parts.args = {"quorix-desktop"};
    parts.restart = [this] { return ++reached, Status{Error{"no restart here"}}; };
    add_shell_services(router, hub, app.context(), std::move(parts));
    add_capture_screen_command(table, [this] { return ++reached, Result<std::string>("/9j/4AAQ"); });
    add_save_to_downloads_command(table, [this](const std::string& name, const std::string&) {
      ++reached;
      saved.push_back(name);
      return Result<std::string>("/home/user/Downloads/" + sanitize_file_name(name));
    });
    add_google_sign_in_command(table, [this](AppHandle&) {
      return ++reached, Result<std::string>(Error{"Google sign-in timed out. Try again, or use email."});
    });
    for (const char* name : {"start_system_audio", "stop_system_audio"})
      table.add(name, [this](AppHandle&, const CommandCall& call) { ++reached, call.reply.resolve(nullptr); });
  }

  // What a call could have touched.
  std::size_t touched() {
    std::size_t n = opener.opened.size() + saved.size() + app.exit_codes.size() + static_cast<std::size_t>(reached);
    for (auto& [label, window] : app.windows) n += window->take_calls().size();
    return n + app.take_events().size();
  }
};

bool scheme_of_scope(std::string_view url) {
  for (std::string_view s : {"mailto:", "tel:", "http://", "https://"})
    if (url.substr(0, s.size()) == s) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const CallOrigin origin{data[0] & 2 ? "other" : "main", (data[0] & 1) != 0};
  auto message = read_page_call(fuzz::text_of(data + 1, size - 1));
  if (!message) return 0;

  Program program;
  const std::size_t before = program.touched();
  int answers = 0;
  bool ok = false;
  json value;
  CommandCall call{message->cmd, message->args, Reply([&](bool o, json v) {
                     ++answers;
                     ok = o;
                     value = std::move(v);
                   })};
  program.router.route(call, origin, program.app);
  program.app.run_tasks();

  FUZZ_CHECK(answers == 1);
  CallSite site{origin.window_label, origin.window_label, origin.local, ""};
  if (matching_grants(program.app.context().permissions.access, message->cmd, site).empty()) {
    FUZZ_CHECK(!ok && value == not_allowed_text(message->cmd));
    FUZZ_CHECK(program.touched() == before);
  }
  const std::string text = ok ? page_json(value) : page_error_message(value);
  if (ok) FUZZ_CHECK(!json::parse(text, nullptr, false).is_discarded());
  else FUZZ_CHECK(fuzz::valid_utf8(text) && text.find('\0') == std::string::npos);

  for (const auto& url : program.opener.opened) FUZZ_CHECK(scheme_of_scope(url));
  for (const auto& name : program.saved) {
    const json* given =
        message->args.is_object() && message->args.contains("filename") ? &message->args["filename"] : nullptr;
    FUZZ_CHECK(given && given->is_string() && *given == name);
  }
  return 0;
}
