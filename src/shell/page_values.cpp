/*
 * Turns native values into text the page can take, and a page's message into a call, without
 * throwing on malformed bytes or malformed JSON.
 */
#include "shell/page_values.h"

namespace quorix {

std::string page_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string page_error_message(const json& value) {
  if (!value.is_string()) return page_json(value);
  // The round trip through JSON text leaves valid UTF-8, so only NUL still needs replacing below.
  std::string text = json::parse(page_json(value)).get<std::string>();
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\0') out += "\xef\xbf\xbd";
    else out += c;
  }
  return out;
}

std::optional<PageCall> read_page_call(std::string_view message) {
  json value = json::parse(message, nullptr, false);
  if (!value.is_object() || !value.contains("cmd") || !value["cmd"].is_string()) return std::nullopt;
  PageCall call{value["cmd"].get<std::string>()};
  if (value.contains("args")) call.args = std::move(value["args"]);
  return call;
}

}  // namespace quorix
