// The Windows device layer, run under wine, which offers no loopback capture:
// the start must fail in the user's words and leave nothing running.
#include <windows.h>

#include <mmsystem.h>
#include <mmreg.h>
#include <ks.h>
#include <ksmedia.h>

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "fake_app.h"
#include "system_audio/commands.h"

namespace quorix {
namespace {

bool same(const system_audio::Guid& ours, const GUID& published) {
  return ours.data1 == published.Data1 && ours.data2 == published.Data2 && ours.data3 == published.Data3 &&
         std::memcmp(ours.data4, published.Data4, 8) == 0;
}

TEST(WasapiFormats, SubFormatsAreThePublishedOnes) {
  EXPECT_TRUE(same(system_audio::kSubtypePcm, KSDATAFORMAT_SUBTYPE_PCM));
  EXPECT_TRUE(same(system_audio::kSubtypeIeeeFloat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT));
  EXPECT_EQ(system_audio::kFormatExtensible, WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(system_audio::kExtensibleTailSize, sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX));
}

WAVEFORMATEXTENSIBLE extensible(WORD channels, DWORD rate, WORD bits, const GUID& sub, WORD cb_size = 22) {
  WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = channels;
  f.Format.nSamplesPerSec = rate;
  f.Format.wBitsPerSample = bits;
  f.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.Format.nAvgBytesPerSec = rate * f.Format.nBlockAlign;
  f.Format.cbSize = cb_size;
  f.Samples.wValidBitsPerSample = bits;
  f.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  f.SubFormat = sub;
  return f;
}

// The mix format read from the system's own structures, as the device layer
// hands them over: the structure and as much of its extension as it declares.
TEST(WasapiFormats, TheSystemsStructuresReadAsTheirFields) {
  EXPECT_EQ(sizeof(WAVEFORMATEX), system_audio::kWaveFormatSize);
  WAVEFORMATEX plain{};
  plain.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  plain.nChannels = 2;
  plain.nSamplesPerSec = 44100;
  plain.wBitsPerSample = 32;
  plain.nBlockAlign = 8;
  struct Case {
    const char* name;
    WAVEFORMATEXTENSIBLE format;
    system_audio::SampleKind kind;
    std::uint32_t channels, block_align;
    double rate;
  } cases[] = {
      {"extensible float 48 kHz stereo", extensible(2, 48000, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT),
       system_audio::SampleKind::F32, 2, 8, 48000},
      {"extensible 16-bit PCM", extensible(2, 44100, 16, KSDATAFORMAT_SUBTYPE_PCM), system_audio::SampleKind::I16, 2, 4,
       44100},
      // cbSize too small to hold the sub-format: the float GUID behind it is not read.
      {"short extension", extensible(2, 48000, 16, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 6), system_audio::SampleKind::I16,
       2, 4, 48000},
      {"plain float", WAVEFORMATEXTENSIBLE{plain, {}, 0, {}}, system_audio::SampleKind::F32, 2, 8, 44100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&c.format);
    auto read = system_audio::read_mix_format({bytes, sizeof(WAVEFORMATEX) + c.format.Format.cbSize});
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().format_tag, c.format.Format.wFormatTag);
    EXPECT_EQ(read.value().bits_per_sample, c.format.Format.wBitsPerSample);
    if (c.format.Format.cbSize >= 22) {
      EXPECT_TRUE(same(read.value().sub_format, c.format.SubFormat));
    }
    auto decoded = system_audio::decode_mix_format(read.value());
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded.value().kind, c.kind);
    EXPECT_EQ(decoded.value().channels, c.channels);
    EXPECT_EQ(decoded.value().block_align, c.block_align);
    EXPECT_EQ(decoded.value().source_rate, c.rate);
  }
}

TEST(WasapiCapture, StartFailsWithTheSetUpCauseAndLeavesNothingRunning) {
  testing::FakeApp app;
  auto state = std::make_shared<SystemAudioState>();
  Status r = start_capture(app, state);
  if (r.ok()) {
    // A system that can capture loopback: the capture runs and stops cleanly.
    EXPECT_EQ(app.take_events().size(), 1u);
    EXPECT_TRUE(stop_capture(state).ok());
  } else {
    const std::string prefix =
        "Could not capture Windows speaker / meeting audio. Check the default playback device and try again. (";
    ASSERT_EQ(r.error().rfind(prefix, 0), 0u) << r.error();
    const std::string cause = r.error().substr(prefix.size(), r.error().size() - prefix.size() - 1);
    EXPECT_EQ(r.error().back(), ')');
    // Either no device at all, or a named call that failed with its HRESULT.
    static const std::regex call_failed(R"(^[A-Za-z:()]+ failed \((.+ \(0x[0-9A-F]{8}\)|0x[0-9A-F]{8})\)$)");
    EXPECT_TRUE(cause == "No default Windows playback device." || std::regex_match(cause, call_failed)) << cause;
    EXPECT_TRUE(app.take_events().empty());
  }
  EXPECT_FALSE(state->capture_thread.joinable());
  EXPECT_EQ(state->stop_flag, nullptr);
  EXPECT_TRUE(stop_capture(state).ok());
}

}  // namespace
}  // namespace quorix
