/*
 * Carries a query between JSON, BSON and the query language. Decoding turns bytes into a document
 * and then into the `lq::Map` that `Adopt` keeps as the raw object and parses with the DN
 * converter. Encoding starts from the raw object alone, so normalized names never reach the
 * output. `Adopt` is the one place that writes `req_` and `q_`; a refusal before it leaves both
 * untouched. `FromBSON` and `ToBSON` map the values recursively, but not symmetrically: a `Uint32`
 * written out comes back as an `Int64`.
 */
#include "server/core/query/query.h"

#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "platform/bson/codec.h"
#include "server/core/query/dn_converter.h"

namespace korva::server::core::query {
namespace {

namespace bson = platform::bson;
namespace lq = lib::query;

// Declared ahead because `MapOf` and `FromBSON` call each other, once per level of nesting.
lq::Value FromBSON(const bson::Value& value);

lq::Map MapOf(const bson::Document& document) {
  lq::Map map;
  for (const bson::Element& element : document.elements) {
    // A plain `insert` would keep the first of two equal keys; this makes {a: 1, a: 2} come out as
    // {a: 2}.
    map.insert_or_assign(element.key, FromBSON(element.value));
  }
  return map;
}

lq::Value FromBSON(const bson::Value& value) {
  return std::visit(
      []<typename T>(const T& data) -> lq::Value {
        if constexpr (std::is_same_v<T, bson::Null>) {
          return lq::Null{};
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
          return lq::Int32{data};
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return lq::Int64{data};
        } else if constexpr (std::is_same_v<T, bson::Document>) {
          return MapOf(data);
        } else if constexpr (std::is_same_v<T, bson::Array>) {
          lq::List list;
          list.reserve(data.values.size());
          for (const bson::Value& element : data.values) {
            list.push_back(FromBSON(element));
          }
          return list;
        } else {
          // Reached by the kinds that `lq::Value` takes directly. A new BSON kind that does not
          // convert implicitly stops the build here, so it needs a branch of its own above.
          return data;
        }
      },
      static_cast<const bson::Value::variant&>(value));
}

platform::Result<bson::Value> ToBSON(const lq::Value& value);

// Stops at the first element that cannot be converted and returns its error; the part built so far
// is dropped, so a caller sees a whole document or none.
platform::Result<bson::Document> DocumentOf(const lq::Map& map) {
  bson::Document document;
  document.elements.reserve(map.size());
  for (const auto& [key, element] : map) {
    platform::Result<bson::Value> converted = ToBSON(element);
    if (!converted) {
      return platform::Fail(converted.error());
    }
    document.elements.push_back({.key = key, .value = std::move(*converted)});
  }
  return document;
}

platform::Result<bson::Value> ToBSON(const lq::Value& value) {
  return std::visit(
      []<typename T>(const T& data) -> platform::Result<bson::Value> {
        if constexpr (std::is_same_v<T, lq::Null>) {
          return bson::Null{};
        } else if constexpr (std::is_same_v<T, float>) {
          return static_cast<double>(data);
        } else if constexpr (std::is_same_v<T, lq::Int> || std::is_same_v<T, lq::Int64> ||
                             std::is_same_v<T, lq::Uint32>) {
          // `Uint32` is widened because BSON's 32-bit integer is signed: 4294967295 would not fit
          // it, but fits an int64.
          return std::int64_t{data.value};
        } else if constexpr (std::is_same_v<T, lq::Int32>) {
          return data.value;
        } else if constexpr (std::is_same_v<T, lq::Uint> || std::is_same_v<T, lq::Uint64>) {
          // BSON integers are signed, so the upper half of the unsigned range is refused, not
          // wrapped to a negative number: 9223372036854775807 passes, 9223372036854775808 fails.
          if (data.value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return platform::Fail(
                platform::Error::New(fmt::format("bson: {} overflows int64", data.value)));
          }
          return static_cast<std::int64_t>(data.value);
        } else if constexpr (std::is_same_v<T, lq::TextList>) {
          bson::Array array;
          array.values.assign(data.values.begin(), data.values.end());
          return array;
        } else if constexpr (std::is_same_v<T, lq::List>) {
          bson::Array array;
          array.values.reserve(data.size());
          for (const lq::Value& element : data) {
            platform::Result<bson::Value> converted = ToBSON(element);
            if (!converted) {
              return converted;
            }
            array.values.push_back(std::move(*converted));
          }
          return array;
        } else if constexpr (std::is_same_v<T, lq::Map>) {
          platform::Result<bson::Document> document = DocumentOf(data);
          if (!document) {
            return platform::Fail(document.error());
          }
          // The explicit move is needed: `*document` is not a plain local variable, so returning
          // it without the move would copy the whole document.
          return std::move(*document);
        } else if constexpr (std::is_same_v<T, platform::Time>) {
          // BSON dates count whole milliseconds, so any finer part of the time is lost.
          return bson::DateTime{data.UnixMilli()};
        } else if constexpr (std::is_same_v<T, lq::OptionalTime>) {
          if (!data.time) {
            return bson::Null{};
          }
          return bson::DateTime{data.time->UnixMilli()};
        } else {
          return data;
        }
      },
      static_cast<const lq::Value::variant&>(value));
}

}  // namespace

lib::query::Map ConvertBSONTypeToAny(const platform::bson::Document& document) {
  return MapOf(document);
}

const lib::query::Conditions& Query::ToMap() const {
  // Static because a reference is returned: the empty conditions must outlive the call.
  static const lib::query::Conditions kNone;
  return q_ ? q_->GetKeyValue() : kNone;
}

platform::Result<std::string> Query::MarshalJSON() const { return platform::json::Marshal(*this); }

platform::Result<std::vector<std::uint8_t>> Query::MarshalBSON() const {
  // With no raw object this yields an empty document where `WriteJSON` writes null, since the top
  // level of BSON has to be a document.
  platform::Result<bson::Document> document =
      req_ ? DocumentOf(*req_) : platform::Result<bson::Document>();
  if (!document) {
    return platform::Fail(document.error());
  }
  return bson::Encode(*document);
}

platform::Error Query::WriteJSON(platform::json::Writer& out) const {
  if (!req_) {
    out.Null();
    return {};
  }
  return platform::json::Write(out, *req_);
}

platform::Error Query::UnmarshalJSON(std::string_view bytes) {
  const platform::Result<platform::json::Document> document = platform::json::Parse(bytes);
  if (!document) {
    // Returns before `Adopt`, so a Query that was decoded earlier keeps both its raw object and
    // its parsed form.
    return platform::Error::New(fmt::format("failed to unmarshal query: {}", bytes));
  }
  return ReadDocument(*document, bytes);
}

platform::Error Query::ReadJSON(const platform::json::Document& document) {
  // The record layer hands over the parsed member; its text is only needed for a refusal.
  return ReadDocument(document, {});
}

platform::Error Query::ReadDocument(const platform::json::Document& document,
                                    std::string_view input_text) {
  // Builds the refusal message. `UnmarshalJSON` passes the input text, which is quoted as
  // received; `ReadJSON` passes none, so the document is written out again, and only on this
  // failing path. If that writing fails too, the message ends after the colon.
  const auto refused = [&] {
    std::string text(input_text);
    platform::json::Writer out;
    if (text.empty() && !platform::json::WriteDocument(out, document)) {
      text = out.Take();
    }
    return platform::Error::New(fmt::format("failed to unmarshal query: {}", text));
  };
  // Arrays and scalars must be turned away here: one that converted without error would hold no
  // map below, and `[1]` would be adopted as if it were null.
  if (!document.is_object() && !document.is_null()) {
    return refused();
  }
  platform::Result<lq::Value> object = lq::Value::FromJSON(document);
  if (!object) {
    return refused();
  }
  // JSON null leaves no raw object.
  std::optional<lq::Map> request;
  if (lq::Map* map = std::get_if<lq::Map>(&*object)) {
    request = std::move(*map);
  }
  return Adopt(std::move(request), "failed to parse query");
}

platform::Error Query::UnmarshalBSON(std::span<const std::uint8_t> bytes) {
  const platform::Result<bson::Document> document = bson::Decode(bytes);
  if (!document) {
    return platform::Error::New(fmt::format("failed to unmarshal query from bson: {}",
                                            std::string(bytes.begin(), bytes.end())));
  }
  return Adopt(ConvertBSONTypeToAny(*document), "failed to parse query from bson");
}

// The raw object is stored before parsing and stays when parsing fails, so a query that does not
// parse can still be written back as it came.
platform::Error Query::Adopt(std::optional<lib::query::Map> request, std::string_view failure) {
  req_ = std::move(request);
  const lq::Converter* const converters[] = {&DNConverter::Shared()};
  platform::Result<lq::DefaultQuery> parsed = lq::Parse(req_, converters);
  if (!parsed) {
    // Without the reset, a second decoding that fails would leave the parsed form of the earlier
    // query beside the new raw object, and an evaluator would apply the wrong conditions.
    q_.reset();
    return platform::Error::Wrap(failure, parsed.error());
  }
  q_ = std::move(*parsed);
  return {};
}

}  // namespace korva::server::core::query
