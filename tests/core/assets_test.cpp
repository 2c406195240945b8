/*
 * Checks how a request path is turned into an embedded asset and then into a response.
 * resolve_asset picks the table entry, and serve_asset runs its bytes through a decoder passed in
 * by the caller and sets status, type and body. Passing the decoder in lets the tests use an
 * identity function, a truncating one and a failing one.
 */
#include <gtest/gtest.h>

#include "core/assets.h"

using namespace quorix;

namespace {

// The fixture's "compression" is the identity, so decoding is checked separately
// from the lookup rules.
Result<std::string> identity(std::string_view bytes, std::size_t size) { return std::string(bytes); }

// Each row holds path, type, stored bytes and decoded length; the lengths are true, for example 17
// for the index page. Keep them right when editing, because a decoded body of another length is
// answered with 500.
EmbeddedAssets fixture() {
  EmbeddedAssets a;
  a.table = {
      {"/index.html", "text/html", "<html>page</html>", 17},
      {"/assets/index-abc.js", "text/javascript", "console.log(1)", 14},
      {"/docs.html", "text/html", "docs", 4},
      {"/guide/index.html", "text/html", "guide", 5},
      {"/logo.png", "image/png", "PNG", 3},
  };
  a.page_hashes = {"'sha256-x'"};
  return a;
}

}  // namespace

// Covers exact paths, then the added forms: /docs finds /docs.html and /guide finds
// /guide/index.html. A query is ignored, a missing leading slash is tolerated, and an unmatched
// path falls back to the index page.
TEST(Assets, LookupRules) {
  const EmbeddedAssets a = fixture();
  const std::pair<std::string, std::string> cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-abc.js", "/assets/index-abc.js"},
      {"/docs", "/docs.html"},
      {"/guide", "/guide/index.html"},
      {"/guide/", "/guide/index.html"},
      {"/nothing/here", "/index.html"},
      {"/logo.png", "/logo.png"},
      {"/logo.png?v=2", "/logo.png"},
      {"index.html", "/index.html"},
  };
  for (const auto& [req, path] : cases) {
    const EmbeddedAsset* hit = resolve_asset(a, req);
    ASSERT_NE(hit, nullptr) << req;
    EXPECT_EQ(hit->path, path) << req;
  }
  auto r = serve_asset(a, "/assets/index-abc.js", identity);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.mime, "text/javascript");
  EXPECT_EQ(r.body, "console.log(1)");
}

TEST(Assets, MissingPageIsTheOnlyNotFound) {
  EmbeddedAssets a = fixture();
  // Removes /index.html, which must therefore stay the first row of the fixture. Without it the
  // fallback has nothing to serve.
  a.table.erase(a.table.begin());
  auto r = serve_asset(a, "/missing", identity);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "asset not found: /missing");
}

TEST(Assets, DecodeFailuresNeverGiveAPartialBody) {
  const EmbeddedAssets a = fixture();
  // The explicit return type makes the lambda yield a Result instead of a plain string. Three
  // bytes come back where the table promises 17.
  auto truncating = [](std::string_view b, std::size_t) -> Result<std::string> { return std::string(b.substr(0, 3)); };
  auto failing = [](std::string_view, std::size_t) -> Result<std::string> { return Error{"corrupt"}; };
  // The two lambdas have different types, so each is wrapped in BrotliDecoder to share one list.
  for (const BrotliDecoder& d : {BrotliDecoder(truncating), BrotliDecoder(failing)}) {
    auto r = serve_asset(a, "/index.html", d);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body.find("page"), std::string::npos);
  }
}

TEST(Assets, HashesAndTypes) {
  EmbeddedAssets a = fixture();
  a.per_page_hashes["/index.html"] = {"'sha256-y'"};
  // The hashes common to all pages come first, then the page's own; a page without an entry gets
  // the common ones only.
  EXPECT_EQ(hashes_for_page(a, "/index.html"), (std::vector<std::string>{"'sha256-x'", "'sha256-y'"}));
  EXPECT_EQ(hashes_for_page(a, "/other.html"), (std::vector<std::string>{"'sha256-x'"}));
  EXPECT_EQ(mime_for_path("/a/b.js"), "text/javascript");
  EXPECT_EQ(mime_for_path("/quorix.jpg"), "image/jpeg");
  EXPECT_EQ(mime_for_path("/x.css"), "text/css");
  EXPECT_EQ(mime_for_path("/x.bin"), "application/octet-stream");
}
