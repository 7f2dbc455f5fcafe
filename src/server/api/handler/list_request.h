// ListRequest: the body of every list request: how many records to pass over and to return,
// the sort, and the query; and CollectionCountRequest, the body of the count of one server
// database collection.
//
// The client writes skip and limit exactly as held; the server bounds them when it reads them
// (`SkipParameter`, `LimitParameter`). A sort whose direction is neither ascending nor
// descending cannot be written, so such a request fails to encode instead of leaving with an
// order the server would have to guess. The query travels as its raw object (null when none).
//
// Plain values; any thread may read one, one at a time may change it.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "platform/error.h"
#include "platform/json/record.h"
#include "server/core/query/query.h"
#include "server/core/sort/option.h"

namespace korva::server::api::handler {

// How many records to pass over. Read from a JSON integer (null reads as 0); less than 0 is
// held as 0.
class SkipParameter {
 public:
  constexpr SkipParameter() = default;
  constexpr explicit SkipParameter(std::int64_t value) : value_(value) {}

  constexpr std::int64_t Value() const { return value_; }

  platform::Error WriteJSON(platform::json::Writer& out) const;
  // Anything but a JSON integer in the signed 64-bit range fails with
  // "failed to unmarshal skip: " and the member's JSON text, and leaves the value as it was.
  platform::Error ReadJSON(const platform::json::Document& document);
  static constexpr bool kJsonReadsNull = true;

  friend constexpr bool operator==(SkipParameter, SkipParameter) = default;

 private:
  std::int64_t value_ = 0;
};

// How many records to return. Read from a JSON integer (null reads as 0); 0 or less is held as
// `kDefault`, more than `kMaximum` as `kMaximum`.
class LimitParameter {
 public:
  static constexpr std::int64_t kDefault = 10;
  static constexpr std::int64_t kMaximum = 500;

  constexpr LimitParameter() = default;
  constexpr explicit LimitParameter(std::int64_t value) : value_(value) {}

  constexpr std::int64_t Value() const { return value_; }

  platform::Error WriteJSON(platform::json::Writer& out) const;
  // Anything but a JSON integer in the signed 64-bit range fails with
  // "failed to unmarshal limit: " and the member's JSON text, and leaves the value as it was.
  platform::Error ReadJSON(const platform::json::Document& document);
  static constexpr bool kJsonReadsNull = true;

  friend constexpr bool operator==(LimitParameter, LimitParameter) = default;

 private:
  std::int64_t value_ = 0;
};

struct ListRequest {
  SkipParameter Skip;
  LimitParameter Limit;
  core::sort::Option Sort;
  core::query::Query Query;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{
        json::Member("skip", &ListRequest::Skip), json::Member("limit", &ListRequest::Limit),
        json::Member("sort", &ListRequest::Sort), json::Member("query", &ListRequest::Query)};
  }
};

struct CollectionCountRequest {
  std::vector<std::string> Fields;
  std::string Index;
  core::query::Query Query;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("fields", &CollectionCountRequest::Fields),
                      json::Member("index", &CollectionCountRequest::Index),
                      json::Member("query", &CollectionCountRequest::Query)};
  }
};

}  // namespace korva::server::api::handler
