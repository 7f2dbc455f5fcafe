/*
 * Reads the retention settings in two stages and builds their log forms.
 * `PasswordRetention::ReadJSON` first adjusts and tests what must hold even for a disabled
 * section, then applies the rules for an enabled one, collecting errors instead of stopping at the
 * first.
 */
#include "server/core/setting/system/password_retention.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "server/lib/conv/field_errors.h"
#include "server/lib/text/quote.h"

namespace korva::server::core::setting::system {

platform::log::Value EncryptedAttribute::LogValue() const {
  namespace log = platform::log;
  return log::Value::Group({log::String("name", Name), log::String("description", Description),
                            log::Any("key", Key), log::Int("stretch", Stretch),
                            log::Any("password", Password)});
}

platform::Error PasswordRetention::ReadJSON(const platform::json::Document& document) {
  if (std::optional<platform::Error> failed = ReadMembers(document, *this)) {
    return *failed;
  }
  std::vector<platform::Error> errors;
  for (EncryptedAttribute& attribute : Attributes) {
    // Changes the stored attribute itself, hence the non-const loop: -5 and 0 become 1, while 7
    // stays 7.
    attribute.Stretch = std::max<std::int64_t>(attribute.Stretch, 1);
    if (attribute.Key.String().find(',') != std::string::npos) {
      errors.push_back(lib::conv::NewFieldError("attributes", "key cannot contain a comma"));
    }
  }
  // For a disabled section, comma errors are the only ones the tests can report.
  if (!Enabled) {
    return platform::Error::Join(std::move(errors));
  }
  if (Algorithm != "AES256GCM" && Algorithm != "AES128CBC") {
    errors.push_back(lib::conv::NewFieldError(
        "algorithm", fmt::format("unsupported algorithm: {}", lib::text::Quote(Algorithm))));
  }
  if (Attributes.empty()) {
    errors.push_back(lib::conv::NewFieldError(
        "attributes", "require at least one attribute to enable the password retention"));
  }
  // An empty list has been reported above and adds nothing here, while an attribute with neither
  // name nor key adds two errors. An empty key passes the comma test and is caught here.
  for (const EncryptedAttribute& attribute : Attributes) {
    if (attribute.Name.empty()) {
      errors.push_back(lib::conv::NewFieldError("attributes", "name is required"));
    }
    if (attribute.Key.String().empty()) {
      errors.push_back(lib::conv::NewFieldError("attributes", "key is required"));
    }
  }
  return platform::Error::Join(std::move(errors));
}

platform::log::Value PasswordRetention::LogValue() const {
  namespace log = platform::log;
  std::vector<log::Attr> attributes;
  attributes.reserve(Attributes.size());
  for (const EncryptedAttribute& attribute : Attributes) {
    // Logs through `EncryptedAttribute::LogValue`, using the attribute's name as the key of its
    // group.
    attributes.push_back(log::Any(attribute.Name, attribute));
  }
  return log::Value::Group({log::Bool("enabled", Enabled),
                            log::String("algorithm", Algorithm),
                            {"attributes", log::Value::Group(std::move(attributes))}});
}

}  // namespace korva::server::core::setting::system
