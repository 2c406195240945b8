// Handing a verified installer to the system.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace quorix::updater {

// The folder under which installers are written when the settings name none:
// the user's cache folder for this program. On Linux without a usable home,
// a folder of this user's own in the system's temp folder, "quorix-<uid>",
// made with `make` when it is missing; one of that name that belongs to
// somebody else, or that others may write into, is never used: with `make`
// a fresh private folder is made instead, without it there is none.
Result<std::string> default_install_dir(const std::string& identifier, bool make);

// Removes the installers that earlier runs wrote into `base_dir` (the
// folders `write_and_start_installer` makes there) and nothing else. One
// that cannot be removed (an installer still running, on Windows) stays
// until a later start.
void remove_earlier_installers(const std::string& base_dir);

// Writes `installer` (already verified) into a new folder under `base_dir`
// that only this user can reach, as a file only this user can run, and
// starts it detached. Returns the installer's path. On failure nothing
// is left behind.
Result<std::string> write_and_start_installer(const std::string& base_dir, std::string_view installer);

}  // namespace quorix::updater
