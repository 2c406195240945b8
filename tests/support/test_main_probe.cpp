// Run by test_main_test.cpp: tests that skip or fail when the environment asks.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(Probe, SkipsWhenAsked) {
  if (std::getenv("PROBE_SKIP")) GTEST_SKIP() << "asked to skip";
}

TEST(Probe, FailsWhenAsked) { EXPECT_EQ(std::getenv("PROBE_FAIL"), nullptr) << "asked to fail"; }

// Named as a test on the main's allow-list.
TEST(CaptureTest, AServerThatWentAwayIsReplacedByTheOneUnderItsName) {
  if (std::getenv("PROBE_SKIP_LISTED")) GTEST_SKIP() << "asked to skip a listed test";
}
