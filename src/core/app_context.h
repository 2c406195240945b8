// The compiled-in application context: configuration, package information,
// embedded front end, default window icon and permission data. Built once at
// start-up on a thread of its own, read-only afterwards.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/acl.h"
#include "core/assets.h"
#include "core/json.h"
#include "core/semver.h"
#include "core/services.h"

namespace quorix {

struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url;  // page of the embedded front end
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false;
  bool visible = true, focus = true, focusable = true;
  bool transparent = false;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false, always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool use_https_scheme = false;
  bool incognito = false;
  bool browser_extensions_enabled = false;
  bool autofill = true;
};

struct Url {
  std::string scheme, host, path;
  std::optional<int> port;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> csp;
  std::vector<WindowConfig> windows;
  Url dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  json plugins = json::object();  // service name -> its settings
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
  EmbeddedAssets assets;
  std::optional<Image> default_window_icon;
  std::optional<Image> app_icon;
  std::optional<Image> tray_icon;
  PermissionData permissions;

  const WindowConfig* window(const std::string& label) const;
  // Settings of a service, or null JSON when it has none.
  json plugin_config(const std::string& service) const;
};

// Builds the context from compiled-in constants only. Throws on a malformed
// constant (the start-up thread then ends abnormally).
AppContext build_app_context(EmbeddedAssets assets);

// Body of the start-up thread.
AppContext context_thread_main(EmbeddedAssets assets);

// Parses "scheme://host[:port]/path".
std::optional<Url> parse_url(const std::string& text);

// Compiled-in texts and bytes (generated at build time).
namespace compiled {
extern const char* const kAppConfig;
extern const char* const kShellPermissions;
extern const char* const kAppPermissions;
extern const char* const kCapability;
extern const unsigned char kDefaultIconRgba[4096];
}  // namespace compiled

}  // namespace quorix
