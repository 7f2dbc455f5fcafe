// Error: the one error value of the project.
//
// An Error is either empty (no error) or holds a message, an optional wrapped cause, an optional
// list of joined errors and an optional kind payload. Operations return `Result<T>` or an Error
// that may be empty; nothing is thrown across a package boundary.
//
// Wrapping reads like "failed to request: <cause>": the wrapping step writes its own words, ": "
// and the cause's text, and keeps the cause so that callers can still ask of the whole chain
//   - `Is(target)`: does the chain hold this very error (created once, compared by identity)?
//   - `As<Kind>()`: does the chain hold an error of this kind, and with which payload?
// Joined errors print as their members' texts, one per line; a join of empty errors is empty.
//
// Errors are immutable values that share their state: copying is cheap, and any thread may read,
// copy and test an Error at any time.
#pragma once

#include <any>
#include <expected>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korva::platform {

class Error {
 public:
  // The empty error: no failure.
  Error() = default;

  // A new error with the given text and no cause. Each call makes a distinct identity.
  static Error New(std::string text);

  // The text `context`, ": " and the cause's text, keeping the cause. An empty cause gives an
  // empty error, so that `Wrap("...", step())` passes success through.
  static Error Wrap(std::string_view context, Error cause);

  // An error with the full text given and the cause kept beneath it, for messages whose cause
  // is not simply appended (or is printed in another form).
  static Error WithCause(std::string text, Error cause);

  // An error of the kind `Kind`, carrying `payload`, which `As<Kind>()` finds in a chain.
  template <typename Kind>
  static Error Make(Kind payload, std::string text, Error cause = {});

  // The non-empty members of `errors`, joined; empty when none is.
  static Error Join(std::vector<Error> errors);
  static Error Join(std::initializer_list<Error> errors) {
    return Join(std::vector<Error>(errors));
  }

  explicit operator bool() const noexcept { return node_ != nullptr; }

  // The message; empty for the empty error.
  const std::string& Text() const noexcept;

  // The wrapped cause, or the empty error.
  Error Cause() const;

  // The members of a joined error; empty otherwise.
  std::span<const Error> Joined() const noexcept;

  // Whether this error, or any error it wraps or joins, is `target` itself.
  bool Is(const Error& target) const noexcept;

  // The payload of the first error of kind `Kind` in the chain (depth first: the error itself,
  // then its cause, then its joined members), or nullptr.
  template <typename Kind>
  const Kind* As() const noexcept;

  // Whether two errors are one and the same (not merely equal texts).
  friend bool operator==(const Error& a, const Error& b) noexcept { return a.node_ == b.node_; }

 private:
  struct Node {
    std::string text;
    std::shared_ptr<const Node> cause;
    std::vector<Error> joined;
    std::any payload;
  };

  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  static Error FromNode(Node node);
  const std::any* FindPayload(bool (*matches)(const std::any&)) const noexcept;

  std::shared_ptr<const Node> node_;
};

template <typename T>
using Result = std::expected<T, Error>;

// The failure side of a `Result`, as in `return Fail(Error::New("..."));`.
inline std::unexpected<Error> Fail(Error error) { return std::unexpected<Error>(std::move(error)); }

template <typename Kind>
Error Error::Make(Kind payload, std::string text, Error cause) {
  return FromNode(Node{.text = std::move(text),
                       .cause = std::move(cause.node_),
                       .joined = {},
                       .payload = std::any(std::move(payload))});
}

template <typename Kind>
const Kind* Error::As() const noexcept {
  const std::any* found =
      FindPayload([](const std::any& payload) { return payload.type() == typeid(Kind); });
  return found == nullptr ? nullptr : std::any_cast<Kind>(found);
}

}  // namespace korva::platform
