/*
 * Pins down the access rules that decide which commands a window may call. Most tests read one
 * shared context, built on first use, and ask matching_grants whether a key and a call site yield
 * at least one grant; an empty result means refusal. The resolution test instead copies the
 * manifests and resolves small capabilities of its own, so it can try bad references, denies and
 * remote origins without touching the shared list. The remaining tests fix the wording of refusals
 * and the glob matching of patterns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/app_context.h"

using namespace quorix;

namespace {

// The function-local static is built on the first call and then kept for the whole run, so
// references into it stay valid between tests. Tests must treat it as read-only; one that needs
// other data copies it first.
const AppContext& ctx() {
  static const AppContext c = build_app_context({});
  return c;
}
const AccessList& acl() { return ctx().permissions.access; }

// The ordinary caller: window main, local, with no remote address. It is the default site of
// allowed(), so a test names a site just when the caller matters.
const CallSite kMainLocal{"main", "main", true, ""};

// A call passes when at least one grant matches both the key and the site. An unknown key and a
// known key from the wrong site look the same here: both give an empty list.
bool allowed(const std::string& key, const CallSite& site = kMainLocal) {
  return !matching_grants(acl(), key, site).empty();
}

std::vector<std::string> with_prefix(const std::string& prefix, std::initializer_list<const char*> names) {
  std::vector<std::string> out;
  for (const char* n : names) out.push_back(prefix + n);
  return out;
}

}  // namespace

// Compares the whole list and not samples, so granting or dropping a single command fails this
// test. A deliberate change to the granted commands needs the golden list and the count below
// changed together.
TEST(AccessList, GrantsExactlyTheGoldenKeys) {
  std::vector<std::string> golden = {
      "capture_screen",          "check_mac_audio_permission", "ensure_mac_audio_permission", "google_oauth_id_token",
      "open_mac_audio_settings", "save_to_downloads",          "start_system_audio",          "stop_system_audio"};
  auto add = [&](const std::vector<std::string>& v) { golden.insert(golden.end(), v.begin(), v.end()); };
  add(with_prefix("plugin:app|", {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener",
                                  "remove_listener", "supports_multiple_windows"}));
  add(with_prefix("plugin:event|", {"listen", "unlisten", "emit", "emit_to"}));
  add(with_prefix("plugin:image|", {"new", "from_bytes", "from_path", "rgba", "size"}));
  add(with_prefix("plugin:menu|", {"new",
                                   "append",
                                   "prepend",
                                   "insert",
                                   "remove",
                                   "remove_at",
                                   "items",
                                   "get",
                                   "popup",
                                   "create_default",
                                   "set_as_app_menu",
                                   "set_as_window_menu",
                                   "text",
                                   "set_text",
                                   "is_enabled",
                                   "set_enabled",
                                   "set_accelerator",
                                   "set_as_windows_menu_for_nsapp",
                                   "set_as_help_menu_for_nsapp",
                                   "is_checked",
                                   "set_checked",
                                   "set_icon"}));
  add(with_prefix("plugin:path|", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname",
                                   "basename", "is_absolute"}));
  add(with_prefix("plugin:resources|", {"close"}));
  add(with_prefix("plugin:tray|", {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip",
                                   "set_title", "set_visible", "set_temp_dir_path", "set_icon_as_template",
                                   "set_icon_with_as_template", "set_show_menu_on_left_click"}));
  add(with_prefix("plugin:webview|",
                  {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}));
  add(with_prefix("plugin:window|", {"get_all_windows",
                                     "scale_factor",
                                     "inner_position",
                                     "outer_position",
                                     "inner_size",
                                     "outer_size",
                                     "is_fullscreen",
                                     "is_minimized",
                                     "is_maximized",
                                     "is_focused",
                                     "is_decorated",
                                     "is_resizable",
                                     "is_maximizable",
                                     "is_minimizable",
                                     "is_closable",
                                     "is_visible",
                                     "is_enabled",
                                     "title",
                                     "current_monitor",
                                     "primary_monitor",
                                     "monitor_from_point",
                                     "available_monitors",
                                     "cursor_position",
                                     "theme",
                                     "is_always_on_top",
                                     "activity_name",
                                     "scene_identifier",
                                     "internal_toggle_maximize",
                                     "close",
                                     "hide",
                                     "minimize",
                                     "set_always_on_top",
                                     "set_content_protected",
                                     "set_focus",
                                     "set_position",
                                     "set_size",
                                     "show",
                                     "start_dragging"}));
  add({"plugin:deep-link|get_current", "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
       "plugin:process|exit", "plugin:process|restart"});
  add(with_prefix("plugin:updater|", {"check", "download", "install", "download_and_install"}));
  // The golden names are grouped by plugin for reading, but the comparison further down is by
  // position, so they have to be put in plain string order first.
  std::sort(golden.begin(), golden.end());
  // Checks the golden list itself before it is used: 8 app commands, then 8, 4, 5, 22, 8, 1, 12, 4
  // and 38 by prefix, 5 single keys and 4 for the updater make 119. A name lost or typed twice
  // shows up here.
  ASSERT_EQ(golden.size(), 119u);

  std::vector<std::string> keys;
  for (const auto& [key, grants] : acl().allowed) {
    keys.push_back(key);
    // Must be an ASSERT, because the lines below index grants[0] and an empty list would be read
    // out of bounds.
    ASSERT_EQ(grants.size(), 1u) << key;
    EXPECT_TRUE(grants[0].local) << key;
    // Every key is granted to the window main alone, with no webview named and no scope attached,
    // so a grant that widens to a second window or a pattern fails here with its key.
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(grants[0].webviews.empty()) << key;
    EXPECT_FALSE(grants[0].scope) << key;
  }
  // The collected keys are not sorted here, so this also requires the map to iterate in ascending
  // key order.
  EXPECT_EQ(keys, golden);
  // With no denied entries, a key absent from the allowed map is the sole reason a local call from
  // main gets refused in this configuration.
  EXPECT_TRUE(acl().denied.empty());
  EXPECT_TRUE(acl().command_scopes.empty());
  EXPECT_TRUE(acl().app_commands_tested);
}

// Scopes can hang on a whole service instead of one command. Here opener is the single service
// with one, and its four patterns are compared in order, so reordering them fails too.
TEST(AccessList, OpenerScopeComesFromDefaultUrls) {
  ASSERT_EQ(acl().service_scopes.size(), 1u);
  const AccessScope& s = acl().service_scopes.at("opener");
  std::vector<json> expected = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  EXPECT_EQ(s.allow, expected);
  EXPECT_TRUE(s.deny.empty());
}

// Collecting the names in a set makes the check independent of the map's own order. A manifest
// does not by itself grant anything: global-shortcut is listed here, yet its commands are refused
// in TestOnEachCall.
TEST(AccessList, ManifestMapHasSixteenSources) {
  std::set<std::string> names;
  for (const auto& [name, m] : ctx().permissions.manifests) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"__app-acl__", "core", "core:app", "core:event", "core:image", "core:menu",
                                          "core:path", "core:resources", "core:tray", "core:webview", "core:window",
                                          "deep-link", "global-shortcut", "opener", "process", "updater"}));
  const auto& app = ctx().permissions.manifests.at("__app-acl__");
  // The app's own manifest has no default set, so a capability cannot pick up these commands
  // through a default. Its 8 permissions equal in number the 8 unprefixed commands in the golden
  // list.
  EXPECT_FALSE(app.default_set);
  EXPECT_EQ(app.permissions.size(), 8u);
  EXPECT_EQ(app.permissions.at("allow-save-to-downloads").allowed_commands,
            std::vector<std::string>{"save_to_downloads"});
}

// Each row varies one thing: the command, its spelling or the caller. For example capture_screen
// passes from the local main window, but fails from a remote page in that window, from a local
// window called other, and when written Capture_screen, as keys are case-sensitive.
TEST(AccessList, TestOnEachCall) {
  struct Case {
    std::string key;
    CallSite site;
    bool pass;
  };
  // Same window label as kMainLocal, so a refusal can come just from the call being remote.
  const CallSite remote{"main", "main", false, "https://example.com/"};
  const CallSite other_window{"other", "other", true, ""};
  const Case cases[] = {
      {"plugin:window|set_size", kMainLocal, true},
      {"plugin:window|set_title", kMainLocal, false},
      {"plugin:window|set_min_size", kMainLocal, false},
      {"plugin:global-shortcut|register", kMainLocal, false},
      {"plugin:global-shortcut|unregister_all", kMainLocal, false},
      {"plugin:deep-link|get_current", kMainLocal, true},
      {"plugin:deep-link|register", kMainLocal, false},
      {"plugin:opener|open_url", kMainLocal, true},
      {"plugin:opener|open_path", kMainLocal, false},
      {"plugin:app|app_hide", kMainLocal, false},
      {"plugin:webview|print", kMainLocal, false},
      {"capture_screen", kMainLocal, true},
      {"capture_screen", remote, false},
      {"capture_screen", other_window, false},
      {"Capture_screen", kMainLocal, false},
      {"delete_everything", kMainLocal, false},
      {"check_mac_audio_permission", kMainLocal, true},
      {"plugin:nosuch|thing", kMainLocal, false},
  };
  for (const auto& c : cases) EXPECT_EQ(allowed(c.key, c.site), c.pass) << c.key << " from " << c.site.window_label;
}

TEST(AccessList, RefusalTexts) {
  EXPECT_EQ(not_allowed_text("plugin:window|set_title"), "Command plugin:window|set_title not allowed by ACL");
  EXPECT_EQ(not_found_text("check_mac_audio_permission"), "Command check_mac_audio_permission not found");
  EXPECT_EQ(plugin_not_found_text("nosuch"), "plugin nosuch not found");
}

TEST(AccessList, RefusalsQuoteAShortPrefixOfTheNameWithEveryCharacterVisible) {
  const std::string prefix(80, 'a');
  // The limit counts bytes: 79 letters plus a two-byte character are 80 characters but 81 bytes,
  // so the last character is dropped whole and the ellipsis takes its place. Exactly 80 letters
  // stay uncut. The name with a NUL needs its explicit length of 8, otherwise the string would end
  // after "bad".
  const std::pair<std::string, std::string> cases[] = {
      {std::string(5 * 1024 * 1024, 'a'), prefix + "\u2026"},
      {std::string(80, 'a'), prefix},
      {std::string(79, 'a') + "\xc3\xa9", std::string(79, 'a') + "\u2026"},  // no character cut in two
      {std::string("bad\0name", 8), "bad\\u0000name"},
      {"line\nbreak\x1b[0m", "line\\u000abreak\\u001b[0m"},
  };
  for (const auto& [name, quoted] : cases) {
    EXPECT_EQ(not_allowed_text(name), "Command " + quoted + " not allowed by ACL") << quoted;
    EXPECT_EQ(not_found_text(name), "Command " + quoted + " not found") << quoted;
    EXPECT_EQ(plugin_not_found_text(name), "plugin " + quoted + " not found") << quoted;
  }
}

// Runs three capabilities through the resolver: one naming a permission that does not exist, one
// mixing a default set with a deny, and one for remote pages only.
TEST(AccessList, ResolutionRejectsUnknownReferencesAndHonoursDenies) {
  ManifestMap m = ctx().permissions.manifests;
  Capability cap{{"main"}, {}, true, {}, {"core:window:allow-nothing"}};
  auto bad = resolve_access_list(m, cap);
  ASSERT_FALSE(bad.ok());
  // The error has to name the unknown permission, so that a typing mistake in a capability can be
  // found.
  EXPECT_NE(bad.error().find("allow-nothing"), std::string::npos);

  // The default set grants both title and theme. Adding deny-title must take away title alone,
  // which the theme check below confirms.
  cap.permissions = {"core:window:default", "core:window:deny-title"};
  auto list = resolve_access_list(m, cap);
  ASSERT_TRUE(list.ok());
  EXPECT_TRUE(matching_grants(list.value(), "plugin:window|title", kMainLocal).empty());
  EXPECT_FALSE(matching_grants(list.value(), "plugin:window|theme", kMainLocal).empty());

  cap = Capability{{"main-*"}, {}, false, {"https://*.example.com/*"}, {"allow-capture-screen"}};
  list = resolve_access_list(m, cap);
  ASSERT_TRUE(list.ok());
  EXPECT_FALSE(
      matching_grants(list.value(), "capture_screen", {"main-2", "", false, "https://a.example.com/x"}).empty());
  // A capability for remote pages gives nothing to local code, even in a window whose label
  // matches.
  EXPECT_TRUE(matching_grants(list.value(), "capture_screen", {"main-2", "", true, ""}).empty());
  EXPECT_TRUE(matching_grants(list.value(), "capture_screen", {"main-2", "", false, "https://evil.com/"}).empty());
}

// A pattern has to cover the whole text, so main does not match main2. The star may stand for
// nothing at all, while the question mark takes exactly one character.
TEST(Glob, Matches) {
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_TRUE(glob_match("m?in*", "main-x"));
  EXPECT_FALSE(glob_match("https://*", "http://x"));
  // A '*' of the pattern facing a '*' of the text is still a wildcard.
  EXPECT_TRUE(glob_match("*a", "*ba"));
  EXPECT_TRUE(glob_match("https://*", "https://*.example.com/"));
  // The question mark takes the first star of the text, the pattern's star takes "*a", and the
  // final b matches b.
  EXPECT_TRUE(glob_match("?*b", "**ab"));
}
