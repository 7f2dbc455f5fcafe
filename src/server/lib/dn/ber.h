// Reading one BER element (ITU-T X.690), as the "#" form of a distinguished-name value holds
// it: identifier octets (low or high tag number), then a definite length (short or long form)
// or, for a constructed element, the indefinite length closed by an end-of-contents marker.
//
// A pure function; any thread.
#pragma once

#include <string_view>

#include "platform/error.h"

namespace korva::server::lib::dn {

// The content octets of the one element that `encoding` holds. Fails when `encoding` is empty,
// is cut short, or holds anything after the element ("trailing bytes after value").
platform::Result<std::string_view> BERContent(std::string_view encoding);

}  // namespace korva::server::lib::dn
