/*
 * Compares the built-in configuration with literal values: product identity, the single window,
 * the settings of the services and the default icon. The context is built in memory and inspected
 * field by field; the first test obtains it through context_thread_main, the others through
 * build_app_context. A deliberate change to the configuration has to be repeated here. The last
 * test covers the URL parser on its own.
 */
#include <gtest/gtest.h>

#include "core/app_context.h"
#include "core/base64.h"

using namespace quorix;

TEST(AppConfig, IdentityAndPackage) {
  AppContext c = context_thread_main({});
  EXPECT_EQ(c.config.product_name, "Quorix AI");
  EXPECT_EQ(c.config.version, "0.1.4");
  EXPECT_EQ(c.config.identifier, "dev.ovizezar.uvevaza");
  EXPECT_FALSE(c.config.csp);
  EXPECT_EQ(c.package.name, "Quorix AI");
  EXPECT_EQ(c.package.version.to_string(), "0.1.4");
  EXPECT_TRUE(c.package.version.pre.empty());
  EXPECT_EQ(c.package.authors, "Quorix AI");
  EXPECT_EQ(c.package.description, "Quorix AI — floating interview copilot overlay");
  EXPECT_EQ(c.package.package_name, "desktop");
  EXPECT_EQ(c.config.frontend_dist, "../dist");
  EXPECT_EQ(c.config.dev_url.scheme, "http");
  EXPECT_EQ(c.config.dev_url.port, 1420);
  EXPECT_EQ(c.config.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                                      "icons/icon.ico"}));
}

TEST(AppConfig, TheOneWindow) {
  AppContext c = build_app_context({});
  ASSERT_EQ(c.config.windows.size(), 1u);
  const WindowConfig& w = c.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Quorix AI");
  EXPECT_EQ(w.width, 420);
  EXPECT_EQ(w.height, 640);
  EXPECT_EQ(w.min_width, 360);
  EXPECT_EQ(w.min_height, 420);
  // Minimum sizes are set, but maximum sizes and a start position are left empty, which is
  // different from zero.
  EXPECT_FALSE(w.max_width);
  EXPECT_FALSE(w.max_height);
  EXPECT_FALSE(w.x);
  // The flags are joined, so a failure here means that at least one of them has changed.
  EXPECT_TRUE(w.center && w.transparent && w.always_on_top && w.visible_on_all_workspaces && w.content_protected);
  EXPECT_FALSE(w.decorations || w.skip_taskbar || w.fullscreen || w.maximized || w.always_on_bottom);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.visible && w.focus && w.shadow);
  EXPECT_FALSE(w.zoom_hotkeys_enabled || w.use_https_scheme || w.incognito);
  // The lookup returns a pointer into the configuration, not a copy, so it is usable only while
  // the context lives. An unknown label gives null.
  EXPECT_EQ(c.window("main"), &c.config.windows[0]);
  EXPECT_EQ(c.window("other"), nullptr);
}

TEST(AppConfig, ServicesSettings) {
  AppContext c = build_app_context({});
  EXPECT_EQ(c.plugin_config("deep-link"), json::parse(R"({"desktop":{"schemes":["ravuridi"]}})"));
  // Services without settings give a JSON null and not an error.
  for (const char* none : {"opener", "global-shortcut", "process"}) EXPECT_TRUE(c.plugin_config(none).is_null());
  json updater = c.plugin_config("updater");
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  std::string endpoint = updater["endpoints"][0];
  // rfind with position 0 looks only at the start, so this is a prefix test.
  EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
  // The expected ending is 22 characters long; the two must be changed together.
  EXPECT_EQ(endpoint.substr(endpoint.size() - 22), "/downloads/latest.json");
  std::string pubkey = updater["pubkey"];
  EXPECT_EQ(pubkey.size(), 152u);
  // The configured key is base64 text around a whole key file, so it is decoded once and
  // recognised by the file's first words. Its 152 characters decode to between 112 and 114 bytes,
  // depending on padding.
  auto file = base64_decode(pubkey);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->rfind("untrusted comment:", 0), 0u);
}

TEST(AppConfig, DefaultIcon) {
  AppContext c = build_app_context({});
  ASSERT_TRUE(c.default_window_icon);
  EXPECT_EQ(c.default_window_icon->width, 32u);
  EXPECT_EQ(c.default_window_icon->height, 32u);
  // 32 by 32 pixels at 4 bytes each make 4096. The size is asserted first because the loop below
  // indexes up to that number.
  ASSERT_EQ(c.default_window_icon->rgba.size(), 4096u);
  // Every fourth byte from index 3 is an alpha value, so this requires a fully opaque icon.
  for (std::size_t i = 3; i < 4096; i += 4) ASSERT_EQ(c.default_window_icon->rgba[i], 255) << i;
  EXPECT_FALSE(c.app_icon);
  EXPECT_FALSE(c.tray_icon);
}

TEST(Url, Parses) {
  auto u = parse_url("http://localhost:1420/");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->host, "localhost");
  EXPECT_EQ(u->path, "/");
  // Refused in turn: no scheme, an empty host, a port above 65535 and a port that is not a number.
  for (const char* bad : {"localhost:1420", "http://", "http://h:99999/", "http://h:x/"})
    EXPECT_FALSE(parse_url(bad)) << bad;
}
