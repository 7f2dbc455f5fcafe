// MemberRequest: the body that adds a member to a group or removes one: the identifying parts
// of the group and of the member, each an object of its own.
//
// Read member by member: each side that is present goes through the identifying part's reader
// (normalised, at least one identifier), whose error is returned unchanged.
//
// A plain value; any thread may read one, one at a time may change it.
#pragma once

#include <tuple>

#include "platform/error.h"
#include "platform/json/record.h"
#include "server/api/handler/ids_parameter.h"

namespace korva::server::api::handler {

struct MemberRequest {
  IDsParameter Group;
  IDsParameter Member;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("group", &MemberRequest::Group),
                      json::Member("member", &MemberRequest::Member)};
  }

  // Binds the group as a "group", then the member as a "user"; the first failure is returned
  // and the member is then not looked at.
  platform::Error BindEntry(const RequestContext& context);

  friend bool operator==(const MemberRequest&, const MemberRequest&) = default;
};

}  // namespace korva::server::api::handler
