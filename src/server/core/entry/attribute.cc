/*
 * The optional map keeps "no map" apart from an empty one: lookups and deletes leave an absent map
 * absent, `Set` creates it, and `Entries` shows both as empty.
 */
#include "server/core/entry/attribute.h"

#include <utility>

#include "server/lib/text/unicode.h"

namespace korva::server::core::entry {

namespace json = platform::json;

// The pointer leads into the map, so it is valid only until this name is deleted or the map is
// replaced.
const Attribute::Values* Attribute::Get(std::string_view name) const {
  if (!map_) {
    return nullptr;
  }
  const auto found = map_->find(lib::text::ToLower(name));
  return found == map_->end() ? nullptr : &found->second;
}

void Attribute::Set(std::string_view name, Values values) {
  if (!map_) {
    map_.emplace();
  }
  (*map_)[lib::text::ToLower(name)] = std::move(values);
}

void Attribute::Delete(std::string_view name) {
  if (map_) {
    map_->erase(lib::text::ToLower(name));
  }
}

Attribute Attribute::AddOrReplace(const Attribute& other) const {
  // Starts with a present map, so merging two absent ones gives {} and not null.
  Attribute merged{Map{}};
  // `other` comes second so that its lists win: {"Mail": ["a"]} merged with {"mail": ["b"]} gives
  // {"mail": ["b"]}, with nothing appended.
  for (const Attribute* source : {this, &other}) {
    for (const auto& [name, values] : source->Entries()) {
      merged.Set(name, values);
    }
  }
  return merged;
}

const Attribute::Map& Attribute::Entries() const {
  // Static because callers receive a reference, which has to outlive the call.
  static const Map kNone;
  return map_ ? *map_ : kNone;
}

platform::Error Attribute::WriteJSON(json::Writer& out) const { return json::Write(out, map_); }

platform::Error Attribute::ReadJSON(const json::Document& document) {
  // Read into a copy, so that a refused value leaves no entry half read.
  std::optional<Map> read = map_;
  if (platform::Error error = json::Read(document, read)) {
    return error;
  }
  map_ = std::move(read);
  return {};
}

}  // namespace korva::server::core::entry
