// Query: the query object of list requests and password-policy profiles, as the server's REST
// interface and document store carry it.
//
// A Query holds two things side by side: the request object exactly as it was received (the
// "raw" object), and the form that the query language parsed from it, in which the
// distinguished names under "dn", "groupDN" and "memberDN" are in normal form (DNConverter).
// The raw object is what the record writes back, unchanged, as JSON (keys in byte order) or as
// BSON; the parsed form is what an entry filter evaluates. A Query is filled only by decoding.
//
//   Query query;
//   if (platform::Error error = query.UnmarshalJSON(R"({"dn": "CN=A, DC=x"})")) { ... }
//   query.ToMap();        // {"dn": "cn=A,dc=x"}
//   query.MarshalJSON();  // {"dn":"CN=A, DC=x"}
//
// A Query is also a member type of the JSON record layer (the "targetQuery" of a profile, the
// "query" of a list request), read and written by the same rules.
//
// A decoded Query is not changed afterwards and may be read from any thread; decoding into one
// needs the caller's exclusive access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bson/value.h"
#include "platform/error.h"
#include "platform/json/record.h"
#include "server/lib/query/query.h"
#include "server/lib/query/value.h"

namespace korva::server::core::query {

class Query {
 public:
  // The raw object; absent before decoding and after decoding JSON null.
  const std::optional<lib::query::Map>& GetOriginalRequest() const { return req_; }
  // The number of top-level keys of the raw object; 0 when there is none.
  std::size_t Length() const { return req_ ? req_->size() : 0; }
  // The conditions of the parsed form; none before anything was decoded.
  const lib::query::Conditions& ToMap() const;
  // The parsed form; none before anything was decoded and after a query that did not parse, so
  // that an evaluator can tell such a query from one without conditions.
  const std::optional<lib::query::DefaultQuery>& Parsed() const { return q_; }

  // The raw object as a JSON object, or JSON null when there is none.
  platform::Result<std::string> MarshalJSON() const;
  // The raw object as a BSON document; the empty document when there is none.
  platform::Result<std::vector<std::uint8_t>> MarshalBSON() const;

  // Decodes a JSON object (or null) and parses it. Text that is not a JSON object fails with
  // "failed to unmarshal query: " and the input, and leaves the record as it was; a query that
  // does not parse fails with "failed to parse query: " and the parser's error, and leaves the
  // raw object in place without a parsed form.
  platform::Error UnmarshalJSON(std::string_view bytes);
  // The same for a BSON document ("failed to unmarshal query from bson: ", "failed to parse
  // query from bson: ").
  platform::Error UnmarshalBSON(std::span<const std::uint8_t> bytes);

  // The hooks of the JSON record layer.
  platform::Error WriteJSON(platform::json::Writer& out) const;
  platform::Error ReadJSON(const platform::json::Document& document);
  static constexpr bool kJsonReadsNull = true;

 private:
  // Takes `request` as the raw object and parses it; `failure` names the step on a parse error.
  platform::Error Adopt(std::optional<lib::query::Map> request, std::string_view failure);
  platform::Error ReadDocument(const platform::json::Document& document,
                               std::string_view input_text);

  std::optional<lib::query::Map> req_;
  std::optional<lib::query::DefaultQuery> q_;
};

// The plain values of a BSON document: its documents become maps (where a key repeats, the later
// element counts), its arrays lists, its 32- and 64-bit integers `Int32` and `Int64`; every
// other value keeps its kind.
lib::query::Map ConvertBSONTypeToAny(const platform::bson::Document& document);

}  // namespace korva::server::core::query
