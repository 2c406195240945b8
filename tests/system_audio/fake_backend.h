// A scripted device layer and a virtual clock for driving the capture loop
// without a sound system.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <algorithm>
#include <string>
#include <vector>

#include "system_audio/capture.h"

namespace quorix::system_audio::testing {

// Lets a test script a whole device layer as data. Each set-up call on the backend picks an
// Attempt and returns an enumerator, which makes a playback device for the asked role; starting
// that device asks the script function for the steps its stream will play. The log and stop flag
// are handed down this chain, so streams, devices and backend write to one record. Enumerators and
// devices point at the backend's script function, so the backend must outlive them, while a
// started stream owns its steps. The clock is separate and moves only when slept on.
inline MixFormat float_stereo(std::uint32_t rate = 48000) {
  MixFormat f;
  f.format_tag = kFormatIeeeFloat;
  f.channels = 2;
  f.samples_per_sec = rate;
  f.block_align = 8;
  f.bits_per_sample = 32;
  return f;
}

// Interleaved 32-bit float frames, every sample `value`.
inline std::vector<std::uint8_t> float_frames(std::size_t frames, float value, std::size_t channels = 2) {
  std::vector<std::uint8_t> bytes(frames * channels * 4);
  for (std::size_t i = 0; i < frames * channels; ++i) std::memcpy(bytes.data() + i * 4, &value, 4);
  return bytes;
}

// What a stream does on each call, in order. Once the script is used up, the
// stream has no packets.
struct Step {
  enum Kind { Packet, EndCycle, FailNextSize, FailGet, FailRelease, Throw, SetStop };
  Kind kind = EndCycle;
  std::vector<std::uint8_t> bytes;
  // Independent of `bytes`: nothing checks that they agree, so the test must supply frames times
  // block_align bytes, for example 3840 for 480 frames of float stereo.
  std::uint32_t frames = 0;
  bool silent = false;
  // Not set by packet(); a test sets it on the returned step to get a null data pointer even when
  // `bytes` is filled.
  bool null_data = false;

  static Step packet(std::vector<std::uint8_t> b, std::uint32_t frames, bool silent = false) {
    Step s;
    s.kind = Packet;
    s.bytes = std::move(b);
    s.frames = frames;
    s.silent = silent;
    return s;
  }
  static Step of(Kind k) {
    Step s;
    s.kind = k;
    return s;
  }
};

struct FakeDevice {
  std::string name;
  std::optional<std::string> id;  // nullopt: the id cannot be read
  MixFormat format = float_stereo();
  // Compared as exact text; a value other than these two makes neither call fail.
  std::string fail_at;  // "mix_format" or "start"
};

inline FakeDevice make_device(std::string name, std::optional<std::string> id) {
  FakeDevice d;
  d.name = std::move(name);
  d.id = std::move(id);
  return d;
}

// One set-up attempt: what the enumerator finds.
struct Attempt {
  bool enumerator_fails = false;
  // Checked before enumerator_fails, so it wins when both are set.
  bool throws = false;
  std::optional<FakeDevice> console;
  std::optional<FakeDevice> communications;
};

// Shared record of what the loop asked of the device layer.
struct FakeLog {
  // Guards the two vectors. released_frames has no locking accessor, so a test reading it while a
  // capture runs must hold this itself.
  std::mutex mu;
  std::vector<std::string> calls;
  std::vector<std::uint32_t> released_frames;
  std::atomic<int> live_streams{0};
  std::atomic<int> live_backends{0};

  void add(std::string c) {
    std::lock_guard<std::mutex> g(mu);
    calls.push_back(std::move(c));
  }
  std::vector<std::string> snapshot() {
    std::lock_guard<std::mutex> g(mu);
    return calls;
  }
  // Matches whole entries, device name included: "start spk" is counted, "start" alone is not.
  int count(const std::string& c) {
    std::lock_guard<std::mutex> g(mu);
    int n = 0;
    for (auto& x : calls) n += x == c;
    return n;
  }
};

class FakeStream : public EndpointStream {
 public:
  FakeStream(std::string name, std::deque<Step> script, std::shared_ptr<FakeLog> log, StopFlag stop)
      : name_(std::move(name)), script_(std::move(script)), log_(std::move(log)), stop_(std::move(stop)) {
    ++log_->live_streams;
  }
  ~FakeStream() override {
    // Logged before the count drops, so whoever sees live_streams at zero also finds the release
    // entry.
    log_->add("release " + name_);
    --log_->live_streams;
  }

  // Each call uses up one step, so asking twice without get_buffer in between replaces the first
  // packet with the next.
  Result<std::uint32_t> next_packet_size() override {
    if (script_.empty()) return 0u;
    Step s = std::move(script_.front());
    script_.pop_front();
    switch (s.kind) {
      // A packet of zero frames is announced as 1, because 0 would read as no packet and
      // get_buffer would not be reached; get_buffer still reports its true 0 frames.
      case Step::Packet: current_ = std::move(s); return current_.frames == 0 ? 1u : current_.frames;
      case Step::FailNextSize: return Error{"next size failed on " + name_};
      case Step::Throw: throw std::runtime_error("device layer threw");
      case Step::SetStop:
        if (stop_) stop_->store(true);
        return 0u;
      case Step::FailGet:
      // Announces one frame so that the caller goes on to the call that is meant to fail.
      case Step::FailRelease: current_ = std::move(s); return 1u;
      default: return 0u;
    }
  }

  Result<quorix::system_audio::Packet> get_buffer() override {
    if (current_.kind == Step::FailGet) return Error{"get failed on " + name_};
    quorix::system_audio::Packet p;
    p.frames = current_.frames;
    p.silent = current_.silent;
    // Points into the current step, so it is valid only until a successful release or the next
    // packet step.
    p.data = current_.null_data || current_.bytes.empty() ? nullptr : current_.bytes.data();
    return p;
  }

  Status release_buffer(std::uint32_t frames) override {
    {
      std::lock_guard<std::mutex> g(log_->mu);
      // Recorded before the scripted failure, so a failed release shows up here too.
      log_->released_frames.push_back(frames);
    }
    if (current_.kind == Step::FailRelease) return Error{"release failed on " + name_};
    current_ = Step{};
    return Status{};
  }

  void stop() override { log_->add("stop " + name_); }

 private:
  std::string name_;
  std::deque<Step> script_;
  std::shared_ptr<FakeLog> log_;
  StopFlag stop_;
  Step current_;
};

using ScriptFn = std::function<std::deque<Step>(const std::string& device, int attempt)>;

class FakePlaybackDevice : public PlaybackDevice {
 public:
  FakePlaybackDevice(FakeDevice d, int attempt, ScriptFn* scripts, std::shared_ptr<FakeLog> log, StopFlag stop)
      : d_(std::move(d)), attempt_(attempt), scripts_(scripts), log_(std::move(log)), stop_(std::move(stop)) {}
  Result<std::string> id() override {
    if (!d_.id) return Error{"no id"};
    return *d_.id;
  }
  Result<MixFormat> mix_format() override {
    if (d_.fail_at == "mix_format") return Error{"mix format failed on " + d_.name};
    return d_.format;
  }
  Result<std::unique_ptr<EndpointStream>> start() override {
    if (d_.fail_at == "start") return Error{"start failed on " + d_.name};
    // Comes after the failure check: a failed start leaves no entry.
    log_->add("start " + d_.name);
    // With no script function set, the stream starts normally and has no packets.
    std::deque<Step> script = *scripts_ ? (*scripts_)(d_.name, attempt_) : std::deque<Step>{};
    return std::unique_ptr<EndpointStream>(std::make_unique<FakeStream>(d_.name, std::move(script), log_, stop_));
  }

 private:
  FakeDevice d_;
  int attempt_;
  ScriptFn* scripts_;
  std::shared_ptr<FakeLog> log_;
  StopFlag stop_;
};

class FakeEnumerator : public DeviceEnumerator {
 public:
  FakeEnumerator(Attempt a, int attempt, ScriptFn* scripts, std::shared_ptr<FakeLog> log, StopFlag stop)
      : a_(std::move(a)), attempt_(attempt), scripts_(scripts), log_(std::move(log)), stop_(std::move(stop)) {}
  std::unique_ptr<PlaybackDevice> default_device(DeviceRole role) override {
    const auto& d = role == DeviceRole::Console ? a_.console : a_.communications;
    // A null pointer tells the caller that this role has no device.
    if (!d) return nullptr;
    return std::make_unique<FakePlaybackDevice>(*d, attempt_, scripts_, log_, stop_);
  }

 private:
  Attempt a_;
  int attempt_;
  ScriptFn* scripts_;
  std::shared_ptr<FakeLog> log_;
  StopFlag stop_;
};

class FakeBackend : public CaptureBackend {
 public:
  explicit FakeBackend(std::shared_ptr<FakeLog> log = std::make_shared<FakeLog>()) : log(std::move(log)) {
    ++this->log->live_backends;
  }
  ~FakeBackend() override { --log->live_backends; }

  Status enter_thread() override {
    log->add("enter");
    if (enter_fails) return Error{"thread set-up failed"};
    return Status{};
  }
  void leave_thread() override { log->add("leave"); }

  Result<std::unique_ptr<DeviceEnumerator>> create_enumerator() override {
    // Counts from 0 and is taken before anything can fail, so failed set-ups use up a number too.
    const int attempt = attempts_made++;
    log->add("setup");
    // Runs before the attempt list, scripts and stop flag are read, so the hook can still change
    // them for this same attempt.
    if (on_setup) on_setup();
    // The last attempt repeats once the list is used up.
    Attempt a = attempts.empty() ? Attempt{} : attempts[std::min<std::size_t>(attempt, attempts.size() - 1)];
    if (a.throws) throw std::runtime_error("enumeration threw");
    if (a.enumerator_fails) return Error{"enumerator failed"};
    return std::unique_ptr<DeviceEnumerator>(std::make_unique<FakeEnumerator>(a, attempt, &scripts, log, stop));
  }

  std::string no_device_cause() const override { return "No default Windows playback device."; }

  std::shared_ptr<FakeLog> log;
  // With two entries, the third and later set-ups all use the second. An empty list gives set-ups
  // that succeed but find no device.
  std::vector<Attempt> attempts;
  ScriptFn scripts;
  StopFlag stop;  // set by a script step SetStop
  bool enter_fails = false;
  std::function<void()> on_setup;  // runs inside every set-up attempt, on the capture thread
  // Not synchronised: read it from on_setup or after the capture thread has ended.
  int attempts_made = 0;
};

// Virtual time: sleeping only moves the clock forward.
class FakeClock : public CaptureClock {
 public:
  std::chrono::steady_clock::time_point now() override { return now_; }
  void sleep(std::chrono::nanoseconds d) override {
    now_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
    sleeps.push_back(d);
    // Called after the clock has moved, so the hook sees the time at the end of the sleep.
    if (on_sleep) on_sleep(d);
  }
  std::chrono::nanoseconds elapsed() const { return now_ - start_; }

  std::vector<std::chrono::nanoseconds> sleeps;
  std::function<void(std::chrono::nanoseconds)> on_sleep;

 private:
  std::chrono::steady_clock::time_point start_{std::chrono::hours(1)};
  // Initialised from start_, which must therefore stay declared first.
  std::chrono::steady_clock::time_point now_{start_};
};

}  // namespace quorix::system_audio::testing
