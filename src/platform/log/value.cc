/*
 * Renders a value of any kind as plain text without quotes or escapes, which the text handler adds
 * where needed.
 */
#include "platform/log/value.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace korva::platform::log {

std::string Value::Text() const {
  switch (GetKind()) {
    case Kind::kString:
      return AsString();
    case Kind::kInt64:
      return fmt::format("{}", AsInt64());
    case Kind::kUint64:
      return fmt::format("{}", AsUint64());
    case Kind::kFloat64:
      return fmt::format("{}", AsFloat64());
    case Kind::kBool:
      return AsBool() ? "true" : "false";
    case Kind::kDuration:
      return AsDuration().String();
    case Kind::kTime:
      return AsTime().ToRFC3339Millis();
    case Kind::kError:
      return AsError().Text();
    case Kind::kGroup: {
      std::string text = "[";
      for (const Attr& member : AsGroup()) {
        // More than the opening bracket means that a member came before, so a blank separates
        // them: `[a=1 b=2]`.
        if (text.size() > 1) {
          text.push_back(' ');
        }
        text.append(member.key).append("=").append(member.value.Text());
      }
      return text + "]";
    }
  }
  return {};
}

Value TextList(const std::vector<std::string>& texts) {
  // The result is a text, not a group, so the JSON handler writes one string rather than an array.
  // An empty list gives `[]`.
  return Value::String(fmt::format("[{}]", fmt::join(texts, " ")));
}

}  // namespace korva::platform::log
