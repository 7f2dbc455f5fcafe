#include "client/log/handler.h"

#include <utility>

#include "client/api/history_posting.h"
#include "client/log/detail.h"
#include "server/api/handler/history_request.h"
#include "server/core/history/entity.h"

namespace korva::client::log {

namespace history = server::core::history;
namespace plog = platform::log;

Handler::Handler(std::shared_ptr<plog::Handler> inner, api::Client client, std::string failed_type)
    : inner_(std::move(inner)), client_(std::move(client)), failedType_(std::move(failed_type)) {}

bool Handler::Enabled(const platform::Context& context, plog::Level level) const {
  return inner_->Enabled(context, level);
}

platform::Error Handler::Handle(const platform::Context& context, const plog::Record& record) {
  static_cast<void>(inner_->Handle(context, record));
  if (record.level < plog::Level::kError || api::HistoryPostsSuppressed(context)) {
    return {};
  }
  const server::api::handler::HistoryCreateRequest post{
      .Type = std::string(history::kIDFederation),
      .Result = std::string(history::kFailed),
      .FailedType = failedType_,
      .Message = std::string(record.message),
      .Detail = MakeDetail(record.attrs),
  };
  if (platform::Error failure = client_.CreateHistory(api::WithoutHistoryPosts(context), post)) {
    const std::string message = "failed to create the error log history: " + failure.Text();
    const plog::Record report{
        .time = record.time,
        .level = plog::Level::kError,
        .message = message,
        .source = record.source,
        .attrs = {},
    };
    static_cast<void>(inner_->Handle(context, report));
  }
  return {};
}

std::shared_ptr<plog::Handler> Handler::WithAttrs(std::vector<plog::Attr> attrs) const {
  return inner_->WithAttrs(std::move(attrs));
}

std::shared_ptr<plog::Handler> Handler::WithGroup(std::string name) const {
  return inner_->WithGroup(std::move(name));
}

}  // namespace korva::client::log
