// Parsed queries: the identity-management server's JSON query object turned into conditions.
//
// Each key of a query names a field of an entry, and its value is the condition on that field:
//   {"dn": "cn=a,dc=x"}                       a plain value: equality;
//   {"updatedAt": {">=": "2024-01-01T00:00:00Z"}}  an operator object: every operator must hold
//                                               (operator.h);
//   {"or": [{...}, {...}]}                    alternatives, whole queries of which one must hold.
// A list under any key other than "or" becomes an `OR` without alternatives, which no entry
// satisfies. Texts that stand directly under a key (at the top or in an alternative) may be
// rewritten by a `Converter` that claims the key, as the query record does with distinguished
// names.
//
// `Parse` stops at the first faulty pair and returns its error, each level naming its step in
// front of its cause ("failed to parse operators: failed to create in object: in values must not
// be empty"). Evaluating a parsed query against an entry is the entry filter's work.
//
// Parsing keeps no state; a parsed query is not changed afterwards and may be shared between
// threads.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.h"
#include "server/lib/query/operator.h"
#include "server/lib/query/value.h"

namespace korva::server::lib::query {

// Rewrites the texts under the keys it claims.
class Converter {
 public:
  virtual ~Converter() = default;
  virtual platform::Result<Value> ConvertValue(std::string_view text) const = 0;
  virtual bool Match(std::string_view key) const = 0;
};

// Asked in order; the first that matches a key converts its text.
using Converters = std::span<const Converter* const>;

struct OR;

// The condition on one field: a plain value (equality), an operator list, or alternatives.
class Condition : public std::variant<Value, Operators, std::shared_ptr<const OR>> {
 public:
  using variant::variant;
};

// Field names to their conditions, in byte order of the names.
using Conditions = std::map<std::string, Condition>;

// A parsed query.
class Query {
 public:
  virtual ~Query() = default;
  // True when the query has no conditions, so that every entry satisfies it.
  virtual bool AssumeMatched() const = 0;
  virtual const Conditions& GetKeyValue() const = 0;
  // Decodes a JSON object (or null, the query without conditions) and parses it, converting
  // nothing.
  virtual platform::Error UnmarshalJSON(std::string_view bytes) = 0;

 protected:
  Query() = default;
  Query(const Query&) = default;
  Query(Query&&) = default;
  Query& operator=(const Query&) = default;
  Query& operator=(Query&&) = default;
};

class DefaultQuery final : public Query {
 public:
  DefaultQuery() = default;
  explicit DefaultQuery(Conditions raw) : Raw(std::move(raw)) {}

  bool AssumeMatched() const override { return Raw.empty(); }
  const Conditions& GetKeyValue() const override { return Raw; }
  platform::Error UnmarshalJSON(std::string_view bytes) override;

  Conditions Raw;
};

// The alternatives of an "or", in the order given.
struct OR {
  std::vector<DefaultQuery> Queries;
};

// Parses a query object; an absent one gives the query without conditions.
platform::Result<DefaultQuery> Parse(const Map& object, Converters converters = {});
platform::Result<DefaultQuery> Parse(const std::optional<Map>& object, Converters converters = {});

}  // namespace korva::server::lib::query
