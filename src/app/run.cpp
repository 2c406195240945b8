/*
 * Takes the program from a shell builder to the running application. The handler and setup hook
 * are registered first, then the context is built on a separate thread with a chosen stack size,
 * and the application is built and run on the calling thread.
 */
#include "app/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "desktop/setup.h"

namespace quorix {
namespace {

struct ThreadJob {
  const std::function<void()>* body;
  std::optional<std::string> failure;
};

// An exception leaving a thread's entry function would terminate the process, so it is turned into
// text for the waiting thread.
void* thread_entry(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  try {
    (*job->body)();
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown failure";
  }
  return nullptr;
}

}  // namespace

// `started` tells the two kinds of error apart: false means the body never ran, true means it ran
// and threw.
Status run_on_sized_thread(std::size_t stack_bytes, const std::function<void()>& body, bool& started) {
  started = false;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The job lives in this stack frame, which is valid for the thread only because pthread_join
  // waits below.
  ThreadJob job{&body, std::nullopt};
  pthread_t thread;
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_entry, &job);
  pthread_attr_destroy(&attr);
  // The pthread functions return their error code instead of setting errno.
  if (rc != 0) return Error{std::strerror(rc)};
  started = true;
  pthread_join(thread, nullptr);
  if (job.failure) return Error{*job.failure};
  return Status{};
}

void run(ShellBuilder& builder, EmbeddedAssets assets, CommandTable commands, RunHooks hooks) {
  builder.invoke_handler([commands = std::move(commands)](AppHandle& app, const CommandCall& call) {
    return app_invoke_handler(app, commands, call);
  });
  builder.setup_hook([](AppHandle& app) { return setup_app(app); });

  std::optional<AppContext> context;
  bool started = false;
  Status thread = run_on_sized_thread(
      hooks.context_stack_bytes, [&] { context.emplace(hooks.build_context(std::move(assets))); }, started);
  if (!started) fatal_error("unable to create thread with 8MiB stack: " + thread.error());
  if (!thread.ok()) {
    std::fprintf(stderr, "the generated application context failed during its creation: %s\n", thread.error().c_str());
    exit_process(101);
  }

  auto app = builder.build(std::move(*context));
  if (!app.ok()) fatal_error("error while running Quorix AI desktop: " + app.error());
  app.value()->run();
  __builtin_unreachable();  // the shell's run ends the process itself
}

}  // namespace quorix
