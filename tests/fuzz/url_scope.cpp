// URLs from outside: the links a page asks the opener to open (normalised,
// then tested against the opener's scope), the deep links among the
// start-up arguments, and the deep-link event's payload. Lines of the input:
// a URL, then more start-up arguments; the whole input is also read as the
// event's JSON payload.
// - a normalised URL has no control characters, a lower-case scheme, keeps
//   the rest as it came, and normalises to itself;
// - what the scope admits is mailto:, tel:, or http(s) with a host, and the
//   opener itself accepts it (no control characters, no leading "-");
// - a deep link is valid UTF-8 of the program's own scheme;
// - the overlay comes forward for a payload that is a list of URLs, and for
//   nothing else.
#include <algorithm>

#include "core/app_context.h"
#include "desktop/handlers.h"
#include "fake_app.h"
#include "fuzz.h"
#include "opener/opener.h"
#include "shell/services.h"

using namespace quorix;

namespace {

const AccessScope& opener_scope() {
  static const AppContext context = build_app_context({});
  return context.permissions.access.service_scopes.at("opener");
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

void check_normalised(const std::string& url) {
  auto normal = normalise_url(url);
  if (!normal) return;
  FUZZ_CHECK(!fuzz::has_c0_or_del(*normal));
  const auto colon = normal->find(':');
  FUZZ_CHECK(colon != std::string::npos && colon == url.find(':'));
  const std::string scheme = normal->substr(0, colon);
  FUZZ_CHECK(std::none_of(scheme.begin(), scheme.end(), [](unsigned char c) { return c >= 'A' && c <= 'Z'; }));
  FUZZ_CHECK(normal->substr(colon) == url.substr(colon));
  FUZZ_CHECK(normalise_url(*normal) == normal);
  if (!scope_admits(opener_scope(), *normal)) return;
  const bool web = starts_with(*normal, "http://") || starts_with(*normal, "https://");
  FUZZ_CHECK(web || starts_with(*normal, "mailto:") || starts_with(*normal, "tel:"));
  if (web) {
    const std::string rest = normal->substr(normal->find("//") + 2);
    FUZZ_CHECK(!rest.empty() && rest.find_first_of("/?#") != 0);
  }
  FUZZ_CHECK(check_openable_url(*normal).ok() || fuzz::has_c1(*normal));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text_of(data, size);
  auto lines = fuzz::fields(input, 4);
  for (std::string_view line : lines) check_normalised(std::string(line));

  if (check_openable_url(lines[0]).ok()) {
    FUZZ_CHECK(!fuzz::has_c0_or_del(lines[0]) && !fuzz::has_c1(lines[0]));
    FUZZ_CHECK(!lines[0].empty() && lines[0][0] != '-' && lines[0].find(':') >= 2);
  }
  if (is_url(lines[0])) {
    FUZZ_CHECK(!fuzz::has_c0_or_del(lines[0]) && lines[0].find(' ') == std::string_view::npos);
    FUZZ_CHECK(normalise_url(std::string(lines[0])).has_value());
  }

  std::vector<std::string> args(lines.begin(), lines.end());
  for (const auto& url : deep_link_urls(args, {"ravuridi"})) {
    FUZZ_CHECK(std::find(args.begin(), args.end(), url) != args.end());
    FUZZ_CHECK(fuzz::valid_utf8(url));
    auto normal = normalise_url(url);
    FUZZ_CHECK(normal && starts_with(*normal, "ravuridi:"));
  }

  static testing::FakeApp app;
  auto window = app.add_window("main");
  window->visible = false;
  const json payload = json::parse(input, nullptr, false);
  on_deep_link_open_url(app, payload);
  bool urls = payload.is_array();
  if (urls)
    for (const auto& item : payload) urls = urls && item.is_string() && is_url(item.get_ref<const std::string&>());
  FUZZ_CHECK(window->visible == urls);
  return 0;
}
