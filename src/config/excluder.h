// Excluder: the excluder's settings record. Its one member is the client settings, read in its
// place, so the excluder reads exactly the API_ and CLIENT_ variables.
//
// Read once at start from the environment (`platform::env::Read<Excluder>()`), then passed by
// value and never changed. Logged as a whole it shows the client settings' log value, each
// password as "***".
//
// A plain value; any thread may read a copy.
#pragma once

#include <tuple>

#include "client/config/client.h"
#include "platform/env/reader.h"
#include "platform/log/value.h"

namespace korva::config {

struct Excluder {
  client::config::Client Client;

  static auto EnvFields() { return std::tuple{platform::env::Embed(&Excluder::Client)}; }

  platform::log::Value LogValue() const { return Client.LogValue(); }
};

}  // namespace korva::config
