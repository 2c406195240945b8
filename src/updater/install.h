// Handing a verified installer to the system.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace quorix::updater {

// The folder under which installers are written when the settings name none:
// the user's cache folder for this program.
std::string default_install_dir(const std::string& identifier);

// Writes `installer` (already verified) into a new folder under `base_dir`
// that only this user can reach, as a file only this user can run, and
// starts it detached. Returns the installer's path. On failure nothing
// is left behind.
Result<std::string> write_and_start_installer(const std::string& base_dir, std::string_view installer);

}  // namespace quorix::updater
