/*
 * Reads and writes the paging numbers of a list request. Bounds are applied only on reading, so a
 * number given to a constructor is held and written unchanged.
 */
#include "server/api/handler/list_request.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "server/api/handler/written_form.h"

namespace korva::server::api::handler {
namespace {

namespace json = platform::json;

// A JSON integer in the signed 64-bit range, null reading as 0; `name` names the member in the
// refusal.
platform::Result<std::int64_t> ReadCount(const json::Document& document, std::string_view name) {
  std::int64_t count = 0;
  // A true result is an error; its own text is dropped for one that shows the member's name and
  // JSON text.
  if (json::Read(document, count)) {
    return platform::Fail(platform::Error::New(
        fmt::format("failed to unmarshal {}: {}", name, WrittenForm(document))));
  }
  return count;
}

}  // namespace

platform::Error SkipParameter::WriteJSON(json::Writer& out) const {
  out.Int(value_);
  return {};
}

platform::Error SkipParameter::ReadJSON(const json::Document& document) {
  const platform::Result<std::int64_t> count = ReadCount(document, "skip");
  if (!count) {
    return count.error();
  }
  // So -5 is held as 0 and 20 stays 20; there is no upper bound.
  value_ = std::max<std::int64_t>(*count, 0);
  return {};
}

platform::Error LimitParameter::WriteJSON(json::Writer& out) const {
  out.Int(value_);
  return {};
}

platform::Error LimitParameter::ReadJSON(const json::Document& document) {
  const platform::Result<std::int64_t> count = ReadCount(document, "limit");
  if (!count) {
    return count.error();
  }
  // So 0, null and -3 give 10, 50 stays 50, and 900 gives 500.
  value_ = *count <= 0 ? kDefault : std::min(*count, kMaximum);
  return {};
}

}  // namespace korva::server::api::handler
