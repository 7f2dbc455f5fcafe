/*
 * Reads the request in two passes over the same document, the identifying part first and the
 * exclusion mark second. Both fill local values, which replace the request only once both passes
 * have succeeded.
 */
#include "server/api/handler/exclusion_request.h"

#include <utility>

namespace korva::server::api::handler {
namespace {

namespace json = platform::json;

// The member read beside the identifying part.
struct ExclusionFields {
  std::optional<bool> Exclusion;

  static constexpr auto JsonFields() {
    return std::tuple{json::Member("exclusion", &ExclusionFields::Exclusion)};
  }
};

}  // namespace

platform::Error ExclusionRequest::ReadJSON(const json::Document& document) {
  ExclusionRequest read = *this;
  if (platform::Error error = read.IDs.ReadJSON(document)) {
    return platform::Error::Wrap("failed to unmarshal ids", std::move(error));
  }
  ExclusionFields fields;
  if (platform::Error error = json::ReadRecord(document, fields)) {
    return platform::Error::Wrap("failed to unmarshal alias", std::move(error));
  }
  // Assigned even when it holds no value, so a null or absent key clears a mark set earlier.
  read.Exclusion = fields.Exclusion;
  *this = std::move(read);
  return {};
}

}  // namespace korva::server::api::handler
