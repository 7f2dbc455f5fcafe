// The operator records of a query: what one operator object ({"<": 5, "in": [...]}) under a
// field means, and the builders that check each operator's operand.
//
// An operator object becomes an `Operators` list, all of whose records must hold:
//
//   key in the query   record     operand
//   "<" ">" "<=" ">="  LT GT LTE GTE  the bound; a text under a field ending in "At" is read
//                                     as an RFC 3339 time
//   "eq" "ne"          Equal NotEqual the bound as given (null, text, boolean, number)
//   "in"               In         a non-empty list of such bounds
//   "not"              Not        an operator object of its own, holding at least one operator
//   "regex"            Regex      {"pattern": non-empty text, "options": text}; the pattern is
//                                 compiled only when a filter evaluates it
//
// The four comparisons are `ComparisonOperator`s: `Compare` applies `CompareAny` to the entry's
// value and the bound. Evaluating the other records is the entry filter's work.
//
// Records are plain values; builders are stateless; any thread.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "platform/error.h"
#include "platform/json/record.h"
#include "server/lib/query/value.h"

namespace korva::server::lib::query {

class Operator;
using Operators = std::vector<Operator>;

// Entry value less than the bound.
struct LT {
  query::Value Value;
  bool Compare(const query::Value& entry) const;
  static constexpr auto JsonFields() {
    return std::tuple{platform::json::Member("lt", &LT::Value)};
  }
  friend bool operator==(const LT&, const LT&) = default;
};

// Entry value greater than the bound.
struct GT {
  query::Value Value;
  bool Compare(const query::Value& entry) const;
  static constexpr auto JsonFields() {
    return std::tuple{platform::json::Member("gt", &GT::Value)};
  }
  friend bool operator==(const GT&, const GT&) = default;
};

// Entry value less than or equal to the bound.
struct LTE {
  query::Value Value;
  bool Compare(const query::Value& entry) const;
  static constexpr auto JsonFields() {
    return std::tuple{platform::json::Member("lte", &LTE::Value)};
  }
  friend bool operator==(const LTE&, const LTE&) = default;
};

// Entry value greater than or equal to the bound.
struct GTE {
  query::Value Value;
  bool Compare(const query::Value& entry) const;
  static constexpr auto JsonFields() {
    return std::tuple{platform::json::Member("gte", &GTE::Value)};
  }
  friend bool operator==(const GTE&, const GTE&) = default;
};

struct Equal {
  query::Value Value;
  static constexpr auto JsonFields() {
    return std::tuple{platform::json::Member("eq", &Equal::Value)};
  }
  friend bool operator==(const Equal&, const Equal&) = default;
};

struct NotEqual {
  query::Value Value;
  static constexpr auto JsonFields() {
    return std::tuple{platform::json::Member("ne", &NotEqual::Value)};
  }
  friend bool operator==(const NotEqual&, const NotEqual&) = default;
};

// The list as given, nulls included.
struct In {
  List Values;
  static constexpr auto JsonFields() {
    return std::tuple{platform::json::Member("in", &In::Values)};
  }
  friend bool operator==(const In&, const In&) = default;
};

// Holds when its own operator list, as a whole, does not.
struct Not {
  Operators Expressions;
  static constexpr auto JsonFields() {
    return std::tuple{platform::json::Member("not", &Not::Expressions)};
  }
  friend bool operator==(const Not&, const Not&) = default;
};

struct RegexPattern {
  std::string Pattern;
  std::string Options;
  static constexpr auto JsonFields() {
    return std::tuple{platform::json::Member("pattern", &RegexPattern::Pattern),
                      platform::json::Member("options", &RegexPattern::Options)};
  }
  friend bool operator==(const RegexPattern&, const RegexPattern&) = default;
};

struct Regex {
  RegexPattern Pattern;
  static constexpr auto JsonFields() {
    return std::tuple{platform::json::Member("regex", &Regex::Pattern)};
  }
  friend bool operator==(const Regex&, const Regex&) = default;
};

template <typename T>
concept ComparisonOperator = requires(const T& record, const Value& entry) {
  { record.Compare(entry) } -> std::same_as<bool>;
};

// One operator record.
class Operator : public std::variant<LT, GT, LTE, GTE, Equal, NotEqual, In, Not, Regex> {
 public:
  using variant::variant;

  // Written as its record. Operators are only ever built from queries, never read back.
  platform::Error WriteJSON(platform::json::Writer& out) const;
  platform::Error ReadJSON(const platform::json::Document& document);
};

// The builders refuse operands of the wrong kind with the messages the query's sender sees.
platform::Result<Equal> NewEqual(const Value& value);
platform::Result<NotEqual> NewNotEqual(const Value& value);
platform::Result<In> NewIn(const Value& value);
// `field` is the field the "not" stands under; it decides the time rule of nested bounds.
platform::Result<Not> NewNot(std::string_view field, const Value& value);
platform::Result<Regex> NewRegex(const Value& value);

// The records of one operator object under `field`; keys that name no operator are ignored. The
// first faulty operand ends the walk.
platform::Result<Operators> parseOperators(std::string_view field, const Map& object);

}  // namespace korva::server::lib::query
