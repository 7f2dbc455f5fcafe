/*
 * Checks, reads and builds the identifiers that name an entry. Reading and building both end in
 * the same check, so neither yields a parameter without an identifier. MakeIDsRequest only wraps
 * what MakeIDsParameter built.
 */
#include "server/api/handler/ids_parameter.h"

#include <utility>

namespace korva::server::api::handler {

platform::Error IDsParameter::Validate() const {
  // One identifier is enough; whether several of them name the same entry is not tested.
  if (DN.String().empty() && EntryUUID.empty() && PrimaryID.empty() && UniqueID.empty()) {
    return platform::Error::New(R"(required "dn", "entryUUID", "primaryID" or "uniqueID")");
  }
  return {};
}

platform::Error IDsParameter::ReadJSON(const platform::json::Document& document) {
  // Working on a copy carries over the members that JSON does not declare, such as AllowNoEntry
  // and the binding state.
  IDsParameter read = *this;
  if (platform::Error error = platform::json::ReadRecord(document, read)) {
    return platform::Error::Wrap("failed to unmarshal ids request", std::move(error));
  }
  if (platform::Error error = read.Validate()) {
    return platform::Error::Wrap("failed to validate", std::move(error));
  }
  *this = std::move(read);
  return {};
}

platform::Result<IDsParameter> MakeIDsParameter(core::entry::IDs ids) {
  platform::Result<DNParameter> name = MakeDNParameter(ids.DN);
  if (!name) {
    return platform::Fail(platform::Error::Wrap("failed to make dn parameter", name.error()));
  }
  // The strings can be moved because ids was taken by value; the members not named here keep their
  // defaults.
  IDsParameter parameter{.DN = std::move(*name),
                         .EntryUUID = std::move(ids.EntryUUID),
                         .PrimaryID = std::move(ids.PrimaryID),
                         .UniqueID = std::move(ids.UniqueID)};
  if (platform::Error error = parameter.Validate()) {
    return platform::Fail(platform::Error::Wrap("failed to validate", std::move(error)));
  }
  return parameter;
}

platform::Result<IDsRequest> MakeIDsRequest(const core::entry::IDs& ids) {
  platform::Result<IDsParameter> parameter = MakeIDsParameter(ids);
  if (!parameter) {
    return platform::Fail(parameter.error());
  }
  return IDsRequest{.IDs = std::move(*parameter)};
}

}  // namespace korva::server::api::handler
