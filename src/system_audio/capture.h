// The loopback capture loop of the thread "wasapi-loopback" and the device
// layer it runs on. The loop is portable; each platform supplies a
// CaptureBackend (WASAPI on Windows, PulseAudio's default monitor on Linux).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/result.h"
#include "system_audio/convert.h"

namespace quorix::system_audio {

inline constexpr std::chrono::milliseconds kPollInterval{10};
inline constexpr std::chrono::milliseconds kRecoveryPause{400};

// "Could not capture Windows speaker / meeting audio. ... ({cause})"
std::string capture_error_message(const std::string& cause);

// "{step} failed ({description} (0xXXXXXXXX))", or "{step} failed (0xXXXXXXXX)"
// when the description is empty; trailing white space of the description is dropped.
std::string call_failure(const std::string& step, const std::string& description, std::uint32_t code);
// "0x" and eight upper-case hexadecimal digits.
std::string hex_code(std::uint32_t code);

// One packet as the device hands it out. `data` is valid until release.
struct Packet {
  const std::uint8_t* data = nullptr;
  std::uint32_t frames = 0;
  bool silent = false;
};

// An endpoint opened for loopback capture and started. Destroying it releases
// the stream without stopping it.
class EndpointStream {
 public:
  virtual ~EndpointStream() = default;
  virtual Result<std::uint32_t> next_packet_size() = 0;
  virtual Result<Packet> get_buffer() = 0;
  virtual Status release_buffer(std::uint32_t frames) = 0;
  // Stops the stream; failures are ignored.
  virtual void stop() = 0;
};

// A default playback device found during set-up.
class PlaybackDevice {
 public:
  virtual ~PlaybackDevice() = default;
  // The endpoint id; a failure makes the discovery key "role-<position>".
  virtual Result<std::string> id() = 0;
  // Activates the device and reads its mix format; failures are cause texts.
  virtual Result<MixFormat> mix_format() = 0;
  // Opens the loopback stream in the mix format read before, and starts it.
  virtual Result<std::unique_ptr<EndpointStream>> start() = 0;
};

enum class DeviceRole { Console = 0, Communications = 1 };

class DeviceEnumerator {
 public:
  virtual ~DeviceEnumerator() = default;
  // The default playback device of the role, or null when the role has none.
  virtual std::unique_ptr<PlaybackDevice> default_device(DeviceRole role) = 0;
};

class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  // Prepares the calling thread for the audio system; a failure is a cause text.
  virtual Status enter_thread() = 0;
  // Undoes a successful enter_thread() on the same thread.
  virtual void leave_thread() = 0;
  virtual Result<std::unique_ptr<DeviceEnumerator>> create_enumerator() = 0;
  // Cause text when no role has a default playback device.
  virtual std::string no_device_cause() const = 0;
};

// The backend of this platform.
std::unique_ptr<CaptureBackend> make_platform_backend();

// Every wait of a capture goes through its clock: the loop's pauses and the
// start's wait for the thread's first result.
class CaptureClock {
 public:
  virtual ~CaptureClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep(std::chrono::nanoseconds d) = 0;
  // Waits up to `limit` for a start result; true once it has arrived.
  virtual bool wait_for_result(std::future<Status>& result, std::chrono::nanoseconds limit) {
    return result.wait_for(limit) == std::future_status::ready;
  }
};

CaptureClock& system_clock();

struct CaptureEndpoint {
  std::unique_ptr<EndpointStream> stream;
  SampleKind kind = SampleKind::F32;
  std::uint32_t channels = 1;
  std::uint32_t block_align = 1;
  Resampler resampler;
};

using StartSender = std::promise<Status>;
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// Finds the default playback endpoints (console, then communications; each
// device once), opens and starts each. Never returns an empty list.
Result<std::vector<CaptureEndpoint>> setup_endpoints(CaptureBackend& backend);

enum class PollEnd { Stopped, Failed };
struct PollOutcome {
  PollEnd end;
  std::string cause;
};

// Polls the endpoints every 10 ms until the stop flag is set or a call fails.
PollOutcome poll_endpoints(std::vector<CaptureEndpoint>& endpoints, AppHandle& app, const std::atomic<bool>& stop,
                           CaptureClock& clock);

// The whole life of the capture thread. Sends the first set-up's result once;
// afterwards recovers from every failure until the stop flag is set.
void capture_loop(AppHandle& app, StartSender sender, StopFlag stop, CaptureBackend& backend, CaptureClock& clock);

}  // namespace quorix::system_audio
