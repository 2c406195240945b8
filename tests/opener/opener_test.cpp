#include <gtest/gtest.h>

#include "opener/opener.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>
#endif

using namespace quorix;

namespace {

TEST(OpenableUrl, AcceptsAbsoluteUrlsWithoutControlCharacters) {
  struct Case {
    std::string url;
    bool ok;
  } cases[] = {
      {"https://accounts.google.com/o/oauth2/v2/auth?a=b%20c&d=\"e\"", true},
      {"http://127.0.0.1:8765/", true},
      {"mailto:someone@example.test", true},
      {"tel:+123", true},
      {"https://example.test/caf\xC3\xA9 x", true},
      {"", false},
      {"-h", false},
      {"--manual", false},
      {"/etc/passwd", false},
      {"C:\\Windows\\notepad.exe", false},  // a drive letter is no scheme
      {"1http://x", false},
      {"ht tp://x", false},
      {"https://example.test/\nx", false},
      {"https://example.test/\tx", false},
      {std::string("https://example.test/\0x", 23), false},
      {"https://example.test/\x7f", false},
      {"https://example.test/\xC2\x85", false},  // U+0085, a C1 control
      {"https://example.test/\xC2\xA0", true},   // U+00A0 is no control
  };
  for (const auto& c : cases) EXPECT_EQ(check_openable_url(c.url).ok(), c.ok) << c.url;
}

TEST(SystemOpener, RefusesAControlCharacterBeforeAnythingRuns) {
  auto opener = make_system_opener();
  Status s = opener->open_url("https://example.test/\r\nx");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "the URL contains control characters");
}

#ifndef _WIN32

namespace fs = std::filesystem;

class ProgramOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/opener-test-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A stand-in for xdg-open that records its arguments and its pid, then
  // waits until the test lets it go.
  std::string write_handler() {
    std::string path = dir + "/handler";
    std::ofstream(path)
        << "#!/bin/sh\n"
           "printf '%s\\n' \"$#\" \"$@\" > '"
        << dir
        << "/args.tmp'\n"
           "echo $$ > '"
        << dir
        << "/pid'\n"
           // Read with builtins only: a forked helper would see the
           // shell's mask while it forks, not the one it started with.
           "while read -r k v; do case $k in SigBlk:|SigIgn:) printf '%s\\t%s\\n' \"$k\" \"$v\";; esac; done"
           " < /proc/$$/status > '"
        << dir
        << "/signals'\n"
           "mv '"
        << dir << "/args.tmp' '" << dir
        << "/args'\n"
           "while [ ! -e '"
        << dir << "/go' ]; do sleep 0.05; done\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  bool wait_for(const std::function<bool()>& cond) {
    for (int i = 0; i < 400; ++i) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  std::string read(const std::string& name) {
    std::ifstream in(dir + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The URL of each handler of this test still running ("/bin/sh HANDLER
  // URL"; a zombie's command line is empty).
  std::vector<std::string> running_handlers() const {
    std::vector<std::string> urls;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      if (entry.path().filename().string().find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in(entry.path() / "cmdline");
      std::vector<std::string> args;
      for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
      if (args.size() == 3 && args[1] == dir + "/handler") urls.push_back(args[2]);
    }
    return urls;
  }
  static char process_state(pid_t pid) {  // 0 when gone
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    auto close = all.rfind(')');
    return close == std::string::npos || close + 2 >= all.size() ? 0 : all[close + 2];
  }

  std::string dir;
};

TEST_F(ProgramOpenerTest, PassesTheUrlAsOneArgumentWithoutAShellAndReapsTheChild) {
  auto opener = make_program_opener({write_handler()});
  const std::string url = "https://example.test/a b?x='1'&y=\"2\";$(touch " + dir + "/pwned)`id`|cat";
  // Called from a thread that blocks signals in a process that ignores SIGPIPE.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  auto old_pipe = signal(SIGPIPE, SIG_IGN);
  ASSERT_TRUE(opener->open_url(url).ok());
  signal(SIGPIPE, old_pipe);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);

  // open_url returned while the handler still runs: it does not wait on it.
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir + "/args"); }));
  EXPECT_EQ(read("args"), "1\n" + url + "\n");
  std::string signals = read("signals");  // "SigBlk:\t<hex>\nSigIgn:\t<hex>\n"
  EXPECT_NE(signals.find("SigBlk:\t0000000000000000"), std::string::npos) << signals;
  auto ign = signals.substr(signals.find("SigIgn:\t") + 8, 16);
  EXPECT_EQ(std::stoull(ign, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << signals;
  pid_t pid = std::stoi(read("pid"));
  EXPECT_NE(process_state(pid), 0);
  EXPECT_NE(process_state(pid), 'Z');

  std::ofstream(dir + "/go");
  EXPECT_TRUE(wait_for([&] { return process_state(pid) == 0; })) << "the child was left as a zombie";
  EXPECT_FALSE(fs::exists(dir + "/pwned"));
}

TEST_F(ProgramOpenerTest, ReportsAProgramThatCannotRunAndRefusesBadUrlsWithoutRunningIt) {
  auto missing = make_program_opener({dir + "/no-such-opener"});
  Status s = missing->open_url("https://example.test/");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("no-such-opener"), std::string::npos);
  EXPECT_NE(s.error().find("No such file or directory"), std::string::npos);

  // Then a good one: once its handler has started, a handler started for
  // either bad one before it would be running too (each waits for "go").
  auto opener = make_program_opener({write_handler()});
  EXPECT_FALSE(opener->open_url("--help").ok());
  EXPECT_FALSE(opener->open_url("https://example.test/\x1b]0;x").ok());
  ASSERT_TRUE(opener->open_url("https://example.test/good").ok());
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir + "/args"); }));
  EXPECT_EQ(read("args"), "1\nhttps://example.test/good\n");
  EXPECT_EQ(running_handlers(), std::vector<std::string>{"https://example.test/good"});
  std::ofstream(dir + "/go");
  EXPECT_TRUE(wait_for([&] { return running_handlers().empty(); }));
}

#endif

}  // namespace
