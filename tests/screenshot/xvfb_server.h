// A private X server for tests that need a display: started on a free display
// number, stopped by its pid.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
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

  // `args`: the program first, looked up in PATH.
  bool start(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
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

class XvfbServer {
 public:
  // `args` follow the display name, e.g. {"-screen", "0", "640x480x24"}.
  bool start(const std::vector<std::string>& args) {
    for (int n = 150 + static_cast<int>(getpid() % 200); n < 1000; ++n)
      if (start_on(n, args)) return true;
    return false;
  }

  // On display number `n` only; false when it is taken or the server fails.
  bool start_on(int n, const std::vector<std::string>& args) {
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    struct stat st;
    if (::stat(socket.c_str(), &st) == 0 || ::stat(lock.c_str(), &st) == 0) return false;
    std::vector<std::string> argv = {"Xvfb", ":" + std::to_string(n), "-nolisten", "tcp", "-ac"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!process_.start(std::move(argv))) return false;
    for (int i = 0; i < 100; ++i) {
      if (::stat(socket.c_str(), &st) == 0) {
        display_ = ":" + std::to_string(n);
        return true;
      }
      if (process_.exited()) return false;  // lost the race for this number
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
    return false;
  }

  void stop() {
    process_.stop();
    display_.clear();
  }

  const std::string& display() const { return display_; }

 private:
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
    if (had_)
      setenv("DISPLAY", old_.c_str(), 1);
    else
      unsetenv("DISPLAY");
  }

 private:
  std::string old_;
  bool had_ = false;
};

}  // namespace quorix::testing
