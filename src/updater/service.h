#pragma once

#include <memory>

#include "core/app_context.h"
#include "shell/service.h"

namespace quorix {

// The shell's "updater" service: check, download, install, download_and_install.
std::unique_ptr<ShellService> make_updater_service(const AppContext& context);

}  // namespace quorix
