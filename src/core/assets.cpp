/*
 * Answers front-end requests from the embedded table. A request path is normalised, tried against
 * the table under several names, and the entry found is decompressed by the decoder the caller
 * supplies. Lookups return pointers into the table, so it must outlive them and stay unmodified.
 */
#include "core/assets.h"

#include <algorithm>

namespace quorix {
namespace {

const EmbeddedAsset* find_exact(const EmbeddedAssets& assets, std::string_view path) {
  auto it =
      std::find_if(assets.table.begin(), assets.table.end(), [&](const EmbeddedAsset& a) { return a.path == path; });
  return it == assets.table.end() ? nullptr : &*it;
}

// Drops the query and fragment, then one trailing slash: "/about/?x=1" becomes "/about", while "/"
// becomes empty and so "/index.html". The result always starts with a slash, as the table's paths
// do.
std::string normalise(std::string_view request_path) {
  std::string path(request_path.substr(0, request_path.find_first_of("?#")));
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) path = "index.html";
  if (path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// the suffix.
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string_view mime_for_path(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},          {".jpg", "image/jpeg"},     {".jpeg", "image/jpeg"},
      {".png", "image/png"},         {".svg", "image/svg+xml"},  {".ico", "image/x-icon"},
      {".json", "application/json"}, {".woff2", "font/woff2"},   {".woff", "font/woff"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},     {".webp", "image/webp"},
  };
  // Matching is case-sensitive. Order is irrelevant, as no listed extension is the ending of
  // another: "/a.json" does not end in ".js".
  for (const auto& [ext, type] : kTypes)
    if (ends_with(path, ext)) return type;
  return "application/octet-stream";
}

const EmbeddedAsset* resolve_asset(const EmbeddedAssets& assets, std::string_view request_path) {
  std::string path = normalise(request_path);
  // For "/about" this tries "/about", "/about.html", "/about/index.html" and "/index.html". An
  // unknown path therefore gets the index page, and the 404 in serve_asset arises only when that
  // is absent.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("/index.html")})
    if (const EmbeddedAsset* a = find_exact(assets, candidate)) return a;
  return nullptr;
}

AssetResponse serve_asset(const EmbeddedAssets& assets, std::string_view request_path, const BrotliDecoder& decode) {
  const EmbeddedAsset* asset = resolve_asset(assets, request_path);
  if (!asset) return {404, "text/plain", "asset not found: " + normalise(request_path)};
  Result<std::string> body = decode(asset->compressed, asset->decoded_size);
  if (!body.ok() || body.value().size() != asset->decoded_size)
    return {500, "text/plain", "asset could not be decoded: " + std::string(asset->path)};
  return {200, std::string(asset->mime), std::move(body).value()};
}

// The page must equal the map key exactly, as it is not normalised here; duplicates are kept.
std::vector<std::string> hashes_for_page(const EmbeddedAssets& assets, const std::string& page) {
  std::vector<std::string> out = assets.page_hashes;
  auto it = assets.per_page_hashes.find(page);
  if (it != assets.per_page_hashes.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  return out;
}

}  // namespace quorix
