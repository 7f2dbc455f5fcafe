/*
 * Cancellation runs down a tree of nodes that contexts share, while values are found by walking up
 * the chain of states. Cancelling a node sets its flag, runs its callbacks, then cancels its
 * children. The system clock's waits use the same path, registering a callback that wakes the
 * sleeper. A node's mutex is released before callbacks or children run, so those may call back
 * into the context.
 */
#include "platform/context.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace korva::platform {

// One cancellation point: the cancel flag, the waiters' condition, the callbacks and the
// children that are cancelled with it.
namespace detail {

struct CancelNode {
  std::mutex mutex;
  std::condition_variable cancelled_condition;
  bool cancelled = false;
  // Ids start at 1 because 0 in running_callback means that no callback is running.
  std::uint64_t next_callback_id = 1;
  std::map<std::uint64_t, std::function<void()>> callbacks;
  std::uint64_t running_callback = 0;
  std::thread::id running_thread;
  std::condition_variable callback_done;
  // Held weakly, so a parent does not keep dropped contexts alive; a derived state holds its
  // parent state, and with it the nodes in between.
  std::vector<std::weak_ptr<CancelNode>> children;

  void Cancel() {
    std::vector<std::weak_ptr<CancelNode>> to_cancel;
    {
      std::unique_lock lock(mutex);
      if (cancelled) {
        return;
      }
      // Set before the callbacks run: from here on OnCancel and Adopt act at once instead of
      // adding to the lists, so the loop below ends and the swap takes every child.
      cancelled = true;
      cancelled_condition.notify_all();
      running_thread = std::this_thread::get_id();
      while (!callbacks.empty()) {
        auto first = callbacks.begin();
        std::function<void()> callback = std::move(first->second);
        running_callback = first->first;
        callbacks.erase(first);
        // The callback may need this mutex itself, through Cancelled() or by destroying its own
        // handle.
        lock.unlock();
        callback();
        callback = nullptr;  // its captures go before its owner may be told it is done
        lock.lock();
        running_callback = 0;
        callback_done.notify_all();
      }
      to_cancel.swap(children);
    }
    for (const std::weak_ptr<CancelNode>& child : to_cancel) {
      if (const std::shared_ptr<CancelNode> alive = child.lock()) {
        alive->Cancel();
      }
    }
  }

  // Registers `child`, or cancels it at once when this node already is.
  void Adopt(const std::shared_ptr<CancelNode>& child) {
    {
      std::lock_guard lock(mutex);
      if (!cancelled) {
        // Without this, a long-lived parent would gather a dead entry for each context derived
        // from it.
        std::erase_if(children, [](const std::weak_ptr<CancelNode>& old) { return old.expired(); });
        children.push_back(child);
        return;
      }
    }
    child->Cancel();
  }
};

}  // namespace detail

void CancelFunc::operator()() const {
  if (node_) {
    node_->Cancel();
  }
}

CancelCallback& CancelCallback::operator=(CancelCallback&& other) noexcept {
  if (this != &other) {
    Reset();
    node_ = std::move(other.node_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

CancelCallback::~CancelCallback() { Reset(); }

void CancelCallback::Reset() {
  if (!node_) {
    return;
  }
  std::unique_lock lock(node_->mutex);
  // Erases nothing if Cancel has already taken the callback out; the wait below then covers a call
  // still under way.
  node_->callbacks.erase(id_);
  // A callback running on another thread may still use what its owner is about to destroy.
  node_->callback_done.wait(lock, [&] {
    // The thread test lets a callback destroy its own handle, which would otherwise wait for
    // itself.
    return node_->running_callback != id_ || node_->running_thread == std::this_thread::get_id();
  });
  lock.unlock();
  node_.reset();
}

namespace {

class SystemClock final : public Clock {
 public:
  Time Now() override { return Time::Now(); }

  bool WaitFor(const Context& context, Duration span) override {
    if (span <= Duration()) {
      return !context.Cancelled();
    }
    std::mutex mutex;
    std::condition_variable woken;
    bool cancelled = false;
    // Registered before the mutex is taken, since an already cancelled context calls back on this
    // very thread, which would then lock it twice. Declared after the variables it captures, so
    // that it unregisters before they go.
    CancelCallback on_cancel = context.OnCancel([&] {
      std::lock_guard lock(mutex);
      cancelled = true;
      woken.notify_all();
    });
    // Declared after on_cancel so that it unlocks first: the handle's destructor may wait for a
    // callback that needs this mutex.
    std::unique_lock lock(mutex);
    // A span longer than the steady clock can count on from now (a setting of thousands of
    // hours) waits until cancelled instead of overflowing the deadline into the past.
    const auto now = std::chrono::steady_clock::now();
    const auto deadline = span.ToChrono() < std::chrono::steady_clock::time_point::max() - now
                              ? now + span.ToChrono()
                              : std::chrono::steady_clock::time_point::max();
    return !woken.wait_until(lock, deadline, [&] { return cancelled; });
  }
};

}  // namespace

std::shared_ptr<Clock> Clock::System() {
  static const std::shared_ptr<Clock> kSystem = std::make_shared<SystemClock>();
  return kSystem;
}

const Error& Canceled() {
  static const Error kCanceled = Error::New("context canceled");
  return kCanceled;
}

Context Context::Background() {
  static const Context kBackground(std::make_shared<const State>(State{.clock = Clock::System()}));
  return kBackground;
}

Context Context::Derive(State state) const {
  return Context(std::make_shared<const State>(std::move(state)));
}

std::pair<Context, CancelFunc> Context::WithCancel() const {
  auto node = std::make_shared<detail::CancelNode>();
  if (state_->cancel) {
    state_->cancel->Adopt(node);
  }
  Context child = Derive(State{.parent = state_, .cancel = node, .clock = state_->clock});
  return {std::move(child), CancelFunc(std::move(node))};
}

Context Context::WithoutCancel() const {
  // With no node here, contexts derived from this one start a cancellation tree of their own.
  return Derive(State{.parent = state_, .cancel = nullptr, .clock = state_->clock});
}

Context Context::WithClock(std::shared_ptr<Clock> clock) const {
  return Derive(State{.parent = state_, .cancel = state_->cancel, .clock = std::move(clock)});
}

bool Context::Cancelled() const {
  if (!state_->cancel) {
    return false;
  }
  std::lock_guard lock(state_->cancel->mutex);
  return state_->cancel->cancelled;
}

Error Context::Err() const { return Cancelled() ? Canceled() : Error(); }

Error Context::Wait(Duration span) const {
  return state_->clock->WaitFor(*this, span) ? Error() : Canceled();
}

CancelCallback Context::OnCancel(std::function<void()> callback) const {
  const std::shared_ptr<detail::CancelNode>& node = state_->cancel;
  if (!node) {
    return {};
  }
  {
    // The flag is tested under the mutex that Cancel sets it with, so a callback is either queued
    // in time or called below, never lost in between.
    std::lock_guard lock(node->mutex);
    if (!node->cancelled) {
      const std::uint64_t id = node->next_callback_id++;
      node->callbacks.emplace(id, std::move(callback));
      return CancelCallback(node, id);
    }
  }
  callback();
  return {};
}

const std::any* Context::FindValue(const void* key) const {
  // The newest state comes first, so a later value hides an ancestor's under the same key. States
  // without a value have a null key, which matches no key object.
  for (const State* state = state_.get(); state != nullptr; state = state->parent.get()) {
    if (state->key == key) {
      return &state->value;
    }
  }
  return nullptr;
}

}  // namespace korva::platform
