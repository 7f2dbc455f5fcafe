// Handler: the log handler that `InitLogger` installs: it writes every line through an inner
// line handler and posts every Error line to the server as a failure history record.
//
// The record: type "IDFederation", result "Failed", the handler's failed type, the line's
// message, and a detail object made of the line's attributes (detail.h). The post runs
// synchronously on the logging thread, under the logging call's context, with the transport's
// retries; a failed post is reported by one more line through the inner handler alone ("failed
// to create the error log history: <reason>", same time and source position), which is not
// posted. Error lines logged while a post is under way (by the client library or its
// transport) are written but not posted, so that a post never leads to another.
//
// `Enabled`, `WithAttrs` and `WithGroup` are the inner handler's: a derived logger writes lines
// and posts nothing.
//
// Thread-safety: any number of threads may log at once; their posts run side by side over the
// one client, and the inner handler serialises its writes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/api/client.h"
#include "platform/log/logger.h"

namespace korva::client::log {

class Handler final : public platform::log::Handler {
 public:
  Handler(std::shared_ptr<platform::log::Handler> inner, api::Client client,
          std::string failed_type);

  bool Enabled(const platform::Context& context, platform::log::Level level) const override;
  platform::Error Handle(const platform::Context& context,
                         const platform::log::Record& record) override;
  std::shared_ptr<platform::log::Handler> WithAttrs(
      std::vector<platform::log::Attr> attrs) const override;
  std::shared_ptr<platform::log::Handler> WithGroup(std::string name) const override;

 private:
  std::shared_ptr<platform::log::Handler> inner_;
  api::Client client_;
  std::string failedType_;
};

}  // namespace korva::client::log
