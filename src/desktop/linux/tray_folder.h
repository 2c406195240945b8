// The folder under the user's runtime directory where a process puts its tray
// icon's image: one per process, named after its id.
#pragma once

#include <string>
#include <sys/types.h>

namespace quorix {

std::string tray_folder(const std::string& runtime_dir, pid_t pid);

// Removes the tray folders under `runtime_dir` whose process has ended (left
// behind by a process that was killed or crashed). Folders of running
// processes, and everything else, stay.
void remove_dead_tray_folders(const std::string& runtime_dir);

}  // namespace quorix
