// The GLib main loop's thread and the work other threads hand it, before,
// during and after the loop runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "shell/linux/main_thread.h"
#include "shell/wait_on_loop.h"

using namespace quorix;

namespace {

// A loop of its own on a thread of its own, as the program's main thread.
class LoopThread {
 public:
  LoopThread() {
    std::promise<void> ready;
    thread_ = std::thread([this, &ready] {
      g_main_context_push_thread_default(context_);
      main_ = std::make_unique<GlibMainThread>(context_);
      ready.set_value();
      started_.get_future().wait();
      g_main_loop_run(loop_);
      main_->stop();  // as the shell does when its loop has ended
      ended_.set_value();
      g_main_context_pop_thread_default(context_);
    });
    ready.get_future().wait();
  }
  ~LoopThread() {
    if (!running_) start();
    quit();
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  void start() {
    running_ = true;
    started_.set_value();
  }
  // Ends the loop from inside it and waits until the shell has stopped it.
  void quit() {
    if (quit_) return;
    quit_ = true;
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit, [](gpointer loop) { return g_main_loop_quit(static_cast<GMainLoop*>(loop)), G_SOURCE_REMOVE; }, loop_,
        nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    ended_.get_future().wait();
  }
  GlibMainThread& main() { return *main_; }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  std::unique_ptr<GlibMainThread> main_;
  std::promise<void> started_, ended_;
  bool running_ = false, quit_ = false;
  std::thread thread_;
};

// Waits at most 20 s for `f` on another thread: a hang fails the test instead of blocking it.
template <class F>
auto within_time(F f) -> decltype(f()) {
  auto result = std::async(std::launch::async, f);
  if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "still waiting after 20 s";
    std::abort();
  }
  return result.get();
}

}  // namespace

TEST(GlibMainThread, WorkFromOtherThreadsRunsOnTheLoopInOrderAndNeverOnTheCaller) {
  LoopThread loop;
  std::vector<int> seen;
  std::atomic<int> off_loop{0};
  // Posted before the loop turns: it waits for the loop rather than running here.
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(loop.main().post([&, i] {
      if (std::this_thread::get_id() != loop.id()) ++off_loop;
      seen.push_back(i);
    }));
  EXPECT_TRUE(seen.empty());
  loop.start();
  Status last = within_time([&] { return wait_on_loop(loop.main(), [] { return Status{}; }); });
  EXPECT_TRUE(last.ok());
  ASSERT_EQ(seen.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_EQ(off_loop, 0);
}

TEST(GlibMainThread, WorkAfterTheLoopHasEndedFailsAtOnce) {
  LoopThread loop;
  loop.start();
  loop.quit();
  bool ran = false;
  EXPECT_FALSE(loop.main().post([&] { ran = true; }));
  Result<int> r = within_time([&] { return wait_on_loop(loop.main(), [&]() -> Result<int> { return 1; }); });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the main loop has ended");
  EXPECT_FALSE(ran);
}

TEST(GlibMainThread, WorkQueuedWhenTheLoopEndsIsDroppedUnrunAndNobodyWaitsForIt) {
  LoopThread loop;  // its loop never turns before the stop
  bool ran = false;
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> held = token;
  ASSERT_TRUE(loop.main().post([&ran, token] { ran = true; }));
  token.reset();
  EXPECT_FALSE(held.expired());
  // A waiter, whether its work is queued before the stop or posted after it.
  std::future<Status> waiter =
      std::async(std::launch::async, [&] { return wait_on_loop(loop.main(), [] { return Status{}; }); });
  loop.main().stop();
  EXPECT_TRUE(held.expired());
  EXPECT_FALSE(ran);
  Status s = within_time([&] { return waiter.get(); });
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "the main loop has ended");
}
