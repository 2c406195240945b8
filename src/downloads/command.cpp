/*
 * Registers a handler that reads both arguments before any task starts, so a bad one is answered
 * at once. The strings move into the task, while the body is copied because the handler can be
 * called again.
 */
#include "downloads/command.h"

#include "core/args.h"

namespace quorix {

void add_save_to_downloads_command(CommandTable& table, SaveToDownloads body) {
  table.add("save_to_downloads", [body = std::move(body)](AppHandle& app, const CommandCall& call) {
    Args args(call.name, call.args);
    auto filename = args.get<std::string>("filename");
    if (!filename) return reply_with(call, Status{Error{filename.error()}});
    auto content = args.get<std::string>("content");
    if (!content) return reply_with(call, Status{Error{content.error()}});
    reply_from_task(
        app, call,
        [body, filename = std::move(filename).value(), content = std::move(content).value()] {
          return body(filename, content);
        },
        "saving failed");
  });
}

}  // namespace quorix
