// When a page counts as loaded, for both programs of the shell benchmark.
#pragma once

namespace quorix::bench {

// Run in the page once the web view reports its load finished. The view can
// report that while the page's module script is still pending, so this waits
// for the page's own load event; it then answers what ran: the title and
// whether the front end's bundle installed its event entry point. The time
// taken on the native side when this answers is "page loaded".
inline constexpr const char* kPageLoadedScript = R"JS(
if (document.readyState !== 'complete') {
  await new Promise((resolve) => window.addEventListener('load', resolve, { once: true }));
}
return JSON.stringify({ title: document.title, bundle: typeof window.__quorix_event === 'function' });
)JS";

}  // namespace quorix::bench
