// A command call from the page: its key, its JSON arguments and the means to
// answer it exactly once, from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/json.h"

namespace quorix {

class Reply {
 public:
  using Sink = std::function<void(bool ok, json value)>;

  Reply() = default;
  explicit Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  // The first answer wins; later ones are dropped. Returns whether this call
  // delivered the answer.
  bool resolve(json value) const { return deliver(true, std::move(value)); }
  bool reject(json value) const { return deliver(false, std::move(value)); }
  bool reject_text(const std::string& text) const { return reject(json(text)); }
  bool answered() const { return state_ && state_->done.load(); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    Sink sink;
    std::atomic<bool> done{false};
  };
  bool deliver(bool ok, json value) const {
    if (!state_ || state_->done.exchange(true)) return false;
    if (state_->sink) state_->sink(ok, std::move(value));
    return true;
  }
  std::shared_ptr<State> state_;
};

struct CommandCall {
  std::string name;  // the full key: "capture_screen" or "plugin:window|set_size"
  json args = json::object();
  Reply reply;
};

}  // namespace quorix
