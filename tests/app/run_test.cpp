/*
 * Checks the program's start-up and exit by running it in child processes, since these paths end
 * the process. ReportingShell stands in for the real shell: it notes each registration in a log,
 * and prints the log to standard error when the build fails or the app runs. Each EXPECT_EXIT then
 * compares the child's exit code and matches its error output against a pattern. RunHooks replaces
 * single start-up steps to provoke failures.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "app/run.h"
#include "fake_app.h"

using namespace quorix;

namespace {

// A shell that reports on the standard error stream what start-up gave it,
// so the death tests can read the order and the exit code.
class ReportingShell : public ShellBuilder {
 public:
  // Without on_run the app exits with 0. With build_fails the build returns an error, and the app
  // is never made.
  explicit ReportingShell(std::function<int(AppContext&)> on_run = nullptr, bool build_fails = false)
      : on_run_(std::move(on_run)), build_fails_(build_fails) {}

  void invoke_handler(InvokeHandler handler) override {
    // The handler answers the table's commands and declines the rest.
    quorix::testing::FakeApp app;
    // The replies discard their result, because only the handled flag matters here.
    bool ping = handler(app, CommandCall{"ping", json::object(), Reply([](bool, json) {})});
    bool other = handler(app, CommandCall{"pong", json::object(), Reply([](bool, json) {})});
    log_ += ping && !other ? "handler," : "bad-handler,";
  }
  void setup_hook(SetupHook) override { log_ += "setup,"; }
  Result<std::unique_ptr<ShellApp>> build(AppContext context) override {
    log_ += "build(" + context.config.product_name + ")";
    if (build_fails_) {
      // Printed here because a failed build leaves no App to print the log later.
      std::fprintf(stderr, "%s\n", log_.c_str());
      return Error{"no display"};
    }
    // The App gets a copy of the log as it stands, so it holds the steps up to and including
    // build.
    return std::unique_ptr<ShellApp>(new App(std::move(context), log_, on_run_));
  }

 private:
  struct App : ShellApp {
    App(AppContext c, std::string log, std::function<int(AppContext&)> f)
        : context(std::move(c)), log(std::move(log)), on_run(std::move(f)) {}
    [[noreturn]] void run() override {
      std::fprintf(stderr, "%s run\n", log.c_str());
      // Ends the process with the callback's result, as a [[noreturn]] function must not return to
      // its caller.
      exit_process(on_run ? on_run(context) : 0);
    }
    AppContext context;
    std::string log;
    std::function<int(AppContext&)> on_run;
  };
  std::string log_;
  std::function<int(AppContext&)> on_run_;
  bool build_fails_;
};

CommandTable ping_table() {
  CommandTable table;
  table.add("ping", [](AppHandle&, const CommandCall& call) { reply_with(call, Status{}); });
  return table;
}

}  // namespace

TEST(Startup, RegistersInOrderThenBuildsAndRuns) {
  // The pattern is a regular expression, so the parentheses are escaped. The order of the words
  // proves the order of the calls.
  EXPECT_EXIT(
      {
        ReportingShell shell;
        run(shell, {}, ping_table());
      },
      ::testing::ExitedWithCode(0), "handler,setup,build\\(Quorix AI\\) run");
}

TEST(Startup, ContextIsBuiltOnItsOwnEightMebibyteThread) {
  EXPECT_EXIT(
      {
        ReportingShell shell;
        RunHooks hooks;
        hooks.build_context = [main = pthread_self()](EmbeddedAssets a) {
          // The attributes are read from the running thread, so the test sees the stack it really
          // has, not the size asked for. 8 MiB is 8 * 1024 * 1024 = 8388608 bytes.
          pthread_attr_t attr;
          std::size_t stack = 0;
          pthread_getattr_np(pthread_self(), &attr);
          pthread_attr_getstacksize(&attr, &stack);
          pthread_attr_destroy(&attr);
          std::fprintf(stderr, "own thread %d, stack %zu\n", !pthread_equal(main, pthread_self()), stack);
          // Hands over to the regular context builder so that start-up can go on and exit with 0.
          return context_thread_main(std::move(a));
        };
        run(shell, {}, ping_table(), hooks);
      },
      ::testing::ExitedWithCode(0), "own thread 1, stack 8388608");
}

TEST(Startup, ExitCodes) {
  // A build error ends with 101, and its text follows the program's own prefix.
  EXPECT_EXIT(
      {
        ReportingShell shell(nullptr, true);
        run(shell, {}, ping_table());
      },
      ::testing::ExitedWithCode(101), "error while running Quorix AI desktop: no display");
  // An exception thrown while the context is built must also end in exit code 101 with its text,
  // not in an abort.
  EXPECT_EXIT(
      {
        ReportingShell shell;
        RunHooks hooks;
        hooks.build_context = [](EmbeddedAssets) -> AppContext { throw std::runtime_error("bad constant"); };
        run(shell, {}, ping_table(), hooks);
      },
      ::testing::ExitedWithCode(101), "application context failed during its creation: bad constant");
  // A stack of 2^60 bytes is far more than can be mapped, so creating the thread fails. The
  // message names 8MiB whatever size the hook sets.
  EXPECT_EXIT(
      {
        ReportingShell shell;
        RunHooks hooks;
        hooks.context_stack_bytes = std::size_t{1} << 60;
        run(shell, {}, ping_table(), hooks);
      },
      ::testing::ExitedWithCode(101), "unable to create thread with 8MiB stack: ");
  // The event loop's own exit code is the process's.
  EXPECT_EXIT(
      {
        ReportingShell shell([](AppContext&) { return 0; });
        run(shell, {}, ping_table());
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Startup, ExitSkipsStaticDestructorsAndKeepsTheCode) {
  // A thread still running at exit (capture, sign-in listener) must not crash
  // the exit or change its code.
  EXPECT_EXIT(
      {
        static std::string text = "still in use";
        std::thread([] {
          // Reads the static string without end, so that a destructor run during exit would free
          // it while it is in use.
          for (;;) {
            // volatile keeps the read from being optimised away, which would leave nothing for the
            // test to catch.
            volatile std::size_t n = text.size();
            (void)n;
          }
        }).detach();
        std::printf("flushed before exit");
        exit_process(0);
      },
      ::testing::ExitedWithCode(0), "");
}
