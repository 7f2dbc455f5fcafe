// The environment-variable settings reader: a settings record declares its members once, one
// variable per member, and `Read` fills a record from the environment by that declaration.
//
//   struct Agent {
//     client::config::Client Client;
//     config::Path SocketPath;
//     server::config::Secret RecoveryKey;
//     static auto EnvFields() {
//       return std::tuple{
//           env::Embed(&Agent::Client),
//           env::Var("KORVA_SOCKET_PATH", &Agent::SocketPath, env::Default("my-ipc-socket")),
//           env::Var("KORVA_RECOVERY_KEY", &Agent::RecoveryKey, env::Required(),
//                    env::Check(CheckRecoveryKey))};
//     }
//   };
//   platform::Result<Agent> agent = env::Read<Agent>();
//
// A variable that is unset or empty counts as not given: the member takes its `Default`, which
// passes through the same parser as a given value; a `Required` member fails; any other member
// keeps the value it was built with. A `Check` runs on every value read or defaulted; those that
// several records share are in checks.h.
//
// Member types: texts, truth values (`ParseBool`'s spellings), signed 64-bit decimal integers
// (`ParseInt64`), `platform::Duration` (`ParseDuration`), and any type with
// `platform::Error UnmarshalText(std::string_view)`. An `Embed`ded record's variables are read
// in its place.
//
// Every member that fails is collected, and `Read` returns one joined error whose members each
// name their variable: `API_PORT: invalid integer "abc"`. A member type that declares
// `static constexpr bool kSecretValue = true` (a password, a key) is never quoted: should the
// error of such a member hold its value, the value is shown as "***" and the cause dropped;
// `SecretVariables` names the variables of such members, for a child process to go without.
//
// `Read` calls the lookup from the calling thread only. The process environment is read with
// `getenv`, which must not race with a change of the environment: read settings at start-up.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/duration.h"
#include "platform/error.h"

namespace korva::platform::env {

// Finds a variable's value, or nothing when it is unset.
using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment.
Lookup ProcessEnvironment();

// A fixed set of variables, for tests and tools.
Lookup FixedEnvironment(std::map<std::string, std::string> variables);

// --- Declarations ---------------------------------------------------------------------------

// The text a member is parsed from when its variable is not given.
struct Default {
  std::string_view text;
  constexpr explicit Default(std::string_view fallback) : text(fallback) {}
};

// The variable must be given: unset or empty fails.
struct Required {};

// A further test of a parsed member: `platform::Error check(const M&)`.
template <typename F>
struct Check {
  F check;
  constexpr explicit Check(F test) : check(std::move(test)) {}
};

template <typename R, typename M, typename... Options>
struct VarField {
  std::string_view name;
  M R::*member;
  std::tuple<Options...> options;
};

template <typename R, typename M>
struct EmbeddedField {
  M R::*member;
};

template <typename R, typename M, typename... Options>
constexpr VarField<R, M, Options...> Var(std::string_view name, M R::*member, Options... options) {
  return {name, member, std::tuple<Options...>{std::move(options)...}};
}

template <typename R, typename M>
constexpr EmbeddedField<R, M> Embed(M R::*member) {
  return {member};
}

template <typename T>
concept Record = std::default_initializable<T> && requires {
  T::EnvFields();
};

template <typename T>
concept TextUnmarshaler = requires(T& target, std::string_view text) {
  { target.UnmarshalText(text) } -> std::same_as<platform::Error>;
};

template <typename T>
concept SecretValue = requires {
  requires T::kSecretValue;
};

// --- Reading --------------------------------------------------------------------------------

namespace detail {

platform::Error ParseText(std::string_view text, std::string& member);
platform::Error ParseText(std::string_view text, bool& member);
platform::Error ParseText(std::string_view text, std::int64_t& member);
platform::Error ParseText(std::string_view text, platform::Duration& member);

template <typename M>
platform::Error Parse(std::string_view text, M& member) {
  if constexpr (TextUnmarshaler<M>) {
    return member.UnmarshalText(text);
  } else {
    static_assert(std::same_as<M, std::string> || std::same_as<M, bool> ||
                      std::same_as<M, std::int64_t> || std::same_as<M, platform::Duration>,
                  "a settings member is a text, a bool, a std::int64_t, a platform::Duration or "
                  "a type with UnmarshalText");
    return ParseText(text, member);
  }
}

// The error of one member: "NAME: cause"; for a secret member, its value never shows.
platform::Error MemberError(std::string_view name, platform::Error cause, std::string_view value,
                            bool secret);
platform::Error RequiredError(std::string_view name);

template <typename T, typename... Options>
constexpr bool kHas = (std::is_same_v<T, Options> || ...);

template <typename Option>
constexpr bool kIsCheck = false;
template <typename F>
constexpr bool kIsCheck<Check<F>> = true;

template <typename M, typename Option>
platform::Error RunCheck(const M& member, const Option& option) {
  if constexpr (kIsCheck<Option>) {
    return option.check(member);
  } else {
    return {};
  }
}

// The first error of the member's checks, in declaration order.
template <typename M, typename... Options>
platform::Error RunChecks([[maybe_unused]] const M& member, const Options&... options) {
  platform::Error error;
  ((error = error ? error : RunCheck(member, options)), ...);
  return error;
}

template <typename R, typename M, typename... Options>
void ReadField(const VarField<R, M, Options...>& field, R& record, const Lookup& lookup,
               std::vector<platform::Error>& errors) {
  static_assert(!(kHas<Default, Options...> && kHas<Required, Options...>),
                "a required variable has no default");
  static_assert(((std::is_same_v<Options, Default> || std::is_same_v<Options, Required> ||
                  kIsCheck<Options>)&&...),
                "options of a variable are Default, Required and Check");

  std::optional<std::string> value = lookup(std::string(field.name));
  if (value && value->empty()) {
    value.reset();
  }
  if (!value) {
    if constexpr (kHas<Required, Options...>) {
      errors.push_back(RequiredError(field.name));
      return;
    } else if constexpr (kHas<Default, Options...>) {
      value = std::string(std::get<Default>(field.options).text);
    } else {
      return;
    }
  }

  M& member = record.*(field.member);
  platform::Error error = Parse(*value, member);
  if (!error) {
    error = std::apply(
        [&member](const auto&... options) { return RunChecks(std::as_const(member), options...); },
        field.options);
  }
  if (error) {
    errors.push_back(MemberError(field.name, std::move(error), *value, SecretValue<M>));
  }
}

template <typename R>
void ReadFields(R& record, const Lookup& lookup, std::vector<platform::Error>& errors);

template <typename R, typename M>
void ReadField(const EmbeddedField<R, M>& field, R& record, const Lookup& lookup,
               std::vector<platform::Error>& errors) {
  static_assert(Record<M>, "an embedded member declares EnvFields() of its own");
  ReadFields(record.*(field.member), lookup, errors);
}

template <typename R>
void ReadFields(R& record, const Lookup& lookup, std::vector<platform::Error>& errors) {
  std::apply([&](const auto&... fields) { (ReadField(fields, record, lookup, errors), ...); },
             R::EnvFields());
}

template <typename R>
void CollectSecretVariables(std::vector<std::string>& names);

template <typename R, typename M, typename... Options>
void CollectSecretVariable(const VarField<R, M, Options...>& field,
                           std::vector<std::string>& names) {
  if constexpr (SecretValue<M>) {
    names.emplace_back(field.name);
  }
}

template <typename R, typename M>
void CollectSecretVariable(const EmbeddedField<R, M>& /*field*/, std::vector<std::string>& names) {
  CollectSecretVariables<M>(names);
}

template <typename R>
void CollectSecretVariables(std::vector<std::string>& names) {
  std::apply([&](const auto&... fields) { (CollectSecretVariable(fields, names), ...); },
             R::EnvFields());
}

}  // namespace detail

// The names of the variables whose member is a secret, embedded records' included, in
// declaration order: what a process that this program starts has no business inheriting.
template <Record R>
std::vector<std::string> SecretVariables() {
  std::vector<std::string> names;
  detail::CollectSecretVariables<R>(names);
  return names;
}

// A record read from the environment, or the joined error of every member that failed.
template <Record R>
platform::Result<R> Read(const Lookup& lookup = ProcessEnvironment()) {
  R record{};
  std::vector<platform::Error> errors;
  detail::ReadFields(record, lookup, errors);
  if (platform::Error error = platform::Error::Join(std::move(errors))) {
    return platform::Fail(std::move(error));
  }
  return record;
}

}  // namespace korva::platform::env
