/*
 * Starts and stops the capture thread and offers both as commands. A start first ends any earlier
 * capture, then launches a thread that reports its first set-up through a promise, and stores the
 * stop flag and the thread in the shared state. A stop takes both out again, sets the flag and
 * joins. The flag and the thread have separate locks, which are not held together.
 */
#include "system_audio/commands.h"

#include <future>
#include <optional>
#include <system_error>
#include <utility>

namespace quorix {

namespace system_audio {

void system_audio_thread_main(AppHandle& app, StartSender sender, StopFlag stop, const CaptureOptions& options) {
  try {
    name_current_thread(kThreadName);
    auto backend = options.make_backend();
    if (!backend) return;  // the starter sees a thread that ended without a result
    capture_loop(app, std::move(sender), std::move(stop), *backend, *options.clock);
  } catch (...) {
    // A failure inside the capture thread never leaves it; an unsent start
    // result reaches the starter as a thread that ended without one.
  }
}

Status start_capture(AppHandle& app, const std::shared_ptr<SystemAudioState>& state, const CaptureOptions& options) {
  if (auto stopped = quorix::stop_capture(state); !stopped) return stopped;

  // Each start gets a fresh flag, so the set flag of an earlier capture cannot end this one.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  StartSender sender;
  std::future<Status> result = sender.get_future();

  std::thread thread;
  try {
    // app is held by reference and must outlive the thread; options are copied, as the caller's
    // may be gone sooner.
    thread = std::thread([&app, sender = std::move(sender), stop, options]() mutable {
      system_audio_thread_main(app, std::move(sender), std::move(stop), options);
    });
  } catch (const std::system_error& e) {
    return Error{"Failed to start system audio capture: " + e.code().message()};
  }

  {
    std::lock_guard<std::mutex> g(state->stop_flag_lock);
    state->stop_flag = stop;
  }
  {
    std::lock_guard<std::mutex> g(state->capture_thread_lock);
    // Assigning to a std::thread that is still joinable would terminate the program.
    if (state->capture_thread.joinable()) state->capture_thread.detach();
    state->capture_thread = std::move(thread);
  }

  std::optional<Status> outcome;
  if (options.clock->wait_for_result(result, options.start_timeout)) {
    try {
      // Throws when the promise was destroyed unset, which leaves outcome empty just as a timeout
      // does.
      outcome = result.get();
    } catch (const std::future_error&) {
      // The thread ended without sending a result.
    }
  }
  if (outcome && outcome->ok()) {
    (void)app.emit(kStatusEvent, json(kListeningText));  // no page listens to it
    return Status{};
  }
  // The start's own failure is what the caller hears, not the clean-up's.
  (void)quorix::stop_capture(state);
  if (outcome) return *outcome;
  return Error{capture_error_message("Timed out starting WASAPI loopback.")};
}

}  // namespace system_audio

Status start_capture(AppHandle& app, const std::shared_ptr<SystemAudioState>& state) {
  return system_audio::start_capture(app, state, system_audio::CaptureOptions{});
}

// Does nothing and succeeds when no capture runs. It must not be called on the capture thread,
// which would be joining itself.
Status stop_capture(const std::shared_ptr<SystemAudioState>& state) {
  {
    std::lock_guard<std::mutex> g(state->stop_flag_lock);
    if (auto flag = std::exchange(state->stop_flag, nullptr)) flag->store(true);
  }
  std::thread thread;
  std::lock_guard<std::mutex> g(state->capture_thread_lock);
  thread = std::move(state->capture_thread);
  // The flag has to be set before this, or the join would not return. The lock stays held
  // meanwhile, so a second stop waits until the thread has ended.
  if (thread.joinable()) thread.join();
  return Status{};
}

void add_system_audio_commands(CommandTable& table, std::shared_ptr<SystemAudioState> state,
                               const system_audio::CaptureOptions& options) {
  // Both handlers hold the shared state, which keeps it alive as long as the table keeps them.
  table.add("start_system_audio", [state, options](AppHandle& app, const CommandCall& call) {
    reply_with(call, system_audio::start_capture(app, state, options));
  });
  table.add("stop_system_audio",
            [state](AppHandle&, const CommandCall& call) { reply_with(call, stop_capture(state)); });
}

void add_system_audio_commands(CommandTable& table) {
  add_system_audio_commands(table, std::make_shared<SystemAudioState>(), system_audio::CaptureOptions{});
}

}  // namespace quorix
