// The manifest, the version comparison and the minisign file formats. These
// need no network and no cryptography, so they run in every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/base64.h"
#include "updater/manifest.h"
#include "updater/minisign.h"
#include "updater/service.h"

namespace {

using quorix::json;
using quorix::SemVer;
namespace updater = quorix::updater;
namespace minisign = quorix::minisign;

// Everything here is built in memory and passed to the updater's own functions. The helpers write
// a manifest, parse_manifest reads its dumped text, and select_update compares its version with a
// current 0.1.4 before decoding the package's signature; the later tests call the minisign
// functions directly on the same kind of files. This key id is the default of both the key and the
// signature helper, so a default pair matches by id, although the remaining bytes are filler. No
// test changes shared state, so their order does not matter.
const std::string kKeyId("\x11\x22\x33\x44\x55\x66\x77\x88", 8);

// A well-formed signature file (the signature bytes themselves are not real).
std::string signature_file(const std::string& algorithm = "ED", const std::string& key_id = kKeyId,
                           const std::string& eol = "\n",
                           const std::string& comment = "timestamp:1700000000\tfile:package") {
  // The second line packs 2 + 8 + 64 = 74 bytes: algorithm, key id, signature. The fourth holds
  // the 64-byte global signature, filled with another byte so that a reader mixing up the two is
  // noticed.
  return "untrusted comment: signature from minisign secret key" + eol +
         quorix::base64_encode(algorithm + key_id + std::string(64, '\x01')) + eol + "trusted comment: " + comment +
         eol + quorix::base64_encode(std::string(64, '\x02')) + eol;
}

// select_update compares the version field with the manifest's version. The default comment of
// signature_file has no such field, so it is good enough for the format tests but not for an
// offer.
std::string signed_comment(const std::string& version) {
  return "timestamp:1700000000\tfile:package\tversion:" + version;
}

// The key line packs 2 + 8 + 32 = 42 bytes. Its tag stays "Ed" whichever algorithm a signature
// names.
std::string public_key_file(const std::string& key_id = kKeyId, const std::string& eol = "\n") {
  return "untrusted comment: minisign public key" + eol +
         quorix::base64_encode("Ed" + key_id + std::string(32, '\x03')) + eol;
}

// A manifest whose packages are signed for `signed_for` (by default, its own version).
json manifest(const std::string& version, const std::string& url = "https://updates.example/pkg",
              const std::optional<std::string>& comment = std::nullopt) {
  // The whole signature file is encoded once more, so its inner lines are Base64 within Base64. An
  // empty comment still counts as given: value_or falls back to the signed version only for
  // nullopt.
  json package = {{"url", url},
                  {"signature", quorix::base64_encode(
                                    signature_file("ED", kKeyId, "\n", comment.value_or(signed_comment(version))))}};
  return {{"version", version},
          {"notes", "Fixes"},
          {"pub_date", "2026-01-02T03:04:05Z"},
          {"platforms", {{"linux-x86_64", package}, {"windows-x86_64", package}}}};
}

// Semantic versioning decides the near cases: build metadata does not count, so 0.1.4+rebuild
// equals 0.1.4, and a pre-release comes before its release, so 0.1.4-rc.1 is older while
// 0.1.5-beta is still newer than 0.1.4.
TEST(UpdateOffer, OnlyAStrictlyNewerVersionIsOffered) {
  const SemVer current = *SemVer::parse("0.1.4");
  struct Case {
    const char* version;
    bool offered;
  } cases[] = {
      {"0.1.3", false}, {"0.1.4", false},     {"0.1.4+rebuild", false}, {"0.1.4-rc.1", false},
      {"0.1.5", true},  {"0.1.5-beta", true}, {"1.0.0", true},
  };
  for (const auto& c : cases) {
    auto parsed = updater::parse_manifest(manifest(c.version).dump());
    ASSERT_TRUE(parsed.ok()) << c.version << ": " << parsed.error();
    auto offer = updater::select_update(parsed.value(), current, updater::current_platform());
    ASSERT_TRUE(offer.ok()) << c.version << ": " << offer.error();
    // There are two layers: the result says whether selection worked, the optional inside whether
    // there is something to offer. Being up to date is a success with an empty optional.
    EXPECT_EQ(offer.value().has_value(), c.offered) << c.version;
  }
}

TEST(UpdateOffer, CarriesTheManifestsDescriptionAndPackage) {
  auto parsed = updater::parse_manifest(manifest("0.1.5").dump());
  ASSERT_TRUE(parsed.ok());
  // The platform is named outright, so the outcome does not depend on the machine running the
  // test.
  auto offer = updater::select_update(parsed.value(), *SemVer::parse("0.1.4"), "linux-x86_64");
  ASSERT_TRUE(offer.ok() && offer.value());
  const auto& o = *offer.value();
  EXPECT_EQ(o.version, "0.1.5");
  EXPECT_EQ(o.notes, "Fixes");
  EXPECT_EQ(o.date, "2026-01-02T03:04:05Z");
  EXPECT_EQ(o.url, "https://updates.example/pkg");
  EXPECT_EQ(o.signature.trusted_comment, "timestamp:1700000000\tfile:package\tversion:0.1.5");
}

TEST(UpdateOffer, RefusesWhatCannotBeInstalledSafely) {
  const SemVer current = *SemVer::parse("0.1.4");
  struct Case {
    const char* name;
    json doc;
    // A fragment to be found anywhere in the error text.
    const char* error;
  } cases[] = {
      {"plain http package", manifest("0.1.5", "http://updates.example/pkg"), "not an https URL"},
      {"no package for this platform",
       {{"version", "0.1.5"}, {"platforms", {{"macos-aarch64", manifest("0.1.5")["platforms"]["linux-x86_64"]}}}},
       "no package for"},
      {"signature not Base64",
       {{"version", "0.1.5"},
        {"platforms", {{updater::current_platform(), {{"url", "https://updates.example/pkg"}, {"signature", "***"}}}}}},
       "not valid Base64"},
      {"signature not a minisign file",
       {{"version", "0.1.5"},
        {"platforms",
         {{updater::current_platform(),
           {{"url", "https://updates.example/pkg"}, {"signature", quorix::base64_encode("hello")}}}}}},
       "four lines"},
  };
  for (const auto& c : cases) {
    auto parsed = updater::parse_manifest(c.doc.dump());
    // Each document must parse, so the refusal comes from select_update: a bad URL or an
    // undecodable signature is no fault of the manifest's form.
    ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error();
    auto offer = updater::select_update(parsed.value(), current, updater::current_platform());
    ASSERT_FALSE(offer.ok()) << c.name;
    EXPECT_NE(offer.error().find(c.error), std::string::npos) << c.name << ": " << offer.error();
  }
  // An old manifest is no offer at all, whatever its packages look like.
  auto old = updater::parse_manifest(manifest("0.1.3", "http://updates.example/pkg").dump());
  ASSERT_TRUE(old.ok());
  // The same http URL is an error for 0.1.5 in the first case above. Success here requires that
  // the version settles the matter before the package can cause an error.
  auto none = updater::select_update(old.value(), current, updater::current_platform());
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value());
}

// The manifest offers 0.1.5 throughout and only the signed comment varies. The field must be a
// whole word, set off by tabs or spaces, so "subversion:" does not count, and it must occur once,
// even if one of two matches. The text must be equal: 0.1.50 is no prefix match, and 0.1.5+other
// is refused although version precedence ignores the suffix.
TEST(UpdateOffer, ThePackageMustBeSignedForTheOfferedVersion) {
  const SemVer current = *SemVer::parse("0.1.4");
  struct Case {
    const char* comment;
    const char* error;  // nullptr: offered
  } cases[] = {
      {"timestamp:1700000000\tfile:package\tversion:0.1.5", nullptr},
      {"version:0.1.5", nullptr},
      {"timestamp:1700000000 version:0.1.5 file:package", nullptr},
      {"timestamp:1700000000\tfile:package\tversion:0.1.3", "made for version 0.1.3, not for the offered 0.1.5"},
      {"version:0.1.5+other", "made for version 0.1.5+other, not for the offered 0.1.5"},
      {"version:0.1.50", "made for version 0.1.50"},
      {"timestamp:1700000000\tfile:package", "does not name the version"},
      {"", "does not name the version"},
      {"version:", "does not name the version"},
      {"subversion:0.1.5", "does not name the version"},
      {"version:0.1.5\tversion:0.1.3", "does not name the version"},
  };
  for (const auto& c : cases) {
    auto parsed = updater::parse_manifest(manifest("0.1.5", "https://updates.example/pkg", c.comment).dump());
    ASSERT_TRUE(parsed.ok()) << c.comment;
    auto offer = updater::select_update(parsed.value(), current, updater::current_platform());
    if (!c.error) {
      ASSERT_TRUE(offer.ok()) << c.comment << ": " << offer.error();
      EXPECT_TRUE(offer.value()) << c.comment;
    } else {
      ASSERT_FALSE(offer.ok()) << c.comment;
      EXPECT_NE(offer.error().find(c.error), std::string::npos) << c.comment << ": " << offer.error();
    }
  }
}

TEST(Manifest, MalformedDocumentsAreRejected) {
  json no_signature = manifest("0.1.5");
  // Only the Linux entry is damaged, yet the whole document must fail. parse_manifest is given no
  // platform, so it cannot excuse an entry as belonging to another one.
  no_signature["platforms"]["linux-x86_64"].erase("signature");
  json numeric_notes = manifest("0.1.5");
  numeric_notes["notes"] = 5;
  const std::string cases[] = {
      "not json",
      "[]",
      json{{"platforms", json::object()}}.dump(),
      manifest("v0.1.5").dump(),
      manifest("0.1").dump(),
      json{{"version", "0.1.5"}}.dump(),
      no_signature.dump(),
      numeric_notes.dump(),
  };
  for (const auto& text : cases) {
    auto parsed = updater::parse_manifest(text);
    ASSERT_FALSE(parsed.ok()) << text;
    // rfind with position 0 tests for a prefix: the text must begin with these words.
    EXPECT_EQ(parsed.error().rfind("the update manifest is malformed: ", 0), 0u) << parsed.error();
  }
  // Notes and date may be absent or null.
  auto bare = updater::parse_manifest(R"({"version":"0.1.5","pub_date":null,"platforms":{}})");
  // An empty platforms object is accepted, whereas the case above without that key is refused.
  ASSERT_TRUE(bare.ok()) << bare.error();
  EXPECT_FALSE(bare.value().notes);
  EXPECT_FALSE(bare.value().pub_date);
}

TEST(Urls, OnlyHttpsWithAHostPasses) {
  for (const char* ok : {"https://updates.example/downloads/latest.json", "HTTPS://127.0.0.1:8791/x", "https://h"})
    EXPECT_TRUE(updater::is_https_url(ok)) << ok;
  // Besides other schemes, these cover an empty host, also before a port or a path, and a space or
  // line break within the URL.
  for (const char* bad : {"http://updates.example/x", "https://", "https:///path", "https://:443/x", "https://a b/",
                          "file:///etc/passwd", "ftp://host/x", "https://host/\n"})
    EXPECT_FALSE(updater::is_https_url(bad)) << bad;
}

// The id must fit 32 bits unsigned: 4294967295 is the largest, and 4294967296 has to be refused
// rather than wrap to 0. A bare number 7 fails because the prefix is part of the form.
TEST(Channels, OnlyThePagesChannelFormIsAccepted) {
  EXPECT_EQ(updater::parse_channel("__CHANNEL__:7"), 7u);
  EXPECT_EQ(updater::parse_channel("__CHANNEL__:4294967295"), 4294967295u);
  for (const json& bad : {json("__CHANNEL__:"), json("__CHANNEL__:x1"), json("__CHANNEL__:4294967296"),
                          json("__CHANNEL__:-1"), json(7), json(nullptr)})
    EXPECT_FALSE(updater::parse_channel(bad)) << bad.dump();
}

TEST(MinisignFormat, ReadsKeysAndSignaturesWithEitherLineEnding) {
  for (const char* eol : {"\n", "\r\n"}) {
    auto key = minisign::parse_public_key(public_key_file(kKeyId, eol));
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(std::string(key.value().key_id.begin(), key.value().key_id.end()), kKeyId);
    // The key starts at byte 10, after tag and id. A wrong offset would show a byte of the id
    // instead of the filler 3.
    EXPECT_EQ(key.value().key[0], 3);

    for (const char* algorithm : {"ED", "Ed"}) {
      auto sig = minisign::parse_signature(signature_file(algorithm, kKeyId, eol));
      ASSERT_TRUE(sig.ok()) << sig.error();
      // "ED" marks a signature over the prehashed content, "Ed" one over the content itself.
      EXPECT_EQ(sig.value().prehashed, std::string(algorithm) == "ED");
      // With "\r\n" endings this also requires that no carriage return stays on the comment.
      EXPECT_EQ(sig.value().trusted_comment, "timestamp:1700000000\tfile:package");
      EXPECT_EQ(sig.value().signature[0], 1);
      EXPECT_EQ(sig.value().global_signature[63], 2);
    }
  }
}

TEST(MinisignFormat, RejectsDamagedFiles) {
  std::string good = signature_file();
  // Copies the four lines of the good file and swaps in the given text at one index from 0 to 3,
  // so each damaged file has a single fault. It relies on every line, the last included, ending in
  // "\n".
  auto replace_line = [&](int index, const std::string& text) {
    std::string out;
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
      auto end = good.find('\n', start);
      out += (i == index ? text : good.substr(start, end - start)) + "\n";
      start = end + 1;
    }
    return out;
  };
  // The wrong lengths are one byte off: 63 signature bytes instead of 64, and 65 global ones. The
  // last entry searches from just before the final newline, finds the one ending line three, and
  // so drops line four.
  const std::string bad_signatures[] = {
      replace_line(0, "a comment without its prefix"),
      replace_line(1, "not*base64"),
      replace_line(1, quorix::base64_encode("ED" + kKeyId + std::string(63, '\x01'))),
      replace_line(1, quorix::base64_encode("XX" + kKeyId + std::string(64, '\x01'))),
      replace_line(2, "comment: without the trusted prefix"),
      replace_line(3, quorix::base64_encode(std::string(65, '\x02'))),
      good.substr(0, good.rfind('\n', good.size() - 2)),
  };
  for (const auto& text : bad_signatures) EXPECT_FALSE(minisign::parse_signature(text).ok()) << text;

  // The right key bytes, but without the comment line in front.
  EXPECT_FALSE(minisign::parse_public_key(quorix::base64_encode("Ed" + kKeyId + std::string(32, '\x03'))).ok());
  EXPECT_FALSE(minisign::parse_public_key("untrusted comment: k\n" +
                                          quorix::base64_encode("ED" + kKeyId + std::string(32, '\x03')))
                   .ok());
  EXPECT_FALSE(minisign::decode_public_key("not base64!").ok());
  // The file is passed raw here, without the outer Base64 layer that decode_signature expects.
  EXPECT_FALSE(minisign::decode_signature(signature_file()).ok()) << "the manifest carries the file as Base64";
}

TEST(MinisignFormat, ASignatureByAnotherKeyIsRefusedByItsKeyId) {
  auto key = minisign::parse_public_key(public_key_file());
  auto sig = minisign::parse_signature(signature_file("ED", std::string(8, '\x99')));
  ASSERT_TRUE(key.ok() && sig.ok());
  // Both files parse, so the refusal is verify's own. The ids have to be compared before any
  // cryptography, or this text could not appear in a build without it.
  auto verified = minisign::verify(key.value(), sig.value(), "package");
  ASSERT_FALSE(verified.ok());
  EXPECT_EQ(verified.error(), "it was made with another key (key id 9999999999999999, expected 8877665544332211)");
}

TEST(MinisignFormat, KeyIdsArePrintedAsMinisignPrintsThem) {
  struct Case {
    // The explicit lengths matter: built from a plain literal, a string would end at its first
    // zero byte. Read from the last byte, 8d f9 ... 17 0b gives 0B1761CAFBFFF98D, printed without
    // the leading zero.
    std::string bytes;  // as stored in the files: little-endian
    const char* text;
  } cases[] = {
      {kKeyId, "8877665544332211"},
      {std::string("\x8d\xf9\xff\xfb\xca\x61\x17\x0b", 8), "B1761CAFBFFF98D"},  // one leading zero
      {std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8), "1"},
      {std::string(8, '\0'), "0"},
  };
  for (const auto& c : cases) {
    minisign::KeyId id;
    std::copy(c.bytes.begin(), c.bytes.end(), id.begin());
    EXPECT_EQ(minisign::key_id_text(id), c.text);
    // Reading the printed text back as hexadecimal must give the same number, so dropping leading
    // zeros loses nothing.
    EXPECT_EQ(minisign::key_id_number(id), std::stoull(c.text, nullptr, 16));
  }
}

TEST(MinisignFormat, TheBuildsDefaultKeyIsReadable) {
  auto settings = quorix::updater_settings_from(quorix::build_app_context({}));
  // The setting holds a whole key file as Base64, comment line included, which is why it can be
  // decoded again below to read that line.
  auto key = minisign::decode_public_key(settings.pubkey);
  ASSERT_TRUE(key.ok()) << key.error();
  // The file's comment line names the key by its id, with or without leading
  // zeros depending on who wrote it: compared as numbers.
  auto text = quorix::base64_decode(settings.pubkey);
  const std::string comment = text->substr(0, text->find('\n'));
  // The id is the last word of the comment line, read as hexadecimal.
  EXPECT_EQ(std::stoull(comment.substr(comment.rfind(' ') + 1), nullptr, 16),
            minisign::key_id_number(key.value().key_id))
      << comment;
  // An assertion rather than an expectation, since the next line indexes the first endpoint.
  ASSERT_EQ(settings.endpoints.size(), 1u);
  EXPECT_TRUE(updater::is_https_url(settings.endpoints[0]));
}

}  // namespace
