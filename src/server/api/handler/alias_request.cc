/*
 * Reads an alias look-up from raw text or from a parsed document; both ways meet in ReadDocument,
 * which fills a fresh record and assigns it only once reading has succeeded.
 */
#include "server/api/handler/alias_request.h"

#include <utility>

#include <fmt/format.h>

#include "server/api/handler/written_form.h"
#include "server/lib/text/unicode.h"

namespace korva::server::api::handler {

namespace json = platform::json;

platform::Error AliasRequest::UnmarshalJSON(std::string_view body) {
  const platform::Result<json::Document> document = json::Parse(body);
  if (!document) {
    return platform::Error::New(fmt::format("failed to unmarshal alias request: {}", body));
  }
  return ReadDocument(*document, body);
}

platform::Error AliasRequest::ReadJSON(const json::Document& document) {
  // The empty body makes ReadDocument quote the document's written form in its error.
  return ReadDocument(document, {});
}

platform::Error AliasRequest::ReadDocument(const json::Document& document, std::string_view body) {
  AliasRequest read;
  if (json::ReadRecord(document, read)) {
    return platform::Error::New(fmt::format("failed to unmarshal alias request: {}",
                                            body.empty() ? WrittenForm(document) : body));
  }
  // Only the attribute name is folded: "Mail" with "Bob" becomes "mail" with "Bob".
  read.AliasAttribute = lib::text::ToLower(read.AliasAttribute);
  *this = std::move(read);
  return {};
}

}  // namespace korva::server::api::handler
