// Semantic versions: up to three lines, each a version text.
// - a text that parses is canonical: it prints back exactly as it came;
// - the order is a total order: reflexive, antisymmetric, transitive, and
//   blind to build metadata.
#include "core/semver.h"
#include "fuzz.h"

using namespace quorix;
using quorix::fuzz::fields;

namespace {

int sign(int c) { return (c > 0) - (c < 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<SemVer> parsed;
  for (std::string_view text : fields(fuzz::text_of(data, size), 3)) {
    auto v = SemVer::parse(std::string(text));
    if (!v) continue;
    FUZZ_CHECK(v->to_string() == text);
    auto again = SemVer::parse(v->to_string());
    FUZZ_CHECK(again && compare(*again, *v) == 0 && again->build == v->build);
    SemVer without_build = *v;
    without_build.build.clear();
    FUZZ_CHECK(compare(*v, without_build) == 0);
    parsed.push_back(*v);
  }
  for (const auto& a : parsed) {
    FUZZ_CHECK(compare(a, a) == 0);
    for (const auto& b : parsed) {
      FUZZ_CHECK(sign(compare(a, b)) == -sign(compare(b, a)));
      FUZZ_CHECK((a < b) == (compare(a, b) < 0));
      for (const auto& c : parsed) {
        if (compare(a, b) <= 0 && compare(b, c) <= 0) FUZZ_CHECK(compare(a, c) <= 0);
        if (compare(a, b) == 0) FUZZ_CHECK(sign(compare(a, c)) == sign(compare(b, c)));
      }
    }
  }
  return 0;
}
