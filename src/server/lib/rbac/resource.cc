#include "server/lib/rbac/resource.h"

#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <re2/re2.h>

#include "platform/bson/codec.h"

namespace korva::server::lib::rbac {

platform::Result<std::shared_ptr<const re2::RE2>> CompilePathPattern(std::string_view pattern) {
  re2::RE2::Options options;
  // Paths are bytes, and "." is any byte: otherwise a line feed or a byte that is not UTF-8 ends
  // ".*", so the denying pattern "^(/p/server/setting/.*|...)$" would miss a path that the
  // unanchored grant "^/p/.*" still covers. The granting patterns then cover such paths too, but
  // only below the prefixes that they grant anyway.
  options.set_encoding(re2::RE2::Options::EncodingLatin1);
  options.set_dot_nl(true);
  // The message reaches the caller through the returned error, so RE2 need not log it as well.
  options.set_log_errors(false);
  auto compiled =
      std::make_shared<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
  // RE2 reports a bad pattern through `ok()` and does not throw, so this check must come before
  // the object is used.
  if (!compiled->ok()) {
    return platform::Fail(platform::Error::New(compiled->error()));
  }
  return compiled;
}

platform::Result<Resource> Resource::New(std::string name, std::string pattern, AuthorizeKey key) {
  Resource resource;
  resource.name_ = std::move(name);
  resource.pattern_ = std::move(pattern);
  resource.key_ = std::move(key);
  if (platform::Error error = resource.initializeValue()) {
    return platform::Fail(std::move(error));
  }
  return resource;
}

// `PartialMatch` finds the pattern anywhere in the path: "/p/" matches "/a/p/x", while "^/p/" does
// not. The null check comes first because a default-made resource, or one whose pattern failed to
// compile, has nothing to dereference.
bool Resource::Match(std::string_view path) const {
  return compiled_ != nullptr &&
         re2::RE2::PartialMatch(re2::StringPiece(path.data(), path.size()), *compiled_);
}

platform::Error Resource::initializeValue() {
  // Dropped first, so a pattern that fails to compile cannot leave the previous one matching.
  compiled_.reset();
  platform::Result<std::shared_ptr<const re2::RE2>> compiled = CompilePathPattern(pattern_);
  if (!compiled) {
    return platform::Error::New(
        fmt::format("failed to compile the pattern of the resource \"{}\": {}", name_,
                    compiled.error().Text()));
  }
  compiled_ = std::move(*compiled);
  return {};
}

platform::Error Resource::UnmarshalJSON(std::string_view text) {
  return platform::json::Unmarshal(text, *this);
}

platform::Error Resource::UnmarshalBSON(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view kFailure = "failed to unmarshal resource from bson";
  platform::Result<platform::bson::Document> document = platform::bson::Decode(bytes);
  if (!document) {
    return platform::Error::Wrap(kFailure, document.error());
  }
  const std::pair<std::string_view, std::string*> members[] = {
      {"name", &name_}, {"pattern", &pattern_}, {"key", &key_}};
  compiled_.reset();
  for (const platform::bson::Element& element : document->elements) {
    for (const auto& [key, member] : members) {
      if (element.key != key) {
        continue;
      }
      const auto* text = std::get_if<std::string>(&element.value);
      if (text == nullptr) {
        return platform::Error::New(
            fmt::format("{}: \"{}\" should be a string", kFailure, element.key));
      }
      *member = *text;
    }
  }
  return platform::Error::Wrap(kFailure, initializeValue());
}

platform::log::Value Resource::LogValue() const {
  namespace log = platform::log;
  return log::Value::Group(
      {log::String("name", name_), log::String("pattern", pattern_), log::String("key", key_)});
}

platform::Error Resource::WriteJSON(platform::json::Writer& out) const {
  return platform::json::WriteRecord(out, *this);
}

platform::Error Resource::ReadJSON(const platform::json::Document& document) {
  // The record may be only partly read when it fails, so the old compiled form must be gone by
  // then. `JsonFields` does not list it, which is why a successful read ends by compiling.
  compiled_.reset();
  if (platform::Error error = platform::json::ReadRecord(document, *this)) {
    return error;
  }
  return initializeValue();
}

}  // namespace korva::server::lib::rbac

namespace korva::platform::json {

platform::Error Codec<server::lib::rbac::SharedResource>::Write(
    Writer& out, const server::lib::rbac::SharedResource& value) {
  if (value == nullptr) {
    out.Null();
    return {};
  }
  return value->WriteJSON(out);
}

platform::Error Codec<server::lib::rbac::SharedResource>::Read(
    const Document& document, server::lib::rbac::SharedResource& value, std::string_view) {
  if (document.is_null()) {
    value.reset();
    return {};
  }
  // Decoded into a new object, never into the one `value` points to, which other holders may
  // share. `value` is replaced only on success, and from then on the resource is seen as const.
  auto resource = std::make_shared<server::lib::rbac::Resource>();
  if (platform::Error error = resource->ReadJSON(document)) {
    return error;
  }
  value = std::move(resource);
  return {};
}

}  // namespace korva::platform::json
