// The access list that every page call is tested against, with the
// program's own capability. Lines: the command key, the window label, the
// page's URL, a pattern and a text for the glob; the first byte says whether
// the page is local.
// - a call is let through only for a key the capability allows and does not
//   deny, from a local page of the window "main";
// - the glob matches as a plain reference matcher does;
// - a refusal quotes the key without control characters and at most 80 bytes
//   of it, never cutting a character in two.
#include "core/app_context.h"
#include "fuzz.h"

using namespace quorix;

namespace {

const AccessList& access() {
  static const AppContext context = build_app_context({});
  return context.permissions.access;
}

// '*' any run, '?' one character: by dynamic programming over both texts.
bool reference_glob(std::string_view p, std::string_view t) {
  std::vector<char> row(t.size() + 1, 0), next(t.size() + 1, 0);
  row[0] = 1;
  for (std::size_t j = 1; j <= t.size(); ++j) row[j] = 0;
  for (std::size_t i = 1; i <= p.size(); ++i) {
    next[0] = row[0] && p[i - 1] == '*';
    for (std::size_t j = 1; j <= t.size(); ++j) {
      if (p[i - 1] == '*') next[j] = row[j] || next[j - 1];
      else next[j] = row[j - 1] && (p[i - 1] == '?' || p[i - 1] == t[j - 1]);
    }
    row.swap(next);
  }
  return row[t.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool local = data[0] & 1;
  auto f = fuzz::fields(fuzz::text_of(data + 1, size - 1), 5);
  const std::string key(f[0]);
  CallSite site{std::string(f[1]), std::string(f[1]), local, std::string(f[2])};

  const auto grants = matching_grants(access(), key, site);
  if (!grants.empty()) {
    FUZZ_CHECK(access().allowed.count(key) == 1);
    FUZZ_CHECK(local && site.window_label == "main");
    for (const auto& g : grants) FUZZ_CHECK(g.local);
  }
  if (access().denied.count(key)) FUZZ_CHECK(grants.empty());
  // The same key from the window "main" of a local page: allowed exactly when listed.
  const bool listed = access().allowed.count(key) && !access().denied.count(key);
  FUZZ_CHECK(matching_grants(access(), key, CallSite{"main", "main", true, ""}).empty() != listed);

  if (f[3].size() <= 64 && f[4].size() <= 256)
    FUZZ_CHECK(glob_match(std::string(f[3]), std::string(f[4])) == reference_glob(f[3], f[4]));

  for (const std::string& text : {not_allowed_text(key), not_found_text(key), plugin_not_found_text(key)}) {
    FUZZ_CHECK(!fuzz::has_c0_or_del(text));
    if (fuzz::valid_utf8(key)) FUZZ_CHECK(fuzz::valid_utf8(text));
  }
  const std::string refused = not_allowed_text(key);
  const std::string quoted = refused.substr(8, refused.size() - 8 - 19);
  if (key.size() <= 80 && !fuzz::has_c0_or_del(key)) FUZZ_CHECK(quoted == key);
  return 0;
}
