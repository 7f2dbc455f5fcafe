// The resources of the built-in tables: `GetSimpleResourcePattern` makes the pattern of a
// resource that covers a list of paths under "/p/", `MustNewResource` makes a shared resource
// whose pattern must compile, and `MustCompilePathPattern` compiles a built-in path pattern.
//
// A built-in pattern that does not compile is a fault of the tables that nothing can mend at
// run time: `StopStartUp` writes an Error line with the message and ends the program with
// status 1, in every build.
//
// Stateless; any thread (the tables are built on the start-up thread).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "server/lib/rbac/resource.h"

namespace korva::server::api::role::roleutil {

// "^(/p/<suffix 1>|/p/<suffix 2>|...)$"; each suffix is pattern text and goes in unchanged; an
// empty list gives "^()$".
std::string GetSimpleResourcePattern(std::span<const std::string_view> suffixes);

// The resource, or the program stops with the message naming it.
lib::rbac::SharedResource MustNewResource(std::string_view name, std::string_view pattern,
                                          std::string_view key);

// The pattern compiled as every path pattern is (lib::rbac::CompilePathPattern), or the program
// stops with the compiler's message.
std::shared_ptr<const re2::RE2> MustCompilePathPattern(std::string_view pattern);

[[noreturn]] void StopStartUp(const platform::Error& error);

}  // namespace korva::server::api::role::roleutil
