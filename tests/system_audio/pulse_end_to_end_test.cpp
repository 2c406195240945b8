// Captures a real sound server: a private PulseAudio daemon with a null sink,
// a 1 kHz tone played into it, and start_system_audio run through the command
// dispatcher. The sink is then removed and added again, and the capture must
// come back by itself. libpulse is loaded by the first capture, not at start
// (this program does not link it), and a start that cannot load it fails.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

#include "core/base64.h"
#include "fake_app.h"
#include "loaded_libraries.h"
#include "system_audio/commands.h"

extern char** environ;

namespace quorix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool on_path(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= p.size();) {
    std::size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    if (::access((p.substr(start, end - start) + "/" + tool).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Starts a program with the current environment plus `extra`, output to `log`.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra = {},
            const std::string& log = "/dev/null") {
  std::vector<std::string> env_text(extra);
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  std::vector<char*> env, argv;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> arg_text(args);
  for (auto& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run(const std::vector<std::string>& args) {
  pid_t pid = spawn(args);
  return pid < 0 ? -1 : wait_exit(pid);
}

void stop_process(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(100ms);
  }
  ::kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A 48 kHz stereo 32-bit float WAV file holding a 1 kHz sine of amplitude 0.5.
void write_tone(const fs::path& path, double seconds) {
  const std::uint32_t rate = 48000, frames = static_cast<std::uint32_t>(seconds * rate);
  const std::uint32_t data_bytes = frames * 2 * 4;
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + data_bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(3);  // IEEE float
  u16(2);
  u32(rate);
  u32(rate * 8);
  u16(8);
  u16(32);
  out.write("data", 4);
  u32(data_bytes);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const float v = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * i / rate));
    out.write(reinterpret_cast<const char*>(&v), 4);
    out.write(reinterpret_cast<const char*>(&v), 4);
  }
}

struct Capture {
  std::size_t chunks = 0;
  std::size_t bad_lengths = 0;
  std::vector<float> samples;
};

Capture decode_chunks(const std::vector<testing::EmittedEvent>& events) {
  Capture c;
  for (const auto& e : events) {
    if (e.event != "system-audio-pcm") continue;
    const std::string text = e.payload.at("pcm16B64").get<std::string>();
    ++c.chunks;
    if (text.size() != 29868) ++c.bad_lengths;
    auto bytes = base64_decode(text);
    if (!bytes) continue;
    for (std::size_t i = 0; i + 1 < bytes->size(); i += 2) {
      const auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>((*bytes)[i]) |
                                               (static_cast<std::uint8_t>((*bytes)[i + 1]) << 8));
      c.samples.push_back(static_cast<float>(v) / 32768.0f);
    }
  }
  return c;
}

// Amplitude of the 1 kHz component over 0.5 s lying wholly inside the tone, or
// -1 when the capture holds no such stretch.
double tone_amplitude(const std::vector<float>& s) {
  const std::size_t block = 1600, window = 8000;
  std::size_t run_start = 0, run_len = 0, best_start = 0, best_len = 0;
  for (std::size_t b = 0; (b + 1) * block <= s.size(); ++b) {
    double energy = 0;
    for (std::size_t i = b * block; i < (b + 1) * block; ++i) energy += double(s[i]) * s[i];
    if (std::sqrt(energy / block) > 0.25) {
      if (run_len == 0) run_start = b;
      if (++run_len > best_len) best_len = run_len, best_start = run_start;
    } else {
      run_len = 0;
    }
  }
  // Skip the first block of the run, whose start may hold the tone's onset.
  if (best_len < 2 || (best_len - 1) * block < window) return -1;
  std::complex<double> acc = 0;
  const std::size_t from = (best_start + 1) * block;
  for (std::size_t n = 0; n < window; ++n)
    acc += double(s[from + n]) * std::polar(1.0, -2 * std::numbers::pi * 1000.0 * n / 16000.0);
  return 2.0 * std::abs(acc) / window;
}

class PulseEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"pulseaudio", "paplay", "pactl"})
      if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
    char tmpl[] = "/tmp/quorix-pulse-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ::chmod(dir_.c_str(), 0700);
    const std::string runtime = "XDG_RUNTIME_DIR=" + dir_.string();
    daemon_ =
        spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--disable-shm=yes",
               "--load=module-native-protocol-unix auth-anonymous=1", "--load=" + std::string(kSink)},
              {runtime, "HOME=" + dir_.string()}, (dir_ / "pulse.log").string());
    ASSERT_GT(daemon_, 0);
    const fs::path socket = dir_ / "pulse" / "native";
    for (int i = 0; i < 100 && !fs::exists(socket); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(fs::exists(socket)) << "the sound server did not start; see " << (dir_ / "pulse.log");

    if (const char* old = std::getenv("PULSE_SERVER")) old_server_ = old;
    ::setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
    write_tone(dir_ / "tone.wav", 4.0);
  }

  void TearDown() override {
    if (state_) (void)stop_capture(state_);
    stop_process(player_);
    stop_process(daemon_);
    if (old_server_) ::setenv("PULSE_SERVER", old_server_->c_str(), 1);
    else ::unsetenv("PULSE_SERVER");
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  json invoke(const std::string& command, bool& ok) {
    json answer;
    CommandCall call{command, json::object(), Reply([&](bool good, json value) {
                       ok = good;
                       answer = std::move(value);
                     })};
    EXPECT_TRUE(app_invoke_handler(app_, commands_, call));
    return answer;
  }

  // Plays the tone and gathers what the capture sends meanwhile.
  Capture play_and_capture(std::chrono::milliseconds duration, double* seconds_taken) {
    (void)app_.take_events();
    const auto t0 = std::chrono::steady_clock::now();
    player_ = spawn({"paplay", "--device=spk", (dir_ / "tone.wav").string()});
    EXPECT_GT(player_, 0);
    std::this_thread::sleep_for(duration);
    auto events = app_.take_events();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    stop_process(player_);
    player_ = -1;
    for (const auto& e : events) EXPECT_EQ(e.event, "system-audio-pcm");
    Capture c = decode_chunks(events);
    if (seconds_taken) *seconds_taken = seconds;
    return c;
  }

  static constexpr const char* kSink = "module-null-sink sink_name=spk rate=48000 channels=2 format=float32le";

  fs::path dir_;
  pid_t daemon_ = -1;
  pid_t player_ = -1;
  std::optional<std::string> old_server_;
  testing::FakeApp app_;
  std::shared_ptr<SystemAudioState> state_ = std::make_shared<SystemAudioState>();
  CommandTable commands_ = [this] {
    CommandTable table;
    add_system_audio_commands(table, state_, system_audio::CaptureOptions{});
    return table;
  }();
};

TEST_F(PulseEndToEnd, StreamsTheToneAndRecoversWhenTheSinkComesBack) {
  bool ok = false;
  json answer = invoke("start_system_audio", ok);
  ASSERT_TRUE(ok) << answer.dump();
  EXPECT_TRUE(answer.is_null());
  auto status = app_.take_events();
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].event, "system-audio-status");

  double seconds = 0;
  Capture first = play_and_capture(4500ms, &seconds);
  EXPECT_EQ(first.bad_lengths, 0u);
  // One chunk per 0.7 s of real time, give or take the one in progress.
  EXPECT_NEAR(static_cast<double>(first.chunks), seconds / 0.7, 1.5) << "in " << seconds << " s";
  EXPECT_NEAR(tone_amplitude(first.samples), 0.5, 0.02);

  // The device goes away: the capture pauses without a word. What was
  // captured before may still come out (on a loaded machine more than one
  // chunk of it); after that, three chunks' time passes without one.
  ASSERT_EQ(run({"pactl", "unload-module", "module-null-sink"}), 0);
  std::this_thread::sleep_for(1200ms);
  for (const auto& e : app_.take_events()) EXPECT_EQ(e.event, "system-audio-pcm");
  std::this_thread::sleep_for(2100ms);
  auto during_gap = app_.take_events();
  EXPECT_EQ(during_gap.size(), 0u) << "chunks kept coming without a device";
  // ...and finds the device again once it is back.
  ASSERT_EQ(run({"pactl", "load-module", "module-null-sink", "sink_name=spk", "rate=48000", "channels=2",
                 "format=float32le"}),
            0);
  std::this_thread::sleep_for(1000ms);
  Capture again = play_and_capture(3500ms, nullptr);
  EXPECT_GE(again.chunks, 3u);
  EXPECT_NEAR(tone_amplitude(again.samples), 0.5, 0.02);

  answer = invoke("stop_system_audio", ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(answer.is_null());
  EXPECT_FALSE(state_->capture_thread.joinable());
}

// No sound server here: a second daemon on the session bus would fail to
// take its name. The first start cannot load libpulse; once it can, the next
// start loads it and fails only at connecting.
TEST(LibpulseLoading, TheFirstStartThatCanLoadsItAndOneThatCannotSaysWhy) {
  testing::BrokenLibrary broken("libpulse.so.0");
  // A process of its own, started afresh: libpulse is not loaded in it yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [&broken] {
    if (testing::library_mapped("libpulse.so") || !broken.ready()) return 2;
    ::setenv("PULSE_SERVER", "unix:/nonexistent/quorix-no-sound-server", 1);
    testing::FakeApp app;
    auto state = std::make_shared<SystemAudioState>();
    CommandTable commands;
    add_system_audio_commands(commands, state, system_audio::CaptureOptions{});
    auto start = [&] {
      std::string text = "(no answer)";
      CommandCall call{"start_system_audio", json::object(),
                       Reply([&](bool ok, json value) { text = (ok ? "ok " : "failed ") + value.dump(); })};
      app_invoke_handler(app, commands, call);
      return text;
    };
    std::fprintf(stderr, "without: %s\n", start().c_str());
    if (!broken.repair().ok()) return 4;
    std::fprintf(stderr, "with: %s\n", start().c_str());
    return testing::library_mapped("libpulse.so") ? 0 : 5;
  };
  EXPECT_EXIT(std::_Exit(run()), ::testing::ExitedWithCode(0),
              "without: failed \"Could not capture Windows speaker / meeting audio\\. Check the default playback "
              "device and try again\\. \\(libpulse\\.so\\.0 could not be loaded: [^\n]*\\)\"\n"
              "with: failed \"Could not capture Windows speaker / meeting audio\\. Check the default playback "
              "device and try again\\. \\(pa_context_connect failed");
}

}  // namespace
}  // namespace quorix
