/*
 * Walks the members of a query and returns at the first one that refuses; until then `result`
 * remembers whether some member allowed the key. Objects inside lists go through the same function
 * again, so nested lists are judged alike.
 */
#include "server/api/role/roleutil/query_value.h"

#include <algorithm>

#include "platform/log/logger.h"
#include "server/api/role/roleutil/rule_context.h"

namespace korva::server::api::role::roleutil {

bool HasValueInQuery(const lib::query::Map& query, std::string_view key,
                     std::span<const std::string_view> values) {
  namespace log = platform::log;
  // Starts as no, so an empty query, or one that does not mention the key, is refused.
  bool result = false;
  for (const auto& [name, value] : query) {
    if (const auto* list = value.Get<lib::query::List>()) {
      for (const lib::query::Value& element : *list) {
        if (const auto* object = element.Get<lib::query::Map>()) {
          // With only "a" allowed for "type", [{"type": "a"}, {"name": "x"}] is refused at its
          // second object.
          if (!HasValueInQuery(*object, key, values)) {
            return false;
          }
          result = true;
        }
      }
    } else if (value.Is<lib::query::Map>()) {
      if (name == key) {
        return false;
      }
    } else if (const auto* text = value.Get<std::string>()) {
      if (name == key) {
        if (std::ranges::find(values, *text) == values.end()) {
          return false;
        }
        result = true;
      }
    } else {
      log::Warn("ignore looking the value", log::Attr{"value", LogValueOf(value)},
                log::String("type", lib::query::KindName(value)));
    }
  }
  return result;
}

}  // namespace korva::server::api::role::roleutil
