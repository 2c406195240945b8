// The desktop shell against a bare WebKitGTK window loading the same page,
// side by side in one run: start-up, memory after load, the command bridge's
// round trip and the throughput of audio-sized events to the page. One line
// per figure. Needs an X display (./scripts/bench starts one).
//
//   shell_bench [--runs N] [--events N]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "proc_tree.h"

namespace {

using quorix::json;
using quorix::bench::median;
namespace fs = std::filesystem;

constexpr int kLoadTimeoutMs = 60'000;
constexpr int kAnswerTimeoutMs = 60'000;
// Memory is read this long after the page reported loaded, the same for both,
constexpr auto kSettle = std::chrono::milliseconds(750);
// and again this long after: the page checks for updates 2.5 s after it
// starts, which loads the program's HTTPS client.
constexpr auto kAfterUpdateCheck = std::chrono::milliseconds(5000);
// The goal for the program's PSS above the bare web view's.
constexpr double kGoalMib = 5.0;
constexpr int kBridgeBatches = 20;
constexpr int kBridgeBatchSize = 50;
constexpr int kEventRounds = 3;

std::int64_t monotonic_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

std::string tail_of(const fs::path& log, std::size_t bytes = 2000) {
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

// A benchmarked program: JSON lines on its stdout, commands on its stdin,
// stderr to a log. Ends when its stdin closes.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const fs::path& log) : log_(log) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    started_us_ = monotonic_us();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (err >= 0) dup2(err, STDERR_FILENO);
      execv(args[0], args.data());
      std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { finish(); }

  pid_t pid() const { return pid_; }
  std::int64_t started_us() const { return started_us_; }

  // The next JSON object the program prints; lines that are not one are skipped.
  json read(int timeout_ms) {
    const std::int64_t deadline = monotonic_us() + std::int64_t{timeout_ms} * 1000;
    for (;;) {
      for (std::size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
        json line = json::parse(buffer_.substr(0, nl), nullptr, false);
        buffer_.erase(0, nl + 1);
        if (line.is_object()) return line;
      }
      const std::int64_t left = deadline - monotonic_us();
      if (left <= 0) fail("no answer in time");
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left / 1000) + 1) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) fail("ended early");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  json ask(const std::string& command, int timeout_ms) {
    const std::string line = command + "\n";
    if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) fail("cannot send a command");
    json answer = read(timeout_ms);
    if (answer.contains("error")) fail(answer["error"].get<std::string>());
    return answer;
  }

  // Closes stdin, waits for the program, then for the processes it started.
  void finish() {
    if (pid_ <= 0) return;
    const std::vector<int> tree = quorix::bench::process_tree(pid_);
    close(in_);
    close(out_);
    if (!wait_gone(pid_, 10'000)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    // Its web processes end when their connection closes; this process is
    // their subreaper, so they are reaped here.
    for (int p : tree)
      if (p != pid_ && !wait_gone(p, 5'000)) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
      }
    pid_ = -1;
  }

  [[noreturn]] void fail(const std::string& what) {
    std::string log = tail_of(log_);
    finish();
    throw std::runtime_error(what + "; its log ends with:\n" + log);
  }

 private:
  static bool wait_gone(pid_t pid, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
      const pid_t r = waitpid(pid, nullptr, WNOHANG);
      if (r == pid || (r < 0 && kill(pid, 0) != 0)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  fs::path log_;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::int64_t started_us_ = 0;
  std::string buffer_;
};

struct Startup {
  double ms;
  double rss_mib;
  double pss_mib;        // the whole tree
  double web_pss_mib;    // its web process
  double later_pss_mib;  // the whole tree once the page's update check has run
  std::string title;
};

constexpr const char* kWebProcess = "WebKitWebProces";  // the kernel keeps 15 characters

// Process start to page loaded, then the memory of the whole tree.
Startup start_once(const std::vector<std::string>& argv, const fs::path& log) {
  Child child(argv, log);
  json loaded = child.read(kLoadTimeoutMs);
  if (!loaded.contains("loaded_us")) child.fail("did not report its page loaded");
  // A failed load also ends in "finished": make sure the page's own script ran.
  const json& page = loaded["page"];
  if (!page.is_object() || page.value("bundle", false) != true)
    child.fail("the page did not load (" + page.dump() + ")");
  const double ms = (loaded["loaded_us"].get<double>() - static_cast<double>(child.started_us())) / 1000.0;
  const auto loaded_at = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kSettle);
  const double rss = static_cast<double>(quorix::bench::tree_rss_kib(child.pid())) / 1024.0;
  const quorix::bench::TreePss pss = quorix::bench::tree_pss_kib(child.pid(), kWebProcess);
  std::this_thread::sleep_until(loaded_at + kAfterUpdateCheck);
  const quorix::bench::TreePss later = quorix::bench::tree_pss_kib(child.pid(), kWebProcess);
  child.finish();
  return {ms,
          rss,
          static_cast<double>(pss.total_kib) / 1024.0,
          static_cast<double>(pss.named_kib) / 1024.0,
          static_cast<double>(later.total_kib) / 1024.0,
          page.value("title", "")};
}

double ratio(double a, double b) { return b > 0 ? a / b : 0; }

int main_(int runs, int events) {
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "shell_bench: needs an X display (./scripts/bench starts one)\n");
    return 1;
  }
  // Orphaned web processes come back to us to be reaped.
  prctl(PR_SET_CHILD_SUBREAPER, 1);

  char tmpl[] = "/tmp/quorix-shell-bench.XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("cannot make a temporary folder");
  const fs::path tmp = tmpl;
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{tmp};
  // Both programs keep their web data in fresh folders of their own.
  for (const char* var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    const fs::path dir = tmp / var;
    fs::create_directories(dir);
    setenv(var, dir.c_str(), 1);
  }

  const std::vector<std::string> program{QUORIX_BENCH_APP};
  const std::vector<std::string> bare{QUORIX_BARE_WEBVIEW, QUORIX_WEB_DIST};
  const fs::path program_log = tmp / "program.log", bare_log = tmp / "bare.log";

  // One start of each first: the disk cache and the font cache are warm for all that follow.
  const std::string title = start_once(program, program_log).title;
  if (start_once(bare, bare_log).title != title)
    throw std::runtime_error("the bare web view loaded another page than the program");
  std::vector<double> program_ms, bare_ms, program_rss, bare_rss, program_pss, bare_pss, program_web, bare_web,
      program_later, bare_later;
  for (int i = 0; i < runs; ++i) {
    // Alternate which goes first so neither always follows the other.
    for (int k = 0; k < 2; ++k) {
      const bool ours = (k == 0) == (i % 2 == 0);
      const Startup s = start_once(ours ? program : bare, ours ? program_log : bare_log);
      (ours ? program_ms : bare_ms).push_back(s.ms);
      (ours ? program_rss : bare_rss).push_back(s.rss_mib);
      (ours ? program_pss : bare_pss).push_back(s.pss_mib);
      (ours ? program_web : bare_web).push_back(s.web_pss_mib);
      (ours ? program_later : bare_later).push_back(s.later_pss_mib);
    }
  }
  const double p_ms = median(program_ms), b_ms = median(bare_ms);
  std::printf("shell start-up to page loaded: %.1f ms vs bare web view %.1f ms, ratio %.2f (median of %d runs each)\n",
              p_ms, b_ms, ratio(p_ms, b_ms), runs);
  // A PSS shares each page among all the processes on the machine that map
  // it, so it moves with whatever else runs: each run's two figures, taken
  // back to back, give one difference, and the median of those is reported.
  const auto differences = [runs](const std::vector<double>& ours, const std::vector<double>& theirs) {
    std::vector<double> d;
    for (int i = 0; i < runs; ++i) d.push_back(ours[i] - theirs[i]);
    return median(d);
  };
  std::printf(
      "shell memory after load (PSS of the program and its web processes): %.1f MiB (web process %.1f MiB) "
      "vs bare web view %.1f MiB (web process %.1f MiB), difference %.1f MiB (goal: at most %.0f MiB; "
      "medians of %d runs each, the difference of each run's pair)\n",
      median(program_pss), median(program_web), median(bare_pss), median(bare_web), differences(program_pss, bare_pss),
      kGoalMib, runs);
  std::printf(
      "shell memory %.0f s after load, the page's start-up update check done (PSS as above): %.1f MiB vs "
      "bare web view %.1f MiB, difference %.1f MiB (medians of %d runs each, the difference of each run's "
      "pair)\n",
      std::chrono::duration<double>(kAfterUpdateCheck).count(), median(program_later), median(bare_later),
      differences(program_later, bare_later), runs);
  const double p_rss = median(program_rss), b_rss = median(bare_rss);
  std::printf(
      "shell memory after load (VmRSS of the process tree, shared pages once per process): %.1f MiB vs bare web view "
      "%.1f MiB, ratio %.2f "
      "(median of %d runs each)\n",
      p_rss, b_rss, ratio(p_rss, b_rss), runs);
  std::fflush(stdout);

  Child child(program, program_log);
  child.read(kLoadTimeoutMs);
  const json bridge = child.ask("bridge " + std::to_string(kBridgeBatches) + " " + std::to_string(kBridgeBatchSize),
                                kAnswerTimeoutMs)["bridge"];
  const double invoke_ms = median(bridge.at("invoke_ms").get<std::vector<double>>());
  const double raw_ms = median(bridge.at("raw_ms").get<std::vector<double>>());
  std::printf(
      "shell bridge round trip: invoke %.3f ms vs raw script message %.3f ms, ratio %.2f "
      "(median of %d batches of %d calls)\n",
      invoke_ms, raw_ms, ratio(invoke_ms, raw_ms), kBridgeBatches, kBridgeBatchSize);
  std::fflush(stdout);

  std::vector<double> rates;
  double chars_per_event = 0;
  for (int r = 0; r < kEventRounds; ++r) {
    const json e = child.ask("events " + std::to_string(events), kAnswerTimeoutMs)["events"];
    const int received = e.at("received").get<int>();
    if (received != events)
      child.fail("events: " + std::to_string(received) + " of " + std::to_string(events) + " arrived");
    const double span_ms = e.at("last_ms").get<double>() - e.at("first_ms").get<double>();
    rates.push_back(span_ms > 0 ? (received - 1) * 1000.0 / span_ms : 0);
    chars_per_event = e.at("chars").get<double>() / received;
  }
  child.finish();
  std::printf(
      "shell events to the page: %.0f system-audio-pcm events/s (%.0f-character payload, median of %d rounds "
      "of %d)\n",
      median(rates), chars_per_event, kEventRounds, events);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7, events = 500;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--events") == 0) events = std::max(2, std::atoi(argv[i + 1]));
  }
  try {
    return main_(runs, events);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "shell_bench: %s\n", e.what());
    return 1;
  }
}
