/*
 * Keeps a parsed name and its normal-form text in step: Parse sets both or neither, and the JSON
 * reader and MakeDNParameter go through it.
 */
#include "server/api/handler/dn_parameter.h"

#include <utility>

namespace korva::server::api::handler {

platform::Error DNParameter::Parse(std::string_view text) {
  platform::Result<lib::dn::DN> name = lib::dn::Parse(text);
  if (!name) {
    return name.error();
  }
  // Must come before the move below, which gives away the parsed name.
  normal_form_ = lib::dn::NormalForm(*name);
  name_ = std::move(*name);
  return {};
}

platform::Error DNParameter::WriteJSON(platform::json::Writer& out) const {
  out.String(normal_form_);
  return {};
}

platform::Error DNParameter::ReadJSON(const platform::json::Document& document) {
  if (document.is_null()) {
    return Parse("");
  }
  if (!document.is_string()) {
    return platform::Error::New("dn should be a string");
  }
  return Parse(document.get_ref<const std::string&>());
}

platform::Result<DNParameter> MakeDNParameter(std::string_view text) {
  DNParameter parameter;
  // Skipping Parse leaves Name() unset, whereas a JSON null goes through Parse.
  if (!text.empty()) {
    if (platform::Error error = parameter.Parse(text)) {
      return platform::Fail(std::move(error));
    }
  }
  return parameter;
}

}  // namespace korva::server::api::handler
