#include "system_audio/commands.h"

#include <gtest/gtest.h>

#include <chrono>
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

class CaptureCommands : public ::testing::Test {
 protected:
  CaptureCommands() {
    attempt.console = make_device("A", "endpoint-1");
    options.make_backend = [this]() -> std::unique_ptr<system_audio::CaptureBackend> {
      auto b = std::make_unique<FakeBackend>(log);
      b->attempts = {attempt};
      b->setup_delay = setup_delay;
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
  std::chrono::milliseconds setup_delay{0};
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
  setup_delay = 300ms;
  options.start_timeout = 30ms;
  Status r = start();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), capture_error_message("Timed out starting WASAPI loopback."));
  // The late success found nobody waiting; the thread saw the stop flag and was joined.
  expect_idle();
  EXPECT_EQ(log->count("setup"), 1);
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
