/*
 * Marks a context so that code further down the call can ask whether history posts are suppressed;
 * one static key serves both sides.
 */
#include "client/api/history_posting.h"

namespace korva::client::api {
namespace {

const platform::ContextKey<bool>& SuppressedKey() {
  static const platform::ContextKey<bool> kSuppressed;
  return kSuppressed;
}

}  // namespace

platform::Context WithoutHistoryPosts(const platform::Context& context) {
  return context.WithValue(SuppressedKey(), true);
}

bool HistoryPostsSuppressed(const platform::Context& context) {
  const bool* suppressed = context.Value(SuppressedKey());
  // A context without the mark yields null, which means not suppressed.
  return suppressed != nullptr && *suppressed;
}

}  // namespace korva::client::api
