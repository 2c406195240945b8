// Conversion of captured playback audio into the page's system-audio stream:
// mix-format decoding, down-mixing to mono, resampling to 16 kHz, mixing of
// several endpoints, 16-bit PCM, silence while nothing plays, and 0.7 s chunk
// events. Portable: no OS headers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/result.h"

namespace quorix::system_audio {

inline constexpr double kTargetRate = 16000.0;
inline constexpr double kPassThroughTolerance = 0.5;
inline constexpr std::chrono::milliseconds kSilenceThreshold{150};
inline constexpr std::size_t kMaxSilenceSamples = 8000;
inline constexpr std::size_t kChunkBytes = 22400;
inline constexpr const char* kPcmEvent = "system-audio-pcm";

enum class SampleKind { F32, I16, I24, I32 };

std::size_t bytes_per_sample(SampleKind kind);

struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::uint8_t data4[8] = {};
  friend bool operator==(const Guid&, const Guid&) = default;
};

// KSDATAFORMAT_SUBTYPE_PCM and KSDATAFORMAT_SUBTYPE_IEEE_FLOAT.
inline constexpr Guid kSubtypePcm{0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
inline constexpr Guid kSubtypeIeeeFloat{0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

inline constexpr std::uint16_t kFormatPcm = 1;
inline constexpr std::uint16_t kFormatIeeeFloat = 3;
inline constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// Bytes of the extensible tail that precede and include the sub-format GUID.
inline constexpr std::uint16_t kExtensibleTailSize = 22;

// Bytes of a WAVEFORMATEX before its extension.
inline constexpr std::size_t kWaveFormatSize = 18;

// A device mix format as the audio system describes it (WAVEFORMATEX with the
// fields of the extensible tail that matter here). `sub_format` is meaningful
// only when `extension_size` covers it.
struct MixFormat {
  std::uint16_t format_tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t samples_per_sec = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint16_t extension_size = 0;
  Guid sub_format{};
};

struct DecodedFormat {
  SampleKind kind = SampleKind::F32;
  std::uint32_t channels = 1;
  std::uint32_t block_align = 1;
  double source_rate = 1.0;
};

// Reads a mix format from its bytes as the audio system hands them over: a
// little-endian WAVEFORMATEX followed by its extension (for the extensible
// tag: valid bits, channel mask, sub-format). `bytes` may stop after the
// extension's first 22 bytes; the sub-format is read only when the declared
// extension holds it and `bytes` reach that far.
Result<MixFormat> read_mix_format(std::span<const std::uint8_t> bytes);

// The sample kind and the frame layout. A block alignment smaller than a
// frame's samples (channels x bytes per sample) is refused: such a format
// cannot describe the packets, and reading it would cost time out of all
// proportion to the audio.
Result<DecodedFormat> decode_mix_format(const MixFormat& format);

// Appends one mono sample per frame to `out`; frame j starts j x block_align
// bytes in. `packet` is the readable part of the packet (frames x block_align
// bytes); samples reaching past it count as 0.
void downmix_packet(std::span<const std::uint8_t> packet, std::uint32_t frames, const DecodedFormat& format,
                    std::vector<float>& out);

// One endpoint's resampler; its state carries across packets.
struct Resampler {
  double source_rate = kTargetRate;
  std::vector<float> pending_input;
  double position = 0.0;
};

// Appends to `out` the 16 kHz samples that `input` completes.
void resample_to_16k(std::span<const float> input, Resampler& state, std::vector<float>& out);

void mix_into(std::vector<float>& mix, const std::vector<float>& samples);

void append_pcm16(std::span<const float> samples, std::vector<std::uint8_t>& buffer);

// Appends zero samples when more than 150 ms passed since `last_audio`, and
// then moves `last_audio` to `now`. Returns the number of samples appended.
std::size_t append_silence_gap(std::chrono::steady_clock::time_point& last_audio,
                               std::chrono::steady_clock::time_point now, std::vector<std::uint8_t>& buffer);

struct SystemAudioChunk {
  std::string pcm16_b64;
};

std::string serialize_system_audio_chunk(const SystemAudioChunk& chunk);
// The chunk as the event's payload; the text is moved into it.
json system_audio_chunk_payload(SystemAudioChunk chunk);

// Emits every full 22,400-byte chunk at the front of `buffer`, oldest first,
// and keeps the remainder. Emit failures are ignored. Returns the count.
std::size_t emit_full_chunks(std::vector<std::uint8_t>& buffer, AppHandle& app);

}  // namespace quorix::system_audio
