// Context: the cancellation, values and clock of one run, handed down every call chain.
//
// A Context is a cheap handle; copies share state. `WithCancel` derives a context that is
// cancelled by its `CancelFunc` or when its parent is; `WithoutCancel` derives one that is never
// cancelled but keeps the values and the clock; `WithValue` adds a typed value; `WithClock`
// replaces the clock through which `Now` and `Wait` go, so that tests can stand in a clock that
// never sleeps. Every long wait of the system (retry pauses, reconnect tickers, recovery timers)
// is a `Wait`, which ends early when the context is cancelled.
//
// Contexts, cancel functions and cancel callbacks may be used from any thread.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "platform/duration.h"
#include "platform/error.h"
#include "platform/time.h"

namespace korva::platform {

class Context;

// What a context asks of the operating system's clocks; LevelDB's Env in miniature.
class Clock {
 public:
  virtual ~Clock() = default;

  // The current time in the local zone. Any thread.
  virtual Time Now() = 0;

  // Blocks for `span` or until `context` is cancelled, whichever comes first; returns true when
  // the whole span passed. Any thread; several threads may wait at once.
  virtual bool WaitFor(const Context& context, Duration span) = 0;

  // The real clock: wall time and steady waits.
  static std::shared_ptr<Clock> System();
};

// The key of a context value of type T. Each key object is its own identity: declare keys as
// function-local statics or constants and compare nothing else.
template <typename T>
class ContextKey {
 public:
  constexpr ContextKey() = default;
  ContextKey(const ContextKey&) = delete;
  ContextKey& operator=(const ContextKey&) = delete;
};

// The error of a cancelled context.
const Error& Canceled();

namespace detail {
struct CancelNode;
}  // namespace detail

// Cancels the context it was made with (and every context derived from it). Idempotent.
class CancelFunc {
 public:
  CancelFunc() = default;
  void operator()() const;

 private:
  friend class Context;
  explicit CancelFunc(std::shared_ptr<detail::CancelNode> node) : node_(std::move(node)) {}
  std::shared_ptr<detail::CancelNode> node_;
};

// Calls a CancelFunc when it goes: cancels a run on every way out of a scope.
class CancelOnExit {
 public:
  explicit CancelOnExit(CancelFunc cancel) : cancel_(std::move(cancel)) {}
  CancelOnExit(const CancelOnExit&) = delete;
  CancelOnExit& operator=(const CancelOnExit&) = delete;
  ~CancelOnExit() { cancel_(); }

 private:
  CancelFunc cancel_;
};

// A registered cancel callback; the destructor unregisters it (waiting out a call under way).
class CancelCallback {
 public:
  CancelCallback() = default;
  CancelCallback(CancelCallback&&) noexcept = default;
  CancelCallback& operator=(CancelCallback&&) noexcept;
  CancelCallback(const CancelCallback&) = delete;
  CancelCallback& operator=(const CancelCallback&) = delete;
  ~CancelCallback();

 private:
  friend class Context;
  CancelCallback(std::shared_ptr<detail::CancelNode> node, std::uint64_t id)
      : node_(std::move(node)), id_(id) {}
  void Reset();
  std::shared_ptr<detail::CancelNode> node_;
  std::uint64_t id_ = 0;
};

class Context {
 public:
  // A context that is never cancelled, holds no values and uses the system clock.
  static Context Background();

  std::pair<Context, CancelFunc> WithCancel() const;
  Context WithoutCancel() const;
  Context WithClock(std::shared_ptr<Clock> clock) const;
  template <typename T>
  Context WithValue(const ContextKey<T>& key, T value) const;

  bool Cancelled() const;
  // Canceled() once cancelled, else the empty error.
  Error Err() const;

  // The value under `key` here or in an ancestor, or nullptr.
  template <typename T>
  const T* Value(const ContextKey<T>& key) const;

  Clock& GetClock() const { return *state_->clock; }
  Time Now() const { return state_->clock->Now(); }
  // Waits for `span` through the context's clock; Canceled() when cancelled first.
  Error Wait(Duration span) const;

  // Calls `callback` once when the context is cancelled, on the cancelling thread, or at once
  // when it already is. Returns nothing to hold for a context that can never be cancelled.
  [[nodiscard]] CancelCallback OnCancel(std::function<void()> callback) const;

 private:
  struct State {
    std::shared_ptr<const State> parent;  // where values are looked up further
    std::shared_ptr<detail::CancelNode> cancel;
    std::shared_ptr<Clock> clock;
    const void* key = nullptr;
    std::any value;
  };
  explicit Context(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  Context Derive(State state) const;
  const std::any* FindValue(const void* key) const;

  std::shared_ptr<const State> state_;
};

template <typename T>
Context Context::WithValue(const ContextKey<T>& key, T value) const {
  return Derive(State{.parent = state_,
                      .cancel = state_->cancel,
                      .clock = state_->clock,
                      .key = &key,
                      .value = std::any(std::move(value))});
}

template <typename T>
const T* Context::Value(const ContextKey<T>& key) const {
  const std::any* found = FindValue(&key);
  return found == nullptr ? nullptr : std::any_cast<T>(found);
}

}  // namespace korva::platform
