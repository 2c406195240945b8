#include "shell/linux/main_thread.h"

#include <vector>

namespace quorix {

struct GlibMainThread::Work {
  GlibMainThread* owner;
  GSource* source;
  std::function<void()> fn;
};

GlibMainThread::GlibMainThread(GMainContext* context)
    : id_(std::this_thread::get_id()), context_(g_main_context_ref(context ? context : g_main_context_default())) {}

GlibMainThread::~GlibMainThread() {
  stop();
  g_main_context_unref(context_);
}

bool GlibMainThread::post(std::function<void()> fn) {
  std::lock_guard<std::mutex> g(mu_);
  if (stopped_) return false;
  // An idle source of its own rather than g_main_context_invoke, which runs
  // the work at once on a caller that can take the context (any thread
  // while the loop is not running).
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &GlibMainThread::dispatch, new Work{this, source, std::move(fn)},
                        &GlibMainThread::release);
  queued_.insert(source);
  g_source_attach(source, context_);
  return true;
}

gboolean GlibMainThread::dispatch(gpointer data) {
  auto* work = static_cast<Work*>(data);
  {
    std::lock_guard<std::mutex> g(work->owner->mu_);
    work->owner->queued_.erase(work->source);
  }
  g_source_unref(work->source);  // the context keeps it until this returns
  work->fn();
  return G_SOURCE_REMOVE;
}

void GlibMainThread::release(gpointer data) { delete static_cast<Work*>(data); }

void GlibMainThread::stop() {
  std::set<GSource*> queued;
  {
    std::lock_guard<std::mutex> g(mu_);
    stopped_ = true;
    queued.swap(queued_);
  }
  for (GSource* source : queued) {
    g_source_destroy(source);  // drops its work unrun
    g_source_unref(source);
  }
}

}  // namespace quorix
