// The program's own commands: each part of the program adds its commands to
// one table, and the command handler answers the page's calls from it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/command.h"
#include "core/result.h"

namespace quorix {

class CommandTable {
 public:
  // Answers the call exactly once, now or later (a task may answer it).
  using Handler = std::function<void(AppHandle& app, const CommandCall& call)>;

  // A second command of the same name replaces the first.
  void add(const std::string& name, Handler handler);
  // Handles a call whose name matches one of the table's exactly; false,
  // with the call untouched, for any other name.
  bool handle(AppHandle& app, const CommandCall& call) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Handler> handlers_;
};

// The program's command handler, installed at start-up: answers the calls the
// table serves and declines the others (the shell answers those).
bool app_invoke_handler(AppHandle& app, const CommandTable& table, const CommandCall& call);

// One reply for every command's outcome: a text as a JSON string, success
// without a value as null, a failure as its text.
void reply_with(const CommandCall& call, const Status& status);
void reply_with(const CommandCall& call, const Result<std::string>& result);
// A result of another kind, as `to_json` turns its value into JSON.
template <class T, class F>
void reply_with(const CommandCall& call, const Result<T>& result, F to_json) {
  if (result.ok()) call.reply.resolve(to_json(result.value()));
  else call.reply.reject_text(result.error());
}

// Runs a slow body on the task runtime, off the main thread, and answers the
// call when it ends; a body that throws answers with the exception's text,
// or `fallback` when it has none.
void reply_from_task(AppHandle& app, const CommandCall& call, std::function<Result<std::string>()> body,
                     std::string fallback);

}  // namespace quorix
