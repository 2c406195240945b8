// The test programs' main over a probe program: a skip is listed with its
// reason; the line ctest takes for "skipped" comes only when nothing failed;
// with QUORIX_TESTS_NO_SKIPS set, a skip off the allow-list fails the program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace {

struct ProbeRun {
  int code = -1;
  std::string output;
};

ProbeRun run_probe(const std::string& env) {
  const std::string command = "env -u QUORIX_TESTS_NO_SKIPS " + env + " " QUORIX_TEST_MAIN_PROBE " 2>&1";
  ProbeRun run;
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return run;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) run.output.append(buffer, n);
  const int status = pclose(out);
  if (WIFEXITED(status)) run.code = WEXITSTATUS(status);
  return run;
}

TEST(TestMain, SkipsShowAndFailWhereTheyMust) {
  struct Case {
    const char* env;
    int code;
    bool shows_as_skipped;           // the line ctest takes for "skipped"
    std::vector<std::string> lines;  // lines the output holds
  } cases[] = {
      {"", 0, false, {}},
      {"PROBE_SKIP=1", 0, true, {"skipped: Probe.SkipsWhenAsked: asked to skip", "this program skipped 1 test"}},
      {"PROBE_SKIP=1 PROBE_FAIL=1", 1, false, {"skipped: Probe.SkipsWhenAsked: asked to skip"}},
      {"PROBE_SKIP=1 PROBE_SKIP_LISTED=1", 0, true, {"this program skipped 2 tests"}},
      {"QUORIX_TESTS_NO_SKIPS=1 PROBE_SKIP=1 PROBE_SKIP_LISTED=1",
       1,
       false,
       {"skipped: Probe.SkipsWhenAsked: asked to skip (not on the allow-list in tests/support/test_main.cpp)",
        "skipped: CaptureTest.AServerThatWentAwayIsReplacedByTheOneUnderItsName: asked to skip a listed test",
        "failed: 1 skipped test is not on the allow-list"}},
      {"QUORIX_TESTS_NO_SKIPS=1 PROBE_SKIP_LISTED=1", 0, true, {"this program skipped 1 test"}},
  };
  const std::regex skipped_line(QUORIX_SKIPPED_PATTERN);
  for (const auto& c : cases) {
    const ProbeRun run = run_probe(c.env);
    EXPECT_EQ(run.code, c.code) << c.env << "\n" << run.output;
    EXPECT_EQ(std::regex_search(run.output, skipped_line), c.shows_as_skipped) << c.env << "\n" << run.output;
    for (const auto& line : c.lines)
      EXPECT_NE(run.output.find("\n" + line + "\n"), std::string::npos) << c.env << ": no line \"" << line << "\"\n"
                                                                        << run.output;
  }
}

}  // namespace
