// Starting other programs detached from this one, and restarting this program.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"

namespace quorix {

// The full path of the running program's executable file.
Result<std::string> current_executable();

// Starts `path` with `args` (not counting the program name) as a process of
// its own that outlives this one: no shared standard streams or handles, not
// waited for. Fails when the program cannot be started.
Status start_detached(const std::string& path, const std::vector<std::string>& args);

// Starts the program again with the arguments this process was given, then
// ends this process with exit code 0 through exit_process (exit actions run,
// standard streams flushed, no static destructors). Returns only when the new process could not be started, with
// the reason; this process then keeps running.
Error restart_process();

}  // namespace quorix
