#pragma once

#include "core/command_table.h"

namespace quorix {
// The page's native commands, each added by its own part of the program:
// capture_screen, save_to_downloads, start_system_audio, stop_system_audio
// and google_oauth_id_token.
CommandTable program_commands();
}  // namespace quorix
