/*
 * Builds a query's conditions by walking its pairs and choosing a form by the kind of value.
 * Objects go to `parseOperators`, lists to `parseAlternatives`, texts through the converters, and
 * other values are kept as they are. Alternatives call `Parse` again with the same converters, so
 * queries may nest. `UnmarshalJSON` reaches the same walk from raw bytes, but with no converters.
 */
#include "server/lib/query/query.h"

#include <utility>

#include <fmt/format.h>

#include "platform/json/record.h"

namespace korva::server::lib::query {
namespace {

platform::Result<Condition> parseAlternatives(std::string_view key, const List& list,
                                              Converters converters) {
  // Held by pointer because the types are recursive: an `OR` holds queries, whose conditions may
  // hold an `OR`.
  auto alternatives = std::make_shared<OR>();
  // Only "or" holds alternatives; a list under any other key holds none, whatever it lists.
  if (key == "or") {
    alternatives->Queries.reserve(list.size());
    for (const Value& element : list) {
      const Map* object = element.Get<Map>();
      if (object == nullptr) {
        return platform::Fail(
            platform::Error::New("an element in or condition should be an object"));
      }
      platform::Result<DefaultQuery> alternative = Parse(*object, converters);
      if (!alternative) {
        return platform::Fail(
            platform::Error::Wrap("failed to parse query in or values", alternative.error()));
      }
      alternatives->Queries.push_back(std::move(*alternative));
    }
  }
  return std::shared_ptr<const OR>(std::move(alternatives));
}

platform::Result<Condition> parseText(std::string_view key, const std::string& text,
                                      Converters converters) {
  for (const Converter* converter : converters) {
    // The first match settles the outcome: if its conversion fails, neither a later converter nor
    // the unconverted text is tried.
    if (converter->Match(key)) {
      platform::Result<Value> converted = converter->ConvertValue(text);
      if (!converted) {
        return platform::Fail(platform::Error::Wrap("failed to convert value", converted.error()));
      }
      return std::move(*converted);
    }
  }
  return Value(text);
}

// Only a text directly under the key meets the converters. In {"dn": {"eq": "cn=a"}} the text goes
// to `parseOperators` and stays as written.
platform::Result<Condition> parseCondition(std::string_view key, const Value& value,
                                           Converters converters) {
  if (const Map* object = value.Get<Map>()) {
    platform::Result<Operators> operators = parseOperators(key, *object);
    if (!operators) {
      return platform::Fail(platform::Error::Wrap("failed to parse operators", operators.error()));
    }
    return std::move(*operators);
  }
  if (const List* list = value.Get<List>()) {
    return parseAlternatives(key, *list, converters);
  }
  if (const std::string* text = value.Get<std::string>()) {
    return parseText(key, *text, converters);
  }
  // Null, booleans and numbers arrive here and become plain equality conditions.
  return value;
}

}  // namespace

platform::Result<DefaultQuery> Parse(const Map& object, Converters converters) {
  Conditions conditions;
  for (const auto& [key, value] : object) {
    platform::Result<Condition> condition = parseCondition(key, value, converters);
    if (!condition) {
      return platform::Fail(condition.error());
    }
    conditions.emplace(key, std::move(*condition));
  }
  return DefaultQuery(std::move(conditions));
}

// An absent object is no error, and the resulting query matches everything, as `AssumeMatched`
// reports.
platform::Result<DefaultQuery> Parse(const std::optional<Map>& object, Converters converters) {
  if (!object) {
    return DefaultQuery();
  }
  return Parse(*object, converters);
}

platform::Error DefaultQuery::UnmarshalJSON(std::string_view bytes) {
  const auto refused = [bytes] {
    return platform::Error::New(fmt::format("failed to unmarshal as query: {}", bytes));
  };
  const platform::Result<platform::json::Document> document = platform::json::Parse(bytes);
  if (!document) {
    return refused();
  }
  const platform::Result<Value> object = Value::FromJSON(*document);
  // Valid JSON of another kind, such as [1] or "x", gets the same refusal as malformed bytes.
  if (!object || !(object->Is<Map>() || object->Is<Null>())) {
    return refused();
  }
  // JSON null is the query without conditions.
  const Map* fields = object->Get<Map>();
  platform::Result<DefaultQuery> parsed = fields == nullptr ? DefaultQuery() : Parse(*fields);
  if (!parsed) {
    return platform::Error::Wrap("failed to parse as query", parsed.error());
  }
  // Assigned only after parsing has succeeded, so a failed call leaves the earlier conditions in
  // place.
  Raw = std::move(parsed->Raw);
  return {};
}

}  // namespace korva::server::lib::query
