/*
 * Binds the page's native commands to the functions that carry them out. The lambdas hold no
 * state: the application handle and the shared capture state arrive with each call, so start and
 * stop must be given the same state object.
 */
#include "app/bodies.h"

#include "downloads/save.h"
#include "google_oauth/command.h"
#include "screenshot/capture.h"
#include "system_audio/commands.h"

namespace quorix {

CommandBodies program_command_bodies() {
  CommandBodies b;
  b.capture_screen = [] { return capture_screen(); };
  b.save_to_downloads = [](const std::string& f, const std::string& c) { return save_to_downloads(f, c); };
  b.start_system_audio = [](AppHandle& app, const std::shared_ptr<SystemAudioState>& s) { return start_capture(app, s); };
  b.stop_system_audio = [](const std::shared_ptr<SystemAudioState>& s) { return stop_capture(s); };
  b.google_oauth_id_token = [](AppHandle& app) { return google_oauth_id_token(app); };
  return b;
}

}  // namespace quorix
