/*
 * Parses a mail text into header fields and body while keeping the text itself as the stored form.
 * Both reading from JSON and direct construction go through `MakeMailTemplate`, and both writers
 * emit `Value` alone.
 */
#include "server/core/setting/system/mail_template.h"

#include <utility>

#include "server/core/generic/json_text.h"

namespace korva::server::core::setting::system {

platform::Result<MailTemplate> MakeMailTemplate(std::string text) {
  platform::Result<platform::mail::Message> message = platform::mail::ReadMessage(text);
  if (!message) {
    return platform::Fail(
        platform::Error::Wrap("failed to read the mail message template", message.error()));
  }
  // The body is read whole here; reading it out of memory cannot fail.
  std::string body = std::exchange(message->body, {});
  // The text is moved only now, after parsing has finished with it.
  return MailTemplate{
      .Value = std::move(text), .Message = *std::move(message), .MessageBody = std::move(body)};
}

platform::Error MailTemplate::WriteJSON(platform::json::Writer& out) const {
  out.String(Value);
  return {};
}

platform::Error MailTemplate::ReadJSON(const platform::json::Document& document) {
  platform::Result<std::string> text = generic::ReadText(document);
  if (!text) {
    return text.error();
  }
  // Built apart from `*this`, so a bad text cannot leave a half-replaced template. The error
  // prefixes nest: "failed to make the mail template: failed to read the mail message template:
  // ...".
  platform::Result<MailTemplate> made = MakeMailTemplate(*std::move(text));
  if (!made) {
    return platform::Error::Wrap("failed to make the mail template", made.error());
  }
  *this = *std::move(made);
  return {};
}

platform::Result<platform::bson::EncodedValue> MailTemplate::MarshalBSONValue() const {
  return platform::bson::EncodeValue(platform::bson::Value(Value));
}

}  // namespace korva::server::core::setting::system
