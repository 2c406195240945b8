// The update manifest: one JSON document at one URL for every version and
// platform.
//
//   {"version": "0.1.5", "notes": "…", "pub_date": "2026-01-02T03:04:05Z",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "<Base64 of the .minisig text>"},
//                  "windows-x86_64": {…}}}
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "core/semver.h"
#include "updater/minisign.h"

namespace quorix::updater {

struct PlatformPackage {
  std::string url;
  std::string signature;  // Base64 of the signature file's text
};

struct Manifest {
  SemVer version;
  std::string version_text;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, PlatformPackage> platforms;
};

// What `check` offers: the update for this platform, with its signature parsed.
struct Offer {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  std::string url;
  minisign::Signature signature;
};

Result<Manifest> parse_manifest(std::string_view text);

// The version a package's signature vouches for: the one "version:<text>"
// field among the tab- or space-separated fields of its trusted comment
// (which the signature covers). Nothing when there is none, or more than one.
std::optional<std::string> signed_version(const minisign::Signature& signature);

// Refuses a signature that does not vouch for exactly `version`, so that an
// old signed package cannot be offered under a newer number.
Status check_signed_version(const minisign::Signature& signature, const std::string& version);

// The update for `platform` when the manifest's version is strictly newer
// than `current`; nothing when it is the same or older.
Result<std::optional<Offer>> select_update(const Manifest& manifest, const SemVer& current,
                                           const std::string& platform);

// The manifest's key for the platform this program was built for.
std::string current_platform();

// "https://host…" with a host and no blanks or control characters.
bool is_https_url(std::string_view url);

// The channel id in a page's "__CHANNEL__:<id>" argument.
std::optional<std::uint32_t> parse_channel(const json& value);

}  // namespace quorix::updater
