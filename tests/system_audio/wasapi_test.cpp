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
