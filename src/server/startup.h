// StartUp: the start-up work of the server domain library, in its fixed order: the empty
// server status, the library's loggers (the first becoming the process default), the CSV comma
// placeholder, the OAuth 2.0 package's retrying HTTP client, the access-control tables and the
// rules registered with them (system, then custom), the directory client registry with its
// empty configuration, the bearer-token parser and the request handlers' placeholder pattern.
// Every other fixed table of the library (plural forms, attribute syntaxes, character classes,
// directory patterns) is a function-local static built on first use, so it needs no step here.
//
// Called once, on the main thread, by `client::StartUp` before anything else of the program;
// calling it again does nothing.
#pragma once

namespace korva::server {

void StartUp();

}  // namespace korva::server
