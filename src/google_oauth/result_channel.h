// A single-use channel: one sender, one receiver, at most one message. The
// receiver learns when the sender is gone without sending.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quorix::oauth {

template <class T>
class OneShot {
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<T> value;
    bool sender_gone = false;
  };

 public:
  class Sender {
   public:
    Sender() = default;
    explicit Sender(std::shared_ptr<State> s) : s_(std::move(s)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& o) noexcept {
      release();
      s_ = std::move(o.s_);
      return *this;
    }
    ~Sender() { release(); }

    // Sends the one message and releases the sender. Nobody may be listening
    // any more; the message is then dropped.
    void send(T value) {
      if (!s_) return;
      {
        std::lock_guard<std::mutex> g(s_->mu);
        s_->value = std::move(value);
      }
      release();
    }
    void release() {
      if (!s_) return;
      {
        std::lock_guard<std::mutex> g(s_->mu);
        s_->sender_gone = true;
      }
      s_->cv.notify_all();
      s_.reset();
    }

   private:
    std::shared_ptr<State> s_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> s) : s_(std::move(s)) {}
    // The message, or nothing when the time runs out or the sender is gone without one.
    std::optional<T> wait_for(std::chrono::milliseconds timeout) {
      std::unique_lock<std::mutex> g(s_->mu);
      s_->cv.wait_for(g, timeout, [&] { return s_->sender_gone; });
      return std::move(s_->value);
    }

   private:
    std::shared_ptr<State> s_;
  };

  static std::pair<Sender, Receiver> make() {
    auto s = std::make_shared<State>();
    return {Sender(s), Receiver(s)};
  }
};

}  // namespace quorix::oauth
