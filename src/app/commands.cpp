/*
 * Builds the command table by passing one empty table through four registration functions in turn,
 * then returns it by value.
 */
#include "app/commands.h"

#include "downloads/command.h"
#include "google_oauth/command.h"
#include "screenshot/command.h"
#include "system_audio/commands.h"

namespace quorix {

CommandTable program_commands() {
  CommandTable table;
  add_capture_screen_command(table);
  add_save_to_downloads_command(table);
  add_system_audio_commands(table);
  add_google_sign_in_command(table);
  return table;
}

}  // namespace quorix
