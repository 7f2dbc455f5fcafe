/*
 * Evaluates a parsed query against one user or group record. `Match` walks the conditions, turns a
 * key into a value through `getEntryValue`, and stops at the first condition that fails. Operator
 * lists go to `matchOperators`, which passes equality, membership and regex tests to the `Holds`
 * helpers; "or" alternatives and negations recurse. Nothing is kept between calls.
 */
#include "server/core/entry/filter.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <re2/re2.h>

#include "platform/log/logger.h"
#include "server/lib/query/compare.h"
#include "server/lib/text/unicode.h"

namespace korva::server::core::entry {
namespace {

namespace log = platform::log;
namespace lq = lib::query;

// The values of the attribute `name`, letter case ignored; nullptr when there is none.
const Attribute::Values* FindAttribute(const Attribute& attributes, std::string_view name) {
  if (const Attribute::Values* values = attributes.Get(name)) {
    return values;
  }
  // A map read from JSON may hold names with capitals, which `Get` does not reach.
  const std::string wanted = lib::text::ToLower(name);
  // Both sides are lowered, so a held "memberOf" is found for "memberof". When several held names
  // differ only in case, the first one iterated wins.
  for (const auto& [held, values] : attributes.Entries()) {
    if (lib::text::ToLower(held) == wanted) {
      return &values;
    }
  }
  return nullptr;
}

// Elements of another kind are skipped, never converted: the list [3, "a"] has the text "a" but
// not the text "3".
bool HasText(const lq::List& texts, const std::string& text) {
  return std::ranges::any_of(texts, [&](const lq::Value& element) {
    const std::string* candidate = element.Get<std::string>();
    return candidate != nullptr && *candidate == text;
  });
}

// Whether `pattern` finds a match in one of `texts`. The pattern is compiled here, for this
// one evaluation; one that does not compile finds nothing.
bool FindsMatch(const lq::RegexPattern& pattern, std::span<const std::string> texts) {
  RE2::Options options;
  // By default RE2 logs a pattern that it cannot compile; here that is an ordinary false result.
  options.set_log_errors(false);
  // Case folding goes into the pattern itself: "^adm" with the option "i" becomes "(?i)^adm".
  const std::string expression =
      pattern.Options.find('i') != std::string::npos ? "(?i)" + pattern.Pattern : pattern.Pattern;
  const RE2 compiled(expression, options);
  if (!compiled.ok()) {
    return false;
  }
  // `PartialMatch` is unanchored, so "adm" finds "sysadmin"; a pattern that must cover the whole
  // text needs its own "^" and "$".
  return std::ranges::any_of(
      texts, [&](const std::string& text) { return RE2::PartialMatch(text, compiled); });
}

// The texts of a text or text-list value; none for any other kind.
const std::string* AsText(const lq::Value& value) { return value.Get<std::string>(); }
const std::vector<std::string>* AsTexts(const lq::Value& value) {
  const lq::TextList* list = value.Get<lq::TextList>();
  return list != nullptr ? &list->values : nullptr;
}

bool HoldsEqual(const lq::Value& value, const lq::Value& bound) {
  const std::string* expected = bound.Get<std::string>();
  if (const std::string* text = AsText(value)) {
    return expected != nullptr && *text == *expected;
  }
  if (const std::vector<std::string>* texts = AsTexts(value)) {
    // A bound of another kind fails here as it does against a single text.
    return expected != nullptr && std::ranges::find(*texts, *expected) != texts->end();
  }
  return true;
}

// For texts and text lists this is the exact negation of `HoldsEqual`: the list {"a", "b"} fails
// against "a" because one element equals it, and a bound that is not a text excludes nothing.
bool HoldsNotEqual(const lq::Value& value, const lq::Value& bound) {
  const std::string* excluded = bound.Get<std::string>();
  if (const std::string* text = AsText(value)) {
    return excluded == nullptr || *text != *excluded;
  }
  if (const std::vector<std::string>* texts = AsTexts(value)) {
    return excluded == nullptr || std::ranges::find(*texts, *excluded) == texts->end();
  }
  return true;
}

// A list needs only one text in common with the choices: {"a", "b"} against ["b", "c"] holds
// through "b".
bool HoldsIn(const lq::Value& value, const lq::List& choices) {
  if (const std::string* text = AsText(value)) {
    return HasText(choices, *text);
  }
  if (const std::vector<std::string>* texts = AsTexts(value)) {
    return std::ranges::any_of(*texts,
                               [&](const std::string& text) { return HasText(choices, text); });
  }
  // Null ends up here too, so `In` on an attribute that the record lacks is false and logs this
  // line.
  log::Warn("In operator received an unsupported entry value type",
            log::String("type", lq::KindName(value)));
  return false;
}

bool HoldsRegex(const lq::Value& value, const lq::RegexPattern& pattern) {
  if (const std::string* text = AsText(value)) {
    // The single text is viewed as a span of one, so both forms share `FindsMatch`, which compiles
    // once for all the texts it is given.
    return FindsMatch(pattern, std::span(text, 1));
  }
  if (const std::vector<std::string>* texts = AsTexts(value)) {
    return FindsMatch(pattern, *texts);
  }
  return true;
}

}  // namespace

bool EntryFilter::Match(const UserOrGrouper& record, const lq::Query& query) const {
  // Tested before the conditions, which are then not looked at. Alternatives of an "or" come
  // through here as well.
  if (query.AssumeMatched()) {
    return true;
  }
  for (const auto& [key, condition] : query.GetKeyValue()) {
    // Picks the test by the kind of condition. The value is fetched inside the branches that need
    // it: the "or" branch never looks its key up, so that key causes no Warn line.
    const bool holds = std::visit(
        [&]<typename C>(const C& held) -> bool {
          if constexpr (std::is_same_v<C, std::shared_ptr<const lq::OR>>) {
            // Every alternative is evaluated; one that holds is enough.
            bool any = false;
            // A null pointer or an empty list of alternatives leaves `any` false, so such an "or"
            // fails the whole query.
            if (held != nullptr) {
              for (const lq::DefaultQuery& alternative : held->Queries) {
                // `Match` stands left of `||` so that it runs even when `any` is already true;
                // swapped, later alternatives would be skipped together with their Warn lines.
                any = Match(record, alternative) || any;
              }
            }
            return any;
          } else if constexpr (std::is_same_v<C, lq::Operators>) {
            return matchOperators(getEntryValue(record, key), held);
          } else {
            const lq::Value value = getEntryValue(record, key);
            if (value.Is<std::string>() || value.Is<lq::TextList>()) {
              // A text list holds when one of its texts does.
              return lq::CompareAny(value, held, "=");
            }
            return value == held;
          }
        },
        static_cast<const lq::Condition::variant&>(condition));
    if (!holds) {
      return false;
    }
  }
  return true;
}

bool EntryFilter::matchOperators(const lq::Value& value, const lq::Operators& operators) const {
  // Stops at the first operator that fails, so the ones after it are not evaluated and log
  // nothing.
  return std::ranges::all_of(operators, [&](const lq::Operator& item) {
    return std::visit(
        [&]<typename O>(const O& op) -> bool {
          if constexpr (lq::ComparisonOperator<O>) {
            return op.Compare(value);
          } else if constexpr (std::is_same_v<O, lq::Equal>) {
            return HoldsEqual(value, op.Value);
          } else if constexpr (std::is_same_v<O, lq::NotEqual>) {
            return HoldsNotEqual(value, op.Value);
          } else if constexpr (std::is_same_v<O, lq::In>) {
            return HoldsIn(value, op.Values);
          } else if constexpr (std::is_same_v<O, lq::Regex>) {
            return HoldsRegex(value, op.Pattern);
          } else if constexpr (std::is_same_v<O, lq::Not>) {
            // Negates the list as a whole: with two expressions it holds as soon as one of them
            // fails. An empty list holds, so its negation does not.
            return !matchOperators(value, op.Expressions);
          } else {
            return true;
          }
        },
        static_cast<const lq::Operator::variant&>(item));
  });
}

lq::Value getEntryValue(const UserOrGrouper& record, std::string_view key) {
  // Only the first dot splits the key: "attributes.a.b" gives the kind "attributes" and the name
  // "a.b".
  const std::size_t dot = key.find('.');
  if (dot == std::string_view::npos) {
    // Keys are compared exactly, letter case included, so "DN" falls through to the Warn line
    // below.
    if (key == "dn") {
      return record.GetDN();
    }
    if (key == "exclusion") {
      return record.GetExclusion();
    }
    if (key == "primaryID") {
      return record.GetPrimaryID();
    }
    if (key == "updatedAt") {
      return record.GetUpdatedAt();
    }
    log::Warn("unsupport attribute name", log::String("name", key));
    return lq::Null{};
  }
  const std::string_view kind = key.substr(0, dot);
  const std::string_view name = key.substr(dot + 1);
  if (kind == "attributes") {
    const Attribute::Values* values = FindAttribute(record.GetAttributes(), name);
    if (values == nullptr) {
      return lq::Null{};
    }
    // An attribute that is present without values gives an empty list, not null; `Equal`, `In` and
    // `Regex` then fail while `NotEqual` holds.
    return lq::TextList{*values};
  }
  if (kind == "operationalAttributes") {
    const OperationalAttribute operational = record.GetOperationalAttributes();
    if (name == "entryUUID") {
      return operational.EntryUUID;
    }
    if (name == "createTimestamp") {
      // An unset time stays an `OptionalTime` instead of turning into the plain `Null` of an
      // unknown name.
      return lq::OptionalTime{operational.CreateTimestamp};
    }
    if (name == "modifyTimestamp") {
      return lq::OptionalTime{operational.ModifyTimestamp};
    }
    log::Warn("unsupport operational attribute name", log::String("name", name));
    return lq::Null{};
  }
  log::Warn("unsupport struct type", log::String("name", name));
  return lq::Null{};
}

}  // namespace korva::server::core::entry
