#include "system_audio/convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/base64.h"

namespace quorix::system_audio {

std::size_t bytes_per_sample(SampleKind kind) {
  switch (kind) {
    case SampleKind::I16: return 2;
    case SampleKind::I24: return 3;
    case SampleKind::F32:
    case SampleKind::I32: return 4;
  }
  return 4;
}

namespace {

Error bit_depth_error(std::uint16_t bits) {
  return Error{"Unsupported WASAPI PCM bit depth: " + std::to_string(bits)};
}

Result<SampleKind> integer_kind(std::uint16_t bits) {
  switch (bits) {
    case 16: return SampleKind::I16;
    case 24: return SampleKind::I24;
    case 32: return SampleKind::I32;
    default: return bit_depth_error(bits);
  }
}

Result<SampleKind> sample_kind(const MixFormat& f) {
  switch (f.format_tag) {
    case kFormatPcm: return integer_kind(f.bits_per_sample);
    case kFormatIeeeFloat: return SampleKind::F32;
    case kFormatExtensible: {
      // The sub-format lies past the extension size on a malformed format; it
      // is then unknown and the bit depth decides.
      const bool has_sub_format = f.extension_size >= kExtensibleTailSize;
      if (has_sub_format && f.sub_format == kSubtypePcm) return integer_kind(f.bits_per_sample);
      if (has_sub_format && f.sub_format == kSubtypeIeeeFloat) return SampleKind::F32;
      switch (f.bits_per_sample) {
        case 32: return SampleKind::F32;
        case 16: return SampleKind::I16;
        case 24: return SampleKind::I24;
        default: return bit_depth_error(f.bits_per_sample);
      }
    }
    default: return Error{"Unsupported WASAPI format tag " + std::to_string(f.format_tag)};
  }
}

std::uint32_t read_le(const std::uint8_t* p, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}

float sample_value(const std::uint8_t* p, SampleKind kind) {
  switch (kind) {
    case SampleKind::I16:
      return static_cast<float>(static_cast<std::int16_t>(read_le(p, 2))) * 0x1p-15f;
    case SampleKind::I24: {
      std::uint32_t raw = read_le(p, 3);
      if (raw & 0x800000u) raw |= 0xFF000000u;
      return static_cast<float>(static_cast<std::int32_t>(raw)) * 0x1p-23f;
    }
    case SampleKind::I32:
      return static_cast<float>(static_cast<std::int32_t>(read_le(p, 4))) * 0x1p-31f;
    case SampleKind::F32: {
      std::uint32_t bits = read_le(p, 4);
      float v;
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
  }
  return 0.0f;
}

}  // namespace

Result<MixFormat> read_mix_format(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kWaveFormatSize) return Error{"WASAPI mix format was empty."};
  const std::uint8_t* p = bytes.data();
  auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(read_le(p + at, 2)); };
  MixFormat f;
  f.format_tag = u16(0);
  f.channels = u16(2);
  f.samples_per_sec = read_le(p + 4, 4);
  // nAvgBytesPerSec (4 bytes at 8) is not used.
  f.block_align = u16(12);
  f.bits_per_sample = u16(14);
  // The extension as declared, as far as the bytes reach.
  f.extension_size = static_cast<std::uint16_t>(std::min<std::size_t>(u16(16), bytes.size() - kWaveFormatSize));
  // The extensible tail: valid bits (2 bytes), channel mask (4), then the sub-format.
  if (f.format_tag == kFormatExtensible && f.extension_size >= kExtensibleTailSize) {
    const std::uint8_t* g = p + kWaveFormatSize + 6;
    f.sub_format.data1 = read_le(g, 4);
    f.sub_format.data2 = static_cast<std::uint16_t>(read_le(g + 4, 2));
    f.sub_format.data3 = static_cast<std::uint16_t>(read_le(g + 6, 2));
    std::memcpy(f.sub_format.data4, g + 8, sizeof f.sub_format.data4);
  }
  return f;
}

Result<DecodedFormat> decode_mix_format(const MixFormat& f) {
  auto kind = sample_kind(f);
  if (!kind) return Error{kind.error()};
  // A zero rate would make the resampler produce 16,000 samples per input sample.
  if (f.samples_per_sec == 0) return Error{"Unsupported WASAPI sample rate: 0"};
  DecodedFormat d;
  d.kind = kind.value();
  d.channels = f.channels == 0 ? 1 : f.channels;
  d.block_align = f.block_align == 0 ? 1 : f.block_align;
  d.source_rate = static_cast<double>(f.samples_per_sec);
  const std::size_t frame_bytes = std::size_t{d.channels} * bytes_per_sample(d.kind);
  if (d.block_align < frame_bytes)
    return Error{"Unsupported WASAPI block alignment " + std::to_string(d.block_align) + " for " +
                 std::to_string(d.channels) + " channels of " + std::to_string(bytes_per_sample(d.kind)) +
                 "-byte samples"};
  return d;
}

std::vector<float> downmix_packet(std::span<const std::uint8_t> packet, std::uint32_t frames,
                                  const DecodedFormat& format) {
  const std::size_t s = bytes_per_sample(format.kind);
  const std::size_t channels = format.channels == 0 ? 1 : format.channels;
  const std::size_t readable = std::min<std::size_t>(packet.size(), std::size_t{frames} * format.block_align);
  const std::size_t stride = format.block_align == 0 ? channels * s : format.block_align;
  const float divisor = static_cast<float>(channels);
  std::vector<float> out(frames);
  for (std::size_t j = 0; j < frames; ++j) {
    float sum = 0.0f;
    const std::size_t frame_start = j * stride;
    for (std::size_t c = 0; c < channels; ++c) {
      const std::size_t at = frame_start + c * s;
      if (at + s <= readable) sum += sample_value(packet.data() + at, format.kind);
    }
    out[j] = sum / divisor;
  }
  return out;
}

std::vector<float> resample_to_16k(std::vector<float> input, Resampler& st) {
  if (std::abs(st.source_rate - kTargetRate) < kPassThroughTolerance) return input;
  st.pending_input.insert(st.pending_input.end(), input.begin(), input.end());
  const double step = st.source_rate / kTargetRate;
  const std::size_t len = st.pending_input.size();
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(static_cast<double>(len) / step) + 2);
  while (st.position + 1.0 < static_cast<double>(len)) {
    const auto i = static_cast<std::size_t>(std::floor(st.position));
    const auto f = static_cast<float>(st.position - static_cast<double>(i));
    out.push_back(st.pending_input[i + 1] * f + (1.0f - f) * st.pending_input[i]);
    st.position += step;
  }
  const double k = std::floor(st.position);
  if (k > 0 && len > 0) {
    const std::size_t d = std::min(static_cast<std::size_t>(k), len - 1);
    st.pending_input.erase(st.pending_input.begin(), st.pending_input.begin() + static_cast<std::ptrdiff_t>(d));
    st.position -= static_cast<double>(d);
  }
  return out;
}

void mix_into(std::vector<float>& mix, const std::vector<float>& samples) {
  if (mix.empty()) {
    mix = samples;
    return;
  }
  if (samples.size() > mix.size()) mix.resize(samples.size(), 0.0f);
  for (std::size_t j = 0; j < samples.size(); ++j) mix[j] = std::clamp(mix[j] + samples[j], -1.0f, 1.0f);
}

void append_pcm16(std::span<const float> samples, std::vector<std::uint8_t>& buffer) {
  buffer.reserve(buffer.size() + samples.size() * 2);
  for (float x : samples) {
    if (std::isnan(x)) x = 0.0f;
    const float y = std::clamp(x, -1.0f, 1.0f);
    const float scaled = y < 0.0f ? y * 32768.0f : y * 32767.0f;
    const auto v = static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
    const auto u = static_cast<std::uint16_t>(v);
    buffer.push_back(static_cast<std::uint8_t>(u & 0xFF));
    buffer.push_back(static_cast<std::uint8_t>(u >> 8));
  }
}

std::size_t append_silence_gap(std::chrono::steady_clock::time_point& last_audio,
                               std::chrono::steady_clock::time_point now, std::vector<std::uint8_t>& buffer) {
  using namespace std::chrono;
  const auto elapsed = now - last_audio;
  if (elapsed <= kSilenceThreshold) return 0;
  const auto secs = duration_cast<seconds>(elapsed);
  const auto nanos = duration_cast<nanoseconds>(elapsed - secs);
  const double exact = (static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9) * kTargetRate;
  const double rounded = std::round(exact);
  std::size_t n = rounded >= static_cast<double>(std::numeric_limits<std::size_t>::max())
                      ? std::numeric_limits<std::size_t>::max()
                      : static_cast<std::size_t>(rounded);
  n = std::min(n, kMaxSilenceSamples);
  if (n == 0) n = 1;
  buffer.insert(buffer.end(), n * 2, std::uint8_t{0});
  last_audio = now;
  return n;
}

json system_audio_chunk_payload(const SystemAudioChunk& chunk) { return json{{"pcm16B64", chunk.pcm16_b64}}; }

std::string serialize_system_audio_chunk(const SystemAudioChunk& chunk) {
  return system_audio_chunk_payload(chunk).dump();
}

std::size_t emit_full_chunks(std::vector<std::uint8_t>& buffer, AppHandle& app) {
  std::size_t offset = 0;
  std::size_t count = 0;
  while (buffer.size() - offset >= kChunkBytes) {
    const std::string_view bytes(reinterpret_cast<const char*>(buffer.data() + offset), kChunkBytes);
    SystemAudioChunk chunk{base64_encode(bytes)};
    (void)app.emit(kPcmEvent, system_audio_chunk_payload(chunk));
    offset += kChunkBytes;
    ++count;
  }
  if (offset > 0) buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
  return count;
}

}  // namespace quorix::system_audio
