// Captured playback audio: the device's mix format as the audio system
// hands its bytes over, then packets in that format turned into the 16 kHz
// mono 16-bit stream. The input: a length byte, the format's bytes, then
// the packet.
// - a format is accepted only when its frames hold their samples, with a
//   rate above 0;
// - a packet gives exactly one mono sample per frame, each within -1 … 1
//   for integer samples, samples past its end counting as 0;
// - resampling gives no more samples than the rates allow, each within the
//   range of the samples it came from;
// - 16-bit PCM is two bytes a sample, and its chunks are the stream's bytes
//   in order.
#include <algorithm>
#include <cmath>
#include <span>

#include "core/base64.h"
#include "fake_app.h"
#include "fuzz.h"
#include "system_audio/convert.h"

using namespace quorix;
using namespace quorix::system_audio;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t format_size = std::min<std::size_t>(data[0], size - 1);
  const std::span<const std::uint8_t> format_bytes(data + 1, format_size);
  const std::span<const std::uint8_t> packet(data + 1 + format_size, size - 1 - format_size);

  auto mix = read_mix_format(format_bytes);
  if (!mix) {
    FUZZ_CHECK(format_size < kWaveFormatSize);
    return 0;
  }
  auto decoded = decode_mix_format(mix.value());
  if (!decoded) return 0;
  const DecodedFormat& f = decoded.value();
  FUZZ_CHECK(f.channels >= 1 && f.source_rate > 0);
  FUZZ_CHECK(f.block_align >= f.channels * bytes_per_sample(f.kind));

  // As many frames as the packet holds, and one more that it only begins.
  const std::uint32_t frames =
      static_cast<std::uint32_t>(std::min<std::size_t>(packet.size() / f.block_align + 1, 4096));
  std::vector<float> mono;
  downmix_packet(packet, frames, f, mono);
  FUZZ_CHECK(mono.size() == frames);
  const bool integers = f.kind != SampleKind::F32;
  for (float x : mono)
    if (integers) FUZZ_CHECK(x >= -1.0f && x <= 1.0f);
  // A sample that reaches past the packet's end counts as 0: the same as a
  // packet that holds every frame whole, with zeros for such samples.
  const std::size_t sample = bytes_per_sample(f.kind);
  std::vector<std::uint8_t> padded(packet.begin(), packet.end());
  padded.resize(std::max(padded.size(), std::size_t{frames} * f.block_align), 0);
  for (std::size_t j = 0; j < frames; ++j)
    for (std::size_t c = 0; c < f.channels; ++c) {
      const std::size_t at = j * f.block_align + c * sample;
      if (at + sample > packet.size()) std::fill_n(padded.begin() + static_cast<std::ptrdiff_t>(at), sample, 0);
    }
  std::vector<float> again;
  downmix_packet(padded, frames, f, again);
  FUZZ_CHECK(again.size() == mono.size());
  for (std::size_t i = 0; i < mono.size(); ++i)
    FUZZ_CHECK(again[i] == mono[i] || (std::isnan(again[i]) && std::isnan(mono[i])));

  // Float samples may hold anything; the range check wants sane magnitudes.
  std::vector<float> finite(mono);
  for (float& x : finite) x = std::isfinite(x) ? std::clamp(x, -1e6f, 1e6f) : 0.0f;
  // Resampling from very low rates makes 16,000 samples a second from each
  // one: only rates that keep that within reason are taken further.
  std::vector<float> resampled;
  Resampler state;
  state.source_rate = f.source_rate;
  if (finite.size() * kTargetRate / f.source_rate < 65'536) {
    // In two halves, as packets come.
    const std::size_t half = finite.size() / 2;
    resample_to_16k(std::span<const float>(finite).first(half), state, resampled);
    resample_to_16k(std::span<const float>(finite).subspan(half), state, resampled);
    FUZZ_CHECK(resampled.size() <= finite.size() * kTargetRate / f.source_rate + 2);
    if (!finite.empty()) {
      const auto [lo, hi] = std::minmax_element(finite.begin(), finite.end());
      for (float x : resampled)
        FUZZ_CHECK(x >= *lo - 1e-4f * std::abs(*lo) - 1e-6f && x <= *hi + 1e-4f * std::abs(*hi) + 1e-6f);
    }
  }

  std::vector<float> mixed;
  mix_into(mixed, mono);
  mix_into(mixed, resampled);
  std::vector<std::uint8_t> pcm;
  append_pcm16(mixed, pcm);
  FUZZ_CHECK(pcm.size() == mixed.size() * 2);
  for (std::size_t i = 0; i < mixed.size(); ++i)
    if (std::isfinite(mixed[i]) && std::abs(mixed[i]) <= 1.0f) {
      const auto v = static_cast<std::int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8);
      FUZZ_CHECK(std::abs(v / (v < 0 ? 32768.0f : 32767.0f) - mixed[i]) <= 1.0f / 32767.0f);
    }

  // Chunks: 22,400 bytes each, in order, the rest kept.
  static testing::FakeApp app;
  app.take_events();
  std::vector<std::uint8_t> buffer(pcm);
  buffer.resize(buffer.size() + kChunkBytes * (data[size - 1] % 3), 0x11);
  const std::vector<std::uint8_t> stream(buffer);
  const std::size_t count = emit_full_chunks(buffer, app);
  FUZZ_CHECK(count == stream.size() / kChunkBytes && buffer.size() == stream.size() % kChunkBytes);
  auto events = app.take_events();
  FUZZ_CHECK(events.size() == count);
  for (std::size_t i = 0; i < events.size(); ++i) {
    auto bytes = base64_decode(events[i].payload["pcm16B64"].get<std::string>());
    FUZZ_CHECK(bytes && bytes->size() == kChunkBytes &&
               std::equal(bytes->begin(), bytes->end(), stream.begin() + static_cast<std::ptrdiff_t>(i * kChunkBytes),
                          [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
  }
  return 0;
}
