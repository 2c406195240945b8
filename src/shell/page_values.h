// How values cross to the page: as JSON text (results, events, channel
// messages) or as the message of a failed call. Neither conversion throws,
// whatever bytes native code put into a value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quorix {

// The JSON text of `value`; text that is not UTF-8 is carried with U+FFFD in
// place of each malformed sequence.
std::string page_json(const json& value);

// The message a failed call rejects with: the text of a string value, else the
// JSON text of the value; malformed UTF-8 and NUL (which would end the
// message early) are replaced by U+FFFD.
std::string page_error_message(const json& value);

// A call as the page's bridge posts it: a JSON object whose "cmd" is the
// command key and whose "args", when present, are the arguments.
struct PageCall {
  std::string cmd;
  json args = json::object();
};
inline constexpr const char* kMalformedCallText = "malformed command call";
// The call in a message's JSON text; nothing when it is no call.
std::optional<PageCall> read_page_call(std::string_view message);

}  // namespace quorix
