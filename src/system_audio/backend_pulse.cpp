// Loopback capture on Linux: PulseAudio's monitor of the default sink, read
// through libpulse's own main loop, which the capture thread runs itself.
// libpulse is loaded when the first capture starts (see
// platform/linux/shared_library.h): a program that never captures system
// audio maps neither it nor the sound-file libraries it depends on.
#include <pthread.h>
#include <pulse/pulseaudio.h>

#include <atomic>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/shared_library.h"
#include "system_audio/capture.h"
#include "system_audio/commands.h"

namespace quorix::system_audio {
namespace {

// clang-format off
#define QUORIX_PULSE_FUNCTIONS(X)                                                                                   \
  X(pa_bytes_per_second) X(pa_context_connect) X(pa_context_disconnect) X(pa_context_errno)                         \
  X(pa_context_get_server_info) X(pa_context_get_sink_info_by_name) X(pa_context_get_state) X(pa_context_new)       \
  X(pa_context_unref) X(pa_frame_size) X(pa_mainloop_dispatch) X(pa_mainloop_free) X(pa_mainloop_get_api)           \
  X(pa_mainloop_iterate) X(pa_mainloop_new) X(pa_mainloop_poll) X(pa_mainloop_prepare) X(pa_operation_cancel)       \
  X(pa_operation_get_state) X(pa_operation_unref) X(pa_stream_connect_record) X(pa_stream_cork)                     \
  X(pa_stream_disconnect) X(pa_stream_drop) X(pa_stream_get_state) X(pa_stream_new) X(pa_stream_peek)               \
  X(pa_stream_readable_size) X(pa_stream_unref) X(pa_strerror) X(pa_usec_to_bytes)
// clang-format on

struct PulseApi {
  // One list feeds both this member table and bind, so a function named there is declared and
  // looked up together.
  QUORIX_PULSE_FUNCTIONS(QUORIX_LIBRARY_FUNCTION)
  Status bind(const SharedLibrary& library) { return library.bind_all({QUORIX_PULSE_FUNCTIONS(QUORIX_BIND_FUNCTION)}); }
};

// The libpulse that the program's package depends on.
LazyLibrary<PulseApi> g_pulse("libpulse.so.0");
// Set once the first capture has loaded it; everything below runs after that.
std::atomic<const PulseApi*> g_api{nullptr};
// The acquire load pairs with the release store in enter_thread, so a thread that sees the pointer
// also sees the filled table. There is no null check: enter_thread must have succeeded first.
const PulseApi& pa() { return *g_api.load(std::memory_order_acquire); }

// Bounds each run_until call, not the whole set-up: default_device makes two waits and may take
// about 10 s.
constexpr auto kConnectTimeout = std::chrono::seconds(5);

// One connection to the sound server, shared by the set-up and its streams.
class Connection {
 public:
  // A constructor cannot return a Status, so a failed allocation leaves a null member that connect
  // reports.
  Connection() : loop_(pa().pa_mainloop_new()) {
    if (loop_) context_ = pa().pa_context_new(pa().pa_mainloop_get_api(loop_), "Quorix AI desktop");
  }
  ~Connection() {
    // The context goes before the loop, because it was built on that loop's API table.
    if (context_) {
      pa().pa_context_disconnect(context_);
      pa().pa_context_unref(context_);
    }
    if (loop_) pa().pa_mainloop_free(loop_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  pa_context* context() const { return context_; }
  std::string last_error() const {
    return pa().pa_strerror(context_ ? pa().pa_context_errno(context_) : PA_ERR_INTERNAL);
  }

  Status connect() {
    if (!loop_ || !context_) return Error{"pa_context_new failed (out of memory)"};
    // With NOAUTOSPAWN, an absent server is an error; libpulse does not start one.
    if (pa().pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return Error{"pa_context_connect failed (" + last_error() + ")"};
    // The wait also ends on a failed or terminated state, so a refused connection need not use up
    // the time-out. That is why the state is read again below.
    bool ready = run_until([&] {
      auto s = pa().pa_context_get_state(context_);
      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (!ready) return Error{"pa_context_connect failed (Timeout)"};
    if (pa().pa_context_get_state(context_) != PA_CONTEXT_READY)
      return Error{"pa_context_connect failed (" + last_error() + ")"};
    return Status{};
  }

  // Runs the loop until `done` holds, the connection breaks, or the time-out passes.
  template <class Pred>
  bool run_until(Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
    // The condition is tested before the clock, so one that already holds succeeds without turning
    // the loop.
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // One loop iteration in its three steps, because pa_mainloop_iterate can only block without
      // limit or not at all. The poll waits at most 20,000 microseconds (20 ms), so the deadline
      // is still checked when the server sends nothing.
      if (pa().pa_mainloop_prepare(loop_, 20'000) < 0 || pa().pa_mainloop_poll(loop_) < 0 ||
          pa().pa_mainloop_dispatch(loop_) < 0)
        return false;
    }
    return true;
  }

  // Handles whatever has arrived, without waiting.
  void pump() {
    // The call gives the number of events dispatched: 0 means nothing is left, a negative value an
    // error. Both end the loop, and callers learn of a failure from the context and stream states.
    while (pa().pa_mainloop_iterate(loop_, 0, nullptr) > 0) {
    }
  }

  // Waits for an operation's callbacks; false when it did not complete.
  bool await(pa_operation* op) {
    // libpulse returns null when it could not issue a request, so callers may pass its result
    // straight in.
    if (!op) return false;
    bool ok = run_until([&] { return pa().pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    // An operation also leaves RUNNING when it is cancelled, for example by a lost connection;
    // only DONE counts.
    ok = ok && pa().pa_operation_get_state(op) == PA_OPERATION_DONE;
    // After a time-out the callback could still fire later and write through a pointer to the
    // caller's local variable. Cancelling prevents that.
    if (pa().pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa().pa_operation_cancel(op);
    pa().pa_operation_unref(op);
    return ok;
  }

 private:
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// Owns the pa_stream and shares the connection. The destructor body runs before conn_ is released,
// so the stream is always gone before its context and loop.
class PulseStream : public EndpointStream {
 public:
  PulseStream(std::shared_ptr<Connection> conn, pa_stream* stream, std::size_t frame_size)
      : conn_(std::move(conn)), stream_(stream), frame_size_(frame_size) {}
  ~PulseStream() override {
    pa().pa_stream_disconnect(stream_);
    pa().pa_stream_unref(stream_);
  }

  Result<std::uint32_t> next_packet_size() override {
    // No other thread turns this loop, so new audio and state changes become visible only through
    // this pump. get_buffer does not pump; it reads what has already arrived.
    conn_->pump();
    if (pa().pa_context_get_state(conn_->context()) != PA_CONTEXT_READY)
      return Error{"pa_context failed (" + conn_->last_error() + ")"};
    if (pa().pa_stream_get_state(stream_) != PA_STREAM_READY)
      return Error{"pa_stream failed (" + conn_->last_error() + ")"};
    std::size_t readable = pa().pa_stream_readable_size(stream_);
    // The error value must be caught before the division, which would turn it into a huge frame
    // count.
    if (readable == static_cast<std::size_t>(-1))
      return Error{"pa_stream_readable_size failed (" + conn_->last_error() + ")"};
    // Whole frames over everything queued: 1,764 bytes at 4 bytes a frame give 441. get_buffer
    // hands out one fragment at a time, so its packet may be smaller.
    return static_cast<std::uint32_t>(readable / frame_size_);
  }

  Result<Packet> get_buffer() override {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa().pa_stream_peek(stream_, &data, &bytes) < 0)
      return Error{"pa_stream_peek failed (" + conn_->last_error() + ")"};
    Packet p;
    // An empty buffer leaves peeked_ false, since pa_stream_drop must not follow a peek that found
    // nothing. A hole has a length and does need the drop.
    if (bytes == 0) return p;
    peeked_ = true;
    p.frames = static_cast<std::uint32_t>(bytes / frame_size_);
    if (data) {
      // Borrowed from libpulse: valid only until release_buffer drops the fragment.
      p.data = static_cast<const std::uint8_t*>(data);
    } else {
      // A hole in the stream: that many frames of silence.
      static const std::uint8_t no_data = 0;
      // Only a non-null placeholder, one byte long whatever `frames` says; readers must go by
      // `silent`.
      p.data = &no_data;
      p.silent = true;
    }
    return p;
  }

  Status release_buffer(std::uint32_t) override {
    // The flag is cleared first, so a release without a matching packet does nothing. The frame
    // count is ignored because a drop discards the whole fragment.
    if (!std::exchange(peeked_, false)) return Status{};
    if (pa().pa_stream_drop(stream_) < 0) return Error{"pa_stream_drop failed (" + conn_->last_error() + ")"};
    return Status{};
  }

  void stop() override {
    // Dropping the reference does not cancel the request; the pump below moves it along without
    // waiting for the answer.
    if (pa_operation* op = pa().pa_stream_cork(stream_, 1, nullptr, nullptr)) pa().pa_operation_unref(op);
    conn_->pump();
  }

 private:
  std::shared_ptr<Connection> conn_;
  pa_stream* stream_;
  std::size_t frame_size_;
  bool peeked_ = false;
};

// mix_format must run before start: it fills spec_, which is all zeros until then and which start
// opens the stream with.
class PulseDevice : public PlaybackDevice {
 public:
  PulseDevice(std::shared_ptr<Connection> conn, std::string sink, pa_sample_spec spec)
      : conn_(std::move(conn)), sink_(std::move(sink)), sink_spec_(spec) {}

  Result<std::string> id() override { return sink_; }

  // The sink's own sample format when the decode table knows it; otherwise
  // the server converts to 32-bit float.
  Result<MixFormat> mix_format() override {
    spec_ = sink_spec_;
    MixFormat f;
    switch (sink_spec_.format) {
      case PA_SAMPLE_S16LE:
        f.format_tag = kFormatPcm;
        f.bits_per_sample = 16;
        break;
      case PA_SAMPLE_S24LE:
        f.format_tag = kFormatPcm;
        f.bits_per_sample = 24;
        break;
      case PA_SAMPLE_S32LE:
        f.format_tag = kFormatPcm;
        f.bits_per_sample = 32;
        break;
      default:
        // Only the sample format changes; rate and channels stay the sink's, so the server need
        // not resample or remix.
        spec_.format = PA_SAMPLE_FLOAT32LE;
        f.format_tag = kFormatIeeeFloat;
        f.bits_per_sample = 32;
        break;
    }
    f.channels = spec_.channels;
    f.samples_per_sec = spec_.rate;
    // Taken from spec_ after any change of format: stereo gives 4 bytes for 16-bit, 6 for packed
    // 24-bit and 8 for float.
    f.block_align = static_cast<std::uint16_t>(pa().pa_frame_size(&spec_));
    return f;
  }

  Result<std::unique_ptr<EndpointStream>> start() override {
    pa_stream* s = pa().pa_stream_new(conn_->context(), "system audio loopback", &spec_, nullptr);
    if (!s) return Error{"pa_stream_new failed (" + conn_->last_error() + ")"};
    const std::size_t frame = pa().pa_frame_size(&spec_);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(pa().pa_bytes_per_second(&spec_));  // 1 s
    // Asks for 10 ms fragments: 3,840 bytes for stereo float at 48,000 Hz, against 384,000 for the
    // one-second limit above.
    attr.fragsize = static_cast<std::uint32_t>(pa().pa_usec_to_bytes(10'000, &spec_));
    // These three concern playback only; -1 leaves them to the server.
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    // A stream whose source goes away is ended, not moved: the loop then finds
    // the new default, as with a lost Windows endpoint.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa().pa_stream_connect_record(s, "@DEFAULT_MONITOR@", &attr, flags) < 0) {
      std::string err = conn_->last_error();
      // No PulseStream owns the stream yet, so this path releases it by hand.
      pa().pa_stream_unref(s);
      return Error{"pa_stream_connect_record failed (" + err + ")"};
    }
    // Wrapped before the wait, so each early return below disconnects and releases the stream.
    auto stream = std::make_unique<PulseStream>(conn_, s, frame);
    bool settled = conn_->run_until([&] {
      auto st = pa().pa_stream_get_state(s);
      return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
    });
    if (!settled) return Error{"pa_stream_connect_record failed (Timeout)"};
    if (pa().pa_stream_get_state(s) != PA_STREAM_READY)
      return Error{"pa_stream_connect_record failed (" + conn_->last_error() + ")"};
    return std::unique_ptr<EndpointStream>(std::move(stream));
  }

 private:
  std::shared_ptr<Connection> conn_;
  std::string sink_;
  pa_sample_spec sink_spec_;
  pa_sample_spec spec_{};
};

class PulseEnumerator : public DeviceEnumerator {
 public:
  explicit PulseEnumerator(std::shared_ptr<Connection> conn) : conn_(std::move(conn)) {}

  // The sound server has one default sink and no communications role.
  std::unique_ptr<PlaybackDevice> default_device(DeviceRole role) override {
    if (role != DeviceRole::Console) return nullptr;
    std::optional<std::string> name;
    // Captures nothing, so it converts to the C callback type; the result travels through `user`.
    // The name is copied because `info` lasts only for the call.
    auto on_server = [](pa_context*, const pa_server_info* info, void* user) {
      if (info && info->default_sink_name && *info->default_sink_name)
        *static_cast<std::optional<std::string>*>(user) = info->default_sink_name;
    };
    // A completed operation does not prove that a name came back, so both are checked.
    if (!conn_->await(pa().pa_context_get_server_info(conn_->context(), on_server, &name)) || !name) return nullptr;

    std::optional<pa_sample_spec> spec;
    auto on_sink = [](pa_context*, const pa_sink_info* info, int eol, void* user) {
      // A list callback: called with eol 0 for a sink, then once more with a non-zero eol and no
      // sink to mark the end or an error.
      if (eol == 0 && info) *static_cast<std::optional<pa_sample_spec>*>(user) = info->sample_spec;
    };
    if (!conn_->await(pa().pa_context_get_sink_info_by_name(conn_->context(), name->c_str(), on_sink, &spec)) || !spec)
      return nullptr;
    return std::make_unique<PulseDevice>(conn_, *name, *spec);
  }

 private:
  std::shared_ptr<Connection> conn_;
};

class PulseBackend : public CaptureBackend {
 public:
  // Loads libpulse at the first capture of the run (later ones find it loaded).
  Status enter_thread() override {
    auto api = g_pulse.get();
    if (!api) return Error{api.error()};
    g_api.store(api.value(), std::memory_order_release);
    return Status{};
  }
  void leave_thread() override {}

  Result<std::unique_ptr<DeviceEnumerator>> create_enumerator() override {
    // Each enumerator opens its own connection. Its devices and their streams share it, and the
    // last one released closes it.
    auto conn = std::make_shared<Connection>();
    if (auto connected = conn->connect(); !connected) return Error{connected.error()};
    return std::unique_ptr<DeviceEnumerator>(std::make_unique<PulseEnumerator>(std::move(conn)));
  }

  std::string no_device_cause() const override { return "No default playback device."; }
};

}  // namespace

std::unique_ptr<CaptureBackend> make_platform_backend() { return std::make_unique<PulseBackend>(); }

// Linux allows 15 characters plus the terminator; a longer name is refused and the thread keeps
// its old one.
void name_current_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace quorix::system_audio
