// A call's named arguments, read by type. Every failure is the same argument
// error: "invalid args `KEY` for command `COMMAND`: REASON".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "core/json.h"
#include "core/result.h"

namespace quorix {

class Args {
 public:
  Args(std::string command, const json& args) : command_(std::move(command)), args_(args) {}

  // A required argument of type T (std::string, bool, an integer, double or
  // json). Missing: "command C missing required key K"; of another type:
  // "invalid type: number, expected a string" (the JSON type that came).
  template <class T>
  Result<T> get(const std::string& key) const {
    const json* v = find(key);
    if (v == nullptr) return invalid(key, "command " + command_ + " missing required key " + key);
    if (!is<T>(*v)) return invalid(key, "invalid type: " + type_name(*v) + ", expected " + expected<T>());
    return v->get<T>();
  }

  // An argument that may be left out: nothing when it is missing, null or
  // not a T.
  template <class T>
  std::optional<T> optional(const std::string& key) const {
    const json* v = find(key);
    if (v == nullptr || !is<T>(*v)) return std::nullopt;
    return v->get<T>();
  }

  // The value under `key`, whatever it is; null when missing.
  const json* find(const std::string& key) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
  }

  // The argument error for `key`, for checks of the caller's own.
  Error invalid(const std::string& key, const std::string& reason) const {
    return Error{"invalid args `" + key + "` for command `" + command_ + "`: " + reason};
  }

  const std::string& command() const { return command_; }

 private:
  template <class T>
  static bool is(const json& v) {
    if constexpr (std::is_same_v<T, std::string>) return v.is_string();
    else if constexpr (std::is_same_v<T, bool>) return v.is_boolean();
    else if constexpr (std::is_same_v<T, json>) return true;
    else if constexpr (std::is_floating_point_v<T>) return v.is_number();
    else if constexpr (std::is_unsigned_v<T>)
      return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
    else return v.is_number_integer();
  }
  template <class T>
  static const char* expected() {
    if constexpr (std::is_same_v<T, std::string>) return "a string";
    else if constexpr (std::is_same_v<T, bool>) return "a boolean";
    else if constexpr (std::is_floating_point_v<T>) return "a number";
    else return "an integer";
  }
  static std::string type_name(const json& v);

  std::string command_;
  const json& args_;
};

}  // namespace quorix
