/*
 * Names the image folder of a process and finds such folders again by the same prefix, so that a
 * later process can delete those whose owner has ended.
 */
#include "desktop/linux/tray_folder.h"

#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

namespace quorix {
namespace {

constexpr std::string_view kPrefix = "quorix-tray-";

// Signal 0 delivers nothing and only tests whether the process exists. A refusal such as EPERM
// still proves that it does, so only ESRCH counts as ended.
bool process_running(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace

std::string tray_folder(const std::string& runtime_dir, pid_t pid) {
  return runtime_dir + "/" + std::string(kPrefix) + std::to_string(pid);
}

void remove_dead_tray_folders(const std::string& runtime_dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(runtime_dir, ec)) {
    std::string name = entry.path().filename().string();
    if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0) continue;
    std::string digits = name.substr(kPrefix.size());
    // Nine digits at most keep the number within 32 bits: 999999999 still fits.
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = static_cast<pid_t>(std::stol(digits));
    if (pid <= 0 || process_running(pid)) continue;
    std::filesystem::remove_all(entry.path(), ec);
  }
}

}  // namespace quorix
