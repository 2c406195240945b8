// Permission manifests, the capability and the access list resolved from them,
// and the test the shell makes on every command call from a page.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace quorix {

struct Permission {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<json>> allowed_scope;
  std::optional<std::vector<json>> denied_scope;
};

struct PermissionSet {
  std::string identifier;
  std::vector<std::string> members;  // "allow-x" (same manifest) or "manifest:identifier"
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
};

using ManifestMap = std::map<std::string, PermissionManifest>;

struct Capability {
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local = false;
  std::vector<std::string> remote_urls;
  std::vector<std::string> permissions;
};

struct CommandGrant {
  bool local = true;  // false: remote, with url_pattern
  std::string url_pattern;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<std::uint32_t> scope;
};

struct AccessScope {
  std::vector<json> allow;
  std::vector<json> deny;
};

struct AccessList {
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<std::uint32_t, AccessScope> command_scopes;
  std::map<std::string, AccessScope> service_scopes;
  bool app_commands_tested = false;
};

struct PermissionData {
  ManifestMap manifests;
  AccessList access;
};

// Name of the application's own manifest.
inline constexpr const char* kAppManifest = "__app-acl__";

// "save_to_downloads" -> "allow-save-to-downloads".
std::string permission_id(const std::string& prefix, const std::string& command);

// Builds the manifests from the shell's compact description (per manifest:
// "commands", optional "scopes" and "default") and the application's command list.
ManifestMap load_manifests(const json& shell_manifests, const json& app_manifest);
Capability load_capability(const json& capability);

// Expands the capability into the access list. Unknown references are errors.
Result<AccessList> resolve_access_list(const ManifestMap& manifests, const Capability& capability);

// The key a page uses for a command of a manifest: bare for the application,
// "plugin:<area or service>|<command>" otherwise.
std::string command_key(const std::string& manifest, const std::string& command);

struct CallSite {
  std::string window_label;
  std::string webview_label;
  bool local = false;
  std::string url;  // for remote pages
};

// The grants that let this call through (empty: refused).
std::vector<CommandGrant> matching_grants(const AccessList& access, const std::string& key, const CallSite& site);

// Glob over labels and URLs: '*' matches any run, '?' one character.
bool glob_match(const std::string& pattern, const std::string& text);

std::string not_allowed_text(const std::string& key);        // "Command {} not allowed by ACL"
std::string not_found_text(const std::string& key);          // "Command {} not found"
std::string plugin_not_found_text(const std::string& name);  // "plugin {} not found"

}  // namespace quorix
