/*
 * Turns an operator object into checked records and writes such records as JSON. `parseOperators`
 * looks up each key through `BuilderOf` and calls the builder found, which validates the operand
 * and puts its own step in front of any error. A "not" leads back into `parseOperators` with the
 * same field, so nested operators follow the same rules. Once built, the four comparison records
 * pass the entry value and their bound to `CompareAny`.
 */
#include "server/lib/query/operator.h"

#include <type_traits>
#include <utility>

#include "platform/time.h"
#include "server/lib/query/compare.h"

namespace korva::server::lib::query {
namespace {

// Null, texts, booleans and numbers: the bounds that equality and membership compare with.
bool IsEqualityBound(const Value& value) {
  // Lists, objects and times are left out, so "eq", "ne" and the elements of "in" refuse them.
  return std::visit(
      []<typename T>(const T&) {
        return std::is_same_v<T, Null> || std::is_same_v<T, std::string> ||
               std::is_same_v<T, bool> || std::is_same_v<T, double> || std::is_same_v<T, float> ||
               std::is_same_v<T, Int> || std::is_same_v<T, Int32> || std::is_same_v<T, Int64> ||
               std::is_same_v<T, Uint> || std::is_same_v<T, Uint32> || std::is_same_v<T, Uint64>;
      },
      static_cast<const Value::variant&>(value));
}

// The time rule: under a field whose name ends in "At", a text bound of a comparison is an
// RFC 3339 time. Any other bound is taken as it is.
platform::Result<Value> parseTimeString(std::string_view field, const Value& value) {
  const std::string* text = value.Get<std::string>();
  // The suffix test is case-sensitive: "createdAt" qualifies, "createdat" does not. Since only
  // `NewComparison` calls this, an "eq" or "in" text under "createdAt" stays a text.
  if (!field.ends_with("At") || text == nullptr) {
    return value;
  }
  platform::Result<platform::Time> time = platform::ParseRFC3339(*text);
  if (!time) {
    return platform::Fail(time.error());
  }
  return Value(*time);
}

// Fails only when a text due to be read as a time does not parse. Bounds of other kinds are not
// checked here: a list as the bound of "<" is accepted, and `CompareAny` then gives false for it.
template <typename Comparison>
platform::Result<Operator> NewComparison(std::string_view field, const Value& value,
                                         std::string_view failure) {
  platform::Result<Value> bound = parseTimeString(field, value);
  if (!bound) {
    return platform::Fail(platform::Error::Wrap(failure, bound.error()));
  }
  return Comparison{.Value = std::move(*bound)};
}

// Lifts the result of one record type into a result of `Operator`, so that builders with different
// return types fit the one `Builder` signature.
template <typename Record>
platform::Result<Operator> Built(platform::Result<Record> record, std::string_view failure) {
  if (!record) {
    return platform::Fail(platform::Error::Wrap(failure, record.error()));
  }
  return std::move(*record);
}

using Builder = platform::Result<Operator> (*)(std::string_view field, const Value& value);

// The builder of the record that `key` of an operator object names, or nullptr when it names
// none.
Builder BuilderOf(std::string_view key) {
  // The lambdas capture nothing, which lets them convert to plain function pointers in a constant
  // table. The comparisons and "not" use the field, for the time rule; the others leave it
  // unnamed.
  static constexpr std::pair<std::string_view, Builder> kBuilders[] = {
      {"<",
       [](std::string_view field, const Value& value) {
         return NewComparison<LT>(field, value, "failed to create lt");
       }},
      {">",
       [](std::string_view field, const Value& value) {
         return NewComparison<GT>(field, value, "failed to create gt");
       }},
      {"<=",
       [](std::string_view field, const Value& value) {
         return NewComparison<LTE>(field, value, "failed to create lte");
       }},
      {">=",
       [](std::string_view field, const Value& value) {
         return NewComparison<GTE>(field, value, "failed to create gte");
       }},
      {"eq",
       [](std::string_view, const Value& value) {
         return Built(NewEqual(value), "failed to create equal object");
       }},
      {"ne",
       [](std::string_view, const Value& value) {
         return Built(NewNotEqual(value), "failed to create not equal object");
       }},
      {"in", [](std::string_view,
                const Value& value) { return Built(NewIn(value), "failed to create in object"); }},
      {"not",
       [](std::string_view field, const Value& value) {
         return Built(NewNot(field, value), "failed to create not object");
       }},
      {"regex",
       [](std::string_view, const Value& value) {
         return Built(NewRegex(value), "failed to create regex");
       }},
  };
  for (const auto& [name, builder] : kBuilders) {
    // Keys match exactly, so "EQ" or "lt" names no operator.
    if (name == key) {
      return builder;
    }
  }
  return nullptr;
}

}  // namespace

// The entry goes on the left in all four; swapping the arguments would reverse the relation.
// Inside these bodies `Value` is the record's bound, as the member hides the type of that name.
bool LT::Compare(const query::Value& entry) const { return CompareAny(entry, Value, "<"); }
bool GT::Compare(const query::Value& entry) const { return CompareAny(entry, Value, ">"); }
bool LTE::Compare(const query::Value& entry) const { return CompareAny(entry, Value, "<="); }
bool GTE::Compare(const query::Value& entry) const { return CompareAny(entry, Value, ">="); }

platform::Error Operator::WriteJSON(platform::json::Writer& out) const {
  // The written keys are the records' own, not the query's: a "<" comes out under "lt", a key that
  // `BuilderOf` does not know.
  return std::visit([&out](const auto& record) { return platform::json::Write(out, record); },
                    static_cast<const variant&>(*this));
}

platform::Error Operator::ReadJSON(const platform::json::Document&) {
  return platform::Error::New("json: cannot unmarshal into a query operator");
}

// Null is a valid operand, so {"eq": null} builds a record instead of failing.
platform::Result<Equal> NewEqual(const Value& value) {
  if (!IsEqualityBound(value)) {
    return platform::Fail(platform::Error::New("failed to assert equal value"));
  }
  return Equal{.Value = value};
}

platform::Result<NotEqual> NewNotEqual(const Value& value) {
  if (!IsEqualityBound(value)) {
    return platform::Fail(platform::Error::New("failed to assert not equal value"));
  }
  return NotEqual{.Value = value};
}

platform::Result<In> NewIn(const Value& value) {
  const List* values = value.Get<List>();
  if (values == nullptr) {
    return platform::Fail(platform::Error::New("failed to assert in values as an array"));
  }
  if (values->empty()) {
    return platform::Fail(platform::Error::New("in values must not be empty"));
  }
  // One unsuitable element refuses the whole list: [1, null] passes, [1, [2]] does not. Duplicates
  // are kept.
  for (const Value& element : *values) {
    if (!IsEqualityBound(element)) {
      return platform::Fail(platform::Error::New("failed to assert an in value"));
    }
  }
  return In{.Values = *values};
}

platform::Result<Not> NewNot(std::string_view field, const Value& value) {
  const Map* object = value.Get<Map>();
  if (object == nullptr) {
    return platform::Fail(platform::Error::New("failed to assert not object"));
  }
  // Passing `field` on keeps the time rule working inside the negation: under "createdAt", {"not":
  // {"<": "2024-01-01T00:00:00Z"}} gets a time as its bound.
  platform::Result<Operators> expressions = parseOperators(field, *object);
  if (!expressions) {
    return platform::Fail(platform::Error::Wrap("failed to parse operators", expressions.error()));
  }
  // Unknown keys are skipped by `parseOperators`, so {"not": {"foo": 1}} ends here as well as
  // {"not": {}}. An empty list would hold for any entry, and its negation for none.
  if (expressions->empty()) {
    return platform::Fail(platform::Error::New("no operators in not object"));
  }
  return Not{.Expressions = std::move(*expressions)};
}

platform::Result<Regex> NewRegex(const Value& value) {
  const Map* object = value.Get<Map>();
  if (object == nullptr) {
    return platform::Fail(platform::Error::New("failed to assert regex map"));
  }
  const auto pattern = object->find("pattern");
  // A missing pattern and one that is not a text both become a null pointer, so they share the
  // message of the empty pattern.
  const std::string* text = pattern == object->end() ? nullptr : pattern->second.Get<std::string>();
  if (text == nullptr || text->empty()) {
    return platform::Fail(platform::Error::New("pattern is empty or not string"));
  }
  Regex regex{.Pattern = {.Pattern = *text}};
  // Options may be absent, which leaves them empty, but when present they must be a text. The
  // letters are stored as given.
  if (const auto options = object->find("options"); options != object->end()) {
    const std::string* letters = options->second.Get<std::string>();
    if (letters == nullptr) {
      return platform::Fail(platform::Error::New("options is not string"));
    }
    regex.Pattern.Options = *letters;
  }
  return regex;
}

// An empty object, or one with unknown keys alone, gives an empty list and no error; a caller that
// needs at least one operator must check, as `NewNot` does.
platform::Result<Operators> parseOperators(std::string_view field, const Map& object) {
  Operators operators;
  for (const auto& [key, value] : object) {
    const Builder builder = BuilderOf(key);
    // {"<": 5, "foo": 1} yields the one `LT` record.
    if (builder == nullptr) {
      continue;
    }
    platform::Result<Operator> record = builder(field, value);
    if (!record) {
      // The records built so far are dropped with the local list; the caller gets the error alone.
      return platform::Fail(record.error());
    }
    operators.push_back(std::move(*record));
  }
  return operators;
}

}  // namespace korva::server::lib::query
