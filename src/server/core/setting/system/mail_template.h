// MailTemplate: a mail that the server sends (the password-reset mails), kept as the text of an
// Internet message (RFC 5322: header fields, an empty line, the body) and parsed when read.
//
// `Value` is the only part that travels (JSON, BSON); `Message` and `MessageBody` are derived
// from it by `MakeMailTemplate`. Reading from JSON takes a JSON string (a null reads as the
// empty text, which is no message) and fails with "should be a string" or "failed to make the
// mail template: ..."; a failed read leaves the template as it was, a successful one replaces
// it whole.
//
// A plain value; any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/bson/codec.h"
#include "platform/error.h"
#include "platform/json/record.h"
#include "platform/mail.h"

namespace korva::server::core::setting::system {

struct MailTemplate {
  // The template text exactly as read.
  std::string Value;
  // Its header fields; its body has been read out into `MessageBody`.
  std::optional<platform::mail::Message> Message;
  // The body of `Value`, whole.
  std::string MessageBody;

  const std::string& String() const { return Value; }

  platform::Error WriteJSON(platform::json::Writer& out) const;
  platform::Error ReadJSON(const platform::json::Document& document);
  static constexpr bool kJsonReadsNull = true;

  // `Value` as a BSON string value.
  platform::Result<platform::bson::EncodedValue> MarshalBSONValue() const;
};

// The template of `text`; fails with "failed to read the mail message template: ..." when the
// text is no Internet message, the empty text included.
platform::Result<MailTemplate> MakeMailTemplate(std::string text);

}  // namespace korva::server::core::setting::system
