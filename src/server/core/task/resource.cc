/*
 * Reads and writes a task's resource, testing the kind against the known list once the members are
 * in.
 */
#include "server/core/task/resource.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "server/lib/text/quote.h"

namespace korva::server::core::task {

bool IsKind(std::string_view kind) {
  return std::find(kKinds.begin(), kKinds.end(), kind) != kKinds.end();
}

platform::Error Resource::WriteJSON(platform::json::Writer& out) const {
  return platform::json::WriteRecord(out, *this);
}

platform::Error Resource::ReadJSON(const platform::json::Document& document) {
  if (platform::Error error = platform::json::ReadRecord(document, *this)) {
    return platform::Error::Wrap("failed to unmarshal task resource", error);
  }
  // In a fresh record an absent or null kind is still empty here and is refused; so is "csvbatch",
  // for its case. Quoting keeps an empty kind visible in the message.
  if (!IsKind(Kind)) {
    return platform::Error::New(fmt::format("kind should be one of [{}]: {}",
                                            fmt::join(kKinds, " "), lib::text::Quote(Kind)));
  }
  return {};
}

}  // namespace korva::server::core::task
