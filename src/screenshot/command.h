// The command capture_screen.
#pragma once

#include <functional>
#include <string>

#include "core/command_table.h"
#include "screenshot/capture.h"

namespace quorix {

// capture_screen, on the main thread; its arguments are ignored. Replies with
// the screenshot's text.
void add_capture_screen_command(CommandTable& table, std::function<Result<std::string>()> body = capture_screen);

}  // namespace quorix
