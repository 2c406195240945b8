// The program's own command handler: the five native commands of the page.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/app_handle.h"
#include "core/command.h"
#include "core/result.h"

namespace quorix {

struct SystemAudioState;

// The bodies the dispatcher runs; the program wires in the real ones, tests
// may wire in their own.
struct CommandBodies {
  std::function<Result<std::string>()> capture_screen;
  std::function<Result<std::string>(const std::string& filename, const std::string& content)> save_to_downloads;
  std::function<Status(AppHandle& app, const std::shared_ptr<SystemAudioState>& state)> start_system_audio;
  std::function<Status(const std::shared_ptr<SystemAudioState>& state)> stop_system_audio;
  // Blocking; run as a task on the task runtime.
  std::function<Result<std::string>(AppHandle& app)> google_oauth_id_token;
};

// Reads the string argument `key` of `command`, or gives the argument error text.
Result<std::string> read_string_arg(const std::string& command, const json& args, const std::string& key);

// Returns whether the call was handled (answered now, or to be answered by its task).
bool app_invoke_handler(AppHandle& app, const std::shared_ptr<SystemAudioState>& state,
                        const CommandBodies& bodies, const CommandCall& call);

}  // namespace quorix
