// The thread that runs the GLib main loop, and how other threads hand it work.
#pragma once

#include <glib.h>

#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace quorix {

class GlibMainThread {
 public:
  // The calling thread is the loop's; `context` is the loop's context (the
  // default one when null).
  explicit GlibMainThread(GMainContext* context = nullptr);
  ~GlibMainThread();
  GlibMainThread(const GlibMainThread&) = delete;
  GlibMainThread& operator=(const GlibMainThread&) = delete;

  bool here() const { return std::this_thread::get_id() == id_; }

  // Queues `fn` for the loop, behind the work queued before it; false once
  // the loop has been stopped. Never runs `fn` on the calling thread.
  bool post(std::function<void()> fn);

  // On the loop's thread, once its loop has ended: refuses further work and
  // drops what is queued, so that nobody waits for it.
  void stop();

 private:
  struct Work;
  static gboolean dispatch(gpointer data);
  static void release(gpointer data);

  std::thread::id id_;
  GMainContext* context_;
  std::mutex mu_;
  bool stopped_ = false;
  std::set<GSource*> queued_;
};

}  // namespace quorix
