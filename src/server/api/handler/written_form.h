// WrittenForm: the JSON text of a document as this package's refusals quote it, when the text
// as received is no longer at hand. For the readers of this package; any thread.
#pragma once

#include <string>

#include "platform/json/record.h"

namespace korva::server::api::handler {

// The document in the form `json::Writer` gives it; a value without JSON form (NaN) is cut
// short there.
std::string WrittenForm(const platform::json::Document& document);

}  // namespace korva::server::api::handler
