#include "shell/window_minimum.h"

#include <gtest/gtest.h>

namespace quorix {
namespace {

TEST(WindowMinimum, ARequestBelowTheMinimumLowersItAndOneAtOrAboveRestoresIt) {
  const MinimumSize configured{360, 420};
  struct Case {
    double width, height;
    MinimumSize expected;
  };
  for (const Case& c : {
           Case{640, 88, {360, 88}},     // the compact bar: only the height goes below
           Case{640, 190, {360, 190}},   // compact with chat and error
           Case{300, 200, {300, 200}},   // both sides below
           Case{420, 640, {360, 420}},   // the small window: the configured minimum again
           Case{1060, 620, {360, 420}},  // the overlay
           Case{360, 420, {360, 420}},   // exactly the minimum
       }) {
    EXPECT_EQ(minimum_after_request(configured, c.width, c.height), c.expected) << c.width << " x " << c.height;
  }
}

TEST(WindowMinimum, ASideWithoutAConfiguredMinimumStaysWithout) {
  EXPECT_EQ(minimum_after_request({std::nullopt, 420}, 100, 100), (MinimumSize{std::nullopt, 100}));
  EXPECT_EQ(minimum_after_request({}, 100, 100), MinimumSize{});
}

}  // namespace
}  // namespace quorix
