// The update manifest and the choice of the update it offers. The first
// line is the running version (0.1.4 when it is none), the rest the
// manifest as the update host sends it.
// - an offer is made only for a version strictly newer than the running
//   one, only with an https address, and only with a signature whose
//   trusted comment names exactly the offered version;
// - nothing newer is never an error, and a manifest that does not parse
//   says why;
// - a page's channel argument is "__CHANNEL__:" and the digits of a number
//   that fits 32 bits.
#include "fuzz.h"
#include "updater/manifest.h"

using namespace quorix;
using namespace quorix::updater;

namespace {

bool https_address(std::string_view url) {
  if (url.size() < 9) return false;
  for (std::size_t i = 0; i < 8; ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != "https://"[i]) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz::fields(fuzz::text_of(data, size), 2);
  const SemVer current = SemVer::parse(std::string(parts[0])).value_or(*SemVer::parse("0.1.4"));

  if (auto channel = parse_channel(json(std::string(parts[1])))) {
    const std::string digits(parts[1].substr(12));
    FUZZ_CHECK(parts[1].substr(0, 12) == "__CHANNEL__:");
    FUZZ_CHECK(!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos);
    FUZZ_CHECK(std::stoull(digits) == *channel);
  }

  auto manifest = parse_manifest(parts[1]);
  if (!manifest) {
    FUZZ_CHECK(manifest.error().rfind("the update manifest is malformed: ", 0) == 0);
    return 0;
  }
  const Manifest& m = manifest.value();
  auto version = SemVer::parse(m.version_text);
  FUZZ_CHECK(version && compare(*version, m.version) == 0);

  std::vector<std::string> platforms = {current_platform(), "linux-x86_64", "windows-x86_64"};
  for (const auto& [name, package] : m.platforms) platforms.push_back(name);
  const bool newer = current < m.version;
  for (const auto& platform : platforms) {
    auto offer = select_update(m, current, platform);
    if (!newer) {
      FUZZ_CHECK(offer.ok() && !offer.value());
      continue;
    }
    if (!offer.ok() || !offer.value()) continue;
    const Offer& o = *offer.value();
    const auto it = m.platforms.find(platform);
    FUZZ_CHECK(it != m.platforms.end());
    FUZZ_CHECK(o.version == m.version_text);
    FUZZ_CHECK(o.url == it->second.url && is_https_url(o.url) && https_address(o.url));
    FUZZ_CHECK(signed_version(o.signature) == std::optional<std::string>(m.version_text));
    FUZZ_CHECK(check_signed_version(o.signature, m.version_text).ok());
    FUZZ_CHECK(o.notes == m.notes && o.date == m.pub_date);
  }
  return 0;
}
