// Value-or-error results used across the native code. Every fallible
// operation returns one of these; errors carry the text the page will see.
// The compiler insists that each is looked at: a failure left unreported on
// purpose (an optional desktop feature that did not work) is dropped with
// `(void)` and a word on why.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace quorix {

struct Error {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT: implicit on purpose
  Result(Error error) : v_(std::move(error)) {}  // NOLINT
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const std::string& error() const { return std::get<1>(v_).message; }

 private:
  std::variant<T, Error> v_;
};

struct Unit {};

// Success or an error text.
class [[nodiscard]] Status : public Result<Unit> {
 public:
  Status() : Result<Unit>(Unit{}) {}
  Status(Error error) : Result<Unit>(std::move(error)) {}  // NOLINT
};

inline Error make_error(std::string text) { return Error{std::move(text)}; }

}  // namespace quorix
