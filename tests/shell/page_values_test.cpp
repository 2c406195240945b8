#include <gtest/gtest.h>

#include <cmath>

#include "shell/page_values.h"
#include "shell/window_bounds.h"

using namespace quorix;

// Whatever bytes native code puts into a reply or an event (a path on disk, a
// token from the network, a start-up argument), crossing to the page neither
// throws nor loses the answer.
TEST(PageValues, TextThatIsNotUtf8IsCarriedWithReplacementCharacters) {
  const std::string bad = "ravuridi://open\xaf";
  EXPECT_EQ(page_json(json::array({bad})), "[\"ravuridi://open\xef\xbf\xbd\"]");
  EXPECT_EQ(page_json(json{{"token", "caf\xc3\xa9"}}), "{\"token\":\"caf\xc3\xa9\"}");
  EXPECT_EQ(page_error_message(json(bad)), "ravuridi://open\xef\xbf\xbd");
  EXPECT_EQ(page_error_message(json{{"code", 3}}), "{\"code\":3}");
  // The page's error message is a C string: a NUL would end it early.
  EXPECT_EQ(page_error_message(json(std::string("a\0b", 3))),
            "a\xef\xbf\xbd"
            "b");
}

TEST(WindowBounds, SizesAndPositionsStayOnTheMonitor) {
  const MonitorArea m{-1920, 0, 1920, 1080};
  struct Case {
    double a, b;
    PixelPair size, position;
  };
  const Case cases[] = {
      {1060, 620, {1060, 620}, {-1, 620}},
      {-1000, 500, {1, 500}, {-1000, 500}},
      {1e9, 1e9, {1920, 1080}, {-1, 1079}},
      {640.5, 87.4, {641, 87}, {-1, 87}},
      {0.2, -7, {1, 1}, {-1, 0}},
      {-1e9, 2147483647.0, {1, 1080}, {-1920, 1079}},
      {-1900.4, 1079.6, {1, 1080}, {-1900, 1079}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " x " << c.b);
    PixelPair s = size_within(c.a, c.b, m);
    PixelPair p = position_within(c.a, c.b, m);
    EXPECT_EQ(s.first, c.size.first);
    EXPECT_EQ(s.second, c.size.second);
    EXPECT_EQ(p.first, c.position.first);
    EXPECT_EQ(p.second, c.position.second);
  }
  // No monitor: anything an int holds, and nothing beyond.
  PixelPair huge = size_within(1e300, std::nan(""), kUnboundedArea);
  EXPECT_EQ(huge.first, 2147483647);
  EXPECT_EQ(huge.second, 1);
  PixelPair far = position_within(-1e300, 1e300, kUnboundedArea);
  EXPECT_EQ(far.first, -2147483647 - 1);
  EXPECT_EQ(far.second, 2147483647);
}
