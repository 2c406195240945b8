// The main of every test program. It lists the tests that were skipped, with
// why, after the run. When nothing failed and something was skipped, it ends
// with a line that ctest takes for "skipped" (the tests' SKIP_REGULAR_EXPRESSION),
// so a skip shows in ctest's summary; a failure is never hidden behind one.
// With QUORIX_TESTS_NO_SKIPS set (./scripts/test sets it: the run provides
// what every test needs), a skip that is not on the list below fails the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The skips a full test run may meet, each with why it is no fault of ours.
constexpr std::string_view kAllowedSkips[] = {
    // Another X server on this machine (a test run alongside) took the
    // display number between the test's stop and restart of its own server.
    "CaptureTest.AServerThatWentAwayIsReplacedByTheOneUnderItsName",
};

bool allowed(const std::string& name) {
  for (std::string_view entry : kAllowedSkips)
    if (entry == name) return true;
  return false;
}

// Why a test was skipped: the message of its skip.
std::string reason(const ::testing::TestResult& result) {
  for (int i = 0; i < result.total_part_count(); ++i)
    if (result.GetTestPartResult(i).skipped()) return result.GetTestPartResult(i).message();
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int code = RUN_ALL_TESTS();

  const auto& unit = *::testing::UnitTest::GetInstance();
  const char* no_skips = std::getenv("QUORIX_TESTS_NO_SKIPS");
  const bool enforce = no_skips != nullptr && *no_skips != '\0';
  int skipped = 0, unlisted = 0;
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const auto& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const auto& test = *suite.GetTestInfo(j);
      if (!test.should_run() || !test.result()->Skipped()) continue;
      const std::string name = std::string(suite.name()) + "." + test.name();
      const bool listed = allowed(name);
      ++skipped;
      if (!listed) ++unlisted;
      std::printf("skipped: %s: %s%s\n", name.c_str(), reason(*test.result()).c_str(),
                  enforce && !listed ? " (not on the allow-list in tests/support/test_main.cpp)" : "");
    }
  }
  if (enforce && unlisted > 0) {
    std::printf("failed: %d skipped %s not on the allow-list\n", unlisted, unlisted == 1 ? "test is" : "tests are");
    code = 1;
  } else if (code == 0 && skipped > 0) {
    std::printf("this program skipped %d %s\n", skipped, skipped == 1 ? "test" : "tests");
  }
  std::fflush(stdout);
  return code;
}
