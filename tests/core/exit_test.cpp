// Exit actions: what runs when the process ends through exit_process.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/exit.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace quorix {
namespace {

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)

namespace fs = std::filesystem;

// The stream is a temporary, so the line is flushed and closed before the function returns. That
// matters because the process ends soon afterwards.
void note(const fs::path& file, const std::string& word) { std::ofstream(file, std::ios::app) << word << "\n"; }

// A file that was never written reads as an empty string, so a missing action shows up as a plain
// mismatch.
std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// EXPECT_EXIT runs its block in a child process, whose memory the test cannot see afterwards. The
// actions therefore leave their traces in a file, which the parent reads once the child has ended.
class ExitActions : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs and the tests of this class from sharing a file.
    // Leftovers are removed because note appends.
    file_ = fs::temp_directory_path() / ("quorix-exit-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove(file_);
  }
  void TearDown() override { fs::remove(file_); }
  fs::path file_;
};

// Actions run in the order they were added, the removed one is skipped, and one that throws
// neither stops the next nor changes the exit code of 7.
TEST_F(ExitActions, RunOnceInOrderBeforeTheProcessEndsWithItsCode) {
  EXPECT_EXIT(
      {
        const fs::path f = file_;
        add_exit_action([f] { note(f, "first"); });
        auto removed = add_exit_action([f] { note(f, "removed"); });
        add_exit_action([] { throw std::runtime_error("an action that fails"); });
        add_exit_action([f] { note(f, "last"); });
        remove_exit_action(removed);
        exit_process(7);
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_EQ(read(file_), "first\nlast\n");
}

// The first call decides the exit code: 5 is expected although the second thread asks for 3 in the
// meantime. The word in the file proves that the running action was allowed to finish.
TEST_F(ExitActions, AnotherThreadEndingTheProcessMeanwhileWaitsForThem) {
  EXPECT_EXIT(
      {
        const fs::path f = file_;
        add_exit_action([f] {
          // The other thread ends the process while this action runs.
          std::thread([] { exit_process(3); }).detach();
          // Gives the other thread time to reach exit_process while this action is still busy;
          // without the pause the action could finish first and nothing would be tested.
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          note(f, "done");
        });
        exit_process(5);
      },
      ::testing::ExitedWithCode(5), "");
  EXPECT_EQ(read(file_), "done\n");
}

#endif

}  // namespace
}  // namespace quorix
