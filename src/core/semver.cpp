/*
 * Parses, prints and orders semantic versions. SemVer::parse cuts the text from the right, first
 * the build part and then the pre-release, and what is left must be three plain numbers; any bad
 * piece gives nullopt. compare relies on the form that parse enforces, above all on numeric
 * identifiers without leading zeros.
 */
#include "core/semver.h"

#include <cctype>

namespace quorix {
namespace {

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// At most 19 digits are taken, since 9999999999999999999 still fits in 64 bits while 20 digits
// might not, so stoull cannot throw here. "0" passes but "01" does not.
std::optional<std::uint64_t> number(const std::string& s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19) return std::nullopt;
  return std::stoull(s);
}

// Empty pieces are kept, so "1..2" gives "1", "" and "2", and the callers can refuse the empty
// one.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// The flag is set for pre-release identifiers only: "1.0.0-01" is refused, while "1.0.0+01" is
// accepted.
bool valid_identifiers(const std::vector<std::string>& ids, bool numeric_no_leading_zero) {
  for (const auto& id : ids) {
    if (id.empty()) return false;
    for (char c : id)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    if (numeric_no_leading_zero && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

}  // namespace

std::optional<SemVer> SemVer::parse(const std::string& text) {
  SemVer v;
  std::string core = text;
  // The plus must be cut off before the dash is looked for, because build identifiers may hold
  // dashes: "1.0.0+a-b" has the build "a-b" and no pre-release.
  auto plus = core.find('+');
  if (plus != std::string::npos) {
    v.build = split(core.substr(plus + 1), '.');
    if (!valid_identifiers(v.build, false)) return std::nullopt;
    core = core.substr(0, plus);
  }
  auto dash = core.find('-');
  if (dash != std::string::npos) {
    v.pre = split(core.substr(dash + 1), '.');
    if (!valid_identifiers(v.pre, true)) return std::nullopt;
    core = core.substr(0, dash);
  }
  auto parts = split(core, '.');
  if (parts.size() != 3) return std::nullopt;
  auto a = number(parts[0]), b = number(parts[1]), c = number(parts[2]);
  if (!a || !b || !c) return std::nullopt;
  v.major = *a;
  v.minor = *b;
  v.patch = *c;
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) s += (i ? "." : "-") + pre[i];
  for (std::size_t i = 0; i < build.size(); ++i) s += (i ? "." : "+") + build[i];
  return s;
}

int compare(const SemVer& a, const SemVer& b) {
  auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A version with a pre-release ranks below the same version without one.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const auto& x = a.pre[i];
    const auto& y = b.pre[i];
    bool nx = all_digits(x), ny = all_digits(y);
    if (nx && ny) {
      // Without leading zeros the longer number is the larger, so "9" ranks below "10", and equal
      // lengths compare correctly as text. This avoids converting identifiers too long for an
      // integer.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (nx != ny) {
      return nx ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // All shared identifiers are equal here, so the shorter list ranks lower: "1.0.0-alpha" comes
  // before "1.0.0-alpha.1".
  return cmp(a.pre.size(), b.pre.size());
}

}  // namespace quorix
