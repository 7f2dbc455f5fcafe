/*
 * Turns pattern text into the shared resources and compiled patterns of the built-in tables. Both
 * `Must` functions hand a failure to `StopStartUp`, which does not return, so their callers get a
 * finished value and need no check.
 */
#include "server/api/role/roleutil/resource_pattern.h"

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/log/logger.h"

namespace korva::server::api::role::roleutil {

// The suffixes "name" and "names/.*" give "^(/p/name|/p/names/.*)$"; the group makes both anchors
// hold for every alternative.
std::string GetSimpleResourcePattern(std::span<const std::string_view> suffixes) {
  std::vector<std::string> paths;
  paths.reserve(suffixes.size());
  for (std::string_view suffix : suffixes) {
    paths.push_back(fmt::format("/p/{}", suffix));
  }
  return fmt::format("^({})$", fmt::join(paths, "|"));
}

lib::rbac::SharedResource MustNewResource(std::string_view name, std::string_view pattern,
                                          std::string_view key) {
  platform::Result<lib::rbac::Resource> resource = lib::rbac::Resource::New(
      std::string(name), std::string(pattern), lib::rbac::AuthorizeKey(key));
  if (!resource) {
    StopStartUp(resource.error());
  }
  return std::make_shared<const lib::rbac::Resource>(std::move(*resource));
}

std::shared_ptr<const re2::RE2> MustCompilePathPattern(std::string_view pattern) {
  platform::Result<std::shared_ptr<const re2::RE2>> compiled =
      lib::rbac::CompilePathPattern(pattern);
  if (!compiled) {
    StopStartUp(compiled.error());
  }
  return *std::move(compiled);
}

void StopStartUp(const platform::Error& error) {
  platform::log::Error(error.Text());
  // `exit` destroys static objects, which another running thread could still be using.
  std::exit(1);  // NOLINT(concurrency-mt-unsafe): only the start-up thread runs
}

}  // namespace korva::server::api::role::roleutil
