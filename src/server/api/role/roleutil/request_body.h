// ReadAndReplaceStream: reads the body of a request whole and puts in its place a body that
// yields the same bytes again, so that whatever reads the body after an access rule sees what
// the rule saw.
//
// A body is read up to `kMaxBodyBytes`; a larger one is refused, and the request keeps a body
// that yields everything the original would have (the bytes read, then the rest). A body that
// fails to read stays in the request as it is.
//
// On the thread that handles the request, which owns it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/http/request.h"

namespace korva::server::api::role::roleutil {

// The most bytes of a body that a rule reads (1 MiB).
inline constexpr std::size_t kMaxBodyBytes = std::size_t{1} << 20;

// Reads `body` whole and replaces it with a body over a separate copy of the same bytes, whose
// closing does nothing; returns the bytes. No body reads as an empty one. Fails with "failed to
// read original stream" when a read fails (the cause is not kept), and with "the request body
// is larger than 1048576 bytes" past the bound.
platform::Result<std::string> ReadAndReplaceStream(
    std::unique_ptr<platform::http::BodyStream>& body);

}  // namespace korva::server::api::role::roleutil
