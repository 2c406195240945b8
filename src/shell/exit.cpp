/*
 * Ends the process: cleanups first, then a flush of the open streams, because _exit does not flush
 * them.
 */
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "core/exit_cleanup.h"
#include "shell/shell.h"

namespace quorix {

void exit_process(int code) {
  run_exit_cleanups();
  std::fflush(nullptr);
  _exit(code);
}

void fatal_error(const std::string& message) {
  std::fprintf(stderr, "fatal error: %s\n", message.c_str());
  exit_process(101);
}

}  // namespace quorix
