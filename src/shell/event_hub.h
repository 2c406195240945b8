// Who listens to which event: handlers registered by pages (per window) and by
// native code. Emitting hands the event to every matching listener.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/json.h"

namespace quorix {

class EventHub {
 public:
  // Delivers one event to the page of the window `label` (once per event, the
  // page fans it out to its own handlers).
  using PageSink = std::function<void(const std::string& label, const std::string& event, const json& payload)>;

  explicit EventHub(PageSink sink) : sink_(std::move(sink)) {}

  void listen_page(const std::string& label, const std::string& event, std::uint64_t handler);
  void unlisten_page(const std::string& label, const std::string& event, std::uint64_t handler);
  // Drops every page listener of a window (its page went away).
  void forget_window(const std::string& label);
  std::uint64_t listen_native(const std::string& event, NativeEventHandler handler);

  // To every listener when `target` is empty, else to the window `target` only.
  void emit(const std::optional<std::string>& target, const std::string& event, const json& payload);

 private:
  PageSink sink_;
  std::mutex mu_;
  std::map<std::string, std::map<std::string, std::set<std::uint64_t>>> page_;  // label -> event -> handlers
  std::map<std::string, std::vector<std::pair<std::uint64_t, NativeEventHandler>>> native_;
  std::uint64_t next_native_ = 0;
};

}  // namespace quorix
