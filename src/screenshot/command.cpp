/*
 * Registers a handler that runs the given body per call and replies with its result.
 */
#include "screenshot/command.h"

namespace quorix {

void add_capture_screen_command(CommandTable& table, std::function<Result<std::string>()> body) {
  table.add("capture_screen",
            [body = std::move(body)](AppHandle&, const CommandCall& call) { reply_with(call, body()); });
}

}  // namespace quorix
