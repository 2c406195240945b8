/*
 * Matches a call's name against a fixed set of commands, reads the arguments it needs and runs the
 * matching body from CommandBodies. Quick bodies run on the calling thread and are answered before
 * app_invoke_handler returns; saving and sign-in go through reply_from_task and are answered
 * later. Errors travel as Result or Status and reach the page as rejected text. An unmatched name
 * returns false with the reply unused, so the caller can still answer it.
 */
#include "core/dispatcher.h"

namespace quorix {
namespace {

std::string json_type_name(const json& v) {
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

void reply_text(const CommandCall& call, const Result<std::string>& r) {
  if (r.ok()) call.reply.resolve(json(r.value()));
  else call.reply.reject_text(r.error());
}

void reply_status(const CommandCall& call, const Status& s) {
  if (s.ok()) call.reply.resolve(nullptr);
  else call.reply.reject_text(s.error());
}

// Runs a slow body on the task runtime, off the main thread, and answers the
// call when it ends; a body that throws answers with its text.
void reply_from_task(AppHandle& app, const CommandCall& call, std::function<Result<std::string>()> body,
                     std::string fallback) {
  // The lambda holds its own copy of the reply, which shares its answered state with the call's,
  // so the call itself may be gone by the time the task runs.
  app.spawn_task([body = std::move(body), reply = call.reply, fallback = std::move(fallback)] {
    // This text stays in place when the body throws something other than a std::exception.
    Result<std::string> r = Error{fallback};
    try {
      r = body();
    } catch (const std::exception& e) {
      r = Error{e.what()};
    } catch (...) {
    }
    if (r.ok()) reply.resolve(json(r.value()));
    else reply.reject_text(r.error());
  });
}

}  // namespace

// Each failure names both the key and the command. With {"filename": 5} for save_to_downloads the
// text reads: invalid args `filename` for command `save_to_downloads`: invalid type: number,
// expected a string.
Result<std::string> read_string_arg(const std::string& command, const json& args, const std::string& key) {
  auto fail = [&](const std::string& reason) {
    return Error{"invalid args `" + key + "` for command `" + command + "`: " + reason};
  };
  // The object test comes first because contains gives false for other kinds anyway and at would
  // throw on them; arguments that are no object are thus reported as a missing key.
  if (!args.is_object() || !args.contains(key))
    return fail("command " + command + " missing required key " + key);
  // A key that is present but null gets past the check above and is reported as a wrong type,
  // "null", not as missing.
  const json& v = args.at(key);
  if (!v.is_string()) return fail("invalid type: " + json_type_name(v) + ", expected a string");
  return v.get<std::string>();
}

bool app_invoke_handler(AppHandle& app, const std::shared_ptr<SystemAudioState>& state,
                        const CommandBodies& bodies, const CommandCall& call) {
  const std::string& name = call.name;
  if (name == "capture_screen") {
    reply_text(call, bodies.capture_screen());
    return true;
  }
  if (name == "save_to_downloads") {
    auto filename = read_string_arg(name, call.args, "filename");
    // A bad argument still counts as handled: the call has been rejected here, so true keeps the
    // caller from answering it again.
    if (!filename) return call.reply.reject_text(filename.error()), true;
    auto content = read_string_arg(name, call.args, "content");
    if (!content) return call.reply.reject_text(content.error()), true;
    // Writing a large file would hold the window still: it runs as a task.
    reply_from_task(
        app, call,
        [body = bodies.save_to_downloads, filename = std::move(filename).value(),
         content = std::move(content).value()] { return body(filename, content); },
        "saving failed");
    return true;
  }
  if (name == "start_system_audio") {
    reply_status(call, bodies.start_system_audio(app, state));
    return true;
  }
  if (name == "stop_system_audio") {
    reply_status(call, bodies.stop_system_audio(state));
    return true;
  }
  if (name == "google_oauth_id_token") {
    // The task holds app by reference, so app must outlive it; the body is copied and does not
    // depend on bodies staying alive.
    reply_from_task(app, call, [&app, body = bodies.google_oauth_id_token] { return body(app); }, "sign-in failed");
    return true;
  }
  return false;
}

}  // namespace quorix
