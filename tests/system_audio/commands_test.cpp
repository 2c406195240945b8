#include "system_audio/commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <filesystem>
#include <fstream>

#include "fake_app.h"
#include "fake_backend.h"

namespace quorix {
namespace {

using namespace std::chrono_literals;
using namespace quorix::system_audio::testing;
using system_audio::capture_error_message;

// Threads of this process named "wasapi-loopback" (Linux only; -1 elsewhere).
int capture_threads() {
#ifdef __linux__
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    n += name == "wasapi-loopback";
  }
  return n;
#else
  return -1;
#endif
}

// The real clock, except that a start waits for its result only once the
// capture thread is inside its set-up, and that set-up goes on only after the
// wait has ended: a set-up that began in time and succeeds too late, whatever
// the scheduler does with the thread meanwhile.
class LateSetUpClock : public system_audio::CaptureClock {
 public:
  std::chrono::steady_clock::time_point now() override { return system_audio::system_clock().now(); }
  void sleep(std::chrono::nanoseconds d) override { system_audio::system_clock().sleep(d); }

  bool wait_for_result(std::future<Status>& result, std::chrono::nanoseconds limit) override {
    // The bound only turns a thread that never sets up into a failure instead of a hang.
    if (setup_began_.wait_for(60s) != std::future_status::ready) ADD_FAILURE() << "the set-up never began";
    const bool arrived = CaptureClock::wait_for_result(result, limit);
    wait_ended_.set_value();
    return arrived;
  }
  // The set-up's part, on the capture thread.
  void in_setup() {
    began_.set_value();
    (void)wait_ended_future_.wait_for(60s);
  }

 private:
  std::promise<void> began_;
  std::future<void> setup_began_ = began_.get_future();
  std::promise<void> wait_ended_;
  std::future<void> wait_ended_future_ = wait_ended_.get_future();
};

class CaptureCommands : public ::testing::Test {
 protected:
  CaptureCommands() {
    attempt.console = make_device("A", "endpoint-1");
    options.make_backend = [this]() -> std::unique_ptr<system_audio::CaptureBackend> {
      auto b = std::make_unique<FakeBackend>(log);
      b->attempts = {attempt};
      b->on_setup = on_setup;
      b->enter_fails = enter_fails;
      return b;
    };
  }
  ~CaptureCommands() override { (void)stop_capture(state); }

  Status start() { return system_audio::start_capture(app, state, options); }

  void expect_idle() {
    EXPECT_FALSE(state->capture_thread.joinable());
    EXPECT_EQ(state->stop_flag, nullptr);
    EXPECT_EQ(log->live_backends, 0) << "a capture thread is still running";
    if (capture_threads() >= 0) {
      // A joined thread can linger in /proc for a moment while the kernel releases it.
      for (int i = 0; i < 100 && capture_threads() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(capture_threads(), 0);
    }
  }

  testing::FakeApp app;
  std::shared_ptr<SystemAudioState> state = std::make_shared<SystemAudioState>();
  std::shared_ptr<FakeLog> log = std::make_shared<FakeLog>();
  Attempt attempt;
  std::function<void()> on_setup;
  bool enter_fails = false;
  system_audio::CaptureOptions options;
};

TEST_F(CaptureCommands, StopWhenIdleSucceedsAndChangesNothing) {
  EXPECT_TRUE(stop_capture(state).ok());
  expect_idle();
  EXPECT_TRUE(app.take_events().empty());
}

TEST_F(CaptureCommands, StartReportsListeningAndStopJoinsTheThread) {
  ASSERT_TRUE(start().ok());
  EXPECT_TRUE(state->capture_thread.joinable());
  ASSERT_NE(state->stop_flag, nullptr);
  EXPECT_FALSE(state->stop_flag->load());
  if (capture_threads() >= 0) {
    EXPECT_EQ(capture_threads(), 1);
  }

  auto events = app.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "");
  EXPECT_EQ(events[0].event, "system-audio-status");
  EXPECT_EQ(events[0].payload, json("System audio listening\xE2\x80\xA6"));  // a JSON string, not an object

  ASSERT_TRUE(stop_capture(state).ok());
  expect_idle();
  EXPECT_EQ(log->count("stop A"), 1);
  EXPECT_EQ(log->snapshot().back(), "leave");
  EXPECT_TRUE(app.take_events().empty());  // a stop emits nothing
}

TEST_F(CaptureCommands, StartingAgainReplacesTheRunningCapture) {
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(start().ok());
  if (capture_threads() >= 0) {
    EXPECT_EQ(capture_threads(), 1);
  }
  EXPECT_EQ(log->live_backends, 1);
  // The first thread had ended before the second began.
  const auto calls = log->snapshot();
  const std::vector<std::string> expected{"enter", "setup", "start A", "stop A", "release A",
                                          "leave", "enter", "setup",   "start A"};
  ASSERT_GE(calls.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + expected.size()), expected);
  EXPECT_EQ(app.take_events().size(), 2u);
  ASSERT_TRUE(stop_capture(state).ok());
  expect_idle();
}

TEST_F(CaptureCommands, FirstSetUpFailurePassesThroughAndLeavesNothingBehind) {
  attempt = Attempt{};  // no playback device
  Status r = start();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "Could not capture Windows speaker / meeting audio. Check the default playback device and try again. "
            "(No default Windows playback device.)");
  expect_idle();
  EXPECT_TRUE(app.take_events().empty());
  EXPECT_TRUE(stop_capture(state).ok());
}

TEST_F(CaptureCommands, NoResultInTimeGivesTheTimeOutTextAndNoThread) {
  LateSetUpClock clock;
  options.clock = &clock;
  on_setup = [&clock] { clock.in_setup(); };
  options.start_timeout = 30ms;
  Status r = start();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), capture_error_message("Timed out starting WASAPI loopback."));
  // The late success found nobody waiting; the thread polled until it saw the
  // stop flag, released its stream and was joined.
  expect_idle();
  EXPECT_EQ(log->snapshot(), (std::vector<std::string>{"enter", "setup", "start A", "stop A", "release A", "leave"}));
  EXPECT_TRUE(app.take_events().empty());
}

TEST_F(CaptureCommands, AThreadThatEndsWithoutAResultIsATimeOut) {
  const struct {
    const char* name;
    std::function<std::unique_ptr<system_audio::CaptureBackend>()> make;
  } cases[] = {
      {"no backend", [] { return std::unique_ptr<system_audio::CaptureBackend>(); }},
      {"backend throws", []() -> std::unique_ptr<system_audio::CaptureBackend> { throw std::runtime_error("boom"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    options.make_backend = c.make;
    Status r = start();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), capture_error_message("Timed out starting WASAPI loopback."));
    expect_idle();
  }
}

TEST_F(CaptureCommands, HundredStartStopCyclesLeaveNothingRunning) {
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(start().ok()) << "cycle " << i;
    ASSERT_TRUE(stop_capture(state).ok());
  }
  expect_idle();
  EXPECT_EQ(log->live_streams, 0);
  EXPECT_EQ(log->count("leave"), 100);
  EXPECT_EQ(app.take_events().size(), 100u);
}

}  // namespace
}  // namespace quorix
