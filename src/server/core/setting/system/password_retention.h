// PasswordRetention: section "passwordRetention", the passwords that the server keeps
// enciphered, attribute by attribute, and `EncryptedAttribute`, one such attribute.
//
// Read as every section is (section.h), then, whether or not retention is enabled, every
// attribute's stretch of 0 or less becomes 1 and a key holding a comma is refused; when
// retention is enabled the algorithm must be "AES256GCM" or "AES128CBC" (exactly), and there
// must be at least one attribute, each with a name and a key. Every failure is an error of its
// own, in that order. Log forms show every key and password as "***".
//
// Plain records; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "platform/error.h"
#include "platform/json/record.h"
#include "platform/log/value.h"
#include "server/config/secret.h"
#include "server/core/setting/system/section.h"

namespace korva::server::core::setting::system {

struct EncryptedAttribute {
  std::string Name;
  std::string Description;
  // May not hold a comma.
  config::Secret Key;
  // At least 1 once read.
  std::int64_t Stretch = 0;
  config::Secret Password;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{
        json::Member("name", &EncryptedAttribute::Name),
        json::Member("description", &EncryptedAttribute::Description, json::kOmitEmpty),
        json::Member("key", &EncryptedAttribute::Key),
        json::Member("stretch", &EncryptedAttribute::Stretch),
        json::Member("password", &EncryptedAttribute::Password, json::kOmitEmpty)};
  }

  platform::log::Value LogValue() const;
};

struct PasswordRetention : Section<PasswordRetention> {
  bool Enabled = false;
  std::string Algorithm;
  std::vector<EncryptedAttribute> Attributes;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("enabled", &PasswordRetention::Enabled),
                      json::Member("algorithm", &PasswordRetention::Algorithm),
                      json::Member("attributes", &PasswordRetention::Attributes)};
  }

  platform::Error ReadJSON(const platform::json::Document& document);
  static constexpr bool kJsonReadsNull = true;

  // "enabled", "algorithm", and "attributes" with one member per attribute under its name.
  platform::log::Value LogValue() const;
};

}  // namespace korva::server::core::setting::system
