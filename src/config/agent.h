// Agent: the agent's settings record: the client settings, then the queue, recovery and
// directory settings.
//
// Read once at start from the environment (`platform::env::Read<Agent>()`), then copied by
// value into every part of the agent and never changed. Both paths must be given as absolute
// paths (their relative defaults are refused) and the recovery key is required; the recovery
// interval and duration must be longer than zero, the directory's port one of 1 to 65535.
// Logged as a whole it shows only the client settings; no log line ever carries the bind
// password or the recovery key.
//
// A plain value; any thread may read a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>

#include "client/config/client.h"
#include "config/byte_order.h"
#include "config/path.h"
#include "platform/duration.h"
#include "platform/env/checks.h"
#include "platform/env/reader.h"
#include "platform/error.h"
#include "platform/log/value.h"
#include "server/config/secret.h"

namespace korva::config {

// The AES-256 key of the recovery files is this many bytes long.
inline constexpr std::size_t kRecoveryKeySize = 32;

// Refuses a recovery key of another length, without showing the key.
platform::Error CheckRecoveryKey(const server::config::Secret& key);

struct Agent {
  client::config::Client Client;
  Path SocketPath;                      // socket file of the notification queue
  std::int64_t SendHWM = 0;             // high-water mark: read and logged, applied nowhere
  config::ByteOrder ByteOrder;          // of the notification's integers
  Path RecoveryPath;                    // folder of the recovery files
  platform::Duration RecoveryInterval;  // wait before each recovery pass
  platform::Duration RecoveryDuration;  // age at which a file whose replay fails is deleted
  std::string ADScheme;                 // exactly "ldaps" means TLS
  bool ADSecureSkip = false;
  std::string ADBindDN;
  std::string ADBindPass;
  std::int64_t ADPort = 0;
  std::string ADSearchBase;
  server::config::Secret RecoveryKey;

  static auto EnvFields() {
    namespace env = platform::env;
    return std::tuple{
        env::Embed(&Agent::Client),
        env::Var("KORVA_SOCKET_PATH", &Agent::SocketPath, env::Default("my-ipc-socket")),
        env::Var("KORVA_SEND_HWM", &Agent::SendHWM, env::Default("0")),
        env::Var("KORVA_BYTE_ORDER", &Agent::ByteOrder, env::Default("LittleEndian")),
        env::Var("KORVA_RECOVERY_PATH", &Agent::RecoveryPath, env::Default(".recovery")),
        env::Var("KORVA_RECOVERY_INTERVAL", &Agent::RecoveryInterval, env::Default("10m"),
                 env::Check(env::PositiveSpan)),
        env::Var("KORVA_RECOVERY_DURATION", &Agent::RecoveryDuration, env::Default("72h"),
                 env::Check(env::PositiveSpan)),
        env::Var("AD_SCHEME", &Agent::ADScheme, env::Default("ldaps")),
        env::Var("AD_SECURE_SKIP", &Agent::ADSecureSkip, env::Default("false")),
        env::Var("AD_BIND_DN", &Agent::ADBindDN, env::Default("bind-dn")),
        env::Var("AD_BIND_PASSWORD", &Agent::ADBindPass),
        env::Var("AD_PORT", &Agent::ADPort, env::Default("636"), env::Check(env::PortNumber)),
        env::Var("AD_SEARCH_BASE", &Agent::ADSearchBase, env::Default("dc=example,dc=co,dc=jp")),
        env::Var("KORVA_RECOVERY_KEY", &Agent::RecoveryKey, env::Required(),
                 env::Check(CheckRecoveryKey)),
    };
  }

  // The client settings' log value, and nothing of the agent's own members.
  platform::log::Value LogValue() const { return Client.LogValue(); }
};

}  // namespace korva::config
