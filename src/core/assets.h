// The front end compiled into the program: Brotli-compressed files by path,
// and the rules by which the shell answers a request for one of them.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorix {

struct EmbeddedAsset {
  std::string_view path;        // "/index.html"
  std::string_view mime;        // "text/html"
  std::string_view compressed;  // Brotli stream
  std::size_t decoded_size = 0;
};

struct EmbeddedAssets {
  std::vector<EmbeddedAsset> table;
  std::vector<std::string> page_hashes;                             // apply to every page
  std::map<std::string, std::vector<std::string>> per_page_hashes;  // by page path
};

// Decodes a whole Brotli stream that must come out at exactly `expected_size` bytes.
using BrotliDecoder = std::function<Result<std::string>(std::string_view compressed, std::size_t expected_size)>;

struct AssetResponse {
  int status = 200;
  std::string mime;
  std::string body;
};

// The table entry a request path resolves to: exact path, then ".html"
// appended, then "/index.html" appended, then the page itself; null only when
// the page is missing too.
const EmbeddedAsset* resolve_asset(const EmbeddedAssets& assets, std::string_view request_path);

// The full answer for a request path. A stream that does not decode to its
// recorded size is answered 500 with no partial body.
AssetResponse serve_asset(const EmbeddedAssets& assets, std::string_view request_path, const BrotliDecoder& decode);

// The hashes that apply to `page` (the page list plus its own entry).
std::vector<std::string> hashes_for_page(const EmbeddedAssets& assets, const std::string& page);

// Content type by file extension.
std::string_view mime_for_path(std::string_view path);

// The program's own front end, generated at build time from the web build.
EmbeddedAssets embedded_assets();

}  // namespace quorix
