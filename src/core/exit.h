// How the process ends: at once, from any thread, with an exit code. Static
// destructors do not run, so threads still running cannot trip over them; the
// few things that must not outlive the process whichever way it ends (the
// notification-area icon, which the system would otherwise keep showing)
// register an exit action instead.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quorix {

// Runs the exit actions (once, on the calling thread; a second thread that
// ends the process meanwhile waits for them), flushes the standard streams and
// ends the process with `code`.
[[noreturn]] void exit_process(int code);

// Writes the fatal-error report and ends the process with exit code 101.
[[noreturn]] void fatal_error(const std::string& message);

// `action` runs when the process ends through exit_process. Actions must not
// wait for other threads. Gives the id that removes it again.
std::uint64_t add_exit_action(std::function<void()> action);
// After this returns the action will not run (unless it is running already,
// on a thread that is ending the process).
void remove_exit_action(std::uint64_t id);

}  // namespace quorix
