/*
 * Reads a password update in two passes over one document, first the identifiers, then the
 * password and its time of change. The request is replaced only after both succeed.
 */
#include "server/api/handler/password_request.h"

#include <utility>

namespace korva::server::api::handler {
namespace {

namespace json = platform::json;

// The members read beside the identifying part.
struct PasswordFields {
  std::string Password;
  platform::Time UpdatedAt;

  static constexpr auto JsonFields() {
    return std::tuple{json::Member("password", &PasswordFields::Password),
                      json::Member("updatedAt", &PasswordFields::UpdatedAt)};
  }
};

}  // namespace

platform::Error PasswordRequest::ReadJSON(const json::Document& document) {
  PasswordRequest read = *this;
  if (platform::Error error = read.IDs.ReadJSON(document)) {
    return platform::Error::Wrap("failed to unmarshal ids", std::move(error));
  }
  PasswordFields fields;
  // This document also holds the identifier keys, which PasswordFields does not declare, so
  // unknown keys must not be refused here.
  if (platform::Error error = json::ReadRecord(document, fields)) {
    return platform::Error::Wrap("failed to unmarshal alias", std::move(error));
  }
  read.Password = std::move(fields.Password);
  read.UpdatedAt = fields.UpdatedAt.IsZero() ? platform::Time::Now().UTC() : fields.UpdatedAt;
  // The copy may still carry the mark of an earlier binding, which says nothing about the user
  // just read.
  read.ignoreWithoutSearchScope = false;
  *this = std::move(read);
  return {};
}

}  // namespace korva::server::api::handler
