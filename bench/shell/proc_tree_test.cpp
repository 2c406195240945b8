#include "proc_tree.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace quorix::bench;

namespace {

class FakeProc : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("proc-tree-test-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "self");
    fs::create_directories(root_ / "net");
  }
  void TearDown() override { fs::remove_all(root_); }

  // A status file as the kernel writes it; rss < 0 leaves VmRSS out (a zombie).
  void process(int pid, int ppid, long rss) {
    fs::create_directories(root_ / std::to_string(pid));
    std::ofstream out(root_ / std::to_string(pid) / "status");
    out << "Name:\tproc" << pid << "\nState:\tS (sleeping)\nTgid:\t" << pid << "\nPid:\t" << pid << "\nPPid:\t" << ppid
        << "\nVmPeak:\t  99999 kB\n";
    if (rss >= 0) out << "VmRSS:\t" << rss << " kB\nRssAnon:\t 1 kB\n";
    out << "Threads:\t1\n";
  }

  // The rollup as the kernel writes it (its first line names the mappings' range).
  void rollup(int pid, long pss) {
    std::ofstream out(root_ / std::to_string(pid) / "smaps_rollup");
    out << "00400000-7fff00000000 ---p 00000000 00:00 0 [rollup]\nRss:\t" << pss * 3 << " kB\nPss:\t" << pss
        << " kB\nPss_Anon:\t1 kB\nPss_File:\t2 kB\nShared_Clean:\t9 kB\n";
  }

  fs::path root_;
};

TEST_F(FakeProc, SumsTheWholeTreeAndNothingElse) {
  process(100, 1, 1000);   // the program
  process(101, 100, 200);  // its web process
  process(102, 101, 30);   // started by the web process
  process(103, 100, -1);   // a zombie child
  process(200, 1, 5000);   // unrelated
  process(201, 200, 700);  // child of the unrelated one
  process(1, 0, 10);

  auto tree = process_tree(100, root_.string());
  std::sort(tree.begin(), tree.end());
  EXPECT_EQ(tree, (std::vector<int>{100, 101, 102, 103}));
  EXPECT_EQ(tree_rss_kib(100, root_.string()), 1230);
  EXPECT_EQ(tree_rss_kib(101, root_.string()), 230);
}

TEST_F(FakeProc, ProportionalSizesAddUpWithTheWebProcessApart) {
  process(100, 1, 1000);
  process(101, 100, 900);  // named "proc101": the web process of this tree
  process(102, 100, 300);
  process(103, 100, -1);  // a zombie has no rollup
  process(200, 1, 5000);
  rollup(100, 400);
  rollup(101, 250);
  rollup(102, 50);
  rollup(200, 4000);

  const TreePss pss = tree_pss_kib(100, "proc101", root_.string());
  EXPECT_EQ(pss.total_kib, 700);
  EXPECT_EQ(pss.named_kib, 250);
  EXPECT_EQ(process_pss_kib(103, root_.string()), 0);
  EXPECT_EQ(tree_pss_kib(100, "nothing", root_.string()).named_kib, 0);
  // "Pss_Anon" and the other Pss lines are not "Pss".
  EXPECT_EQ(process_pss_kib(102, root_.string()), 50);
}

TEST_F(FakeProc, AGoneRootHasNoTree) {
  process(101, 100, 200);  // an orphan still naming the gone parent
  EXPECT_TRUE(process_tree(100, root_.string()).empty());
  EXPECT_EQ(tree_rss_kib(100, root_.string()), 0);
}

TEST(ProcTree, ReadsTheRealProcWithAForkedChild) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pause();
    _exit(0);
  }
  const auto tree = process_tree(getpid());
  const long own = process_rss_kib(getpid());
  const long theirs = process_rss_kib(child);
  const long sum = tree_rss_kib(getpid());
  const TreePss pss = tree_pss_kib(getpid(), process_name(child));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);

  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree.front(), getpid());
  EXPECT_NE(std::find(tree.begin(), tree.end(), child), tree.end());
  EXPECT_GT(own, 0);
  EXPECT_GT(theirs, 0);
  EXPECT_GE(sum, own + theirs);
  // A forked child shares its pages with its parent: each counts its share.
  EXPECT_GT(pss.named_kib, 0);
  EXPECT_LT(pss.total_kib, sum);
}

TEST(Median, OddEvenAndEmpty) {
  struct Case {
    std::vector<double> values;
    double expected;
  } cases[] = {
      {{}, 0}, {{4}, 4}, {{9, 1, 5}, 5}, {{8, 2, 4, 6}, 5}, {{3, 3, 100, 1}, 3},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(median(c.values), c.expected);
}

}  // namespace
