/*
 * Turns the text of an update manifest into a checked structure and decides whether it holds an
 * update for this program. parse_manifest validates the shape and leaves signatures as undecoded
 * text. select_update then compares versions, finds the platform's package, checks its URL,
 * decodes its signature and requires the signature's trusted comment to name the offered version.
 * That comment is only read here, not verified, so an Offer still depends on the signature check
 * made at download. parse_channel stands apart and reads a channel id from a JSON value.
 */
#include "updater/manifest.h"

#include <cctype>
#include <limits>

namespace quorix::updater {
namespace {

Error malformed(const std::string& what) { return Error{"the update manifest is malformed: " + what}; }

Result<std::optional<std::string>> optional_text(const json& doc, const char* key) {
  // The contains test must come first, since operator[] on a const json may not be given a missing
  // key. Absent and null both yield an empty optional, while an empty string counts as a value.
  if (!doc.contains(key) || doc[key].is_null()) return std::optional<std::string>{};
  if (!doc[key].is_string()) return malformed(std::string("\"") + key + "\" is not a text");
  return std::optional<std::string>{doc[key].get<std::string>()};
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view text) {
  // The `false` turns exceptions off: bad text yields a discarded value, tested on the next line.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) return malformed("it is not JSON");
  if (!doc.is_object()) return malformed("it is not a JSON object");

  Manifest m;
  if (!doc.contains("version") || !doc["version"].is_string()) return malformed("\"version\" is missing");
  m.version_text = doc["version"].get<std::string>();
  auto version = SemVer::parse(m.version_text);
  if (!version) return malformed("\"" + m.version_text + "\" is not a semantic version");
  m.version = *version;

  auto notes = optional_text(doc, "notes");
  if (!notes) return Error{notes.error()};
  m.notes = notes.value();
  auto date = optional_text(doc, "pub_date");
  if (!date) return Error{date.error()};
  m.pub_date = date.value();

  if (!doc.contains("platforms") || !doc["platforms"].is_object()) return malformed("\"platforms\" is missing");
  for (const auto& [name, entry] : doc["platforms"].items()) {
    // One bad entry rejects the whole manifest, even when it belongs to another platform.
    if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string() || !entry.contains("signature") ||
        !entry["signature"].is_string())
      return malformed("the platform \"" + name + "\" needs a \"url\" and a \"signature\"");
    m.platforms[name] = {entry["url"].get<std::string>(), entry["signature"].get<std::string>()};
  }
  return m;
}

// Splits the trusted comment at spaces and tabs and returns what follows "version:" in the field
// that starts with it: "timestamp:5 version:1.2.0" gives "1.2.0". No such field, an empty value or
// a second such field gives nothing, so an ambiguous comment names no version.
std::optional<std::string> signed_version(const minisign::Signature& signature) {
  constexpr std::string_view key = "version:";
  std::string_view rest = signature.trusted_comment;
  std::optional<std::string> found;
  while (!rest.empty()) {
    const auto end = rest.find_first_of(" \t");
    const std::string_view field = rest.substr(0, end);
    if (field.substr(0, key.size()) == key) {
      if (found) return std::nullopt;
      found = std::string(field.substr(key.size()));
    }
    // Without this stop, npos + 1 would wrap to 0, nothing would be removed and the same field
    // would be scanned again.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (found && found->empty()) return std::nullopt;
  return found;
}

// Compares exact text, not version order. A signature made for 1.0.0 therefore cannot accompany a
// manifest that offers 2.0.0.
Status check_signed_version(const minisign::Signature& signature, const std::string& version) {
  auto named = signed_version(signature);
  if (!named) return Error{"the update's signature does not name the version it was made for"};
  if (*named != version)
    return Error{"the update's signature was made for version " + *named + ", not for the offered " + version};
  return Status{};
}

Result<std::optional<Offer>> select_update(const Manifest& manifest, const SemVer& current,
                                           const std::string& platform) {
  // An equal or older version is an empty result, not an error. This comes before the platform
  // lookup, so a missing package matters only when the manifest is newer.
  if (!(current < manifest.version)) return std::optional<Offer>{};
  auto it = manifest.platforms.find(platform);
  if (it == manifest.platforms.end())
    return Error{"the update manifest offers version " + manifest.version_text + " but no package for " + platform};
  if (!is_https_url(it->second.url)) return Error{"the update package's URL is not an https URL"};
  auto signature = minisign::decode_signature(it->second.signature);
  if (!signature) return malformed("the signature of the " + platform + " package: " + signature.error());
  // The download verifies this signature, trusted comment included, before
  // anything is installed: a comment changed to pass here fails there.
  if (Status named = check_signed_version(signature.value(), manifest.version_text); !named.ok())
    return Error{named.error()};
  Offer offer;
  offer.version = manifest.version_text;
  offer.notes = manifest.notes;
  offer.date = manifest.pub_date;
  offer.url = it->second.url;
  offer.signature = std::move(signature).value();
  return std::optional<Offer>{std::move(offer)};
}

std::string current_platform() {
#if defined(_WIN32)
  const char* os = "windows";
#else
  const char* os = "linux";
#endif
#if defined(__aarch64__) || defined(_M_ARM64)
  const char* arch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  const char* arch = "i686";
#else
  const char* arch = "x86_64";
#endif
  return std::string(os) + "-" + arch;
}

bool is_https_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  auto host_end = url.find_first_of("/?#", scheme.size());
  // With no delimiter host_end is npos, and substr cuts the oversized count down to the rest of
  // the URL.
  std::string_view authority = url.substr(scheme.size(), host_end - scheme.size());
  auto at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  return !authority.empty() && authority.front() != ':';
}

// Takes the prefix followed by decimal digits alone, so "__CHANNEL__:42" gives 42, while a sign, a
// space or a missing number gives nothing.
std::optional<std::uint32_t> parse_channel(const json& value) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::uint64_t id = 0;
  for (std::size_t i = prefix.size(); i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Tested after each digit, so `id` is at most 4294967295 before the next multiplication and
    // cannot overflow 64 bits. 4294967296 is refused.
    if (id > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(id);
}

}  // namespace quorix::updater
