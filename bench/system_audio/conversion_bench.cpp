// Throughput of the system-audio conversion (down-mix, resampling to 16 kHz,
// mixing, 16-bit PCM and chunk events) on one core, per input format, with
// packets of random sizes as a device delivers them. One line per figure.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "fake_app.h"
#include "system_audio/convert.h"

using namespace quorix::system_audio;

namespace {

// The name becomes the middle part of the printed figure names, so changing it renames the
// figures.
struct Case {
  const char* name;
  MixFormat format;
};

// block_align is the size of one frame across its channels: 6 channels of 24 bits give 6 * 24 / 8
// = 18 bytes.
MixFormat make_format(std::uint16_t tag, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate) {
  MixFormat f;
  f.format_tag = tag;
  f.bits_per_sample = bits;
  f.channels = channels;
  f.samples_per_sec = rate;
  f.block_align = static_cast<std::uint16_t>(channels * bits / 8);
  return f;
}

// Interleaved samples of a few sines, in the device's sample format.
std::vector<std::uint8_t> make_input(const DecodedFormat& d, std::size_t frames) {
  const std::size_t s = bytes_per_sample(d.kind);
  std::vector<std::uint8_t> out(frames * d.block_align);
  for (std::size_t j = 0; j < frames; ++j)
    for (std::size_t c = 0; c < d.channels; ++c) {
      // The amplitudes add up to 0.5 at most, so no sample reaches full scale. The factor c + 1
      // gives each channel its own frequency, so the down-mix has differing samples to combine.
      const double v = 0.4 * std::sin(0.013 * j * (c + 1)) + 0.1 * std::sin(0.2 * j);
      std::uint8_t* p = out.data() + j * d.block_align + c * s;
      if (d.kind == SampleKind::F32) {
        const float f = static_cast<float>(v);
        std::memcpy(p, &f, 4);
      } else {
        const int bits = static_cast<int>(s * 8);
        // Scales to the integer range of the sample width: with 16 bits the factor is 32768, so
        // 0.25 becomes 8192 and the peak stays within 16384.
        const auto i = static_cast<std::int64_t>(v * std::ldexp(1.0, bits - 1));
        // Writes the low byte first. A 16-bit -2 is stored as FE FF, since the unsigned cast keeps
        // the two's complement bits.
        for (std::size_t b = 0; b < s; ++b)
          p[b] = static_cast<std::uint8_t>((static_cast<std::uint64_t>(i) >> (8 * b)) & 0xFF);
      }
    }
  return out;
}

// Times one pass over the whole input. The resampler and chunk buffer start fresh in each pass, so
// the rounds do the same work.
double seconds_for(const DecodedFormat& d, const std::vector<std::uint8_t>& input, std::size_t frames,
                   const std::vector<std::uint32_t>& packet_sizes, quorix::testing::FakeApp& app) {
  const auto t0 = std::chrono::steady_clock::now();
  Resampler resampler;
  resampler.source_rate = d.source_rate;
  std::vector<std::uint8_t> chunk_buffer;
  // Kept between packets, as the capture loop keeps them.
  std::vector<float> mono, samples, mix;
  std::size_t at = 0, i = 0;
  while (at < frames) {
    // Sizes are reused in a cycle, and the last packet is cut to the frames left, so `at` ends
    // exactly at `frames`. A size of 0 would not advance the loop.
    const std::uint32_t n =
        std::min<std::uint32_t>(packet_sizes[i++ % packet_sizes.size()], static_cast<std::uint32_t>(frames - at));
    const std::span<const std::uint8_t> packet(input.data() + at * d.block_align, std::size_t{n} * d.block_align);
    // clear() drops the samples but keeps the capacity, so later packets seldom allocate.
    mono.clear();
    samples.clear();
    mix.clear();
    downmix_packet(packet, n, d, mono);
    resample_to_16k(mono, resampler, samples);
    mix_into(mix, samples);
    append_pcm16(mix, chunk_buffer);
    // chunk_buffer is not cleared here: bytes that stay in it are carried into the next packet.
    emit_full_chunks(chunk_buffer, app);
    at += n;
  }
  // The clock stops before the events are drained, so that cost is not counted.
  const auto t1 = std::chrono::steady_clock::now();
  (void)app.take_events();
  return std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace

int main() {
  const Case cases[] = {
      {"48kHz_f32_stereo", make_format(kFormatIeeeFloat, 32, 2, 48000)},
      {"44.1kHz_i16_stereo", make_format(kFormatPcm, 16, 2, 44100)},
      {"96kHz_i24_6ch", make_format(kFormatPcm, 24, 6, 96000)},
  };
  constexpr double kAudioSeconds = 30.0;
  constexpr int kRounds = 5;
  std::mt19937 rng(1234);
  quorix::testing::FakeApp app;
  for (const auto& c : cases) {
    const DecodedFormat d = decode_mix_format(c.format).value();
    // Packets of 1 to 20 ms, as a shared-mode stream hands them out.
    std::uniform_int_distribution<std::uint32_t> size(static_cast<std::uint32_t>(d.source_rate / 1000),
                                                      static_cast<std::uint32_t>(d.source_rate / 50));
    std::vector<std::uint32_t> packet_sizes(4096);
    // At 48 kHz the sizes run from 48 to 960 frames. The fixed seed repeats them from run to run.
    for (auto& s : packet_sizes) s = size(rng);
    const auto frames = static_cast<std::size_t>(kAudioSeconds * d.source_rate);
    const auto input = make_input(d, frames);
    std::vector<double> times;
    for (int r = 0; r < kRounds; ++r) times.push_back(seconds_for(d, input, frames, packet_sizes, app));
    std::sort(times.begin(), times.end());
    // After sorting, index 2 of the 5 times is the median, which a single slow round cannot shift.
    const double median = times[kRounds / 2];
    std::printf("system_audio_conversion_%s_input_frames_per_second %.0f\n", c.name, frames / median);
    // 30 seconds of audio converted in 0.05 seconds prints 600.0.
    std::printf("system_audio_conversion_%s_realtime_multiple %.1f\n", c.name, kAudioSeconds / median);
  }
  return 0;
}
