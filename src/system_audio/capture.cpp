/*
 * Captures what the default playback devices play and emits it to the app as chunks of 16 kHz mono
 * PCM. capture_loop() alternates between setup_endpoints(), which opens and starts the devices,
 * and poll_endpoints(), which drains, converts and mixes their packets until a call fails or the
 * stop flag is set. After a failure the endpoints are dropped and built anew, so a changed or
 * unplugged device is picked up again. The device calls run on the one thread that entered the
 * backend, and the stop flag is how other threads reach it.
 */
#include "system_audio/capture.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

namespace quorix::system_audio {

std::string capture_error_message(const std::string& cause) {
  return "Could not capture Windows speaker / meeting audio. Check the default playback device and try again. (" +
         cause + ")";
}

std::string hex_code(std::uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

// For example, step "Open", description "Access is denied.\r\n" and code 5 give "Open failed
// (Access is denied. (0x00000005))".
std::string call_failure(const std::string& step, const std::string& description, std::uint32_t code) {
  std::string desc = description;
  while (!desc.empty() && (desc.back() == ' ' || desc.back() == '\t' || desc.back() == '\r' || desc.back() == '\n' ||
                           desc.back() == '\v' || desc.back() == '\f'))
    desc.pop_back();
  const std::string error = desc.empty() ? hex_code(code) : desc + " (" + hex_code(code) + ")";
  return step + " failed (" + error + ")";
}

namespace {

class SteadyClock : public CaptureClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep(std::chrono::nanoseconds d) override { std::this_thread::sleep_for(d); }
};

struct Discovered {
  std::string key;
  std::unique_ptr<PlaybackDevice> device;
};

std::vector<std::unique_ptr<PlaybackDevice>> collect_capture_devices(std::vector<Discovered> found) {
  std::vector<std::unique_ptr<PlaybackDevice>> devices;
  devices.reserve(found.size());
  for (auto& d : found) devices.push_back(std::move(d.device));
  return devices;
}

// Rethrows to get at the type; the pointer must not be null.
std::string exception_text(std::exception_ptr e) {
  try {
    std::rethrow_exception(std::move(e));
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown failure";
  }
}

void send_start_result(StartSender& sender, Status result) {
  try {
    sender.set_value(std::move(result));
  } catch (...) {
    // Only one result is ever sent; a receiver that gave up is not an error.
  }
}

}  // namespace

CaptureClock& system_clock() {
  static SteadyClock clock;
  return clock;
}

// All or nothing: if one device fails, the error is returned and the endpoints already started are
// destroyed with the local list.
Result<std::vector<CaptureEndpoint>> setup_endpoints(CaptureBackend& backend) {
  auto enumerator = backend.create_enumerator();
  if (!enumerator) return Error{enumerator.error()};

  std::vector<Discovered> found;
  for (DeviceRole role : {DeviceRole::Console, DeviceRole::Communications}) {
    auto device = enumerator.value()->default_device(role);
    if (!device) continue;
    auto id = device->id();
    // An unreadable id gives a key of the role's own, such as "role-1" for Communications, so the
    // device is kept.
    std::string key = id ? id.value() : "role-" + std::to_string(static_cast<int>(role));
    // One device is often the default for both roles; opened twice, its sound would be added to
    // itself in the mix.
    const bool seen = std::any_of(found.begin(), found.end(), [&](const Discovered& d) { return d.key == key; });
    if (!seen) found.push_back({std::move(key), std::move(device)});
  }
  if (found.empty()) return Error{backend.no_device_cause()};

  std::vector<CaptureEndpoint> endpoints;
  for (auto& device : collect_capture_devices(std::move(found))) {
    // The order matters: start() needs the format that mix_format() leaves in the device, and
    // decoding in between turns down an unsupported format before a stream is opened.
    auto format = device->mix_format();
    if (!format) return Error{format.error()};
    auto decoded = decode_mix_format(format.value());
    if (!decoded) return Error{decoded.error()};
    auto stream = device->start();
    if (!stream) return Error{stream.error()};
    CaptureEndpoint ep;
    ep.stream = std::move(stream.value());
    ep.kind = decoded.value().kind;
    ep.channels = decoded.value().channels;
    ep.block_align = decoded.value().block_align;
    ep.resampler.source_rate = decoded.value().source_rate;
    endpoints.push_back(std::move(ep));
  }
  return endpoints;
}

// A remainder shorter than one chunk is lost on return. After a failure the streams are left
// running for the caller to destroy.
PollOutcome poll_endpoints(std::vector<CaptureEndpoint>& endpoints, AppHandle& app, const std::atomic<bool>& stop,
                           CaptureClock& clock) {
  std::vector<std::uint8_t> chunk_buffer;
  auto last_audio = clock.now();
  // Kept from packet to packet and cycle to cycle: after the first cycles
  // the conversion allocates nothing.
  std::vector<float> mix, samples, mono;
  for (;;) {
    if (stop.load()) {
      for (auto& ep : endpoints) ep.stream->stop();
      return {PollEnd::Stopped, {}};
    }
    mix.clear();
    for (auto& ep : endpoints) {
      samples.clear();
      // Several packets may have queued up since the last cycle, so each endpoint is read until it
      // reports size 0.
      for (;;) {
        auto size = ep.stream->next_packet_size();
        if (!size) return {PollEnd::Failed, size.error()};
        if (size.value() == 0) break;
        auto packet = ep.stream->get_buffer();
        if (!packet) return {PollEnd::Failed, packet.error()};
        const Packet& p = packet.value();
        // An empty packet skips the conversion but is still released below, as each successful
        // get_buffer() needs its release.
        if (p.frames != 0 && p.data != nullptr) {
          mono.clear();
          if (p.silent) {
            // Silence goes through the resampler as zeros, so it keeps its length in time and the
            // resampler's position moves on.
            mono.resize(p.frames, 0.0f);
          } else {
            const DecodedFormat fmt{ep.kind, ep.channels, ep.block_align, ep.resampler.source_rate};
            // The byte count is computed as size_t because frames times block_align could overflow
            // 32 bits.
            downmix_packet({p.data, std::size_t{p.frames} * ep.block_align}, p.frames, fmt, mono);
          }
          // The resampler keeps unused input and its fractional position between packets, so joins
          // are seamless. At 48 kHz the step is 3, and 480 frames become 160 samples.
          resample_to_16k(mono, ep.resampler, samples);
        }
        // Only now may the device reuse the buffer; p.data is dead from here on.
        auto released = ep.stream->release_buffer(p.frames);
        if (!released) return {PollEnd::Failed, released.error()};
      }
      // Endpoints are lined up at the start of the cycle: 160 samples mixed with 120 give 160, the
      // last 40 from the longer one alone.
      mix_into(mix, samples);
    }
    if (!mix.empty()) {
      last_audio = clock.now();
      append_pcm16(mix, chunk_buffer);
    } else {
      // Loopback delivers no packets while nothing plays, so longer gaps are filled with zeros by
      // the clock. This moves last_audio forward too, so no stretch is filled twice.
      append_silence_gap(last_audio, clock.now(), chunk_buffer);
    }
    emit_full_chunks(chunk_buffer, app);
    clock.sleep(kPollInterval);
  }
}

void capture_loop(AppHandle& app, StartSender sender, StopFlag stop, CaptureBackend& backend, CaptureClock& clock) {
  if (auto joined = backend.enter_thread(); !joined) {
    send_start_result(sender, Error{capture_error_message(joined.error())});
    return;
  }
  bool first_start = true;
  // If stop is set before the first pass, the loop ends without a result and the starter sees a
  // broken promise.
  while (!stop->load()) {
    Result<std::vector<CaptureEndpoint>> setup = Error{""};
    try {
      setup = setup_endpoints(backend);
    } catch (...) {
      setup = Error{exception_text(std::current_exception())};
    }
    if (!setup) {
      // Only the first set-up may end the thread, because the starter is still waiting for an
      // answer; later failures are retried after a pause.
      if (first_start) {
        send_start_result(sender, Error{capture_error_message(setup.error())});
        break;
      }
      clock.sleep(kRecoveryPause);
      continue;
    }
    if (first_start) {
      send_start_result(sender, Status{});
      first_start = false;
    }
    PollOutcome outcome{PollEnd::Failed, {}};
    try {
      outcome = poll_endpoints(setup.value(), app, *stop, clock);
    } catch (...) {
      outcome = {PollEnd::Failed, exception_text(std::current_exception())};
    }
    // Releases the old streams before the pause rather than holding them through it.
    setup.value().clear();
    if (outcome.end == PollEnd::Stopped) break;
    clock.sleep(kRecoveryPause);
  }
  // By now the endpoints are gone, which matters because COM objects must be released before COM
  // is left.
  backend.leave_thread();
}

}  // namespace quorix::system_audio
