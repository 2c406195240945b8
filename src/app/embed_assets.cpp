// Build tool: compresses every file of the built front end with Brotli and
// writes the sources that carry them inside the program.
//   embed_assets DIST_DIR OUT_DIR
// writes OUT_DIR/assets.S (the compressed bytes, by .incbin) and
// OUT_DIR/assets_table.cpp (the table and the page's script hash).
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/assets.h"
#include "core/base64.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_if_changed(const fs::path& p, const std::string& content) {
  if (fs::exists(p) && read_file(p) == content) return;
  std::ofstream(p, std::ios::binary) << content;
}

std::string compress(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 1024, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

std::string cpp_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_assets DIST_DIR OUT_DIR\n";
    return 2;
  }
  if (sodium_init() < 0) return 1;
  fs::path dist = argv[1], out = argv[2];
  fs::create_directories(out / "br");
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dist))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  if (std::none_of(files.begin(), files.end(), [&](const fs::path& p) { return p == dist / "index.html"; })) {
    std::cerr << "embed_assets: " << (dist / "index.html") << " is missing: build the front end first\n";
    return 1;
  }

  std::ostringstream asm_src, table;
  asm_src << "/* Generated: the compressed front end. */\n\t.section .rodata\n";
  table << "// Generated from the built front end; do not edit.\n#include \"core/assets.h\"\n\n";
  std::ostringstream entries;
  std::string page_hash;
  std::size_t index = 0;
  for (const auto& file : files) {
    std::string rel = "/" + fs::relative(file, dist).generic_string();
    std::string data = read_file(file);
    fs::path br = out / "br" / (std::to_string(index) + ".br");
    std::string compressed = compress(data);
    write_if_changed(br, compressed);
    // The comment changes with the bytes, so the program is re-assembled when an asset changes.
    std::uint64_t fnv = 1469598103934665603ull;
    for (unsigned char c : compressed) fnv = (fnv ^ c) * 1099511628211ull;
    asm_src << "/* " << rel << " " << compressed.size() << " " << std::hex << fnv << std::dec << " */\n";
    std::string sym = "quorix_asset_" + std::to_string(index);
    asm_src << "\t.global " << sym << "_start\n\t.balign 16\n"
            << sym << "_start:\n\t.incbin \"" << fs::absolute(br).string() << "\"\n\t.global " << sym << "_end\n"
            << sym << "_end:\n";
    table << "extern \"C\" const char " << sym << "_start[];\nextern \"C\" const char " << sym << "_end[];\n";
    entries << "      {" << cpp_string(rel) << ", " << cpp_string(std::string(quorix::mime_for_path(rel))) << ", {"
            << sym << "_start, static_cast<std::size_t>(" << sym << "_end - " << sym << "_start)}, " << data.size()
            << "u},\n";
    ++index;
  }
  // The page's module script: its SHA-256 in content-security-policy form.
  std::string page = read_file(dist / "index.html");
  std::smatch m;
  static const std::regex script(R"re(<script[^>]*type="module"[^>]*src="([^"]+)")re");
  if (std::regex_search(page, m, script)) {
    std::string js = read_file(dist / m[1].str().substr(m[1].str().front() == '/' ? 1 : 0));
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(js.data()), js.size());
    page_hash =
        "'sha256-" + quorix::base64_encode(std::string_view(reinterpret_cast<char*>(digest), sizeof digest)) + "'";
  }
  asm_src << "\t.section .note.GNU-stack,\"\",@progbits\n";
  table << "\nnamespace quorix {\nEmbeddedAssets embedded_assets() {\n  EmbeddedAssets a;\n  a.table = {\n"
        << entries.str() << "  };\n";
  if (!page_hash.empty()) table << "  a.page_hashes = {" << cpp_string(page_hash) << "};\n";
  table << "  return a;\n}\n}  // namespace quorix\n";
  write_if_changed(out / "assets.S", asm_src.str());
  write_if_changed(out / "assets_table.cpp", table.str());
  return 0;
}
