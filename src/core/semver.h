// Semantic versions (major.minor.patch[-pre-release][+build]) and their order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorix {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers
  std::vector<std::string> build;  // ignored for precedence

  static std::optional<SemVer> parse(const std::string& text);
  std::string to_string() const;
};

// <0, 0, >0 by semantic-version precedence (build metadata ignored).
int compare(const SemVer& a, const SemVer& b);
inline bool operator<(const SemVer& a, const SemVer& b) { return compare(a, b) < 0; }
inline bool operator==(const SemVer& a, const SemVer& b) { return compare(a, b) == 0; }

}  // namespace quorix
