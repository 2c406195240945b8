#include "system_audio/convert.h"

#include <algorithm>
#include <bit>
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

Error bit_depth_error(std::uint16_t bits) { return Error{"Unsupported WASAPI PCM bit depth: " + std::to_string(bits)}; }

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

template <SampleKind K>
inline constexpr std::size_t kSampleBytes = K == SampleKind::I16   ? 2
                                            : K == SampleKind::I24 ? 3
                                                                   : 4;

// The power of two that takes a kind's integers to -1 ... 1.
template <SampleKind K>
inline constexpr float kSampleScale = K == SampleKind::I16   ? 0x1p-15f
                                      : K == SampleKind::I24 ? 0x1p-23f
                                      : K == SampleKind::I32 ? 0x1p-31f
                                                             : 1.0f;

// A little-endian integer of sizeof(T) bytes, as one load where the machine
// is little-endian itself.
template <class T>
T load_le(const std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    return static_cast<T>(read_le(p, sizeof(T)));
  }
}

// One sample as an integer (its value times 2^15, 2^23 or 2^31) or, for
// floats, as its value; the kind fixed at compile time so that the down-mix
// loops carry no per-sample dispatch. `Wide`: the byte after a 24-bit sample
// may be read too, which makes it one load.
template <SampleKind K, bool Wide = false>
float unscaled_sample(const std::uint8_t* p) {
  if constexpr (K == SampleKind::I16) {
    return static_cast<float>(load_le<std::int16_t>(p));
  } else if constexpr (K == SampleKind::I24) {
    const std::uint32_t raw = Wide ? load_le<std::uint32_t>(p) : read_le(p, 3);
    // Shifted up to the top of 32 bits and back: the 24th bit is the sign.
    return static_cast<float>(static_cast<std::int32_t>(raw << 8) >> 8);
  } else if constexpr (K == SampleKind::I32) {
    return static_cast<float>(load_le<std::int32_t>(p));
  } else {
    const std::uint32_t bits = load_le<std::uint32_t>(p);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
}

// A frame's sum of unscaled samples made mono. The value of a sample is its
// integer times a power of two, and scaling by a power of two commutes with
// float rounding: summing the integers and scaling once gives the very bits
// of summing the values. Likewise dividing by a power-of-two channel count is
// the same as multiplying by its inverse.
struct FrameScale {
  FrameScale(std::size_t channels, float sample_scale)
      : divisor(static_cast<float>(channels)),
        by_multiplying(std::has_single_bit(channels)),
        factor(by_multiplying ? sample_scale / divisor : sample_scale) {}
  template <bool ByMultiplying>
  float apply(float unscaled_sum) const {
    return ByMultiplying ? unscaled_sum * factor : unscaled_sum / divisor * factor;
  }
  float operator()(float unscaled_sum) const {
    return by_multiplying ? apply<true>(unscaled_sum) : apply<false>(unscaled_sum);
  }
  float divisor;
  bool by_multiplying;
  float factor;
};

// Frames that lie wholly inside the packet, with the channel count fixed at
// compile time where it is a common one (Channels 0: known at run time only).
// Each sum starts at 0 and adds the channels in order. Four frames go
// together, so that their sums are made side by side rather than one after
// the other.
template <SampleKind K, std::size_t Channels, bool ByMultiplying>
void downmix_whole_frames(const std::uint8_t* data, std::size_t stride, std::size_t channels, std::size_t frames,
                          float* out) {
  constexpr std::size_t s = kSampleBytes<K>;
  constexpr std::size_t kTogether = 4;
  const std::size_t n = Channels != 0 ? Channels : channels;
  const FrameScale scale(n, kSampleScale<K>);
  std::size_t j = 0;
  // One or two channels make short sums; those frames go one by one.
  if (Channels == 0 || Channels > 2)
    for (; j + kTogether <= frames; j += kTogether) {
      const std::uint8_t* p = data + j * stride;
      float sum[kTogether] = {};
      for (std::size_t c = 0; c < n; ++c)
        for (std::size_t f = 0; f < kTogether; ++f) sum[f] += unscaled_sample<K, true>(p + f * stride + c * s);
      for (std::size_t f = 0; f < kTogether; ++f) out[j + f] = scale.apply<ByMultiplying>(sum[f]);
    }
  for (; j < frames; ++j) {
    const std::uint8_t* p = data + j * stride;
    float sum = 0.0f;
    for (std::size_t c = 0; c < n; ++c) sum += unscaled_sample<K, true>(p + c * s);
    out[j] = scale.apply<ByMultiplying>(sum);
  }
}

template <SampleKind K, std::size_t Channels>
void downmix_whole_frames(const std::uint8_t* data, std::size_t stride, std::size_t frames, float* out) {
  downmix_whole_frames<K, Channels, std::has_single_bit(Channels)>(data, stride, Channels, frames, out);
}

// All frames of a packet whose `readable` bytes start at `data`. A frame that
// reaches past the end has its missing samples counted as 0.
template <SampleKind K>
void downmix_frames(const std::uint8_t* data, std::size_t readable, std::size_t stride, std::size_t channels,
                    std::size_t frames, float* out) {
  constexpr std::size_t s = kSampleBytes<K>;
  // A wide read of a frame's last 24-bit sample takes one byte more.
  const std::size_t frame_reach = channels * s + (K == SampleKind::I24 ? 1 : 0);
  const std::size_t whole = readable < frame_reach ? 0 : std::min(frames, (readable - frame_reach) / stride + 1);
  switch (channels) {
    case 1: downmix_whole_frames<K, 1>(data, stride, whole, out); break;
    case 2: downmix_whole_frames<K, 2>(data, stride, whole, out); break;
    case 4: downmix_whole_frames<K, 4>(data, stride, whole, out); break;
    case 6: downmix_whole_frames<K, 6>(data, stride, whole, out); break;
    case 8: downmix_whole_frames<K, 8>(data, stride, whole, out); break;
    default:
      if (std::has_single_bit(channels)) downmix_whole_frames<K, 0, true>(data, stride, channels, whole, out);
      else downmix_whole_frames<K, 0, false>(data, stride, channels, whole, out);
  }
  const FrameScale scale(channels, kSampleScale<K>);
  for (std::size_t j = whole; j < frames; ++j) {
    float sum = 0.0f;
    for (std::size_t c = 0; c < channels; ++c) {
      const std::size_t at = j * stride + c * s;
      if (at + s <= readable) sum += unscaled_sample<K>(data + at);
    }
    out[j] = scale(sum);
  }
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

void downmix_packet(std::span<const std::uint8_t> packet, std::uint32_t frames, const DecodedFormat& format,
                    std::vector<float>& out) {
  const std::size_t s = bytes_per_sample(format.kind);
  const std::size_t channels = format.channels == 0 ? 1 : format.channels;
  const std::size_t readable = std::min<std::size_t>(packet.size(), std::size_t{frames} * format.block_align);
  const std::size_t stride = format.block_align == 0 ? channels * s : format.block_align;
  const std::size_t start = out.size();
  out.resize(start + frames);
  float* o = out.data() + start;
  switch (format.kind) {
    case SampleKind::F32: return downmix_frames<SampleKind::F32>(packet.data(), readable, stride, channels, frames, o);
    case SampleKind::I16: return downmix_frames<SampleKind::I16>(packet.data(), readable, stride, channels, frames, o);
    case SampleKind::I24: return downmix_frames<SampleKind::I24>(packet.data(), readable, stride, channels, frames, o);
    case SampleKind::I32: return downmix_frames<SampleKind::I32>(packet.data(), readable, stride, channels, frames, o);
  }
}

void resample_to_16k(std::span<const float> input, Resampler& st, std::vector<float>& out) {
  if (std::abs(st.source_rate - kTargetRate) < kPassThroughTolerance) {
    out.insert(out.end(), input.begin(), input.end());
    return;
  }
  st.pending_input.insert(st.pending_input.end(), input.begin(), input.end());
  const double step = st.source_rate / kTargetRate;
  const std::size_t len = st.pending_input.size();
  const float* in = st.pending_input.data();
  double position = st.position;
  // Room for every sample the loop can make (one per step up to the end,
  // and one more for rounding); the rest is given back below. The position
  // may lie past the end when a short packet follows a long step.
  const double steps_left = std::max(0.0, (static_cast<double>(len) - position) / step);
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(steps_left) + 2);
  float* o = out.data() + start;
  std::size_t made = 0;
  while (position + 1.0 < static_cast<double>(len)) {
    const auto i = static_cast<std::size_t>(position);  // floor: the position is never negative
    const auto f = static_cast<float>(position - static_cast<double>(i));
    o[made++] = in[i + 1] * f + (1.0f - f) * in[i];
    position += step;
  }
  out.resize(start + made);
  st.position = position;
  const double k = std::floor(st.position);
  if (k > 0 && len > 0) {
    const std::size_t d = std::min(static_cast<std::size_t>(k), len - 1);
    st.pending_input.erase(st.pending_input.begin(), st.pending_input.begin() + static_cast<std::ptrdiff_t>(d));
    st.position -= static_cast<double>(d);
  }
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
  const std::size_t start = buffer.size();
  buffer.resize(start + samples.size() * 2);
  std::uint8_t* o = buffer.data() + start;
  for (float x : samples) {
    if (std::isnan(x)) x = 0.0f;
    const float y = std::clamp(x, -1.0f, 1.0f);
    const float scaled = y < 0.0f ? y * 32768.0f : y * 32767.0f;
    const auto v = static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
    const auto u = static_cast<std::uint16_t>(v);
    *o++ = static_cast<std::uint8_t>(u & 0xFF);
    *o++ = static_cast<std::uint8_t>(u >> 8);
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

json system_audio_chunk_payload(SystemAudioChunk chunk) {
  json payload = json::object();
  payload["pcm16B64"] = std::move(chunk.pcm16_b64);
  return payload;
}

std::string serialize_system_audio_chunk(const SystemAudioChunk& chunk) {
  return system_audio_chunk_payload(chunk).dump();
}

std::size_t emit_full_chunks(std::vector<std::uint8_t>& buffer, AppHandle& app) {
  std::size_t offset = 0;
  std::size_t count = 0;
  while (buffer.size() - offset >= kChunkBytes) {
    const std::string_view bytes(reinterpret_cast<const char*>(buffer.data() + offset), kChunkBytes);
    (void)app.emit(kPcmEvent, system_audio_chunk_payload(SystemAudioChunk{base64_encode(bytes)}));
    offset += kChunkBytes;
    ++count;
  }
  if (offset > 0) buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
  return count;
}

}  // namespace quorix::system_audio
