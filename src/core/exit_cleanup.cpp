/*
 * Collects clean-up functions in a mutex-guarded list and runs them in reverse order of adding
 * when asked.
 */
#include "core/exit_cleanup.h"

#include <mutex>
#include <vector>

namespace quorix {
namespace {

std::mutex& cleanup_mutex() {
  static std::mutex mu;
  return mu;
}

std::vector<std::function<void()>>& cleanups() {
  static std::vector<std::function<void()>> list;
  return list;
}

}  // namespace

void add_exit_cleanup(std::function<void()> cleanup) {
  std::lock_guard<std::mutex> g(cleanup_mutex());
  cleanups().push_back(std::move(cleanup));
}

void run_exit_cleanups() {
  std::vector<std::function<void()>> due;
  {
    // Swapping the list out under the lock makes each entry run once, and running it unlocked lets
    // a clean-up call add_exit_cleanup without deadlocking; what it adds waits for another run.
    std::lock_guard<std::mutex> g(cleanup_mutex());
    due.swap(cleanups());
  }
  for (auto it = due.rbegin(); it != due.rend(); ++it) {
    try {
      (*it)();
    } catch (...) {
    }
  }
}

}  // namespace quorix
