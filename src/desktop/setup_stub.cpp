/*
 * Provides the setup hook and both service factories with no desktop integration: setup_app
 * succeeds without touching the app, and the services answer their calls with errors. These
 * definitions have the same signatures as those in setup.cpp and the platform sources, so a
 * program can link only one of them.
 */
#include "desktop/setup.h"

namespace quorix {
namespace {
class NoTray : public TrayService {
 public:
  Status build(const std::string&, const Image&, const std::string&, const std::vector<MenuItem>&,
               MenuEventHandler) override {
    return Error{"tray is not built yet"};
  }
};
class NoShortcuts : public GlobalShortcutService {
 public:
  Result<Shortcut> parse(const std::string&) override { return Error{"shortcuts are not built yet"}; }
  Status register_shortcut(const Shortcut&, ShortcutHandler) override {
    return Error{"shortcuts are not built yet"};
  }
};
}  // namespace

Status setup_app(AppHandle&) { return Status{}; }
std::unique_ptr<TrayService> make_tray_service(AppHandle&) { return std::make_unique<NoTray>(); }
std::unique_ptr<GlobalShortcutService> make_global_shortcut_service(AppHandle&) {
  return std::make_unique<NoShortcuts>();
}
}  // namespace quorix
