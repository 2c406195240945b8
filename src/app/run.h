#pragma once

#include "core/assets.h"
#include "core/command_table.h"
#include "shell/shell.h"

namespace quorix {

// What tests may replace in start-up.
struct RunHooks {
  std::function<AppContext(EmbeddedAssets)> build_context = context_thread_main;
  std::size_t context_stack_bytes = 8u * 1024u * 1024u;
};

// Assembles the shell (the command handler over `commands`, then the setup
// hook), builds the application context on a start-up thread with an 8 MiB
// stack, builds the application (its services start in their fixed order)
// and runs it.
[[noreturn]] void run(ShellBuilder& builder, EmbeddedAssets assets, CommandTable commands, RunHooks hooks = {});

// Runs `body` on a new thread with a stack of `stack_bytes` and waits for it.
// Gives the thread's error text when it could not be started or ended abnormally.
Status run_on_sized_thread(std::size_t stack_bytes, const std::function<void()>& body, bool& started);

}  // namespace quorix
