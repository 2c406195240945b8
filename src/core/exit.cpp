#include "core/exit.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace quorix {
namespace {

// Never destroyed: the process may end from any thread at any moment.
struct ExitActions {
  // Recursive, so that an action may itself remove actions or end the
  // process; held for good by the thread that ends the process.
  std::recursive_mutex mu;
  std::map<std::uint64_t, std::function<void()>> actions;
  std::uint64_t next_id = 1;
};

ExitActions& exit_actions() {
  static auto* actions = new ExitActions;
  return *actions;
}

}  // namespace

std::uint64_t add_exit_action(std::function<void()> action) {
  ExitActions& a = exit_actions();
  std::lock_guard<std::recursive_mutex> g(a.mu);
  a.actions.emplace(a.next_id, std::move(action));
  return a.next_id++;
}

void remove_exit_action(std::uint64_t id) {
  ExitActions& a = exit_actions();
  std::lock_guard<std::recursive_mutex> g(a.mu);
  a.actions.erase(id);
}

void exit_process(int code) {
  ExitActions& a = exit_actions();
  a.mu.lock();  // released only by the end of the process
  auto actions = std::move(a.actions);
  a.actions.clear();
  for (auto& [id, action] : actions) {
    try {
      action();
    } catch (...) {
    }
  }
  std::fflush(nullptr);
  std::_Exit(code);  // no atexit handlers, no static destructors
}

void fatal_error(const std::string& message) {
  std::fprintf(stderr, "fatal error: %s\n", message.c_str());
  exit_process(101);
}

}  // namespace quorix
