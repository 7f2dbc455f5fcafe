// The entry operations: users, groups and organisational units (get one, list, create, update,
// delete, and the exclusion mark), identifier look-ups by alias, and group memberships. Each
// kind's operation names its path and record; the shared steps below do the exchanges.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/api/client.h"
#include "platform/json/record.h"
#include "server/api/handler/exclusion_request.h"
#include "server/api/handler/ids_parameter.h"

namespace korva::client::api {

namespace entry = server::core::entry;
namespace handler = server::api::handler;
namespace member = server::core::member;
using platform::Error;
using platform::Result;

// The shared steps of the operations below, one for each kind of exchange; a friend of `Client`,
// so that they send through its own exchange.
class EntryOperations {
 public:
  // This text goes to `exchangeJSON` with each step that sends a body, and the next one goes to
  // the client's `getList`. Both are handed over as arguments; once an exchange has returned its
  // error, the steps here add no prefix of their own.
  static constexpr std::string_view kCreateFailure = "failed to create request";
  static constexpr std::string_view kRetrieveFailure = "failed to retrieve request";

  // One user, group or unit, by its identifiers.
  template <typename Record>
  static Result<Record> getOne(const Client& client, const platform::Context& context,
                               std::string_view path, entry::IDs ids) {
    // The identifiers become a request body before anything is sent, so a set that
    // `MakeIDsRequest` refuses costs no exchange. That failure gets its own prefix, which sets it
    // apart from a failure of the exchange.
    Result<handler::IDsRequest> body = handler::MakeIDsRequest(std::move(ids));
    if (!body) {
      return platform::Fail(Error::Wrap("failed to make ids request", body.error()));
    }
    // This is a GET with a JSON body: the identifiers are not part of `path`, which names only the
    // kind of entry. That is why reading, creating, updating and deleting can share one path and
    // differ by method.
    Result<std::string> answer = client.exchangeJSON(context, "GET", path, *body, kCreateFailure);
    if (!answer) {
      return platform::Fail(answer.error());
    }
    // `Record` is picked by the caller and nothing here checks it against `path`. The two must
    // name the same kind, or an answer would be decoded as the wrong record.
    return DecodeAnswer<Record>(*answer);
  }

  // A page of users, groups, units or memberships (`getMembers` for the last).
  template <typename Record>
  static Result<std::vector<Record>> getList(const Client& client, const platform::Context& context,
                                             std::string_view path, std::int64_t skip,
                                             std::int64_t limit,
                                             const server::core::query::Query& query,
                                             const server::core::sort::Option& option) {
    // Paging, query and sort option are handed on untouched, so no range of `skip` or `limit` is
    // checked at this level. `Record` has to be spelled out in the call because no argument
    // mentions it, so the compiler cannot deduce it.
    return client.getList<Record>(context, path, skip, limit, query, option, kRetrieveFailure);
  }

  static Result<std::vector<member::Entity>> getMembers(const Client& client,
                                                        const platform::Context& context,
                                                        std::string_view path, std::int64_t skip,
                                                        std::int64_t limit,
                                                        const server::core::query::Query& query,
                                                        const server::core::sort::Option& option) {
    // Fixing the record type is all this adds to `getList`; a membership page is otherwise fetched
    // just like a page of users.
    return getList<member::Entity>(client, context, path, skip, limit, query, option);
  }

  // The caller's request, sent as it was built.
  static Result<handler::EntryUpdateResponse> createEntry(const Client& client,
                                                          const platform::Context& context,
                                                          std::string_view path,
                                                          const handler::EntryRequest& request) {
    // Creating and updating differ only in the method: both send an `EntryRequest` to the same
    // path and decode the same kind of answer.
    return changeEntry(client, context, "POST", path, request);
  }
  static Result<handler::EntryUpdateResponse> updateEntry(const Client& client,
                                                          const platform::Context& context,
                                                          std::string_view path,
                                                          const handler::EntryRequest& request) {
    // No identifiers are taken as a separate argument, and the path does not name an entry.
    // Whatever tells the server which entry to change therefore has to be inside `request`.
    return changeEntry(client, context, "PUT", path, request);
  }
  static Result<handler::EntryUpdateResponse> memberRequest(const Client& client,
                                                            const platform::Context& context,
                                                            std::string method,
                                                            std::string_view path,
                                                            const handler::MemberRequest& request) {
    // The method is a parameter because adding and removing a membership send the same type of
    // body to the same path. The caller's choice of "POST" or "DELETE" alone decides which of the
    // two happens.
    return changeEntry(client, context, std::move(method), path, request);
  }

  // The identifiers as the whole body.
  static Result<handler::EntryUpdateResponse> deleteEntry(const Client& client,
                                                          const platform::Context& context,
                                                          std::string_view path, entry::IDs ids) {
    // As in `getOne`, refused identifiers end the call before an exchange, so an error with this
    // prefix means that no delete was sent.
    Result<handler::IDsRequest> body = handler::MakeIDsRequest(std::move(ids));
    if (!body) {
      return platform::Fail(Error::Wrap("failed to make ids request", body.error()));
    }
    // Deleting answers with an `EntryUpdateResponse` like creating and updating do, so it can
    // share their exchange even though its body is of another type.
    return changeEntry(client, context, "DELETE", path, *body);
  }
  // Creating sends no exclusion value, so "exclusion" is null whatever the entry's state;
  // updating sends the caller's flag (null when absent). The answer is not read.
  static Result<NullResponse> createEntryExclusion(const Client& client,
                                                   const platform::Context& context,
                                                   std::string_view path, const entry::IDs& ids) {
    return entryExclusion(client, context, "POST", path, ids, std::nullopt);
  }
  static Result<NullResponse> updateEntryExclusion(const Client& client,
                                                   const platform::Context& context,
                                                   std::string_view path, const entry::IDs& ids,
                                                   std::optional<bool> exclusion) {
    // The optional is passed on whole, so true, false and absent remain three different requests.
    // Reducing it to a plain bool on the way would make absent look like false.
    return entryExclusion(client, context, "PUT", path, ids, exclusion);
  }

  // An empty answer is an empty list.
  static Result<handler::AliasResponse> getEntryIDs(const Client& client,
                                                    const platform::Context& context,
                                                    std::string_view path,
                                                    std::string_view attribute,
                                                    std::string_view value) {
    // Both views are copied into owned strings, so the body does not depend on the caller's
    // buffers while it is being sent.
    const handler::AliasRequest body{.AliasAttribute = std::string(attribute),
                                     .AliasValue = std::string(value)};
    Result<std::string> answer = client.exchangeJSON(context, "GET", path, body, kCreateFailure);
    if (!answer) {
      return platform::Fail(answer.error());
    }
    // This test stands between the failure check and the decoding: the text can be looked at only
    // after success, and an empty text is not a JSON document. The other steps have no such branch
    // and hand an empty answer to `DecodeAnswer`.
    if (answer->empty()) {
      return handler::AliasResponse{};
    }
    return DecodeAnswer<handler::AliasResponse>(*answer);
  }

 private:
  // The body type is a template parameter so that entry requests, membership requests and bare
  // identifiers can take the same route. What they have in common is the answer, which is decoded
  // as an `EntryUpdateResponse` for each of them.
  template <typename Body>
  static Result<handler::EntryUpdateResponse> changeEntry(const Client& client,
                                                          const platform::Context& context,
                                                          std::string method, std::string_view path,
                                                          const Body& body) {
    Result<std::string> answer =
        client.exchangeJSON(context, std::move(method), path, body, kCreateFailure);
    // The error is passed on as it came, so a status held in it as a `ClientError` stays within
    // reach of the caller's `As<ClientError>()`.
    if (!answer) {
      return platform::Fail(answer.error());
    }
    return DecodeAnswer<handler::EntryUpdateResponse>(*answer);
  }

  // Serves both ways of marking an exclusion; they differ in the method and in whether `exclusion`
  // can hold a value. Here the identifiers are one member of the body beside the flag, not the
  // whole body as in reading and deleting, so they are built by `MakeIDsParameter` and not by
  // `MakeIDsRequest`.
  static Result<NullResponse> entryExclusion(const Client& client, const platform::Context& context,
                                             std::string method, std::string_view path,
                                             const entry::IDs& ids, std::optional<bool> exclusion) {
    Result<handler::IDsParameter> identifying = handler::MakeIDsParameter(ids);
    // The identifiers must be checked before they are moved into the body below, since a failed
    // result holds no value to move.
    if (!identifying) {
      return platform::Fail(Error::Wrap("failed to make ids parameter", identifying.error()));
    }
    const handler::ExclusionRequest body{.IDs = std::move(*identifying), .Exclusion = exclusion};
    // The answer lives only as long as this test, which makes it plain that its text is dropped.
    // Success thus depends on the exchange alone: an answer with unexpected content still counts
    // as done.
    if (Result<std::string> answer =
            client.exchangeJSON(context, std::move(method), path, body, kCreateFailure);
        !answer) {
      return platform::Fail(answer.error());
    }
    // The value carries no information; it lets the caller tell success from failure through the
    // same `Result` type as the other operations.
    return NullResponse{};
  }
};

// `ids` is taken by value and moved down to the body, so a caller that no longer needs its
// identifiers can move them in, and one that keeps them passes a copy. The group and unit versions
// follow the same pattern.
Result<entry::User> Client::GetUser(const platform::Context& context, entry::IDs ids) const {
  return EntryOperations::getOne<entry::User>(*this, context, "/p/user", std::move(ids));
}

Result<entry::Group> Client::GetGroup(const platform::Context& context, entry::IDs ids) const {
  return EntryOperations::getOne<entry::Group>(*this, context, "/p/group", std::move(ids));
}

Result<entry::OrganizationalUnit> Client::GetOU(const platform::Context& context,
                                                entry::IDs ids) const {
  // The record type and the path are the only things that differ from the user and group versions.
  // A new kind needs both, and they have to be changed together.
  return EntryOperations::getOne<entry::OrganizationalUnit>(*this, context, "/p/ou",
                                                            std::move(ids));
}

Result<std::vector<entry::User>> Client::GetUsers(const platform::Context& context,
                                                  std::int64_t skip, std::int64_t limit,
                                                  const server::core::query::Query& query,
                                                  const server::core::sort::Option& option) const {
  // Lists use the plural path "/p/users", while operations on a single entry use "/p/user".
  // Confusing the two would still compile, as both are plain text.
  return EntryOperations::getList<entry::User>(*this, context, "/p/users", skip, limit, query,
                                               option);
}

Result<std::vector<entry::Group>> Client::GetGroups(
    const platform::Context& context, std::int64_t skip, std::int64_t limit,
    const server::core::query::Query& query, const server::core::sort::Option& option) const {
  return EntryOperations::getList<entry::Group>(*this, context, "/p/groups", skip, limit, query,
                                                option);
}

Result<std::vector<entry::OrganizationalUnit>> Client::GetOUs(
    const platform::Context& context, std::int64_t skip, std::int64_t limit,
    const server::core::query::Query& query, const server::core::sort::Option& option) const {
  return EntryOperations::getList<entry::OrganizationalUnit>(*this, context, "/p/ous", skip, limit,
                                                             query, option);
}

Result<std::vector<member::Entity>> Client::GetMembers(
    const platform::Context& context, std::int64_t skip, std::int64_t limit,
    const server::core::query::Query& query, const server::core::sort::Option& option) const {
  // The path has no group in it, so a caller that wants the members of one group has to say so
  // through `query`.
  return EntryOperations::getMembers(*this, context, "/p/group/members", skip, limit, query,
                                     option);
}

Result<handler::EntryUpdateResponse> Client::CreateUser(
    const platform::Context& context, const handler::EntryRequest& request) const {
  // The request is passed by reference all the way to the exchange, so the caller keeps it
  // unchanged and can send it again. The path is the one `GetUser` reads from.
  return EntryOperations::createEntry(*this, context, "/p/user", request);
}

Result<handler::EntryUpdateResponse> Client::CreateGroup(
    const platform::Context& context, const handler::EntryRequest& request) const {
  return EntryOperations::createEntry(*this, context, "/p/group", request);
}

Result<handler::EntryUpdateResponse> Client::CreateOU(const platform::Context& context,
                                                      const handler::EntryRequest& request) const {
  return EntryOperations::createEntry(*this, context, "/p/ou", request);
}

Result<handler::EntryUpdateResponse> Client::UpdateUser(
    const platform::Context& context, const handler::EntryRequest& request) const {
  // This reaches the same path as `CreateUser`. Swapping `updateEntry` for `createEntry` would
  // compile without complaint and send "POST" where "PUT" is meant.
  return EntryOperations::updateEntry(*this, context, "/p/user", request);
}

Result<handler::EntryUpdateResponse> Client::UpdateGroup(
    const platform::Context& context, const handler::EntryRequest& request) const {
  return EntryOperations::updateEntry(*this, context, "/p/group", request);
}

Result<handler::EntryUpdateResponse> Client::UpdateOU(const platform::Context& context,
                                                      const handler::EntryRequest& request) const {
  return EntryOperations::updateEntry(*this, context, "/p/ou", request);
}

Result<handler::EntryUpdateResponse> Client::DeleteUser(const platform::Context& context,
                                                        entry::IDs ids) const {
  // Only identifiers are accepted, not an `EntryRequest`, so a delete cannot carry attribute
  // values. They are moved because this call is their last use.
  return EntryOperations::deleteEntry(*this, context, "/p/user", std::move(ids));
}

Result<handler::EntryUpdateResponse> Client::DeleteGroup(const platform::Context& context,
                                                         entry::IDs ids) const {
  return EntryOperations::deleteEntry(*this, context, "/p/group", std::move(ids));
}

Result<handler::EntryUpdateResponse> Client::DeleteOU(const platform::Context& context,
                                                      entry::IDs ids) const {
  return EntryOperations::deleteEntry(*this, context, "/p/ou", std::move(ids));
}

Result<NullResponse> Client::CreateUserExclusion(const platform::Context& context,
                                                 const entry::IDs& ids) const {
  // The mark has a path of its own below the entry's path, so setting it does not go through
  // `UpdateUser`. `ids` is a constant reference here, unlike in reading and deleting, and the
  // caller's identifiers stay usable afterwards.
  return EntryOperations::createEntryExclusion(*this, context, "/p/user/exclusion", ids);
}

Result<NullResponse> Client::CreateGroupExclusion(const platform::Context& context,
                                                  const entry::IDs& ids) const {
  return EntryOperations::createEntryExclusion(*this, context, "/p/group/exclusion", ids);
}

Result<NullResponse> Client::CreateOUExclusion(const platform::Context& context,
                                               const entry::IDs& ids) const {
  return EntryOperations::createEntryExclusion(*this, context, "/p/ou/exclusion", ids);
}

Result<NullResponse> Client::UpdateUserExclusion(const platform::Context& context,
                                                 const entry::IDs& ids,
                                                 std::optional<bool> exclusion) const {
  // The caller's flag goes on as given: passing `std::nullopt` sends the same body as
  // `CreateUserExclusion`, and then just the method, "PUT" against "POST", tells the two apart.
  return EntryOperations::updateEntryExclusion(*this, context, "/p/user/exclusion", ids, exclusion);
}

Result<NullResponse> Client::UpdateGroupExclusion(const platform::Context& context,
                                                  const entry::IDs& ids,
                                                  std::optional<bool> exclusion) const {
  return EntryOperations::updateEntryExclusion(*this, context, "/p/group/exclusion", ids,
                                               exclusion);
}

Result<NullResponse> Client::UpdateOUExclusion(const platform::Context& context,
                                               const entry::IDs& ids,
                                               std::optional<bool> exclusion) const {
  return EntryOperations::updateEntryExclusion(*this, context, "/p/ou/exclusion", ids, exclusion);
}

Result<handler::AliasResponse> Client::GetUserIDs(const platform::Context& context,
                                                  std::string_view attribute,
                                                  std::string_view value) const {
  // An alias without a match can come back as an empty answer, which reaches the caller as a
  // success with an empty `AliasResponse`. Callers should test the list and not only the result.
  return EntryOperations::getEntryIDs(*this, context, "/p/user/ids", attribute, value);
}

Result<handler::AliasResponse> Client::GetGroupIDs(const platform::Context& context,
                                                   std::string_view attribute,
                                                   std::string_view value) const {
  return EntryOperations::getEntryIDs(*this, context, "/p/group/ids", attribute, value);
}

Result<handler::EntryUpdateResponse> Client::CreateMember(
    const platform::Context& context, const handler::MemberRequest& request) const {
  // Adding and removing a membership share this path, in the singular; the list of memberships is
  // read from "/p/group/members".
  return EntryOperations::memberRequest(*this, context, "POST", "/p/group/member", request);
}

Result<handler::EntryUpdateResponse> Client::DeleteMember(
    const platform::Context& context, const handler::MemberRequest& request) const {
  // Unlike the deletion of an entry, this takes a full `MemberRequest`, the same type that created
  // the membership, and not bare identifiers.
  return EntryOperations::memberRequest(*this, context, "DELETE", "/p/group/member", request);
}

}  // namespace korva::client::api
