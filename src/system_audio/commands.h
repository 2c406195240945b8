// The commands start_system_audio and stop_system_audio.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "core/app_handle.h"
#include "core/command_table.h"
#include "core/result.h"
#include "system_audio/capture.h"
#include "system_audio/state.h"

namespace quorix {

// Stops any running capture, starts the thread "wasapi-loopback" and waits up
// to 8 s for its first set-up; on success emits "system-audio-status".
Status start_capture(AppHandle& app, const std::shared_ptr<SystemAudioState>& state);
// Sets the running capture's stop flag and joins its thread.
Status stop_capture(const std::shared_ptr<SystemAudioState>& state);

namespace system_audio {
struct CaptureOptions;
}

// start_system_audio and stop_system_audio, both on the main thread and
// without arguments, sharing one SystemAudioState that starts empty (no
// capture thread, no stop flag). Each replies null, or the error's text.
void add_system_audio_commands(CommandTable& table);
// The same on a state of the caller's, with capture options of its own.
void add_system_audio_commands(CommandTable& table, std::shared_ptr<SystemAudioState> state,
                               const system_audio::CaptureOptions& options);

namespace system_audio {

inline constexpr const char* kStatusEvent = "system-audio-status";
inline constexpr const char* kListeningText = "System audio listening\u2026";
inline constexpr const char* kThreadName = "wasapi-loopback";

struct CaptureOptions {
  // Called on the capture thread, which owns the backend for its whole life.
  std::function<std::unique_ptr<CaptureBackend>()> make_backend = make_platform_backend;
  CaptureClock* clock = &system_clock();
  std::chrono::nanoseconds start_timeout = std::chrono::seconds(8);
};

Status start_capture(AppHandle& app, const std::shared_ptr<SystemAudioState>& state, const CaptureOptions& options);

// Entry of the capture thread; nothing escapes it.
void system_audio_thread_main(AppHandle& app, StartSender sender, StopFlag stop, const CaptureOptions& options);

// Names the calling thread as the system's tools show it.
void name_current_thread(const char* name);

}  // namespace system_audio
}  // namespace quorix
