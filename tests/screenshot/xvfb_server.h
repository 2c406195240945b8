// A private X server for tests that need a display: started on a free display
// number, stopped by its pid.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace quorix::testing {

// Another program started for a test (a tray host, say), with its output
// discarded, stopped by its pid.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { stop(); }

  // `args`: the program first, looked up in PATH. `fd3`, when given, becomes
  // the program's file descriptor 3.
  bool start(std::vector<std::string> args, int fd3 = -1) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = 0;
    return rc == 0;
  }
  // True once the program has ended by itself (it is then reaped).
  bool exited() {
    int status;
    if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = 0;
    return true;
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

// Xvfb reports the display it serves on a pipe once it accepts connections
// (-displayfd): tests started side by side never take one server for their
// own, as a display's socket seen on disk may belong to another test's server.
class XvfbServer {
 public:
  // On a free display number that Xvfb picks; `args` follow the display
  // name, e.g. {"-screen", "0", "640x480x24"}.
  bool start(const std::vector<std::string>& args) { return launch("", args); }

  // On display number `n` only; false when it is taken or the server fails.
  bool start_on(int n, const std::vector<std::string>& args) { return launch(":" + std::to_string(n), args); }

  void stop() {
    process_.stop();
    display_.clear();
  }

  const std::string& display() const { return display_; }

 private:
  bool launch(const std::string& name, const std::vector<std::string>& args) {
    stop();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<std::string> argv = {"Xvfb"};
    if (!name.empty()) argv.push_back(name);
    // -noreset: without it the server resets when its last client leaves,
    // and a client connecting during the reset is refused.
    argv.insert(argv.end(), {"-displayfd", "3", "-noreset", "-nolisten", "tcp", "-ac"});
    argv.insert(argv.end(), args.begin(), args.end());
    const bool started = process_.start(std::move(argv), fds[1]);
    close(fds[1]);
    std::string number;
    if (started) number = read_display_number(fds[0]);
    close(fds[0]);
    if (number.empty()) {
      process_.stop();
      return false;
    }
    display_ = ":" + number;
    return true;
  }

  // The number Xvfb writes when ready; empty when it ends first (the number
  // was taken) or says nothing for a minute.
  static std::string read_display_number(int fd) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[32];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return "";
      text.append(buf, static_cast<std::size_t>(n));
    }
    const auto end = text.find('\n');
    if (end == std::string::npos || end == 0) return "";
    return text.substr(0, end);
  }

  ChildProcess process_;
  std::string display_;
};

// Points DISPLAY at `display` for its lifetime.
class DisplayOverride {
 public:
  explicit DisplayOverride(const std::string& display) {
    if (const char* old = std::getenv("DISPLAY")) old_ = old, had_ = true;
    setenv("DISPLAY", display.c_str(), 1);
  }
  ~DisplayOverride() {
    if (had_) setenv("DISPLAY", old_.c_str(), 1);
    else unsetenv("DISPLAY");
  }

 private:
  std::string old_;
  bool had_ = false;
};

}  // namespace quorix::testing
