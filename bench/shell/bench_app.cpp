// The program as it ships (the same start-up and libraries as the Linux
// entry), with a page-loaded hook through which the shell benchmark measures it.
//
// Prints {"loaded_us": <monotonic µs>, "page": {title, bundle}} on stdout once
// the page of "main" has first loaded (page_loaded.h), then answers commands
// read line by line from standard input, one JSON line each:
//   bridge BATCHES SIZE  per-call round trip (ms) of each batch of SIZE calls:
//                        the page's invoke of a trivial granted command, and a
//                        raw script message to a handler that answers at once
//   events COUNT         COUNT "system-audio-pcm" events emitted from a task
//                        thread, counted as they arrive in the page
// The program ends with exit code 0 when its standard input closes.
#include <glib-unix.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/program_linux.h"
#include "core/app_handle.h"
#include "core/base64.h"
#include "page_loaded.h"
#include "shell/linux/linux_shell.h"
#include "system_audio/convert.h"

namespace {

using quorix::json;

constexpr const char* kRawHandler = "quorix_bench_raw";
constexpr int kListenerId = 1000000;
constexpr gint64 kEventsTimeoutUs = 30 * G_USEC_PER_SEC;

quorix::AppHandle* g_app = nullptr;
WebKitWebView* g_view = nullptr;
std::string g_input;

void say(const json& line) {
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
}

// Runs `body` as an async function in the page; `done` gets its result as
// text, or the error text with ok == false.
void call_page(const char* body, GVariant* args, std::function<void(bool ok, std::string text)> done) {
  auto* cb = new std::function<void(bool, std::string)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      g_view, body, -1, args, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(bool, std::string)>> done(
            static_cast<std::function<void(bool, std::string)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (!value) {
          std::string text = error ? error->message : "script failed";
          if (error) g_error_free(error);
          (*done)(false, text);
          return;
        }
        char* s = jsc_value_to_string(value);
        std::string text = s ? s : "";
        g_free(s);
        g_object_unref(value);
        (*done)(true, text);
      },
      cb);
}

GVariant* numbers(std::initializer_list<std::pair<const char*, double>> values) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  for (auto& [k, v] : values) g_variant_builder_add(&b, "{sv}", k, g_variant_new_double(v));
  return g_variant_builder_end(&b);
}

// ---------------------------------------------------------------- bridge

// `invoke` as the page's bridge module does it (plain-JSON arguments, the
// error text on failure) against a bare postMessage; batches alternate order.
constexpr const char* kBridgeScript = R"JS(
const handlers = window.webkit.messageHandlers;
const invoke = async (cmd, args) => {
  const plainArgs = JSON.parse(JSON.stringify(args ?? {}));
  try {
    return await handlers.quorix.postMessage({ cmd, args: plainArgs });
  } catch (error) {
    throw typeof error === 'string' ? error : String((error && error.message) || error);
  }
};
const call = () => invoke('plugin:deep-link|get_current', {});
const raw = () => handlers.quorix_bench_raw.postMessage({ cmd: 'ping', args: {} });
const perCall = async (fn, n) => {
  const t = performance.now();
  for (let i = 0; i < n; i++) await fn();
  return (performance.now() - t) / n;
};
await perCall(call, size);
await perCall(raw, size);
const out = { invoke_ms: [], raw_ms: [] };
for (let b = 0; b < batches; b++) {
  if (b % 2 === 0) {
    out.invoke_ms.push(await perCall(call, size));
    out.raw_ms.push(await perCall(raw, size));
  } else {
    out.raw_ms.push(await perCall(raw, size));
    out.invoke_ms.push(await perCall(call, size));
  }
}
return JSON.stringify(out);
)JS";

gboolean on_raw_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void run_bridge(int batches, int size) {
  call_page(kBridgeScript, numbers({{"batches", batches}, {"size", size}}), [](bool ok, std::string text) {
    if (!ok) return say({{"error", "bridge: " + text}});
    say({{"bridge", json::parse(text, nullptr, false)}});
  });
}

// ---------------------------------------------------------------- events

// Counts the event where the shell delivers it, then hands it on to the page's
// own bridge; listens for it once, as the page's listen() does.
constexpr const char* kEventsSetup = R"JS(
window.__quorix_bench_events = { count: 0, first: 0, last: 0, chars: 0 };
if (!window.__quorix_bench_wrapped) {
  const deliver = window.__quorix_event;
  window.__quorix_event = function (name, payload) {
    if (name === 'system-audio-pcm') {
      const s = window.__quorix_bench_events;
      const t = performance.now();
      if (s.count === 0) s.first = t;
      s.last = t;
      s.count++;
      s.chars += ((payload && payload.pcm16B64) || '').length;
    }
    if (deliver) return deliver.call(this, name, payload);
  };
  window.__quorix_bench_wrapped = true;
  await window.webkit.messageHandlers.quorix.postMessage(
    { cmd: 'plugin:event|listen', args: { event: 'system-audio-pcm', handler: listenerId } });
}
return 'ready';
)JS";

constexpr const char* kEventsPoll = "return JSON.stringify(window.__quorix_bench_events);";

// One chunk as the capture sends it: 0.7 s of a 440 Hz tone, 16 kHz mono 16-bit.
json pcm_payload() {
  std::string pcm(quorix::system_audio::kChunkBytes, '\0');
  for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
    auto v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000.0));
    pcm[2 * i] = static_cast<char>(v & 0xFF);
    pcm[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
  }
  return quorix::system_audio::system_audio_chunk_payload({quorix::base64_encode(pcm)});
}

void poll_events(int count, gint64 deadline) {
  call_page(kEventsPoll, nullptr, [count, deadline](bool ok, std::string text) {
    if (!ok) return say({{"error", "events: " + text}});
    json s = json::parse(text, nullptr, false);
    if (!s.is_object()) return say({{"error", "events: the page's counter is gone (" + text + ")"}});
    const int received = s.value("count", 0);
    if (received < count && g_get_monotonic_time() < deadline) {
      g_timeout_add(
          20,
          [](gpointer p) -> gboolean {
            auto* args = static_cast<std::pair<int, gint64>*>(p);
            poll_events(args->first, args->second);
            delete args;
            return G_SOURCE_REMOVE;
          },
          new std::pair<int, gint64>(count, deadline));
      return;
    }
    say({{"events",
          {{"emitted", count},
           {"received", received},
           {"first_ms", s.value("first", 0.0)},
           {"last_ms", s.value("last", 0.0)},
           {"chars", s.value("chars", 0.0)}}}});
  });
}

void run_events(int count) {
  call_page(kEventsSetup, numbers({{"listenerId", kListenerId}}), [count](bool ok, std::string text) {
    if (!ok) return say({{"error", "events: " + text}});
    g_app->spawn_task([count] {
      const json payload = pcm_payload();
      // Sent as the capture sends them: one that cannot be emitted is dropped
      // (and the page, missing it, runs into the time-out below).
      for (int i = 0; i < count; ++i) (void)g_app->emit(quorix::system_audio::kPcmEvent, payload);
    });
    poll_events(count, g_get_monotonic_time() + kEventsTimeoutUs);
  });
}

// ---------------------------------------------------------------- commands

void run_command(const std::string& line) {
  std::istringstream in(line);
  std::string name;
  in >> name;
  if (name == "bridge") {
    int batches = 0, size = 0;
    if (in >> batches >> size && batches > 0 && size > 0) return run_bridge(batches, size);
  } else if (name == "events") {
    int count = 0;
    if (in >> count && count > 0) return run_events(count);
  }
  say({{"error", "unknown command: " + line}});
}

gboolean on_stdin(gint fd, GIOCondition, gpointer) {
  char buf[512];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0) {
    g_app->exit(0);
    return G_SOURCE_REMOVE;
  }
  g_input.append(buf, static_cast<std::size_t>(n));
  for (std::size_t nl; (nl = g_input.find('\n')) != std::string::npos;) {
    std::string line = g_input.substr(0, nl);
    g_input.erase(0, nl + 1);
    if (!line.empty()) run_command(line);
  }
  return G_SOURCE_CONTINUE;
}

void on_page_loaded(quorix::AppHandle& app, void* web_view) {
  if (g_view) return;  // the first load of "main" only
  g_app = &app;
  g_view = WEBKIT_WEB_VIEW(web_view);
  call_page(quorix::bench::kPageLoadedScript, nullptr, [](bool ok, std::string text) {
    const gint64 now = g_get_monotonic_time();
    say({{"loaded_us", now}, {"page", ok ? json::parse(text, nullptr, false) : json(text)}});
    // The measuring starts only now, so that it costs start-up nothing.
    WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(g_view);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kRawHandler, nullptr);
    g_signal_connect(ucm, (std::string("script-message-with-reply-received::") + kRawHandler).c_str(),
                     G_CALLBACK(on_raw_message), nullptr);
    g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
  });
}

}  // namespace

// The program itself, plus the page-loaded hook.
int main(int argc, char** argv) {
  quorix::LinuxShellOptions options = quorix::program_shell_options(argc, argv);
  options.on_page_loaded = on_page_loaded;
  quorix::run_program(std::move(options));
}
