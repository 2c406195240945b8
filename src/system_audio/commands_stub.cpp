/*
 * Makes start_capture fail with a fixed error and stop_capture succeed, touching no state.
 */
#include "system_audio/commands.h"

namespace quorix {
Status start_capture(AppHandle&, const std::shared_ptr<SystemAudioState>&) {
  return Error{"system audio capture is not built yet"};
}
Status stop_capture(const std::shared_ptr<SystemAudioState>&) { return Status{}; }
}  // namespace quorix
