// The attribute syntax table: what the directory client knows of each LDAP attribute syntax,
// by its numeric identifier: a name, whether its values are text a person can read, and the
// kind of value they hold.
//
// Built once, on first use, and never changed; any thread.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace korva::server::lib::ldap::oid {

// The kinds of value, `Syntax::Type`.
inline constexpr char kUnknown[] = "unknown";
inline constexpr char kString[] = "string";
inline constexpr char kByte[] = "byte";
inline constexpr char kBoolean[] = "boolean";
inline constexpr char kDatetime[] = "datetime";
inline constexpr char kNumber[] = "number";

struct Syntax {
  std::string Name;
  bool HumanReadable = false;
  std::string Type;

  friend bool operator==(const Syntax&, const Syntax&) = default;
};

// The 63 syntaxes, by numeric identifier.
const std::map<std::string, Syntax, std::less<>>& Syntaxes();

}  // namespace korva::server::lib::ldap::oid
