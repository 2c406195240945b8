/*
 * Runs the helper program in processes of its own and checks what it recorded. The helper appends
 * one JSON line per run to a log, and the tests poll that file, because a detached or restarted
 * instance is no child they could wait for. Only the first process of the restart test is waited
 * for, to get its exit code. Each test works in a fresh directory and removes it at its end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "process/restart.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
// POSIX leaves it to the program to declare this variable.
extern char** environ;
#endif

namespace fs = std::filesystem;
using quorix::json;

namespace {

// Looks for the helper beside the running test executable, so the working directory does not
// matter.
fs::path helper_path() {
  auto self = quorix::current_executable();
  EXPECT_TRUE(self.ok()) << self.error();
  return fs::path(self.value()).parent_path() / QUORIX_PROCESS_HELPER;
}

fs::path fresh_dir() {
  std::random_device rd;
  auto dir = fs::temp_directory_path() / ("quorix-process-" + std::to_string(rd()));
  fs::create_directories(dir);
  return dir;
}

// A log that does not exist yet gives an empty list, which the polling relies on. With exceptions
// turned off in parse, a line that is not JSON becomes a discarded value instead of ending the
// test.
std::vector<json> read_lines(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  std::vector<json> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(json::parse(line, nullptr, false));
  return out;
}

// Polls until `log` holds `count` records, or about 20 s have passed.
std::vector<json> wait_for_lines(const fs::path& log, std::size_t count) {
  for (int i = 0; i < 400; ++i) {
    auto lines = read_lines(log);
    if (lines.size() >= count) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // After the time is up, whatever was recorded is returned, so the caller's check on the size
  // reports the real count.
  return read_lines(log);
}

// Runs the helper with plain arguments and returns its exit code.
int run_and_wait(const fs::path& program, const std::vector<std::string>& args) {
#ifdef _WIN32
  // Arguments are only wrapped in quotes, not escaped, so one with a quote inside or a backslash
  // at its end would arrive changed.
  std::wstring line = L"\"" + program.wstring() + L"\"";
  for (const auto& a : args) line += L" \"" + fs::path(a).wstring() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant.
  if (!CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return -1;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
#else
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), args.begin(), args.end());
  // The pointers lead into the strings of all, which must not change until the spawn is done. The
  // list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // An end by a signal gives -1, the same as a failed start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

TEST(StartDetached, PassesEveryArgumentUnchanged) {
  auto dir = fresh_dir();
  auto log = dir / "log";
  // Spaces, empty arguments, quotes and backslashes are where command lines
  // are rebuilt wrongly.
  std::vector<std::string> args = {"plain",
                                   "two words",
                                   "",
                                   "quote\"inside",
                                   "trailing\\",
                                   "ends in space \\",
                                   "\\\\server\\share\\\"x\"",
                                   "tab\there",
                                   "caf\xc3\xa9 \xe2\x9c\x93"};
  std::vector<std::string> call{"record", log.string()};
  call.insert(call.end(), args.begin(), args.end());

  auto started = quorix::start_detached(helper_path().string(), call);
  ASSERT_TRUE(started.ok()) << started.error();
  auto lines = wait_for_lines(log, 1);
  ASSERT_EQ(lines.size(), 1u);
  // The helper leaves out its own name, the mode and the log path, so the record must equal args
  // alone.
  EXPECT_EQ(lines[0]["args"], json(args));
  fs::remove_all(dir);
}

TEST(StartDetached, FailsForAProgramThatDoesNotExist) {
  auto dir = fresh_dir();
  auto started = quorix::start_detached((dir / "no-such-program").string(), {});
  EXPECT_FALSE(started.ok());
  EXPECT_NE(started.error().find("no-such-program"), std::string::npos) << started.error();
  fs::remove_all(dir);
}

TEST(RestartProcess, StartsAgainWithTheSameArgumentsAndEndsWithZero) {
  auto dir = fresh_dir();
  auto log = dir / "log";
  std::vector<std::string> args{"restart", log.string(), "--flag", "two words"};

  // The first run finds one line in the log, its own, and restarts; the next finds two and ends
  // with 0. Should restart_process return, the helper ends with 3, so 0 also shows that it did
  // not.
  EXPECT_EQ(run_and_wait(helper_path(), args), 0);
  auto lines = wait_for_lines(log, 2);
  ASSERT_EQ(lines.size(), 2u) << "the program was not started again";
  EXPECT_EQ(lines[1]["args"], lines[0]["args"]);
  EXPECT_EQ(lines[1]["args"], json(std::vector<std::string>{"--flag", "two words"}));
#ifndef _WIN32
  // Before restarting, the first run puts a pipe end on a fixed descriptor without close-on-exec.
  // The second run records whether that descriptor is open.
  EXPECT_EQ(lines[1]["inheritedFd"], false) << "the new instance inherited an open descriptor";
#endif
  fs::remove_all(dir);
}

}  // namespace
