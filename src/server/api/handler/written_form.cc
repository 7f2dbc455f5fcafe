#include "server/api/handler/written_form.h"

namespace korva::server::api::handler {

std::string WrittenForm(const platform::json::Document& document) {
  platform::json::Writer out;
  // A value without JSON form only cuts the quoted text short; the refusal stands either way.
  static_cast<void>(platform::json::WriteDocument(out, document));
  return out.Take();
}

}  // namespace korva::server::api::handler
