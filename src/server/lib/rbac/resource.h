// Resource: a named regular expression over request paths, with the key that says how an access
// control on it decides (authorize.h).
//
// The pattern is compiled when the resource is made (`New`) or decoded (`UnmarshalJSON`,
// `UnmarshalBSON`, or as a member of a record), and kept with it; the compiled form is never
// written out. `Match` applies the pattern to a path as written: the pattern carries its own
// "^" and, where it has one, "$", and nothing else anchors it. Paths and patterns are taken as
// bytes: "." matches any byte, a line feed and bytes that are not UTF-8 included, so that no
// byte of a path can make a pattern stop short where it would otherwise go on; letter case
// counts.
//
// Resources are shared: an access control refers to its resource and never copies it, so the
// tables hold them as `std::shared_ptr<const Resource>`.
//
// A made or decoded resource is not changed afterwards and may be matched from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/error.h"
#include "platform/json/record.h"
#include "platform/log/value.h"
#include "server/lib/rbac/authorize.h"

namespace re2 {
class RE2;
}  // namespace re2

namespace korva::server::lib::rbac {

// Compiles `pattern` with the options of every path pattern of the access-control tables (bytes,
// "." matching a line feed, case counting); the compiler's message when it does not compile.
platform::Result<std::shared_ptr<const re2::RE2>> CompilePathPattern(std::string_view pattern);

class Resource {
 public:
  // A resource without name or pattern, which matches nothing; filled by decoding.
  Resource() = default;

  // Fails with "failed to compile the pattern of the resource "<name>": <the compiler's
  // message>".
  static platform::Result<Resource> New(std::string name, std::string pattern, AuthorizeKey key);

  const std::string& Name() const { return name_; }
  const std::string& Pattern() const { return pattern_; }
  const AuthorizeKey& Key() const { return key_; }

  // Whether the pattern matches `path`; false for a resource without a compiled pattern.
  bool Match(std::string_view path) const;

  // Read the members, then compile the pattern; a decoding failure leaves the resource without a
  // compiled pattern.
  platform::Error UnmarshalJSON(std::string_view text);
  // Fails with "failed to unmarshal resource from bson: " and why.
  platform::Error UnmarshalBSON(std::span<const std::uint8_t> bytes);

  // [name=... pattern=... key=...]
  platform::log::Value LogValue() const;

  // The hooks of the JSON record layer: {"name", "pattern", "key"}.
  platform::Error WriteJSON(platform::json::Writer& out) const;
  platform::Error ReadJSON(const platform::json::Document& document);

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("name", &Resource::name_),
                      json::Member("pattern", &Resource::pattern_),
                      json::Member("key", &Resource::key_)};
  }

 private:
  // Compiles the pattern held; the same failure as `New`.
  platform::Error initializeValue();

  std::string name_;
  std::string pattern_;
  AuthorizeKey key_;
  std::shared_ptr<const re2::RE2> compiled_;
};

using SharedResource = std::shared_ptr<const Resource>;

}  // namespace korva::server::lib::rbac

namespace korva::platform::json {

// A shared resource as a member of a record: its JSON object, or null when there is none; a
// decoded member is a new resource of its own.
template <>
struct Codec<server::lib::rbac::SharedResource> {
  static platform::Error Write(Writer& out, const server::lib::rbac::SharedResource& value);
  static platform::Error Read(const Document& document, server::lib::rbac::SharedResource& value,
                              std::string_view path);
  static bool IsEmpty(const server::lib::rbac::SharedResource& value) { return value == nullptr; }
};

}  // namespace korva::platform::json
