#pragma once

#include "shell/linux/linux_shell.h"

namespace quorix {

// The program's shell options on Linux: its arguments (with --automation),
// the updater with progress to the page of "main", and restart.
LinuxShellOptions program_shell_options(int argc, char** argv);

// Builds the shell from `options` and runs the program; never returns.
[[noreturn]] void run_program(LinuxShellOptions options);

}  // namespace quorix
