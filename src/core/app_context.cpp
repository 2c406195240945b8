/*
 * Turns compiled-in configuration, permission and icon constants into an AppContext, and answers
 * lookups on it. The build parses the configuration, hands its window objects to window_from and
 * the development address to parse_url, then fills in package data, permissions and icon. Order
 * matters twice: the version text is stored before it is parsed, and the manifests are loaded
 * before the capability is resolved against them. A failing step throws, so no half-filled context
 * is returned.
 */
#include "core/app_context.h"

#include <stdexcept>

namespace quorix {

std::optional<Url> parse_url(const std::string& text) {
  auto sep = text.find("://");
  if (sep == std::string::npos || sep == 0) return std::nullopt;
  Url u;
  u.scheme = text.substr(0, sep);
  std::string rest = text.substr(sep + 3);
  auto slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  u.path = slash == std::string::npos ? "/" : rest.substr(slash);
  auto colon = authority.rfind(':');
  if (colon != std::string::npos) {
    std::string port = authority.substr(colon + 1);
    // The five-digit limit keeps std::stoi from overflowing; values from 65536 to 99999 pass here
    // and are turned down by the range check below.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    u.port = std::stoi(port);
    if (*u.port > 65535) return std::nullopt;
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return std::nullopt;
  u.host = authority;
  return u;
}

// The pointer refers into config.windows and is valid only while that vector is left unchanged.
// With duplicate labels the first window wins.
const WindowConfig* AppContext::window(const std::string& label) const {
  for (const auto& w : config.windows)
    if (w.label == label) return &w;
  return nullptr;
}

json AppContext::plugin_config(const std::string& service) const {
  auto it = config.plugins.find(service);
  return it == config.plugins.end() ? json() : *it;
}

namespace {

// Null counts as missing. The contains test must come first, because operator[] on a const object
// requires the key to exist. A value that is not a number throws.
std::optional<double> opt_number(const json& j, const char* key) {
  if (!j.contains(key) || j[key].is_null()) return std::nullopt;
  return j[key].get<double>();
}

// Only the label is mandatory. A default applies when its key is absent; a key present with an
// unsuitable type, null included, throws instead.
WindowConfig window_from(const json& w) {
  WindowConfig c;
  c.label = w.at("label").get<std::string>();
  c.create = w.value("create", true);
  c.url = w.value("url", "index.html");
  c.title = w.value("title", "");
  // The default's type decides the type read, so it is written as a double: with a plain 800, a
  // width of 1024.5 would be cut to 1024.
  c.width = w.value("width", 800.0);
  c.height = w.value("height", 600.0);
  c.min_width = opt_number(w, "minWidth");
  c.min_height = opt_number(w, "minHeight");
  c.max_width = opt_number(w, "maxWidth");
  c.max_height = opt_number(w, "maxHeight");
  c.x = opt_number(w, "x");
  c.y = opt_number(w, "y");
  c.center = w.value("center", false);
  c.resizable = w.value("resizable", true);
  c.maximizable = w.value("maximizable", true);
  c.minimizable = w.value("minimizable", true);
  c.closable = w.value("closable", true);
  c.fullscreen = w.value("fullscreen", false);
  c.maximized = w.value("maximized", false);
  c.visible = w.value("visible", true);
  c.focus = w.value("focus", true);
  c.focusable = w.value("focusable", true);
  c.transparent = w.value("transparent", false);
  c.decorations = w.value("decorations", true);
  c.shadow = w.value("shadow", true);
  c.always_on_top = w.value("alwaysOnTop", false);
  c.always_on_bottom = w.value("alwaysOnBottom", false);
  c.visible_on_all_workspaces = w.value("visibleOnAllWorkspaces", false);
  c.content_protected = w.value("contentProtected", false);
  c.skip_taskbar = w.value("skipTaskbar", false);
  c.drag_drop_enabled = w.value("dragDropEnabled", true);
  c.zoom_hotkeys_enabled = w.value("zoomHotkeysEnabled", false);
  c.use_https_scheme = w.value("useHttpsScheme", false);
  c.incognito = w.value("incognito", false);
  c.browser_extensions_enabled = w.value("browserExtensionsEnabled", false);
  c.autofill = w.value("autofill", true);
  return c;
}

}  // namespace

AppContext build_app_context(EmbeddedAssets assets) {
  const json config = json::parse(compiled::kAppConfig);
  AppContext ctx;
  AppConfig& c = ctx.config;
  // Identity.
  c.product_name = config.at("productName").get<std::string>();
  c.version = config.at("version").get<std::string>();
  c.identifier = config.at("identifier").get<std::string>();
  // Windows.
  for (const auto& w : config.at("app").at("windows")) c.windows.push_back(window_from(w));
  // Build settings.
  auto dev = parse_url(config.at("build").at("devUrl").get<std::string>());
  if (!dev) throw std::runtime_error("malformed development server URL");
  c.dev_url = *dev;
  c.frontend_dist = config.at("build").at("frontendDist").get<std::string>();
  c.bundle_icons = config.at("bundle").at("icon").get<std::vector<std::string>>();
  // Services' settings, in the order the configuration gives them.
  c.plugins = config.at("plugins");
  // The key itself must exist, since at() throws otherwise; an explicit null leaves c.csp unset.
  const json& csp = config.at("app").at("security").at("csp");
  if (!csp.is_null()) c.csp = csp.get<std::string>();
  // Embedded front end.
  ctx.assets = std::move(assets);
  // Package information.
  const json& pkg = config.at("package");
  ctx.package.name = pkg.at("name").get<std::string>();
  auto version = SemVer::parse(c.version);
  if (!version) throw std::runtime_error("malformed version " + c.version);
  ctx.package.version = *version;
  ctx.package.authors = pkg.at("authors").get<std::string>();
  ctx.package.description = pkg.at("description").get<std::string>();
  ctx.package.package_name = pkg.at("packageName").get<std::string>();
  // Permission data.
  ctx.permissions.manifests =
      load_manifests(json::parse(compiled::kShellPermissions), json::parse(compiled::kAppPermissions));
  // References in the capability are looked up in the manifests just loaded, and an unknown one
  // comes back as an error that stops the build.
  auto access = resolve_access_list(ctx.permissions.manifests, load_capability(json::parse(compiled::kCapability)));
  if (!access) throw std::runtime_error("capability: " + access.error());
  ctx.permissions.access = std::move(access).value();
  // Icons: the default window icon only.
  Image icon;
  icon.width = icon.height = 32;
  // 32 x 32 pixels at 4 bytes each make 4096 bytes, the declared array length. Changing the icon
  // size means changing both.
  icon.rgba.assign(compiled::kDefaultIconRgba, compiled::kDefaultIconRgba + sizeof(compiled::kDefaultIconRgba));
  ctx.default_window_icon = std::move(icon);
  return ctx;
}

AppContext context_thread_main(EmbeddedAssets assets) { return build_app_context(std::move(assets)); }

}  // namespace quorix
