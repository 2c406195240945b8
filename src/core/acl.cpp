/*
 * Decides which commands a page may call. JSON descriptions become manifests of named permissions,
 * and a capability says which of them are granted and to whom. Resolving the two gives an access
 * list with allowed and denied grants under a key for each command. A call is then checked by
 * looking up its key and comparing the grants with the page's origin and labels. Keys must be
 * formed as command_key forms them, or the lookup finds nothing.
 */
#include "core/acl.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace quorix {

// Only the part after the prefix is rewritten: "allow" and "save_to_downloads" give
// "allow-save-to-downloads".
std::string permission_id(const std::string& prefix, const std::string& command) {
  std::string id = prefix + "-" + command;
  std::replace(id.begin() + static_cast<std::ptrdiff_t>(prefix.size()), id.end(), '_', '-');
  return id;
}

namespace {

// A name as a refusal quotes it: at most its first 80 bytes, never cutting a
// character in two, with "…" when cut, and control characters written out
// so that none can end or garble the text.
std::string quoted(const std::string& name) {
  constexpr std::size_t kLimit = 80;
  std::size_t end = name.size();
  if (end > kLimit) {
    // Steps back while the first byte to be cut is a UTF-8 continuation byte. A two-byte character
    // at bytes 79 and 80 moves `end` from 80 to 79, which drops it whole.
    end = kLimit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  }
  std::string out;
  for (std::size_t i = 0; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (end < name.size()) out += "\u2026";
  return out;
}

}  // namespace

std::string not_allowed_text(const std::string& key) { return "Command " + quoted(key) + " not allowed by ACL"; }
std::string not_found_text(const std::string& key) { return "Command " + quoted(key) + " not found"; }
std::string plugin_not_found_text(const std::string& name) { return "plugin " + quoted(name) + " not found"; }

namespace {

// Gives each command an allow- and a deny- permission. Neither has any effect until a capability
// refers to it, directly or through a default set.
PermissionManifest command_manifest(const std::vector<std::string>& commands) {
  PermissionManifest m;
  for (const auto& c : commands) {
    Permission allow{permission_id("allow", c), {c}, {}, std::nullopt, std::nullopt};
    Permission deny{permission_id("deny", c), {}, {c}, std::nullopt, std::nullopt};
    m.permissions.emplace(allow.identifier, allow);
    m.permissions.emplace(deny.identifier, deny);
  }
  return m;
}

}  // namespace

ManifestMap load_manifests(const json& shell_manifests, const json& app_manifest) {
  ManifestMap map;
  for (const auto& [name, desc] : shell_manifests.items()) {
    std::vector<std::string> commands = desc.value("commands", std::vector<std::string>{});
    PermissionManifest m = command_manifest(commands);
    if (desc.contains("scopes")) {
      for (const auto& [id, scope] : desc["scopes"].items()) {
        Permission p{id, {}, {}, std::nullopt, std::nullopt};
        if (scope.contains("allow")) p.allowed_scope = scope["allow"].get<std::vector<json>>();
        if (scope.contains("deny")) p.denied_scope = scope["deny"].get<std::vector<json>>();
        // emplace keeps an existing entry, so a scope whose id equals a generated permission's
        // does not replace it.
        m.permissions.emplace(id, p);
      }
    }
    if (desc.contains("default")) {
      PermissionSet set{"default", {}};
      std::set<std::string> known(commands.begin(), commands.end());
      for (const auto& entry : desc["default"]) {
        std::string ref = entry.get<std::string>();
        // A member that is a command of this manifest stands for its allow- permission. Other
        // members are kept as written and are looked up only when the set is expanded.
        set.members.push_back(known.count(ref) ? permission_id("allow", ref) : ref);
      }
      m.default_set = set;
    }
    map.emplace(name, std::move(m));
  }
  // The application's manifest: one allow- permission a command, no deny-, no default set.
  PermissionManifest app;
  for (const auto& c : app_manifest.at("commands")) {
    std::string cmd = c.get<std::string>();
    Permission allow{permission_id("allow", cmd), {cmd}, {}, std::nullopt, std::nullopt};
    app.permissions.emplace(allow.identifier, allow);
  }
  map.emplace(kAppManifest, std::move(app));
  return map;
}

// Missing keys fall back to empty lists and local = false, so a capability grants only what it
// spells out.
Capability load_capability(const json& c) {
  Capability cap;
  cap.windows = c.value("windows", std::vector<std::string>{});
  cap.webviews = c.value("webviews", std::vector<std::string>{});
  cap.local = c.value("local", false);
  if (c.contains("remote")) cap.remote_urls = c["remote"].value("urls", std::vector<std::string>{});
  cap.permissions = c.value("permissions", std::vector<std::string>{});
  return cap;
}

// Application commands keep their bare name. Others lose a leading "core:" from the manifest, so
// "core:window" and "close" give "plugin:window|close".
std::string command_key(const std::string& manifest, const std::string& command) {
  if (manifest == kAppManifest) return command;
  std::string service = manifest.rfind("core:", 0) == 0 ? manifest.substr(5) : manifest;
  return "plugin:" + service + "|" + command;
}

namespace {

// Flattens permission references into `out`. The pointers in it lead into `manifests`, which must
// outlive the resolver.
struct Resolver {
  const ManifestMap& manifests;
  std::vector<std::pair<std::string, const Permission*>> out;
  std::string error;

  // `ref` is "id" within `current`, or "manifest:id"; "manifest:default" (or
  // a bare manifest name that only has a default set) is its default set.
  bool expand(const std::string& current, const std::string& ref, int depth) {
    // A default set can name other default sets, even itself, so the depth limit is what ends a
    // cycle.
    if (depth > 16) return fail("permission set nesting too deep at " + ref);
    std::string manifest = current;
    std::string id = ref;
    // Splits at the last colon because a manifest name may hold one: "core:window:allow-close"
    // gives "core:window" and "allow-close".
    auto colon = ref.rfind(':');
    if (colon != std::string::npos) {
      manifest = ref.substr(0, colon);
      id = ref.substr(colon + 1);
    }
    auto m = manifests.find(manifest);
    if (m == manifests.end()) return fail("unknown permission manifest " + manifest);
    if (id == "default") {
      if (!m->second.default_set) return fail(manifest + " has no default set");
      for (const auto& member : m->second.default_set->members)
        if (!expand(manifest, member, depth + 1)) return false;
      return true;
    }
    auto p = m->second.permissions.find(id);
    if (p == m->second.permissions.end()) return fail("unknown permission " + ref);
    out.emplace_back(manifest, &p->second);
    return true;
  }
  bool fail(std::string e) {
    error = std::move(e);
    return false;
  }
};

}  // namespace

// One reference that cannot be resolved fails the whole list, so no partly built list is returned.
Result<AccessList> resolve_access_list(const ManifestMap& manifests, const Capability& capability) {
  Resolver r{manifests, {}, {}};
  for (const auto& ref : capability.permissions) {
    // A bare identifier names a permission of the application's manifest.
    bool qualified = ref.find(':') != std::string::npos;
    if (!r.expand(qualified ? std::string{} : std::string(kAppManifest), ref, 0)) return Error{r.error};
  }
  AccessList list;
  auto grants_for = [&]() {
    std::vector<CommandGrant> grants;
    // Local pages get one grant and each remote URL another: a local capability with two URLs adds
    // three grants per command.
    if (capability.local) grants.push_back(CommandGrant{true, {}, capability.windows, capability.webviews, {}});
    for (const auto& url : capability.remote_urls)
      grants.push_back(CommandGrant{false, url, capability.windows, capability.webviews, {}});
    return grants;
  };
  for (const auto& [manifest, perm] : r.out) {
    for (const auto& cmd : perm->allowed_commands) {
      // The key is created even when there are no grants to add, so an entry may hold an empty
      // list.
      auto& v = list.allowed[command_key(manifest, cmd)];
      for (auto& g : grants_for()) v.push_back(g);
    }
    for (const auto& cmd : perm->denied_commands) {
      auto& v = list.denied[command_key(manifest, cmd)];
      for (auto& g : grants_for()) v.push_back(g);
    }
    // Only a permission that names no commands adds its scope to the service as a whole.
    if (perm->allowed_commands.empty() && perm->denied_commands.empty() &&
        (perm->allowed_scope || perm->denied_scope)) {
      std::string service = manifest.rfind("core:", 0) == 0 ? manifest.substr(5) : manifest;
      auto& scope = list.service_scopes[service];
      if (perm->allowed_scope)
        scope.allow.insert(scope.allow.end(), perm->allowed_scope->begin(), perm->allowed_scope->end());
      if (perm->denied_scope)
        scope.deny.insert(scope.deny.end(), perm->denied_scope->begin(), perm->denied_scope->end());
    }
  }
  // The same permission reached twice through different sets grants once.
  for (auto* table : {&list.allowed, &list.denied}) {
    for (auto& [key, grants] : *table) {
      std::vector<CommandGrant> unique;
      for (auto& g : grants) {
        // Grants are equal only if all the compared fields agree. The first of each stays, so the
        // order is kept.
        bool seen = std::any_of(unique.begin(), unique.end(), [&](const CommandGrant& u) {
          return u.local == g.local && u.url_pattern == g.url_pattern && u.windows == g.windows &&
                 u.webviews == g.webviews && u.scope == g.scope;
        });
        if (!seen) unique.push_back(g);
      }
      grants = std::move(unique);
    }
  }
  list.app_commands_tested = manifests.count(kAppManifest) > 0;
  return list;
}

// Matches the whole text byte by byte: '*' takes any run, even an empty one, and '?' exactly one
// byte.
bool glob_match(const std::string& pattern, const std::string& text) {
  std::size_t p = 0, t = 0, star = std::string::npos, mark = 0;
  while (t < text.size()) {
    // A '*' is a wildcard whatever it faces, a '*' of the text included.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      // On a mismatch the last '*' takes one more byte and matching resumes after it. With "a*bc"
      // and "abbc", 'c' fails against the second 'b', so the star takes the first 'b' and the rest
      // matches.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Anything left in the pattern other than stars means the text ended too early.
  return p == pattern.size();
}

// Returns the grants that cover this call; an empty result means that it is not allowed.
std::vector<CommandGrant> matching_grants(const AccessList& access, const std::string& key, const CallSite& site) {
  auto fits = [&](const CommandGrant& g) {
    // A local grant fits only local pages, and a URL pattern only remote ones, even if it would
    // match a local page's URL.
    bool context = g.local ? site.local : (!site.local && glob_match(g.url_pattern, site.url));
    if (!context) return false;
    bool webview = std::any_of(g.webviews.begin(), g.webviews.end(),
                               [&](const std::string& p) { return glob_match(p, site.webview_label); });
    bool window = std::any_of(g.windows.begin(), g.windows.end(),
                              [&](const std::string& p) { return glob_match(p, site.window_label); });
    // Either label is enough. With both lists empty the grant fits no call.
    return webview || window;
  };
  auto denied = access.denied.find(key);
  // One fitting denial outweighs every allowed grant, so it is tested first.
  if (denied != access.denied.end() && std::any_of(denied->second.begin(), denied->second.end(), fits)) return {};
  std::vector<CommandGrant> out;
  auto it = access.allowed.find(key);
  if (it == access.allowed.end()) return out;
  for (const auto& g : it->second)
    if (fits(g)) out.push_back(g);
  return out;
}

}  // namespace quorix
