// The history operations: reading the server's history records and posting a failure record.
#include <fmt/format.h>

#include "client/api/client.h"

namespace korva::client::api {

namespace history = server::core::history;

platform::Result<history::Entity> Client::GetHistory(const platform::Context& context,
                                                     std::string_view id) const {
  platform::Result<std::string> answer =
      exchange(context, "GET", fmt::format("/p/history/{}", id), {}, "failed to create request");
  if (!answer) {
    return platform::Fail(answer.error());
  }
  return DecodeAnswer<history::Entity>(*answer);
}

}  // namespace korva::client::api
