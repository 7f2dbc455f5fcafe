/*
 * Supplies the parts of the settings reader that need no templates: lookups that find a variable's
 * text, parsers that turn it into a member, and the errors of members that fail. A parser returns
 * the empty error on success; otherwise its error goes through MemberError, which names the
 * variable and masks a secret value.
 */
#include "platform/env/reader.h"

#include <cstdlib>

#include <fmt/format.h>

#include "platform/parse.h"

namespace korva::platform::env {

Lookup ProcessEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    // Settings are read at start-up, before any thread could change the environment.
    const char* value = std::getenv(name.c_str());  // NOLINT(concurrency-mt-unsafe)
    if (value == nullptr) {
      return std::nullopt;
    }
    // Copied, because a later change to the environment may invalidate the pointer from getenv.
    return std::string(value);
  };
}

Lookup FixedEnvironment(std::map<std::string, std::string> variables) {
  // The closure owns the map, so the lookup does not depend on the caller's variables staying
  // alive.
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) {
      return std::nullopt;
    }
    return found->second;
  };
}

namespace detail {

platform::Error ParseText(std::string_view text, std::string& member) {
  member = text;
  return {};
}

platform::Error ParseText(std::string_view text, bool& member) {
  const Result<bool> parsed = ParseBool(text);
  // The member is assigned only after a successful parse, so on failure it keeps its earlier
  // value.
  if (!parsed) {
    return parsed.error();
  }
  member = *parsed;
  return {};
}

platform::Error ParseText(std::string_view text, std::int64_t& member) {
  const Result<std::int64_t> parsed = ParseInt64(text);
  if (!parsed) {
    return parsed.error();
  }
  member = *parsed;
  return {};
}

platform::Error ParseText(std::string_view text, platform::Duration& member) {
  const Result<platform::Duration> parsed = ParseDuration(text);
  if (!parsed) {
    return parsed.error();
  }
  member = *parsed;
  return {};
}

platform::Error MemberError(std::string_view name, platform::Error cause, std::string_view value,
                            bool secret) {
  // An empty value must not reach the loop below: it would match at every position and the loop
  // would never end.
  if (!secret || value.empty() || cause.Text().find(value) == std::string::npos) {
    return platform::Error::Wrap(name, std::move(cause));
  }
  // The cause's text shows the secret; keep the words around it, but not the cause itself.
  std::string text = cause.Text();
  // The search resumes after the three asterisks; with the value "*" it would otherwise find its
  // own mask and replace it for ever.
  for (std::size_t at = text.find(value); at != std::string::npos; at = text.find(value, at + 3)) {
    text.replace(at, value.size(), "***");
  }
  return platform::Error::New(fmt::format("{}: {}", name, text));
}

platform::Error RequiredError(std::string_view name) {
  return platform::Error::New(fmt::format("{}: required variable is unset or empty", name));
}

}  // namespace detail
}  // namespace korva::platform::env
