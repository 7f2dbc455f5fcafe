#include "cmd/agent/config.h"

#include "log/event_log.h"
#include "platform/env/reader.h"
#include "platform/log/logger.h"
#include "platform/log/value.h"

namespace korva::cmd::agent {

config::Agent getConfig() {
  namespace plog = platform::log;
  platform::Result<config::Agent> settings = platform::env::Read<config::Agent>();
  if (!settings) {
    log::ErrorExit(platform::Error::Wrap("failed to set config", settings.error()));
  }
  const client::config::Client& api = settings->Client;
  // The settings hold no directory host: the directory is always the local machine's, and the
  // line names the server's host under "ad_host" as well.
  plog::Info(
      "config", plog::String("ad_scheme", settings->ADScheme),
      plog::Bool("ad_secure_skip", settings->ADSecureSkip), plog::String("ad_host", api.Host),
      plog::String("ad_bind_dn", settings->ADBindDN), plog::Int("ad_port", settings->ADPort),
      plog::String("path", settings->SocketPath.String()), plog::Int("sendhwm", settings->SendHWM),
      plog::String("api_scheme", api.Scheme), plog::String("api_host", api.Host),
      plog::Int("api_port", api.Port), plog::Span("client_retry_wait_min", api.RetryWaitMin),
      plog::Span("client_retry_wait_max", api.RetryWaitMax),
      plog::Int("client_retry_max", api.RetryMax));
  return *std::move(settings);
}

}  // namespace korva::cmd::agent
