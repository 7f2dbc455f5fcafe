/*
 * Logging yields a fixed mask, while reading replaces the held text without checking it.
 */
#include "server/config/secret.h"

namespace korva::server::config {

platform::log::Value Secret::LogValue() const { return platform::log::Value::String("***"); }

platform::Error Secret::UnmarshalText(std::string_view text) {
  text_ = text;
  return {};
}

}  // namespace korva::server::config
