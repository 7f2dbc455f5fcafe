// Secret: the text of a password, key or token in a settings record.
//
// Its log form is always "***", so that a record logged as a whole never shows it; `String`
// gives the clear text to the one party that needs it (a bind, a login, a cipher). In JSON it
// is a plain string, in clear, both ways. The settings reader never quotes it in an error.
//
// A plain value; any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/log/value.h"

namespace korva::server::config {

class Secret {
 public:
  // Settings readers keep the value out of their error texts.
  static constexpr bool kSecretValue = true;

  Secret() = default;
  explicit Secret(std::string text) : text_(std::move(text)) {}

  // The clear text.
  const std::string& String() const { return text_; }

  // "***", whatever the text.
  platform::log::Value LogValue() const;

  // The JSON form: the clear text as a string.
  const std::string& MarshalText() const { return text_; }
  platform::Error UnmarshalText(std::string_view text);

 private:
  std::string text_;
};

}  // namespace korva::server::config
