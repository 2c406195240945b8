#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace quorix {
using json = nlohmann::json;

// Whether `text` is well-formed UTF-8 (the JSON writer's own test).
inline bool is_utf8(const std::string& text) {
  try {
    (void)json(text).dump();
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}
}  // namespace quorix
