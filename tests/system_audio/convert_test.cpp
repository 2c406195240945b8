/*
 * Tests the steps that turn captured speaker audio into 16 kHz mono 16-bit PCM, in the order a
 * packet would meet them: format bytes are read and decoded, packets are down-mixed, resampled and
 * mixed, then written as PCM, padded with silence and emitted as base64 chunks. The steps are free
 * functions called directly here, so no audio device or capture thread is involved. State between
 * calls lives in what the caller passes in: the output buffers, the Resampler and the time of the
 * last audio. Many expected values are exact, so a change in rounding, clamping or order of
 * addition shows up as a failure.
 */
#include "system_audio/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>

#include "core/base64.h"
#include "fake_app.h"

namespace quorix::system_audio {
namespace {

using namespace std::chrono_literals;

// The conversion steps append to buffers that the capture keeps; these give
// one step's output alone.
std::vector<float> downmixed(std::span<const std::uint8_t> packet, std::uint32_t frames, const DecodedFormat& f) {
  std::vector<float> out;
  downmix_packet(packet, frames, f, out);
  return out;
}

// The resampler comes in by reference because it carries its read position and unread input to the
// next call; pass the same one for consecutive packets of a stream and a new one for a new stream.
std::vector<float> resampled(const std::vector<float>& input, Resampler& r) {
  std::vector<float> out;
  resample_to_16k(input, r, out);
  return out;
}

// ---- mix format ----

MixFormat fmt(std::uint16_t tag, std::uint16_t bits, std::uint16_t ext = 0, Guid sub = {}) {
  // The block alignment is for two unpadded channels, so 16 bits give 4 and 20 bits give 5. A test
  // that changes the channel count has to set the alignment as well, or the decoder may refuse the
  // format for that reason instead.
  MixFormat f;
  f.format_tag = tag;
  f.channels = 2;
  f.samples_per_sec = 48000;
  f.block_align = static_cast<std::uint16_t>(2 * bits / 8);
  f.bits_per_sample = bits;
  f.extension_size = ext;
  f.sub_format = sub;
  return f;
}

// Stands for a sub-format that is neither PCM nor float. Rows using it expect the bit depth to
// choose the kind: 32 bits then mean F32, where the PCM sub-format would give I32.
constexpr Guid kOtherGuid{0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

// A row with a kind expects success and leaves the error null; a row without one expects exactly
// the error text.
struct DecodeCase {
  const char* name;
  MixFormat format;
  std::optional<SampleKind> kind;
  const char* error;
};

// The two odd float depths differ only in room. At 64 bits a stereo frame has 16 bytes, enough for
// two 4-byte floats, so it is accepted; at 16 bits it has 4 bytes where 8 are needed, so the
// alignment check refuses it.
TEST(DecodeMixFormat, EveryRowOfTheTable) {
  const std::uint16_t ext = kExtensibleTailSize;
  const DecodeCase cases[] = {
      {"pcm16", fmt(kFormatPcm, 16), SampleKind::I16, nullptr},
      {"pcm24", fmt(kFormatPcm, 24), SampleKind::I24, nullptr},
      {"pcm32", fmt(kFormatPcm, 32), SampleKind::I32, nullptr},
      {"pcm8", fmt(kFormatPcm, 8), std::nullopt, "Unsupported WASAPI PCM bit depth: 8"},
      {"float32", fmt(kFormatIeeeFloat, 32), SampleKind::F32, nullptr},
      {"float64 is still read as float", fmt(kFormatIeeeFloat, 64), SampleKind::F32, nullptr},
      {"ext pcm16", fmt(kFormatExtensible, 16, ext, kSubtypePcm), SampleKind::I16, nullptr},
      {"ext pcm24", fmt(kFormatExtensible, 24, ext, kSubtypePcm), SampleKind::I24, nullptr},
      {"ext pcm32", fmt(kFormatExtensible, 32, ext, kSubtypePcm), SampleKind::I32, nullptr},
      {"ext pcm20", fmt(kFormatExtensible, 20, ext, kSubtypePcm), std::nullopt, "Unsupported WASAPI PCM bit depth: 20"},
      {"ext float", fmt(kFormatExtensible, 32, ext, kSubtypeIeeeFloat), SampleKind::F32, nullptr},
      {"ext float 16 bits: frames too small for floats", fmt(kFormatExtensible, 16, ext, kSubtypeIeeeFloat),
       std::nullopt, "Unsupported WASAPI block alignment 4 for 2 channels of 4-byte samples"},
      {"ext other 32", fmt(kFormatExtensible, 32, ext, kOtherGuid), SampleKind::F32, nullptr},
      {"ext other 16", fmt(kFormatExtensible, 16, ext, kOtherGuid), SampleKind::I16, nullptr},
      {"ext other 24", fmt(kFormatExtensible, 24, ext, kOtherGuid), SampleKind::I24, nullptr},
      {"ext other 8", fmt(kFormatExtensible, 8, ext, kOtherGuid), std::nullopt, "Unsupported WASAPI PCM bit depth: 8"},
      // Extension too short to hold the sub-format: it is not read, the bits decide.
      {"ext short pcm32", fmt(kFormatExtensible, 32, ext - 1, kSubtypePcm), SampleKind::F32, nullptr},
      {"ext empty float16", fmt(kFormatExtensible, 16, 0, kSubtypeIeeeFloat), SampleKind::I16, nullptr},
      {"adpcm", fmt(2, 4), std::nullopt, "Unsupported WASAPI format tag 2"},
      {"tag 0", fmt(0, 16), std::nullopt, "Unsupported WASAPI format tag 0"},
      {"tag 65535", fmt(0xFFFF, 16), std::nullopt, "Unsupported WASAPI format tag 65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode_mix_format(c.format);
    if (c.kind) {
      // A fatal assertion leaves the whole test, so the kind is not read from a failed result, but
      // the rows after a failing one do not run either.
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r.value().kind, *c.kind);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// The first half uses six 4-byte channels in 24-byte frames, which is the smallest alignment that
// passes for them.
TEST(DecodeMixFormat, CopiesFieldsAndReadsZeroCountsAsOne) {
  MixFormat f = fmt(kFormatIeeeFloat, 32);
  f.channels = 6;
  f.block_align = 24;
  f.samples_per_sec = 44100;
  auto r = decode_mix_format(f);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().channels, 6u);
  EXPECT_EQ(r.value().block_align, 24u);
  EXPECT_EQ(r.value().source_rate, 44100.0);

  // Zero channels are read as one, and one 4-byte float fits the alignment of 4, so the format
  // still passes the size check.
  f.channels = 0;
  f.block_align = 4;
  r = decode_mix_format(f);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().channels, 1u);
  EXPECT_EQ(r.value().block_align, 4u);
}

// A frame must hold channels times bytes per sample: six 3-byte samples need 18, so 17 fails and
// 18 passes. An alignment of 0 is first read as 1, which is why that row's message says 1. The
// last row is the widest float frame a 16-bit alignment can describe, 16383 x 4 = 65532.
TEST(DecodeMixFormat, ABlockAlignmentSmallerThanAFrameIsRefused) {
  struct Case {
    std::uint16_t tag, bits, channels, block_align;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {kFormatIeeeFloat, 32, 65535, 1, "Unsupported WASAPI block alignment 1 for 65535 channels of 4-byte samples"},
      {kFormatIeeeFloat, 32, 2, 7, "Unsupported WASAPI block alignment 7 for 2 channels of 4-byte samples"},
      {kFormatIeeeFloat, 32, 1, 0, "Unsupported WASAPI block alignment 1 for 1 channels of 4-byte samples"},
      {kFormatPcm, 24, 6, 17, "Unsupported WASAPI block alignment 17 for 6 channels of 3-byte samples"},
      {kFormatIeeeFloat, 32, 2, 8, nullptr},
      {kFormatPcm, 24, 6, 18, nullptr},
      {kFormatPcm, 16, 2, 6, nullptr},  // padded frames are fine
      {kFormatIeeeFloat, 32, 16383, 65532, nullptr},
  };
  for (const auto& c : cases) {
    MixFormat f = fmt(c.tag, c.bits);
    f.channels = c.channels;
    f.block_align = c.block_align;
    auto r = decode_mix_format(f);
    if (!c.error) {
      EXPECT_TRUE(r.ok()) << c.channels << " x " << c.block_align << ": " << r.error();
    } else {
      ASSERT_FALSE(r.ok()) << c.channels << " x " << c.block_align;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// The bytes of a WAVEFORMATEX and its extension as the audio system lays them
// out (little-endian, packed).
std::vector<std::uint8_t> wave_format(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                                      std::uint16_t block_align, std::uint16_t bits, std::uint16_t cb_size,
                                      std::optional<Guid> sub = std::nullopt, std::size_t extension_bytes = 0) {
  // The declared extension size and the bytes really present are separate arguments, so a test can
  // make them disagree. The fixed part comes to 18 bytes and a sub-format adds 22, the size that
  // the well-formed extensible rows declare.
  std::vector<std::uint8_t> b;
  // Writes the low n bytes of v, lowest first, so 48000 (0xBB80) in four bytes becomes 80 BB 00
  // 00.
  auto put = [&](std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(tag, 2);
  put(channels, 2);
  put(rate, 4);
  // Bytes per second, for example 48000 x 8 = 384000. The product is formed in 64 bits and then
  // cut to the four bytes of the field.
  put(std::uint64_t{rate} * block_align, 4);
  put(block_align, 2);
  put(bits, 2);
  put(cb_size, 2);
  if (sub) {
    put(bits, 2);  // valid bits
    put(0x3, 4);   // front left and right
    put(sub->data1, 4);
    put(sub->data2, 2);
    put(sub->data3, 2);
    for (auto x : sub->data4) put(x, 1);
  }
  // Only ever lengthens the result: with no sub-format and 6 extension bytes, six zeros follow the
  // fixed part. The subtraction is unsigned, so the fields written above must come to at least
  // kWaveFormatSize bytes, or it would wrap to a huge length.
  b.resize(kWaveFormatSize + std::max<std::size_t>(extension_bytes, b.size() - kWaveFormatSize), 0);
  return b;
}

// Works on its own copy, so the argument is left alone. The input must not be empty, since
// pop_back on an empty vector is undefined.
std::vector<std::uint8_t> cut_last(std::vector<std::uint8_t> bytes) {
  bytes.pop_back();
  return bytes;
}

// Runs the two steps as a pair, bytes to MixFormat to DecodedFormat. In the cut row the extension
// still declares 22 bytes but only 21 are there, so the 16-bit depth gives I16; had the float
// sub-format been read, a 2-byte frame would have been too small for a 4-byte sample.
TEST(ReadMixFormat, FormatsAsDevicesHandThemOver) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    SampleKind kind;
    std::uint32_t channels, block_align;
    double rate;
  } cases[] = {
      // The shared-mode format of nearly every machine.
      {"extensible float 48 kHz stereo", wave_format(kFormatExtensible, 2, 48000, 8, 32, 22, kSubtypeIeeeFloat),
       SampleKind::F32, 2, 8, 48000},
      {"extensible 16-bit PCM 44.1 kHz stereo", wave_format(kFormatExtensible, 2, 44100, 4, 16, 22, kSubtypePcm),
       SampleKind::I16, 2, 4, 44100},
      {"extensible 24-bit PCM in 32-bit containers, 5.1",
       wave_format(kFormatExtensible, 6, 96000, 24, 32, 22, kSubtypePcm), SampleKind::I32, 6, 24, 96000},
      // An extension too short for the sub-format: the bit depth decides.
      {"short extension, 16 bits", wave_format(kFormatExtensible, 2, 48000, 4, 16, 6, std::nullopt, 6), SampleKind::I16,
       2, 4, 48000},
      {"short extension, 32 bits", wave_format(kFormatExtensible, 2, 48000, 8, 32, 21, std::nullopt, 21),
       SampleKind::F32, 2, 8, 48000},
      // A sub-format declared but not handed over is not read either.
      {"declared extension past the bytes",
       cut_last(wave_format(kFormatExtensible, 1, 16000, 2, 16, 22, kSubtypeIeeeFloat)), SampleKind::I16, 1, 2, 16000},
      {"plain float", wave_format(kFormatIeeeFloat, 2, 48000, 8, 32, 0), SampleKind::F32, 2, 8, 48000},
      {"plain 24-bit PCM mono", wave_format(kFormatPcm, 1, 22050, 3, 24, 0), SampleKind::I24, 1, 3, 22050},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_mix_format(c.bytes);
    ASSERT_TRUE(read.ok()) << read.error();
    auto d = decode_mix_format(read.value());
    ASSERT_TRUE(d.ok()) << d.error();
    EXPECT_EQ(d.value().kind, c.kind);
    EXPECT_EQ(d.value().channels, c.channels);
    EXPECT_EQ(d.value().block_align, c.block_align);
    EXPECT_EQ(d.value().source_rate, c.rate);
  }
}

TEST(ReadMixFormat, MalformedFormatsAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"nothing", {}, "WASAPI mix format was empty."},
      {"shorter than the structure", std::vector<std::uint8_t>(17, 0), "WASAPI mix format was empty."},
      {"65,535 float channels in one byte", wave_format(kFormatIeeeFloat, 65535, 48000, 1, 32, 0),
       "Unsupported WASAPI block alignment 1 for 65535 channels of 4-byte samples"},
      {"extensible with an unknown sub-format of 20 bits",
       wave_format(kFormatExtensible, 2, 48000, 6, 20, 22, Guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}),
       "Unsupported WASAPI PCM bit depth: 20"},
      {"a-law", wave_format(6, 1, 8000, 1, 8, 0), "Unsupported WASAPI format tag 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_mix_format(c.bytes);
    // Carries a read error over into the decode result, so one comparison serves whichever of the
    // two steps refuses the bytes. Decoding is not attempted after a failed read.
    Result<DecodedFormat> d = read ? decode_mix_format(read.value()) : Result<DecodedFormat>(Error{read.error()});
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error(), c.error);
  }
}

// Unlike zero channels or a zero block alignment, which are read as one, a zero rate has no usable
// substitute and is an error.
TEST(DecodeMixFormat, ZeroSampleRateIsUnsupported) {
  MixFormat f = fmt(kFormatIeeeFloat, 32);
  f.samples_per_sec = 0;
  auto r = decode_mix_format(f);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Unsupported WASAPI sample rate: 0");
}

// ---- down-mix ----

std::vector<std::uint8_t> le_bytes(std::initializer_list<std::int64_t> values, std::size_t width) {
  // Negative values go through the unsigned cast as two's complement and are then cut to the
  // width: -1 in three bytes is FF FF FF and -0x800000 is 00 00 80. A value too large for the
  // width loses its high bytes silently.
  std::vector<std::uint8_t> out;
  for (auto v : values)
    for (std::size_t i = 0; i < width; ++i)
      out.push_back(static_cast<std::uint8_t>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF));
  return out;
}

// Copies the floats in the byte order of the host, whereas le_bytes is little-endian everywhere.
std::vector<std::uint8_t> float_bytes(std::initializer_list<float> values) {
  std::vector<std::uint8_t> out;
  for (float v : values) {
    std::uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
  }
  return out;
}

// One channel without padding makes a frame the same as a sample, so the frame count passed to the
// down-mix is simply the number of values.
DecodedFormat mono(SampleKind kind) { return {kind, 1, static_cast<std::uint32_t>(bytes_per_sample(kind)), 48000}; }

struct ExtremeCase {
  const char* name;
  SampleKind kind;
  std::vector<std::uint8_t> bytes;
  std::vector<float> expected;
};

// Integers are divided by the size of their negative extreme, so the lowest value is exactly -1
// and the highest falls just short of 1: 32767 / 32768 = 0.99997. The 32-bit maximum still gives
// 1.0, because a float cannot hold 2147483647 and rounds it to 2147483648. Floats are passed on
// unclamped, as -3.5 shows.
TEST(DownmixPacket, ExtremesOfEachFormat) {
  const ExtremeCase cases[] = {
      {"i16", SampleKind::I16, le_bytes({32767, -32768, 0, 1}, 2), {0.999969482421875f, -1.0f, 0.0f, 0x1p-15f}},
      {"i24",
       SampleKind::I24,
       le_bytes({0x7FFFFF, -0x800000, -1, 0}, 3),
       {8388607.0f / 8388608.0f, -1.0f, -0x1p-23f, 0.0f}},
      {"i32", SampleKind::I32, le_bytes({0x7FFFFFFF, -0x80000000LL, -1, 0}, 4), {1.0f, -1.0f, -0x1p-31f, 0.0f}},
      {"f32", SampleKind::F32, float_bytes({1.0f, -1.0f, 0.25f, -3.5f}), {1.0f, -1.0f, 0.25f, -3.5f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = downmixed(c.bytes, static_cast<std::uint32_t>(c.expected.size()), mono(c.kind));
    ASSERT_EQ(out.size(), c.expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], c.expected[i]) << "sample " << i;
  }
}

// The mean is the sum over the channel count, so 16384 and -16384 cancel to 0. The six decimal
// fractions are not exact in binary, hence the looser comparison for 0.35; the others are exact.
TEST(DownmixPacket, AveragesChannels) {
  const DecodedFormat stereo16{SampleKind::I16, 2, 4, 48000};
  auto out = downmixed(le_bytes({16384, -16384, 32767, 32767}, 2), 2, stereo16);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.999969482421875f);

  const DecodedFormat six{SampleKind::F32, 6, 24, 48000};
  out = downmixed(float_bytes({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, -1, -1, -1, -1, -1, -1}), 2, six);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[0], 0.35f);
  EXPECT_EQ(out[1], -1.0f);
}

TEST(DownmixPacket, FramesAreSteppedByTheBlockAlignment) {
  // Stereo 16-bit samples in 6-byte frames: two bytes of padding after each.
  const DecodedFormat padded{SampleKind::I16, 2, 6, 48000};
  // The padding holds 0x7FFF instead of zeros so that it would be noticed: stepping by the 4 bytes
  // of two samples would pull it into the second frame and change the result from -0.5.
  auto out = downmixed(le_bytes({16384, 16384, 0x7FFF, -16384, -16384, 0x7FFF}, 2), 2, padded);
  EXPECT_EQ(out, (std::vector<float>{0.5f, -0.5f}));
}

TEST(DownmixPacket, SamplesPastTheReadableLengthCountAsZero) {
  // Three stereo 16-bit frames, but the packet ends inside the third: its
  // first sample is read and the second counts as 0.
  const DecodedFormat f{SampleKind::I16, 2, 4, 48000};
  // Five samples make 10 bytes where three frames need 12. The last frame is still divided by both
  // channels, so (0.5 + 0) / 2 = 0.25.
  const auto bytes = le_bytes({16384, 16384, 16384, 16384, 16384}, 2);
  auto out = downmixed(bytes, 3, f);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_EQ(out[1], 0.5f);
  EXPECT_EQ(out[2], 0.25f);

  // 24-bit: a sample that would straddle the end is not read.
  const DecodedFormat f24{SampleKind::I24, 1, 3, 48000};
  const auto b24 = le_bytes({0x400000, 0x400000}, 3);
  // Four bytes hold one whole sample and the first byte of the next. The output keeps the
  // requested two frames, with 0 for the one that cannot be read.
  out = downmixed(std::span(b24).first(4), 2, f24);
  EXPECT_EQ(out, (std::vector<float>{0.5f, 0.0f}));
}

// The down-mix read the plain way: every sample looked up on its own with the
// readable length checked, in the order the channels come.
float reference_sample(const std::uint8_t* p, SampleKind kind) {
  // Does no bounds check itself: the caller must make sure that a whole sample is readable at p.
  const std::size_t s = bytes_per_sample(kind);
  std::uint32_t raw = 0;
  for (std::size_t i = 0; i < s; ++i) raw |= std::uint32_t{p[i]} << (8 * i);
  switch (kind) {
    case SampleKind::I16: return static_cast<float>(static_cast<std::int16_t>(raw)) / 32768.0f;
    // Shifting up by 8 moves the sample's sign bit to the top of the 32-bit word, and the signed
    // shift back down copies it into the upper byte: 0xFFFFFF becomes 0xFFFFFF00 and then -1.
    case SampleKind::I24: return static_cast<float>(static_cast<std::int32_t>(raw << 8) >> 8) / 8388608.0f;
    case SampleKind::I32: return static_cast<float>(static_cast<std::int32_t>(raw)) / 2147483648.0f;
    case SampleKind::F32: {
      float v;
      std::memcpy(&v, &raw, 4);
      return v;
    }
  }
  return 0.0f;
}

TEST(DownmixPacket, EveryKindLayoutAndCutAgreesWithSampleBySampleReading) {
  // A fixed seed gives the same bytes on every run, so a failing layout can be reproduced from the
  // trace message.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (SampleKind kind : {SampleKind::F32, SampleKind::I16, SampleKind::I24, SampleKind::I32})
    for (std::uint32_t channels : {1u, 2u, 3u, 6u})
      for (std::uint32_t padding : {0u, 2u}) {
        const std::size_t s = bytes_per_sample(kind);
        const DecodedFormat f{kind, channels, static_cast<std::uint32_t>(channels * s + padding), 48000};
        const std::uint32_t frames = 37;
        std::vector<std::uint8_t> bytes(frames * f.block_align);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(rng));
        if (kind == SampleKind::F32)  // finite values: NaNs would not compare equal
          for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
            const float v = value(rng);
            std::memcpy(bytes.data() + at, &v, 4);
          }
        // Whole packets, and packets cut inside a frame and inside a sample.
        for (std::size_t readable :
             {bytes.size(), bytes.size() - 1, bytes.size() - f.block_align - s - 1, s + 1, std::size_t{0}}) {
          SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(kind) << ", " << channels << " channels, "
                                            << padding << " bytes of padding, " << readable << " readable");
          // The frame count stays at 37 however short the readable part is, so a cut must show as
          // zeros and not as a shorter output. For unpadded 16-bit stereo the third cut leaves 148
          // - 4 - 2 - 1 = 141 bytes: frames 0 to 34 are whole and frame 35 has a single byte,
          // which counts as nothing.
          const auto out = downmixed(std::span(bytes).first(readable), frames, f);
          ASSERT_EQ(out.size(), frames);
          for (std::size_t j = 0; j < frames; ++j) {
            float sum = 0.0f;
            for (std::size_t c = 0; c < channels; ++c) {
              const std::size_t at = j * f.block_align + c * s;
              if (at + s <= readable) sum += reference_sample(bytes.data() + at, kind);
            }
            // Compared exactly. Float addition depends on its order, so a faster down-mix that
            // adds the channels differently can fail here with three or six channels although its
            // result is just as good.
            ASSERT_EQ(out[j], sum / static_cast<float>(channels)) << "frame " << j;
          }
        }
      }
}

TEST(ConversionSteps, AppendToWhatTheBufferHolds) {
  std::vector<float> buffer{9.0f};
  downmix_packet(le_bytes({16384}, 2), 1, mono(SampleKind::I16), buffer);
  EXPECT_EQ(buffer, (std::vector<float>{9.0f, 0.5f}));

  Resampler r;
  r.source_rate = 24000;
  // At 24 kHz the step is 24000 / 16000 = 1.5, so the outputs come from positions 0 and 1.5, and
  // the two values already in the buffer stay in front of them.
  resample_to_16k(std::vector<float>{0.0f, 1.0f, 2.0f, 3.0f}, r, buffer);
  EXPECT_EQ(buffer, (std::vector<float>{9.0f, 0.5f, 0.0f, 1.5f}));

  Resampler through;  // 16 kHz passes through
  resample_to_16k(std::vector<float>{0.25f}, through, buffer);
  EXPECT_EQ(buffer.back(), 0.25f);
}

// ---- resampling ----

std::vector<float> ramp(std::size_t n, float start = 0.0f) {
  // The values follow a sine that advances 0.01 radian per sample. Neighbours differ by at most
  // about 0.01, far more than the tolerance of the boundary test over most of the wave, so a slip
  // of one sample does not go unnoticed.
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = std::sin(0.01f * static_cast<float>(i) + start);
  return v;
}

std::vector<float> resample_in_pieces(const std::vector<float>& input, double rate,
                                      const std::vector<std::size_t>& sizes) {
  // One resampler serves the whole input, which is what lets the pieces join up. The sizes are
  // used in rotation until the input is spent; the list must not be empty and needs a non-zero
  // entry, or the loop could not advance.
  Resampler r;
  r.source_rate = rate;
  std::vector<float> out;
  std::size_t at = 0;
  for (std::size_t i = 0; at < input.size(); ++i) {
    std::size_t n = std::min(sizes[i % sizes.size()], input.size() - at);
    auto piece = resampled(std::vector<float>(input.begin() + at, input.begin() + at + n), r);
    out.insert(out.end(), piece.begin(), piece.end());
    at += n;
  }
  return out;
}

TEST(Resample, FortyEightKilohertzPacketsGiveExactlyOneThird) {
  Resampler r;
  r.source_rate = 48000;
  // Twenty packets of 480 samples, which is 10 ms each at 48 kHz and has to come out as 160
  // samples at 16 kHz.
  const auto input = ramp(480 * 20);
  for (int p = 0; p < 20; ++p) {
    std::vector<float> packet(input.begin() + p * 480, input.begin() + (p + 1) * 480);
    auto out = resampled(packet, r);
    ASSERT_EQ(out.size(), 160u) << "packet " << p;
    // Step 3 lands on whole input samples.
    for (std::size_t j = 0; j < out.size(); ++j) ASSERT_EQ(out[j], input[p * 480 + 3 * j]);
    EXPECT_LE(r.pending_input.size(), 2u);
  }
}

TEST(Resample, PacketBoundariesDoNotChangeTheStream) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> size(1, 1500);
  for (double rate : {44100.0, 48000.0, 96000.0, 22050.0, 8000.0}) {
    SCOPED_TRACE(rate);
    const auto input = ramp(50000);
    const auto whole = resample_in_pieces(input, rate, {input.size()});
    std::vector<std::size_t> sizes(64);
    for (auto& s : sizes) s = size(rng);
    const auto pieces = resample_in_pieces(input, rate, sizes);
    ASSERT_EQ(pieces.size(), whole.size());
    // The number of samples must match exactly, but the values only closely, since positions
    // counted from different packet starts can round differently.
    for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(pieces[i], whole[i], 1e-5) << "sample " << i;
  }
}

// The step is 44100 / 16000 = 2.75625, and 2646000 / 2.75625 = 960000. Rounding the output count
// separately for each packet would drift away from this over the many random packet sizes. The
// input is constant because only the count matters.
TEST(Resample, SixtySecondsAt44100GiveExactly960000Samples) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::size_t> size(1, 2000);
  Resampler r;
  r.source_rate = 44100;
  std::size_t fed = 0, produced = 0;
  const std::size_t total = 44100 * 60;
  while (fed < total) {
    const std::size_t n = std::min(size(rng), total - fed);
    produced += resampled(std::vector<float>(n, 0.25f), r).size();
    fed += n;
  }
  EXPECT_EQ(produced, 960000u);
}

TEST(Resample, InterpolatesBetweenSamples) {
  Resampler r;
  r.source_rate = 24000;  // step 1.5
  // The next position, 3.0, falls on the last sample, but it is held back until a right-hand
  // neighbour arrives. That is why four samples give only two outputs.
  auto out = resampled({0.0f, 1.0f, 2.0f, 3.0f}, r);
  EXPECT_EQ(out, (std::vector<float>{0.0f, 1.5f}));
  // Resumes at position 3.0 with the kept sample and goes on to 4.5, halfway between 4 and 5.
  out = resampled({4.0f, 5.0f}, r);  // continues across the boundary
  EXPECT_EQ(out, (std::vector<float>{3.0f, 4.5f}));
}

TEST(Resample, RatesWithinHalfAHertzPassThrough) {
  for (double rate : {16000.0, 16000.4, 15999.6}) {
    Resampler r;
    r.source_rate = rate;
    const std::vector<float> in{0.1f, 0.2f, 0.3f};
    EXPECT_EQ(resampled(in, r), in);
    // Passing through must leave the resampler as it was, with no input held back and no position
    // advanced.
    EXPECT_TRUE(r.pending_input.empty());
    EXPECT_EQ(r.position, 0.0);
  }
  Resampler r;
  // Exactly half a hertz off is already resampled. The step is 1.00003125, so the third position
  // lies just past the last sample and has to wait, which leaves fewer than three outputs.
  r.source_rate = 16000.5;
  EXPECT_NE(resampled({0.1f, 0.2f, 0.3f}, r).size(), 3u);
}

// ---- mixing and PCM ----

TEST(MixInto, UnequalLengthsInBothOrders) {
  const std::vector<float> a(100, 0.75f), b(160, 0.5f);

  // The mix starts empty, takes the first endpoint's 100 samples, then adds the overlap and grows
  // to 160 with the second endpoint's tail. In the overlap 0.75 + 0.5 = 1.25 is clamped to 1.
  std::vector<float> mix;
  mix_into(mix, a);
  mix_into(mix, b);
  ASSERT_EQ(mix.size(), 160u);
  for (std::size_t j = 0; j < 100; ++j) EXPECT_EQ(mix[j], 1.0f);  // clamped
  for (std::size_t j = 100; j < 160; ++j) EXPECT_EQ(mix[j], 0.5f);

  // The other order: a shorter second endpoint must not shorten the mix, and its missing samples
  // count as silence.
  mix.clear();
  mix_into(mix, b);
  mix_into(mix, std::vector<float>(100, -0.25f));
  ASSERT_EQ(mix.size(), 160u);
  for (std::size_t j = 0; j < 100; ++j) EXPECT_EQ(mix[j], 0.25f);
  for (std::size_t j = 100; j < 160; ++j) EXPECT_EQ(mix[j], 0.5f);

  // The first endpoint's samples are taken as they are, unclamped.
  mix.clear();
  mix_into(mix, {1.5f, -2.0f});
  EXPECT_EQ(mix, (std::vector<float>{1.5f, -2.0f}));
}

// Positive and negative values have different scales: 0.5 x 32767 = 16383.5 is cut to 16383, while
// -0.5 x 32768 is exactly -16384. The same difference makes the smallest step up vanish to 0 while
// the one down gives -1. NaN becomes 0 and infinities go to the limits.
TEST(AppendPcm16, RoundsTowardZeroAndClamps) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float in;
    std::int16_t out;
  } cases[] = {{1.5f, 32767},   {-1.5f, -32768}, {0.5f, 16383},  {-0.5f, -16384}, {1.0f, 32767},
               {-1.0f, -32768}, {0.0f, 0},       {nan, 0},       {-nan, 0},       {inf, 32767},
               {-inf, -32768},  {0x1p-15f, 0},   {-0x1p-15f, -1}};
  for (const auto& c : cases) {
    // The byte already in the buffer shows that samples are appended: the size must become 3, with
    // the new sample in bytes 1 and 2.
    std::vector<std::uint8_t> buf{0xAA};
    const float x = c.in;
    append_pcm16(std::span(&x, 1), buf);
    ASSERT_EQ(buf.size(), 3u);
    const auto v = static_cast<std::int16_t>(buf[1] | (buf[2] << 8));  // low byte first
    EXPECT_EQ(v, c.out) << "input " << c.in;
  }
}

// ---- silence ----

TEST(SilenceGap, AppendsOnlyPastOneHundredFiftyMilliseconds) {
  // At 16 samples per millisecond, 160 ms give 2560. A gap of exactly 150 ms adds nothing, and
  // 8000 samples, or 500 ms, is the most added at once. The hundred-year row is about overflow:
  // its nanoseconds fit in 64 bits, but multiplying them by 16000 before applying the limit would
  // not.
  const std::chrono::steady_clock::time_point t0{std::chrono::seconds(100)};
  const struct {
    std::chrono::nanoseconds elapsed;
    std::size_t samples;
  } cases[] = {{0ns, 0},      {150ms, 0},           {150ms + 1ns, 2400},
               {160ms, 2560}, {1s + 31250ns, 8000}, {400ms, 6400},
               {500ms, 8000}, {10s, 8000},          {std::chrono::hours(24 * 365 * 100), 8000}};
  for (const auto& c : cases) {
    auto last = t0;
    std::vector<std::uint8_t> buf;
    const auto now = t0 + c.elapsed;
    EXPECT_EQ(append_silence_gap(last, now, buf), c.samples) << c.elapsed.count();
    EXPECT_EQ(buf, std::vector<std::uint8_t>(2 * c.samples, 0));
    // The time moves to now only when silence was added, so short gaps keep building up until they
    // pass the threshold. After a capped gap it also moves to now, and the rest of the gap is
    // dropped.
    EXPECT_EQ(last, c.samples ? now : t0);
  }
  // Rounded to the nearest sample.
  for (auto [elapsed, samples] : {std::pair{150040000ns, 2401u}, std::pair{150020000ns, 2400u}}) {
    auto last = t0;
    std::vector<std::uint8_t> buf;
    // 150.04 ms is 2400.64 samples and rounds up to 2401; 150.02 ms is 2400.32 and rounds down to
    // 2400.
    EXPECT_EQ(append_silence_gap(last, t0 + elapsed, buf), samples);
  }
}

// ---- chunks ----

std::vector<std::uint8_t> counting_bytes(std::size_t n, std::uint8_t start = 0) {
  // Steps by 7 and wraps at 256, so neighbouring bytes differ and a chunk cut at the wrong offset
  // does not compare equal.
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(start + i * 7);
  return v;
}

TEST(EmitFullChunks, EmitsWholeChunksOldestFirstAndKeepsTheRest) {
  quorix::testing::FakeApp app;
  // One byte short of a chunk: nothing is emitted and the bytes wait in the buffer for more.
  auto buf = counting_bytes(kChunkBytes - 1);
  EXPECT_EQ(emit_full_chunks(buf, app), 0u);
  EXPECT_EQ(buf.size(), kChunkBytes - 1);
  EXPECT_TRUE(app.take_events().empty());

  // An untouched copy is kept because emitting removes the chunks from the buffer, and both the
  // payloads and the five bytes left over are checked against the original.
  const auto bytes = counting_bytes(2 * kChunkBytes + 5, 3);
  buf = bytes;
  EXPECT_EQ(emit_full_chunks(buf, app), 2u);
  EXPECT_EQ(buf, std::vector<std::uint8_t>(bytes.end() - 5, bytes.end()));
  auto events = app.take_events();
  ASSERT_EQ(events.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(events[i].target, "");
    EXPECT_EQ(events[i].event, "system-audio-pcm");
    ASSERT_TRUE(events[i].payload.is_object());
    ASSERT_EQ(events[i].payload.size(), 1u);
    const std::string text = events[i].payload.at("pcm16B64").get<std::string>();
    // Base64 turns every three bytes, or a final partial group, into four characters. 29868
    // characters are 7467 groups, so changing kChunkBytes to a value outside 22399 to 22401 means
    // changing this number too.
    EXPECT_EQ(text.size(), 29868u);
    auto decoded = base64_decode(text);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, std::string(bytes.begin() + i * kChunkBytes, bytes.begin() + (i + 1) * kChunkBytes));
  }
}

TEST(EmitFullChunks, AFailedEmitLosesOnlyThatChunk) {
  quorix::testing::FakeApp app;
  app.emit_fails = true;
  auto buf = counting_bytes(kChunkBytes + 1);
  // The return value counts chunks taken from the buffer, not chunks delivered. The failed one is
  // removed and counted as well, so it is not sent again with later audio.
  EXPECT_EQ(emit_full_chunks(buf, app), 1u);
  EXPECT_EQ(buf.size(), 1u);
}

TEST(SystemAudioChunk, SerializesAsOneMember) {
  // The text must match byte for byte: no spaces, and the plus, slash and equals signs of base64
  // left unescaped.
  EXPECT_EQ(serialize_system_audio_chunk({"AAEC+/=="}), R"({"pcm16B64":"AAEC+/=="})");
  // The same check at the full size of a chunk, where the text is 29868 characters long.
  const std::string text = base64_encode(std::string(kChunkBytes, '\0'));
  EXPECT_EQ(serialize_system_audio_chunk({text}), "{\"pcm16B64\":\"" + text + "\"}");
}

}  // namespace
}  // namespace quorix::system_audio
