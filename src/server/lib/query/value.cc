/*
 * Reads JSON documents into dynamic query values, writes such values back as JSON and names their
 * kinds. Reading goes through one recursive function that carries the nesting depth, and the
 * public entry points start it at level one. Writing and naming each visit the variant with a
 * branch per kind chosen at compile time, so the held type alone decides the result. Failures come
 * back as errors, and a failed read yields no partial value.
 */
#include "server/lib/query/value.h"

#include <string>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

namespace korva::server::lib::query {

namespace {

// `depth` is the level of `document` itself, so an element is read with one more than its parent.
// The first failing element ends the whole read: its error passes up unchanged and the lists and
// maps built so far are dropped.
platform::Result<Value> ReadJSONAt(const platform::json::Document& document, int depth) {
  using Kind = platform::json::Document::value_t;
  // Checked before descending, which bounds the recursion. Only lists and maps count: a list at
  // level 1000 is read, and so are the numbers in it at level 1001, but a list at level 1001 is
  // refused.
  if ((document.is_array() || document.is_object()) && depth > kMaxDepth) {
    return platform::Fail(
        platform::Error::New(fmt::format("json: nested deeper than {} levels", kMaxDepth)));
  }
  switch (document.type()) {
    case Kind::boolean:
      return document.get<bool>();
    case Kind::number_integer:
    case Kind::number_unsigned:
    case Kind::number_float:
      // Integers take this path too, and a double holds them exactly only up to 2^53:
      // 9007199254740993 is read as 9007199254740992.
      return document.get<double>();
    case Kind::string:
      return document.get_ref<const std::string&>();
    case Kind::array: {
      List list;
      list.reserve(document.size());
      for (const platform::json::Document& element : document) {
        platform::Result<Value> value = ReadJSONAt(element, depth + 1);
        if (!value) {
          return value;
        }
        list.push_back(std::move(*value));
      }
      return list;
    }
    case Kind::object: {
      Map map;
      for (const auto& [key, element] : document.items()) {
        platform::Result<Value> value = ReadJSONAt(element, depth + 1);
        if (!value) {
          return value;
        }
        // A repeated key would keep its later value, and the map sorts keys by bytes whatever
        // order the document had.
        map.insert_or_assign(key, std::move(*value));
      }
      return map;
    }
    default:
      // JSON null ends here, as does a document of a type without a case above, which therefore
      // reads as null and not as an error.
      return Null{};
  }
}

}  // namespace

platform::Result<Value> Value::FromJSON(const platform::json::Document& document) {
  return ReadJSONAt(document, 1);
}

// Branches whose writer call reports nothing fall through to the empty error at the end; the
// others return the result of their call, so a failure inside a nested list or map reaches the
// caller.
platform::Error Value::WriteJSON(platform::json::Writer& out) const {
  return std::visit(
      [&out]<typename T>(const T& value) -> platform::Error {
        if constexpr (std::is_same_v<T, Null>) {
          out.Null();
        } else if constexpr (std::is_same_v<T, bool>) {
          out.Bool(value);
        } else if constexpr (std::is_same_v<T, std::string>) {
          out.String(value);
        } else if constexpr (std::is_same_v<T, TextList>) {
          // Writes the inner vector, so the text list appears as a plain JSON list without its
          // wrapper.
          return platform::json::Write(out, value.values);
        } else if constexpr (std::is_same_v<T, List> || std::is_same_v<T, Map>) {
          return platform::json::Write(out, value);
        } else if constexpr (std::is_same_v<T, double>) {
          return out.Float(value);
        } else if constexpr (std::is_same_v<T, float>) {
          // Kept apart from double because widening changes the digits: 0.1f as a double is
          // 0.10000000149011612.
          return out.Float32(value);
        } else if constexpr (std::is_same_v<T, Int> || std::is_same_v<T, Int32> ||
                             std::is_same_v<T, Int64>) {
          out.Int(value.value);
        } else if constexpr (std::is_same_v<T, Uint> || std::is_same_v<T, Uint32> ||
                             std::is_same_v<T, Uint64>) {
          out.Uint(value.value);
        } else if constexpr (std::is_same_v<T, platform::Time>) {
          return platform::json::Write(out, value);
        } else if constexpr (std::is_same_v<T, OptionalTime>) {
          return platform::json::Write(out, value.time);
        } else if constexpr (std::is_same_v<T, platform::bson::DateTime>) {
          return platform::json::Write(out, platform::Time::FromUnixMilli(value.milliseconds));
        } else if constexpr (std::is_same_v<T, platform::bson::ObjectID>) {
          out.String(value.Hex());
        } else {
          // Makes a kind added to the variant without a branch here fail to compile, where it
          // would otherwise be taken for a raw BSON value.
          static_assert(std::is_same_v<T, platform::bson::RawValue>);
          return platform::Error::New(fmt::format("json: unsupported value: bson {}",
                                                  platform::bson::TypeName(value.type)));
        }
        return {};
      },
      static_cast<const variant&>(*this));
}

// Decodes into a separate result first, so that on failure this value keeps what it held before.
platform::Error Value::ReadJSON(const platform::json::Document& document) {
  platform::Result<Value> value = FromJSON(document);
  if (!value) {
    return value.error();
  }
  *this = std::move(*value);
  return {};
}

// Branches test the exact type, not the width: `Int{5}` gives "int" and `Int64{5}` gives "int64",
// although both hold 64 bits.
std::string KindName(const Value& value) {
  return std::visit(
      []<typename T>(const T& kind) -> std::string {
        if constexpr (std::is_same_v<T, Null>) {
          return "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          return "boolean";
        } else if constexpr (std::is_same_v<T, std::string>) {
          return "text";
        } else if constexpr (std::is_same_v<T, TextList>) {
          return "text list";
        } else if constexpr (std::is_same_v<T, List>) {
          return "list";
        } else if constexpr (std::is_same_v<T, Map>) {
          return "map";
        } else if constexpr (std::is_same_v<T, double>) {
          return "float64";
        } else if constexpr (std::is_same_v<T, float>) {
          return "float32";
        } else if constexpr (std::is_same_v<T, Int>) {
          return "int";
        } else if constexpr (std::is_same_v<T, Int32>) {
          return "int32";
        } else if constexpr (std::is_same_v<T, Int64>) {
          return "int64";
        } else if constexpr (std::is_same_v<T, Uint>) {
          return "uint";
        } else if constexpr (std::is_same_v<T, Uint32>) {
          return "uint32";
        } else if constexpr (std::is_same_v<T, Uint64>) {
          return "uint64";
        } else if constexpr (std::is_same_v<T, platform::Time>) {
          return "time";
        } else if constexpr (std::is_same_v<T, OptionalTime>) {
          return "optional time";
        } else if constexpr (std::is_same_v<T, platform::bson::DateTime>) {
          return "bson datetime";
        } else if constexpr (std::is_same_v<T, platform::bson::ObjectID>) {
          return "bson objectID";
        } else {
          // Of the present kinds only the raw BSON value is left here, and its own type completes
          // the name. No assertion guards this branch, so a new kind needs its name added above.
          return fmt::format("bson {}", platform::bson::TypeName(kind.type));
        }
      },
      static_cast<const Value::variant&>(value));
}

}  // namespace korva::server::lib::query
