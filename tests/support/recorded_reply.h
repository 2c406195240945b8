// A command reply that records what it was answered with, and how often.
#pragma once

#include <memory>

#include "core/command.h"

namespace quorix::testing {

struct Answer {
  int count = 0;
  bool ok = false;
  json value;
};

inline Reply recording_reply(const std::shared_ptr<Answer>& answer) {
  return Reply([answer](bool ok, json value) {
    answer->count++;
    answer->ok = ok;
    answer->value = std::move(value);
  });
}

}  // namespace quorix::testing
