// The system's link opener: hands a URL to the desktop's default handler
// (xdg-open on Linux, the shell on Windows) without waiting for it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/services.h"

namespace quorix {

std::unique_ptr<Opener> make_system_opener();

// What the opener accepts: an absolute URL (a scheme of at least two
// characters, then ":") without control characters. A text that starts with
// "-" or is a bare path is refused, so it can never pass as an option or a
// local program.
Status check_openable_url(std::string_view url);

#ifndef _WIN32
// Starts `argv` with the URL appended as one more argument, straight from the
// argument vector (no shell). The child is not waited for; a helper thread
// reaps it when it ends. The system opener is this with {"xdg-open"}.
std::unique_ptr<Opener> make_program_opener(std::vector<std::string> argv);
#endif

}  // namespace quorix
