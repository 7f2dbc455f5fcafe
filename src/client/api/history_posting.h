// Whether the Error lines logged under a context are posted to the server as failure history.
//
// The failure-history handler posts every Error line, except those logged under a context
// marked here: the post's own request (so that a post never leads to another post) and the
// login and refresh exchanges of an authentication provider (which a post may itself start, and
// whose outcome their caller reports). Lines under such a context are still written.
//
// Stateless; any thread.
#pragma once

#include "platform/context.h"

namespace korva::client::api {

// `context` with the mark: Error lines logged under it are not posted.
platform::Context WithoutHistoryPosts(const platform::Context& context);

// Whether `context` carries the mark.
bool HistoryPostsSuppressed(const platform::Context& context);

}  // namespace korva::client::api
