#pragma once
// A reply that is given exactly once, later and from any thread.
//
// Copies share one slot: the first respond() wins, later ones return false.
// When the last copy goes away without a reply, the fallback value (if any)
// is sent, so a caller waiting on the other side is never left hanging.
// The sink runs on the thread that calls respond() (or drops the last copy);
// sinks that must reach the main thread post themselves there.

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace vq::base {

template <class T>
class OnceResponder {
 public:
  using Sink = std::function<void(T)>;

  OnceResponder() = default;
  OnceResponder(Sink sink, std::function<T()> fallback = {})
      : state_(std::make_shared<State>(std::move(sink), std::move(fallback))) {}

  // Sends `value` if nothing was sent before. Returns whether it was sent.
  bool respond(T value) const {
    if (!state_ || state_->done.exchange(true)) return false;
    state_->sink(std::move(value));
    return true;
  }

  bool settled() const { return !state_ || state_->done.load(); }

 private:
  struct State {
    State(Sink s, std::function<T()> f) : sink(std::move(s)), fallback(std::move(f)) {}
    ~State() {
      if (!done.exchange(true) && fallback) sink(fallback());
    }
    std::atomic<bool> done{false};
    Sink sink;
    std::function<T()> fallback;
  };
  std::shared_ptr<State> state_;
};

}  // namespace vq::base
