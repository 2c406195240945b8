// What must be undone however the process ends (files of this run): every
// way out runs the clean-ups once, on whatever thread ends the process,
// before it ends without running static destructors.
#pragma once

#include <functional>

namespace quorix {

void add_exit_cleanup(std::function<void()> cleanup);

// Runs the clean-ups added so far, the last added first, each at most once;
// a clean-up that throws does not stop the others.
void run_exit_cleanups();

}  // namespace quorix
