/*
 * Drives capture_loop on the test's own thread with a scripted backend and a virtual clock, then
 * checks the backend's call log, the start result and the emitted audio. An Attempt says which
 * devices a set-up finds; a script, chosen by device name and attempt number, says what polling
 * that device brings. Once started, the loop runs until the stop flag is set, so tests set it from
 * a script step or a sleep hook. Failures reach the start result only before the first success;
 * later ones show as pauses and new set-ups.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "core/base64.h"
#include "fake_app.h"
#include "fake_backend.h"
#include "system_audio/capture.h"

namespace quorix::system_audio {
namespace {

using namespace std::chrono_literals;
using namespace quorix::system_audio::testing;

FakeDevice device(std::string name, std::optional<std::string> id = std::nullopt) {
  FakeDevice d;
  // Must come before name is moved from. Without an id the device gets one made from its name,
  // "id-A" for "A", so devices of different names count as different endpoints.
  d.id = id ? id : std::optional<std::string>("id-" + name);
  d.name = std::move(name);
  return d;
}

// Leaves the communications role without a device, so the set-up finds a single endpoint.
Attempt console_only(FakeDevice d) {
  Attempt a;
  a.console = std::move(d);
  return a;
}

// Runs the loop on the test's thread with virtual time.
class CaptureLoop : public ::testing::Test {
 protected:
  CaptureLoop() {
    // The loop and the backend must share one flag, or a SetStop step would not end the loop.
    backend.stop = stop;
    // A runaway loop ends the test instead of hanging it.
    clock.on_sleep = [this](std::chrono::nanoseconds) {
      // The guard sits in the clock's hook and calls the test's hook after it. Tests therefore
      // assign the fixture's on_sleep, not clock.on_sleep, which would remove the guard.
      if (clock.sleeps.size() > 200000) stop->store(true);
      if (on_sleep) on_sleep();
    };
  }

  void run() {
    StartSender sender;
    // The future has to be taken before the sender is moved into the loop.
    auto future = sender.get_future();
    capture_loop(app, std::move(sender), stop, backend, clock);
    ASSERT_EQ(future.wait_for(0s), std::future_status::ready) << "the loop ended without a start result";
    try {
      // A sender dropped without a result also makes its future ready, so the check above does not
      // catch that case; get() then throws future_error.
      start_result = future.get();
    } catch (const std::future_error&) {
      FAIL() << "the loop ended without a start result";
    }
  }

  // Takes the events out of the app and turns each one back into samples, so a second call sees
  // only chunks emitted since the first.
  std::vector<std::vector<std::int16_t>> chunks() {
    std::vector<std::vector<std::int16_t>> out;
    for (const auto& e : app.take_events()) {
      EXPECT_EQ(e.event, "system-audio-pcm");
      auto bytes = base64_decode(e.payload.at("pcm16B64").get<std::string>());
      EXPECT_TRUE(bytes && bytes->size() == kChunkBytes);
      // Two bytes make a sample, low byte first: 0xFF then 0x3F gives 0x3FFF, or 16383. The bytes
      // go through uint8_t so that a low byte of 0x80 or more does not spread its sign into the
      // high one.
      std::vector<std::int16_t> samples(bytes->size() / 2);
      for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>((*bytes)[2 * i]) |
                                               (static_cast<std::uint8_t>((*bytes)[2 * i + 1]) << 8));
      out.push_back(std::move(samples));
    }
    return out;
  }

  // Tells recovery from polling by the length of the sleep alone, so the loop's other sleeps must
  // not last exactly kRecoveryPause.
  int pauses() const {
    return static_cast<int>(
        std::count(clock.sleeps.begin(), clock.sleeps.end(), std::chrono::nanoseconds(kRecoveryPause)));
  }

  quorix::testing::FakeApp app;
  FakeClock clock;
  FakeBackend backend;
  StopFlag stop = std::make_shared<std::atomic<bool>>(false);
  std::optional<Status> start_result;
  std::function<void()> on_sleep;
};

// 33,600 frames at 48 kHz make exactly one chunk of 11,200 samples.
constexpr std::uint32_t kChunkFrames48k = 33600;

// Gives the script lambdas a deque to return: a lambda without a written return type cannot return
// a bare brace list.
std::deque<Step> steps(std::initializer_list<Step> s) { return std::deque<Step>(s); }

TEST_F(CaptureLoop, FirstSetUpFailureIsReportedOnceAndEndsTheThread) {
  FakeDevice bad_format = device("A");
  bad_format.format.format_tag = 2;
  FakeDevice fails_start = device("B");
  fails_start.fail_at = "start";
  FakeDevice fails_format = device("A");
  fails_format.fail_at = "mix_format";
  Attempt none;
  Attempt enum_fails;
  enum_fails.enumerator_fails = true;
  Attempt throws;
  throws.throws = true;
  Attempt second_fails = console_only(device("A"));
  // The console device A starts well before B fails, so this case also shows, through
  // live_streams, that a half-finished set-up lets go of what it had opened.
  second_fails.communications = fails_start;

  const struct {
    const char* name;
    Attempt attempt;
    const char* cause;
  } cases[] = {
      {"no device", none, "No default Windows playback device."},
      {"enumerator", enum_fails, "enumerator failed"},
      {"mix format call", console_only(fails_format), "mix format failed on A"},
      {"unsupported format", console_only(bad_format), "Unsupported WASAPI format tag 2"},
      {"second endpoint", second_fails, "start failed on B"},
      {"exception", throws, "enumeration threw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own app, clock and backend, so the counts and logs below hold that case
    // alone.
    quorix::testing::FakeApp fresh_app;
    FakeClock fresh_clock;
    FakeBackend b;
    b.attempts = {c.attempt};
    StartSender sender;
    auto future = sender.get_future();
    capture_loop(fresh_app, std::move(sender), stop, b, fresh_clock);
    ASSERT_EQ(future.wait_for(0s), std::future_status::ready);
    Status r = future.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), capture_error_message(c.cause));
    EXPECT_EQ(b.log->count("setup"), 1);  // no retry before the first success
    // Once the thread has been entered it must be left again, also when the set-up failed or
    // threw.
    EXPECT_EQ(b.log->calls.back(), "leave");
    EXPECT_EQ(b.log->live_streams, 0);
    EXPECT_TRUE(fresh_app.take_events().empty());
    EXPECT_TRUE(fresh_clock.sleeps.empty());
  }
}

TEST_F(CaptureLoop, ThreadSetUpFailureIsReportedWithoutLeaving) {
  backend.enter_fails = true;
  run();
  ASSERT_FALSE(start_result->ok());
  EXPECT_EQ(start_result->error(), capture_error_message("thread set-up failed"));
  // Comparing the whole log shows both that no set-up was tried and that a thread that was never
  // entered is not left.
  EXPECT_EQ(backend.log->snapshot(), std::vector<std::string>{"enter"});
}

TEST(CaptureErrorMessage, WrapsTheCauseUnchanged) {
  EXPECT_EQ(capture_error_message("No default Windows playback device."),
            "Could not capture Windows speaker / meeting audio. Check the default playback device and try again. "
            "(No default Windows playback device.)");
}

TEST(CallFailure, FormatsStepDescriptionAndCode) {
  // Blanks and line ends at the end of the description are trimmed, while its full stop stays.
  EXPECT_EQ(call_failure("IAudioClient::Start", "Device invalidated. \r\n", 0x88890004),
            "IAudioClient::Start failed (Device invalidated. (0x88890004))");
  // A description with nothing but blanks counts as none: the code then stands alone, without
  // inner parentheses.
  EXPECT_EQ(call_failure("GetService(IAudioCaptureClient)", " \r\n", 0x88890003),
            "GetService(IAudioCaptureClient) failed (0x88890003)");
  // The code is padded to eight digits, even for zero.
  EXPECT_EQ(call_failure("CoCreateInstance(MMDeviceEnumerator)", "", 0),
            "CoCreateInstance(MMDeviceEnumerator) failed (0x00000000)");
  EXPECT_EQ(hex_code(0x8000FFFF), "0x8000FFFF");
}

TEST_F(CaptureLoop, StopWhilePollingStopsEveryClientAndDropsThePartialChunk) {
  Attempt a = console_only(device("A"));
  a.communications = device("B");
  backend.attempts = {a};
  backend.scripts = [](const std::string& name, int) {
    // A's packet comes in the first cycle and the stop in the second, so the samples are already
    // waiting in the chunk buffer when the loop ends. B has no steps and brings no packets.
    if (name == "A")
      return steps({Step::packet(float_frames(30000, 0.5f), 30000), Step::of(Step::EndCycle), Step::of(Step::SetStop)});
    return std::deque<Step>{};
  };
  run();
  ASSERT_TRUE(start_result->ok());
  // Both clients are stopped before either is released, each time in the order they were started.
  EXPECT_EQ(backend.log->snapshot(), (std::vector<std::string>{"enter", "setup", "start A", "start B", "stop A",
                                                               "stop B", "release A", "release B", "leave"}));
  EXPECT_TRUE(app.take_events().empty());  // 10,000 samples: less than a chunk
}

TEST_F(CaptureLoop, RecoversAfterAPauseWithFreshBuffers) {
  Attempt ok = console_only(device("A"));
  Attempt none;
  Attempt enum_fails;
  enum_fails.enumerator_fails = true;
  // One entry per set-up, in order: a good start, no device, a failing enumerator, and a good
  // start again.
  backend.attempts = {ok, none, enum_fails, ok};
  backend.scripts = [](const std::string&, int attempt) {
    if (attempt == 0)  // 11,000 samples of 0.25 wait in the chunk buffer when the device is lost
      return steps(
          {Step::packet(float_frames(33000, 0.25f), 33000), Step::of(Step::EndCycle), Step::of(Step::FailGet)});
    return steps({Step::packet(float_frames(kChunkFrames48k, 0.5f), kChunkFrames48k), Step::of(Step::EndCycle),
                  Step::of(Step::SetStop)});
  };
  run();
  ASSERT_TRUE(start_result->ok());
  EXPECT_EQ(backend.log->count("setup"), 4);
  // The loop pauses before each new set-up, so four set-ups have three pauses between them.
  EXPECT_EQ(pauses(), 3);  // after the lost device and after each failed set-up
  // The lost client is released without being stopped; the new one is stopped at the end.
  EXPECT_EQ(backend.log->count("stop A"), 1);
  EXPECT_EQ(backend.log->snapshot().back(), "leave");

  // The count alone would not show a leftover: 11,000 old samples and 11,200 new ones still fill
  // only one chunk, but that chunk would begin with 0.25. Hence the check of every sample.
  auto got = chunks();
  ASSERT_EQ(got.size(), 1u);
  // Nothing of the lost run (0.25) and no resampler leftovers reach the new stream.
  EXPECT_TRUE(std::all_of(got[0].begin(), got[0].end(), [](std::int16_t s) { return s == 16383; }));
}

TEST_F(CaptureLoop, StopDuringRecoveryEndsWithoutAnotherSetUp) {
  backend.attempts = {console_only(device("A"))};
  // The device is lost at its first poll, before it delivers anything, which sends the loop
  // straight into recovery.
  backend.scripts = [](const std::string&, int) { return steps({Step::of(Step::FailNextSize)}); };
  on_sleep = [this] {
    // The hook runs on polling sleeps too, so it looks at the sleep just recorded and sets the
    // flag only in a recovery pause.
    if (clock.sleeps.back() == std::chrono::nanoseconds(kRecoveryPause)) stop->store(true);
  };
  run();
  ASSERT_TRUE(start_result->ok());
  // No "stop A" appears: a client that failed is only released. A single "setup" shows that the
  // flag is looked at after the pause, before devices are sought again.
  EXPECT_EQ(backend.log->snapshot(), (std::vector<std::string>{"enter", "setup", "start A", "release A", "leave"}));
}

TEST_F(CaptureLoop, KeepsRetryingEveryPauseUntilStopped) {
  Attempt none;
  backend.attempts = {console_only(device("A")), none};
  backend.scripts = [](const std::string&, int) { return steps({Step::of(Step::FailRelease)}); };
  on_sleep = [this] {
    // The first set-up works and then loses its device, giving pause 1; set-ups 2 to 5 find no
    // device and give pauses 2 to 5. The stop falls in the fifth pause, so there is no sixth
    // set-up.
    if (pauses() == 5) stop->store(true);
  };
  run();
  ASSERT_TRUE(start_result->ok());
  EXPECT_EQ(backend.log->count("setup"), 5);
  EXPECT_TRUE(app.take_events().empty());  // failures after the start are never reported
}

TEST_F(CaptureLoop, AnExceptionWhilePollingIsRecoveredLikeAFailure) {
  backend.attempts = {console_only(device("A"))};
  backend.scripts = [](const std::string&, int attempt) {
    // The stop comes from the second attempt's script, so the loop ends this way only if it really
    // started the device again after the exception.
    return attempt == 0 ? steps({Step::of(Step::Throw)}) : steps({Step::of(Step::SetStop)});
  };
  run();
  ASSERT_TRUE(start_result->ok());
  EXPECT_EQ(backend.log->count("setup"), 2);
  EXPECT_EQ(pauses(), 1);
}

// Runs one set-up and stops at the first polling cycle; gives the devices started.
std::vector<std::string> started_devices(const Attempt& attempt) {
  FakeBackend b;
  b.attempts = {attempt};
  // Shared with the loop through b.stop below; the SetStop step acts on the backend's flag.
  b.stop = std::make_shared<std::atomic<bool>>(false);
  b.scripts = [](const std::string&, int) { return steps({Step::of(Step::SetStop)}); };
  quorix::testing::FakeApp app;
  FakeClock clock;
  StartSender sender;
  auto future = sender.get_future();
  capture_loop(app, std::move(sender), b.stop, b, clock);
  EXPECT_TRUE(future.get().ok());
  std::vector<std::string> started;
  // Finding "start " at position 0 picks out the start calls, and dropping those six characters
  // leaves the device name: "start A" gives "A". The log's order is kept, so the result also shows
  // which device came first.
  for (auto& call : b.log->snapshot())
    if (call.rfind("start ", 0) == 0) started.push_back(call.substr(6));
  return started;
}

TEST(CaptureDiscovery, CapturesEachDefaultDeviceOnceConsoleFirst) {
  using Ids = std::pair<std::optional<std::string>, std::optional<std::string>>;
  const struct {
    const char* name;
    // The console id comes first, then the communications id. Where a role has no device its "x"
    // is not used.
    std::optional<Ids> console_and_communications;
    bool console_present, communications_present;
    std::vector<std::string> started;
  } cases[] = {
      {"same device for both roles", Ids{"endpoint-1", "endpoint-1"}, true, true, {"A"}},
      {"two devices", Ids{"endpoint-1", "endpoint-2"}, true, true, {"A", "B"}},
      {"ids differing in case", Ids{"Endpoint", "endpoint"}, true, true, {"A", "B"}},
      {"unreadable ids", Ids{std::nullopt, std::nullopt}, true, true, {"A", "B"}},
      // An unreadable console id is keyed "role-0", and so is this communications id.
      {"role key meets a real id", Ids{std::nullopt, "role-0"}, true, true, {"A"}},
      {"console only", Ids{"endpoint-1", "x"}, true, false, {"A"}},
      {"communications only", Ids{"x", "endpoint-2"}, false, true, {"B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Attempt a;
    // The ids go through make_device because device() would put "id-A" in place of a missing id,
    // and the unreadable cases could not be told from readable ones.
    if (c.console_present) a.console = make_device("A", c.console_and_communications->first);
    if (c.communications_present) a.communications = make_device("B", c.console_and_communications->second);
    // A is the console device and B the communications one. When both share a key A is kept, and
    // ids are compared exactly, so "Endpoint" and "endpoint" are two devices.
    EXPECT_EQ(started_devices(a), c.started);
  }
}

TEST_F(CaptureLoop, AStopBeforeTheFirstSetUpEndsWithoutOne) {
  backend.attempts = {console_only(device("A"))};
  // Set before the loop begins. The test calls capture_loop itself because run() treats a missing
  // start result as a failure, and here that is what must happen.
  stop->store(true);
  StartSender sender;
  auto future = sender.get_future();
  capture_loop(app, std::move(sender), stop, backend, clock);
  EXPECT_EQ(backend.log->snapshot(), (std::vector<std::string>{"enter", "leave"}));
  EXPECT_THROW(future.get(), std::future_error);  // the starter sees a thread that ended without a result
}

TEST_F(CaptureLoop, MixesEndpointsPerCycleAndSilentPacketsAddZeros) {
  Attempt a = console_only(device("A"));
  a.communications = device("B");
  backend.attempts = {a};
  // Each such packet fills exactly one chunk, so every cycle of the script gives one chunk of a
  // single value.
  const auto chunk = [](float v) { return Step::packet(float_frames(kChunkFrames48k, v), kChunkFrames48k); };
  backend.scripts = [&](const std::string& name, int) {
    if (name == "A")
      return steps({chunk(0.25f), Step::of(Step::EndCycle), chunk(0.25f), Step::of(Step::EndCycle), chunk(0.75f),
                    Step::of(Step::EndCycle), Step::of(Step::SetStop)});
    Step null_packet = Step::packet({}, 480);
    // Its 480 frames would make 160 samples. They are not mixed in as zeros: that would put B out
    // of step with A, and the second chunk would not hold one value throughout.
    null_packet.null_data = true;
    // The 0.9 in a packet marked silent must not be heard: added to A's 0.25 it would clamp the
    // first chunk to 32767 instead of leaving 8191.
    return steps({Step::packet(float_frames(kChunkFrames48k, 0.9f), kChunkFrames48k, /*silent=*/true),
                  Step::packet({}, 0), null_packet, Step::of(Step::EndCycle), chunk(0.5f), Step::of(Step::EndCycle),
                  chunk(0.5f), Step::of(Step::EndCycle)});
  };
  run();
  ASSERT_TRUE(start_result->ok());
  auto got = chunks();
  ASSERT_EQ(got.size(), 3u);
  // Samples are scaled by 32767 and the fraction is dropped: 0.25 gives 8191.75, kept as 8191, and
  // 0.75 gives 24575.25, kept as 24575. The last sum, 1.25, is clamped to 1 first.
  const std::int16_t expected[] = {8191, 24575, 32767};  // 0.25 + silence, 0.25 + 0.5, clamped 0.75 + 0.5
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_TRUE(std::all_of(got[i].begin(), got[i].end(), [&](std::int16_t s) { return s == expected[i]; }))
        << "chunk " << i << " starts with " << got[i][0];
  // Empty and data-less packets are released with the frame count they came with.
  auto released = backend.log->released_frames;
  EXPECT_NE(std::find(released.begin(), released.end(), 0u), released.end());
  // Only the packet without data has 480 frames; the others in this script have 33,600 or none.
  EXPECT_NE(std::find(released.begin(), released.end(), 480u), released.end());
}

TEST_F(CaptureLoop, SilenceKeepsChunksFlowingWhileNothingPlays) {
  backend.attempts = {console_only(device("A"))};
  on_sleep = [this] {
    // The device has no script and delivers nothing, so the virtual clock has to end the loop.
    if (clock.elapsed() >= 1500ms) stop->store(true);
  };
  run();
  ASSERT_TRUE(start_result->ok());
  // Every 160 ms of virtual time brings 2,560 zero samples: 9 gaps in 1.5 s.
  auto got = chunks();
  // Nine gaps give 23,040 samples, which is two chunks of 11,200; the remaining 640 are dropped at
  // the stop.
  ASSERT_EQ(got.size(), 2u);
  for (auto& c : got) EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](std::int16_t s) { return s == 0; }));
}

}  // namespace
}  // namespace quorix::system_audio
