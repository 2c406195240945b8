// The tray's image folders under the runtime directory: those of processes
// that have ended are cleared, nothing else is touched.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "desktop/linux/tray_folder.h"

namespace fs = std::filesystem;
using namespace quorix;

namespace {

// The id of a process that has ended (and been reaped).
pid_t ended_process() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

}  // namespace

TEST(TrayFolder, FoldersOfEndedProcessesAreClearedAtStart) {
  fs::path dir = fs::temp_directory_path() / ("quorix-tray-test-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string root = dir.string();
  const std::string ended = tray_folder(root, ended_process());
  const std::string own = tray_folder(root, getpid());
  const std::string init = tray_folder(root, 1);  // running, and not ours
  for (const std::string& folder : {ended, own, init}) {
    fs::create_directories(folder);
    std::ofstream(folder + "/main-tray.png") << "png";
  }
  for (const char* other : {"quorix-tray-", "quorix-tray-12ab", "quorix-tray-99999999999", "pulse"})
    fs::create_directories(dir / other);

  remove_dead_tray_folders(root);

  EXPECT_FALSE(fs::exists(ended));
  EXPECT_TRUE(fs::exists(own + "/main-tray.png"));
  EXPECT_TRUE(fs::exists(init));
  for (const char* other : {"quorix-tray-", "quorix-tray-12ab", "quorix-tray-99999999999", "pulse"})
    EXPECT_TRUE(fs::exists(dir / other)) << other;
  remove_dead_tray_folders(root + "/no-such-folder");  // nothing to do, no failure
  fs::remove_all(dir);
}
