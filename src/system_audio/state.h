// Shared state of the system-audio capture: the running capture thread and its
// stop flag, each behind its own lock. Both slots are filled together by a start
// and emptied together by a stop; the two locks are never held at once.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace quorix {

struct SystemAudioState {
  SystemAudioState() = default;
  SystemAudioState(const SystemAudioState&) = delete;
  SystemAudioState& operator=(const SystemAudioState&) = delete;
  // Releasing the state only lets go of the thread; it ends with the process.
  ~SystemAudioState() {
    if (capture_thread.joinable()) capture_thread.detach();
  }

  std::mutex capture_thread_lock;
  std::thread capture_thread;  // not joinable when empty
  std::mutex stop_flag_lock;
  std::shared_ptr<std::atomic<bool>> stop_flag;
};

}  // namespace quorix
