// The password update: the one server operation on the road of a password change.
#include "client/api/client.h"
#include "client/api/retryable.h"
#include "server/api/handler/ids_parameter.h"
#include "server/api/handler/password_request.h"

namespace korva::client::api {

namespace handler = server::api::handler;
using platform::Error;

platform::Result<handler::EntryUpdateResponse> Client::UpdatePassword(
    const platform::Context& context, server::core::entry::IDs ids, std::string password,
    platform::Time updated_at) const {
  platform::Result<handler::IDsParameter> identifying = handler::MakeIDsParameter(std::move(ids));
  if (!identifying) {
    return platform::Fail(Error::Wrap("failed to make ids parameter", identifying.error()));
  }
  // The zero time, whatever its zone, stands for "now".
  if (updated_at.IsZero()) {
    updated_at = context.Now().Local();
  }
  const handler::PasswordRequest body{
      .IDs = std::move(*identifying), .Password = std::move(password), .UpdatedAt = updated_at};
  platform::Result<std::string> answer = exchangeJSON(
      context, "PUT", "/p/password", body, "failed to create request", kExchangeAnswerLimit);
  if (!answer) {
    return platform::Fail(answer.error());
  }
  return DecodeAnswer<handler::EntryUpdateResponse>(*answer);
}

}  // namespace korva::client::api
