// The limits of an update request, shared by both HTTPS clients.
#include <limits>

#include "updater/http.h"

namespace quorix::updater {
namespace {

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024, kMiB = 1024 * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string seconds_text(std::chrono::milliseconds time) {
  const auto ms = time.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  std::string tenths = std::to_string((ms + 50) / 100);
  if (tenths.size() == 1) tenths.insert(0, "0");
  return tenths.substr(0, tenths.size() - 1) + "." + tenths.back() + " s";
}

}  // namespace

std::chrono::milliseconds time_allowed(const HttpLimits& limits, std::uint64_t received) {
  if (limits.min_rate == 0) return limits.time;
  // Milliseconds for `received` bytes at the floor rate; no body is near
  // long enough for this to overflow, but the sum is kept in range anyway.
  const std::uint64_t extra = received / limits.min_rate * 1000 + received % limits.min_rate * 1000 / limits.min_rate;
  const std::uint64_t most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 2);
  return limits.time + std::chrono::milliseconds(static_cast<std::int64_t>(std::min(extra, most)));
}

std::chrono::milliseconds longest_time(const HttpLimits& limits) { return time_allowed(limits, limits.max_bytes); }

std::string too_large_text(std::uint64_t max_bytes) {
  return "the response is larger than " + size_text(max_bytes) + ", the most this request accepts";
}

std::string longer_than_announced_text(std::uint64_t announced) {
  return "the server sent more than the " + size_text(announced) + " it announced";
}

std::string too_slow_text(std::chrono::milliseconds allowed) {
  return "the server took longer than the " + seconds_text(allowed) + " allowed for the transfer";
}

}  // namespace quorix::updater
