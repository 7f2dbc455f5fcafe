/*
 * Converts a log line's attributes into the JSON detail of a history record. `MakeDetail` walks
 * them once, setting aside the texts that identify an entry and passing the rest through `ToJSON`,
 * which calls itself for groups. The identifiers are added last, as one member.
 */
#include "client/log/detail.h"

#include <cmath>
#include <string>
#include <string_view>

#include "server/core/entry/ids.h"

namespace korva::client::log {
namespace {

namespace json = platform::json;
using platform::log::Attr;
using platform::log::Value;
using server::core::entry::IDs;

json::Document ToJSON(const Value& value) {
  switch (value.GetKind()) {
    case Value::Kind::kString:
      return value.AsString();
    case Value::Kind::kInt64:
      return value.AsInt64();
    case Value::Kind::kUint64:
      return value.AsUint64();
    case Value::Kind::kFloat64:
      return std::isfinite(value.AsFloat64()) ? json::Document(value.AsFloat64())
                                              : json::Document(value.Text());
    case Value::Kind::kBool:
      return value.AsBool();
    case Value::Kind::kDuration:
      return value.AsDuration().Count();
    case Value::Kind::kTime: {
      platform::Result<std::string> text = value.AsTime().ToRFC3339();
      return text ? json::Document(*text) : json::Document(value.Text());
    }
    case Value::Kind::kError:
      return value.AsError().Text();
    case Value::Kind::kGroup: {
      json::Document members = json::Document::object();
      for (const Attr& member : value.AsGroup()) {
        // Identifier keys are not gathered inside a group: a "dn" in the group "user" stays at
        // user.dn.
        members[member.key] = ToJSON(member.value);
      }
      return members;
    }
  }
  // A kind without a case above ends here, as its log text.
  return value.Text();
}

// The member of `ids` that a text attribute under `key` names, or null.
std::string* IdentifierOf(IDs& ids, std::string_view key) {
  if (key == "dn") return &ids.DN;
  if (key == "id") return &ids.ID;
  if (key == "entryUUID") return &ids.EntryUUID;
  if (key == "primaryID") return &ids.PrimaryID;
  if (key == "uniqueID") return &ids.UniqueID;
  return nullptr;
}

}  // namespace

server::core::history::Detail MakeDetail(const std::vector<Attr>& attrs) {
  server::core::history::Detail detail;
  IDs ids;
  for (const Attr& attr : attrs) {
    // Only text can identify an entry: a numeric "id" of 7 stays an ordinary member, "id": 7.
    if (attr.value.GetKind() == Value::Kind::kString) {
      if (std::string* identifier = IdentifierOf(ids, attr.key)) {
        *identifier = attr.value.AsString();
        continue;
      }
      // Handled apart from `IdentifierOf`, since `Type` is not a plain string that a pointer could
      // name.
      if (attr.key == "type") {
        ids.Type = server::core::entry::Type(attr.value.AsString());
        continue;
      }
    }
    detail[attr.key] = ToJSON(attr.value);
  }
  // The type is tested separately, so that a line with nothing but a "type" still gets its "ids".
  if (!ids.IsEmpty() || !ids.Type.String().empty()) {
    json::Document gathered = json::Document::object();
    for (const auto& [key, text] : ids.ToMap()) {
      gathered[key] = text;
    }
    // Set after the loop, so it replaces an attribute that was itself called "ids".
    detail["ids"] = std::move(gathered);
  }
  return detail;
}

}  // namespace korva::client::log
