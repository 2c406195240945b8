// Scripts the shell puts into every page of its web view.
#pragma once

namespace quorix::page_scripts {

// Links that ask for a new window (target "_blank", or Ctrl/Shift held) with
// an http(s), mailto or tel address open in the system's default handler.
inline constexpr const char* kLinkClicks = R"JS(
(function () {
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var path = typeof e.composedPath === 'function' ? e.composedPath() : [];
    var a = null;
    for (var i = 0; i < path.length; i++) {
      if (path[i] && path[i].nodeName === 'A') { a = path[i]; break; }
    }
    if (!a || !a.href) return;
    if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(a.href); } catch (_) { return; }
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    window.webkit.messageHandlers.quorix.postMessage({ cmd: 'plugin:opener|open_url', args: { url: a.href } })
      .catch(function () {});
  });
})();
)JS";

// Areas marked "drag-region" move the window; "no-drag" areas inside them stay clickable.
inline constexpr const char* kDragRegions = R"JS(
(function () {
  window.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (e.target.closest('.no-drag') || !e.target.closest('.drag-region')) return;
    if (e.target.closest('input, textarea, select, button, a, [contenteditable="true"]')) return;
    e.preventDefault();
    window.webkit.messageHandlers.quorix.postMessage({ cmd: 'plugin:window|start_dragging', args: {} })
      .catch(function () {});
  });
})();
)JS";

// Where the web view does not draw backdrop filters, the page is told so:
// its root element carries data-backdrop-filter="none".
inline constexpr const char* kNoBackdropFilters = R"JS(
(function () {
  var mark = function () { document.documentElement.setAttribute('data-backdrop-filter', 'none'); };
  if (document.documentElement) mark();
  else document.addEventListener('readystatechange', mark, { once: true });
})();
)JS";

}  // namespace quorix::page_scripts
