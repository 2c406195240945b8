// Real minisign signatures, made at test time, against the updater's check.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/base64.h"
#include "fixtures.h"
#include "updater/minisign.h"

namespace {

using namespace quorix::testing;
namespace minisign = quorix::minisign;

// Key pairs and signatures are made once for the whole suite and shared through static members, so
// tests must only read them. Each test builds its variants from strings returned by file() and
// leaves the folder as it is.
class Signatures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without the minisign tool dir_ stays null, which SetUp takes as the sign to skip each test;
    // the delete in teardown is then harmless.
    if (!have_minisign()) return;
    dir_ = new TempDir();
    // The word "installer" has to stay in here, since a test case changes one letter of it. The
    // 0xa5 bytes make the package binary and longer than its text.
    write_file(*dir_ / "package", std::string("#!/bin/sh\necho installer\n") + std::string(4096, '\xa5'));
    // The chain stops at the first step that fails and leaves ready_ false. The last argument of
    // sign picks the format: false gives the prehashed signature, true the legacy one.
    ready_ = make_key_pair(dir_->path(), "ours") && make_key_pair(dir_->path(), "other") &&
             sign(*dir_ / "ours.key", *dir_ / "package", *dir_ / "ED.minisig", false) &&
             sign(*dir_ / "ours.key", *dir_ / "package", *dir_ / "Ed.minisig", true) &&
             sign(*dir_ / "other.key", *dir_ / "package", *dir_ / "other.minisig", false);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!dir_) GTEST_SKIP() << "minisign is not installed";
    // A missing tool skips the tests, but a tool that is there and fails must fail them.
    ASSERT_TRUE(ready_) << "could not make the test keys and signatures";
  }
  static std::string file(const std::string& name) { return read_file(*dir_ / name); }

  static TempDir* dir_;
  static bool ready_;
};
TempDir* Signatures::dir_ = nullptr;
bool Signatures::ready_ = false;

// Changes the first match only. Without a match the text comes back unchanged, so a case built on
// it would then verify and fail the test.
std::string replace(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The signature file of `signer` with the key id of `impostor` written over its own.
std::string with_key_id_of(const std::string& signature_file, const std::string& impostor_key_file) {
  // The second line of a signature file is base64 of a 2-byte algorithm, an 8-byte key id and the
  // signature itself. Overwriting bytes 2 to 9 keeps the length and leaves the other key's
  // signature in place, so the id comparison passes and only the cryptographic check can refuse
  // it.
  auto key = minisign::parse_public_key(impostor_key_file);
  auto lines_start = signature_file.find('\n') + 1;
  auto line_end = signature_file.find('\n', lines_start);
  auto raw = quorix::base64_decode(signature_file.substr(lines_start, line_end - lines_start));
  raw->replace(2, 8, std::string(key.value().key_id.begin(), key.value().key_id.end()));
  return signature_file.substr(0, lines_start) + quorix::base64_encode(*raw) + signature_file.substr(line_end);
}

TEST_F(Signatures, OnlyTheUntouchedPackageSignedByOurKeyPasses) {
  const std::string package = file("package");
  const std::string ours = file("ours.pub");
  struct Case {
    const char* name;
    std::string key, signature, package;
    const char* error;  // nullptr: verifies
  } cases[] = {
      {"prehashed ED", ours, file("ED.minisig"), package, nullptr},
      {"legacy Ed", ours, file("Ed.minisig"), package, nullptr},
      {"CRLF line ends", crlf(ours), crlf(file("ED.minisig")), package, nullptr},
      {"one byte appended", ours, file("ED.minisig"), package + "x", "does not match the downloaded package"},
      {"legacy, one byte appended", ours, file("Ed.minisig"), package + "x", "does not match the downloaded package"},
      {"one byte changed", ours, file("ED.minisig"), replace(package, "installer", "installeR"),
       "does not match the downloaded package"},
      {"edited trusted comment", ours, replace(file("ED.minisig"), "file:package", "file:packagf"), package,
       "trusted comment"},
      {"another key", ours, file("other.minisig"), package, "another key"},
      {"another key posing with our key id", ours, with_key_id_of(file("other.minisig"), ours), package,
       "does not match the downloaded package"},
  };
  for (const auto& c : cases) {
    auto key = minisign::parse_public_key(c.key);
    auto sig = minisign::parse_signature(c.signature);
    // Even the tampered inputs must parse, which pins the refusal on verify.
    ASSERT_TRUE(key.ok()) << c.name << ": " << key.error();
    ASSERT_TRUE(sig.ok()) << c.name << ": " << sig.error();
    auto verified = minisign::verify(key.value(), sig.value(), c.package);
    if (!c.error) {
      EXPECT_TRUE(verified.ok()) << c.name << ": " << verified.error();
    } else {
      ASSERT_FALSE(verified.ok()) << c.name;
      EXPECT_NE(verified.error().find(c.error), std::string::npos) << c.name << ": " << verified.error();
    }
  }
}

TEST_F(Signatures, KeysAndSignaturesTravelAsBase64OfTheFiles) {
  auto key = minisign::decode_public_key(quorix::base64_encode(file("ours.pub")));
  auto sig = minisign::decode_signature(quorix::base64_encode(file("Ed.minisig")));
  ASSERT_TRUE(key.ok() && sig.ok());
  EXPECT_TRUE(minisign::verify(key.value(), sig.value(), file("package")).ok());
  // The key file's comment names the key by the id we read from the key line;
  // minisign writes it without leading zeros, as key_id_text does.
  const std::string pub = file("ours.pub");
  const std::string comment = pub.substr(0, pub.find('\n'));
  // The id is the last word of the comment line.
  const std::string written = comment.substr(comment.rfind(' ') + 1);
  // Comparing numbers checks the byte order of the id; comparing text also checks its spelling.
  // "0A1B" and "A1B" are both 2587, yet only one matches as text.
  EXPECT_EQ(std::stoull(written, nullptr, 16), minisign::key_id_number(key.value().key_id)) << comment;
  EXPECT_EQ(written, minisign::key_id_text(key.value().key_id)) << comment;
}

}  // namespace
