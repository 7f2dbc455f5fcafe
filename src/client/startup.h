// StartUp: the start-up of both programs, before anything else of their main routines: first
// the server library's steps (server/startup.h, which install the server library's default
// logger), then the client library's, which makes the shared log level (Info) and replaces the
// default logger with its own text logger on standard error. The agent's event-log source and
// the programs' own steps come after it.
//
// Each main routine calls it first, on its main thread; calling it again does nothing.
#pragma once

namespace korva::client {

void StartUp();

}  // namespace korva::client
