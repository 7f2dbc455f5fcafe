// The placeholder pattern of request texts, "\%\{.*?\}": a percent sign, an opening brace, the
// shortest run of characters and a closing brace, as in "%{name}". Compiled once, on first use
// (at start-up, see server/startup.h).
//
// Any thread.
#pragma once

#include <re2/re2.h>

namespace korva::server::api::handler {

const re2::RE2& PlaceholderPattern();

}  // namespace korva::server::api::handler
