// Shared state of the system-audio capture: the running capture thread and its
// stop flag, each behind its own lock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace quorix {

struct SystemAudioState {
  std::mutex thread_lock;
  std::unique_ptr<std::thread> thread;
  std::mutex stop_lock;
  std::shared_ptr<std::atomic<bool>> stop_flag;
};

}  // namespace quorix
