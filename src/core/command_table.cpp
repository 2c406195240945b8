/*
 * Keeps the named command handlers in a map and turns their outcomes into page replies. A call
 * goes from app_invoke_handler to CommandTable::handle, which finds the handler by exact name and
 * runs it on the calling thread. Handlers answer through reply_with, or hand slow work to
 * reply_from_task, which ends in reply_with too. The table takes no lock, so it should be filled
 * before calls can arrive from other threads.
 */
#include "core/command_table.h"

#include <exception>

#include "core/args.h"

namespace quorix {

std::string Args::type_name(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "number";
    case json::value_t::object: return "map";
    case json::value_t::array: return "sequence";
    case json::value_t::string: return "string";
    default: return "value";
  }
}

void CommandTable::add(const std::string& name, Handler handler) { handlers_[name] = std::move(handler); }

bool CommandTable::handle(AppHandle& app, const CommandCall& call) const {
  auto it = handlers_.find(call.name);
  if (it == handlers_.end()) return false;
  it->second(app, call);
  return true;
}

// The names come out in sorted order, because the map keeps its keys sorted.
std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, handler] : handlers_) out.push_back(name);
  return out;
}

bool app_invoke_handler(AppHandle& app, const CommandTable& table, const CommandCall& call) {
  return table.handle(app, call);
}

void reply_with(const CommandCall& call, const Status& status) {
  if (status.ok()) call.reply.resolve(nullptr);
  else call.reply.reject_text(status.error());
}

void reply_with(const CommandCall& call, const Result<std::string>& result) {
  if (result.ok()) call.reply.resolve(json(result.value()));
  else call.reply.reject_text(result.error());
}

void reply_from_task(AppHandle& app, const CommandCall& call, std::function<Result<std::string>()> body,
                     std::string fallback) {
  // The task keeps only the means to answer, not the arguments.
  app.spawn_task(
      [body = std::move(body), answer = CommandCall{call.name, json(), call.reply}, fallback = std::move(fallback)] {
        // Starting from the fallback means an exception not derived from std::exception, swallowed
        // below, still leaves an error to send, so the page is not left waiting.
        Result<std::string> r = Error{fallback};
        try {
          r = body();
        } catch (const std::exception& e) {
          r = Error{e.what()};
        } catch (...) {
        }
        reply_with(answer, r);
      });
}

}  // namespace quorix
