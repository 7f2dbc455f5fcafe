// ReadText: the one reading step of the server's text values that JSON carries as a string
// (durations, checked texts, mail templates, response formats): a JSON string gives its text, a
// null the empty text, and anything else fails with "should be a string".
//
// A pure function; any thread.
#pragma once

#include <string>

#include "platform/error.h"
#include "platform/json/record.h"

namespace korva::server::core::generic {

platform::Result<std::string> ReadText(const platform::json::Document& document);

}  // namespace korva::server::core::generic
