/*
 * Keeps page and native listeners under one mutex and passes events on to them. Emitting copies
 * the matching labels and handlers under the lock and calls them after releasing it, so a listener
 * may register, unregister or emit again without a deadlock.
 */
#include "shell/event_hub.h"

namespace quorix {

void EventHub::listen_page(const std::string& label, const std::string& event, std::uint64_t handler) {
  std::lock_guard<std::mutex> g(mu_);
  page_[label][event].insert(handler);
}

void EventHub::unlisten_page(const std::string& label, const std::string& event, std::uint64_t handler) {
  std::lock_guard<std::mutex> g(mu_);
  auto w = page_.find(label);
  if (w == page_.end()) return;
  auto e = w->second.find(event);
  if (e == w->second.end()) return;
  e->second.erase(handler);
  // emit looks only for the event's key, so an empty set left behind would still have the event
  // sent to this page.
  if (e->second.empty()) w->second.erase(e);
}

void EventHub::forget_window(const std::string& label) {
  std::lock_guard<std::mutex> g(mu_);
  page_.erase(label);
}

std::uint64_t EventHub::listen_native(const std::string& event, NativeEventHandler handler) {
  std::lock_guard<std::mutex> g(mu_);
  // Ids start at 1 and run on across all events, so no two native handlers share one.
  native_[event].emplace_back(++next_native_, std::move(handler));
  return next_native_;
}

void EventHub::emit(const std::optional<std::string>& target, const std::string& event, const json& payload) {
  std::vector<std::string> labels;
  std::vector<NativeEventHandler> natives;
  {
    std::lock_guard<std::mutex> g(mu_);
    for (const auto& [label, events] : page_)
      if ((!target || *target == label) && events.count(event)) labels.push_back(label);
    if (!target) {
      auto n = native_.find(event);
      if (n != native_.end())
        for (const auto& [id, h] : n->second) natives.push_back(h);
    }
  }
  for (const auto& label : labels) sink_(label, event, payload);
  for (const auto& h : natives) h(payload);
}

}  // namespace quorix
