#pragma once

#include <memory>

#include "core/app_handle.h"
#include "core/result.h"

namespace quorix {

// The setup hook: runs once on the main thread when the window "main" exists.
Status setup_app(AppHandle& app);

// The platform's tray and global-shortcut services.
std::unique_ptr<TrayService> make_tray_service(AppHandle& app);
std::unique_ptr<GlobalShortcutService> make_global_shortcut_service(AppHandle& app);

}  // namespace quorix
