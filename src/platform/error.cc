/*
 * Builds errors as immutable shared nodes and searches the chains they form. New nodes are made in
 * FromNode, and a null node_ is the one sign of no error, which the readers test for first. Is and
 * FindPayload recurse in the same order: the node itself, its cause, then its joined members.
 */
#include "platform/error.h"

namespace korva::platform {

Error Error::FromNode(Node node) { return Error(std::make_shared<const Node>(std::move(node))); }

Error Error::New(std::string text) { return FromNode(Node{.text = std::move(text)}); }

Error Error::Wrap(std::string_view context, Error cause) {
  if (!cause) {
    return {};
  }
  std::string text;
  // The 2 is for ": ", so a 4-byte context and a 6-byte cause text reserve 12.
  text.reserve(context.size() + 2 + cause.Text().size());
  text.append(context).append(": ").append(cause.Text());
  // The text is finished before cause is moved from, since cause.Text() reads the node given away
  // here.
  return WithCause(std::move(text), std::move(cause));
}

Error Error::WithCause(std::string text, Error cause) {
  return FromNode(Node{.text = std::move(text), .cause = std::move(cause.node_)});
}

Error Error::Join(std::vector<Error> errors) {
  std::erase_if(errors, [](const Error& error) { return !error; });
  if (errors.empty()) {
    return {};
  }
  std::string text;
  for (const Error& error : errors) {
    if (!text.empty()) {
      text.push_back('\n');
    }
    text.append(error.Text());
  }
  return FromNode(Node{.text = std::move(text), .joined = std::move(errors)});
}

const std::string& Error::Text() const noexcept {
  // Static, so that the reference returned for an empty error stays valid.
  static const std::string kEmpty;
  return node_ ? node_->text : kEmpty;
}

Error Error::Cause() const { return node_ ? Error(node_->cause) : Error(); }

std::span<const Error> Error::Joined() const noexcept {
  if (!node_) {
    return {};
  }
  return node_->joined;
}

bool Error::Is(const Error& target) const noexcept {
  if (!node_ || !target.node_) {
    return false;
  }
  if (node_ == target.node_) {
    return true;
  }
  if (node_->cause && Error(node_->cause).Is(target)) {
    return true;
  }
  for (const Error& member : node_->joined) {
    if (member.Is(target)) {
      return true;
    }
  }
  return false;
}

const std::any* Error::FindPayload(bool (*matches)(const std::any&)) const noexcept {
  if (!node_) {
    return nullptr;
  }
  if (node_->payload.has_value() && matches(node_->payload)) {
    return &node_->payload;
  }
  if (node_->cause) {
    // The temporary Error may go at once: node_ keeps its cause alive, so the payload pointer
    // lasts as long as this node.
    if (const std::any* found = Error(node_->cause).FindPayload(matches)) {
      return found;
    }
  }
  for (const Error& member : node_->joined) {
    if (const std::any* found = member.FindPayload(matches)) {
      return found;
    }
  }
  return nullptr;
}

}  // namespace korva::platform
