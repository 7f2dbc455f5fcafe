// PasswordRequest: the body of a password update: the identifying part of the user's entry
// (written first, in place), the new password as given, and when it was changed.
//
// The client builds one from `MakeIDsParameter` and writes it; the server reads it with
// `ReadJSON`, which normalises and validates the identifying part, skips unknown keys and puts
// the present time in UTC in place of a missing or zero time of change; then `BindEntry` binds
// it to the stored user (entry_binding.cc).
//
// A plain value; any thread may read one, one at a time may change it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "platform/error.h"
#include "platform/json/record.h"
#include "platform/time.h"
#include "server/api/handler/ids_parameter.h"

namespace korva::server::api::handler {

struct PasswordRequest {
  IDsParameter IDs;
  std::string Password;
  platform::Time UpdatedAt;
  // Set by binding: the change is for an account that neither the server nor the directory's
  // user search scope holds, and is to be ignored.
  bool ignoreWithoutSearchScope = false;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Embed(&PasswordRequest::IDs),
                      json::Member("password", &PasswordRequest::Password),
                      json::Member("updatedAt", &PasswordRequest::UpdatedAt)};
  }

  // The validation of the identifying part.
  platform::Error Validate() const { return IDs.Validate(); }

  // Binds the identifying part as a "user". A user that the store lacks (HTTP 404) is accepted,
  // with `ignoreWithoutSearchScope` set and no record bound, when its DN is not empty and names
  // no existing entry of the directory's user search scope; when the directory cannot tell, an
  // Error line "failed to confirm whether dn can be ignored" and the 404.
  platform::Error BindEntry(const RequestContext& context);
  const std::shared_ptr<const core::entry::Entitier>& GetEntry() const { return IDs.GetEntry(); }
  std::map<std::string, std::string> ToIDsMap() const { return IDs.ToIDsMap(); }

  // Fails only for a time that has no RFC 3339 form (a year outside 0 to 9999).
  platform::Error WriteJSON(platform::json::Writer& out) const {
    return platform::json::WriteRecord(out, *this);
  }
  // Reads the identifying part ("failed to unmarshal ids: ..."), then "password" and
  // "updatedAt" ("failed to unmarshal alias: ..."). The zero time, which an absent or null
  // "updatedAt" gives, becomes the present time in UTC. On failure the request is left as it
  // was.
  platform::Error ReadJSON(const platform::json::Document& document);
  // A null body reaches the identifying part's validation, which refuses it.
  static constexpr bool kJsonReadsNull = true;

  friend bool operator==(const PasswordRequest&, const PasswordRequest&) = default;
};

}  // namespace korva::server::api::handler
