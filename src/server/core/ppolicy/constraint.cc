/*
 * Tests a password against a policy rule and puts the broken rules into words. `Validate` picks
 * one of two checks; the strict one starts from the list of the basic one and appends to it, so
 * violations come out in the order of the calls. A broken rule does not stop the later checks.
 * `Violation::String` chooses its wording by the name stored in the violation, so the names pushed
 * by the checks and those compared there must stay the same.
 */
#include "server/core/ppolicy/constraint.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <utility>

#include <fmt/format.h>
#include <re2/re2.h>

#include "server/lib/text/unicode.h"

namespace korva::server::core::ppolicy {
namespace {

using platform::json::Document;

// The ASCII character classes, compiled once and shared read-only.
struct CharacterClasses {
  re2::RE2 alpha{"[[:alpha:]]"};
  re2::RE2 upper{"[[:upper:]]"};
  re2::RE2 lower{"[[:lower:]]"};
  re2::RE2 digit{"[[:digit:]]"};
  re2::RE2 punct{"[[:punct:]]"};

  static const CharacterClasses& Get() {
    // A function-local static is initialised once even when several threads arrive together, so
    // the patterns need no lock.
    static const CharacterClasses classes;
    return classes;
  }
};

// The number of characters of `password` in the class `pattern`.
std::int64_t CountOf(const re2::RE2& pattern, std::string_view password) {
  re2::StringPiece rest(password.data(), password.size());
  std::int64_t count = 0;
  // Each match is one character long, and the call moves `rest` past it, skipping what did not
  // match before it. "aB3b" against the lower-case class matches twice, then fails and ends the
  // loop with 2.
  while (re2::RE2::FindAndConsume(&rest, pattern)) {
    ++count;
  }
  return count;
}

// A value as the violation texts print it: numbers in decimal, texts bare, lists as
// "[a b]", objects as "map[k:v]" with their keys in byte order, null as "<nil>".
std::string PrintValue(const Document& value) {
  switch (value.type()) {
    case Document::value_t::string:
      return value.get<std::string>();
    case Document::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Document::value_t::number_integer:
      return fmt::format("{}", value.get<std::int64_t>());
    case Document::value_t::number_unsigned:
      return fmt::format("{}", value.get<std::uint64_t>());
    case Document::value_t::number_float:
      return fmt::format("{}", value.get<double>());
    case Document::value_t::array: {
      std::string printed = "[";
      for (const Document& element : value) {
        if (printed.size() > 1) {
          printed += ' ';
        }
        printed += PrintValue(element);
      }
      return printed + "]";
    }
    case Document::value_t::object: {
      std::map<std::string, std::string> members;
      for (const auto& [key, element] : value.items()) {
        members[key] = PrintValue(element);
      }
      std::string printed = "map[";
      for (const auto& [key, element] : members) {
        // "map[" is 4 characters long and each member adds at least its colon, so a longer text
        // means that a member is already there and a space is due.
        if (printed.size() > 4) {
          printed += ' ';
        }
        printed += fmt::format("{}:{}", key, element);
      }
      return printed + "]";
    }
    // Takes null and any kind not named above.
    default:
      return "<nil>";
  }
}

// Appends a violation of a counted rule when `actual` falls short of `setting`.
void CheckAtLeast(std::vector<Violation>& violations, std::string_view name, std::int64_t setting,
                  std::int64_t actual) {
  // Meeting the setting exactly is enough: with a setting of 8, a count of 8 passes and 5 is
  // recorded. The first test keeps switched-off rules from being recorded.
  if (setting > 0 && actual < setting) {
    violations.push_back({.Name = std::string(name), .Constraint = setting, .Actual = actual});
  }
}

// Member names and their JSON keys, in declaration order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kJsonTagNames{{
    {"MaxLength", "maxLength"},
    {"MinLength", "minLength"},
    {"AlphabetCount", "alphabetCount"},
    {"UpperCount", "upperCount"},
    {"LowerCount", "lowerCount"},
    {"SymbolCount", "symbolCount"},
    {"DigitCount", "digitCount"},
    {"ComplexityCount", "complexityCount"},
    {"ProhibitedString", "prohibitedString"},
    {"NotContainName", "notContainName"},
    {"NotSameOldPassword", "notSameOldPassword"},
    {"PwdgenLength", "pwdgenLength"},
    {"PwdgenProhibited", "pwdgenProhibited"},
}};

}  // namespace

std::string Violation::String() const {
  if (Name == "prohibitedString") {
    return fmt::format("prohibited string {}.", PrintValue(Constraint));
  }
  // These rules are yes-or-no and carry no measured value, so the name alone is printed.
  if (Name == "notContainName" || Name == "notSameOldPassword") {
    return fmt::format("required {}.", Name);
  }
  return fmt::format("{} is {} but actual {}.", Name, PrintValue(Constraint), PrintValue(Actual));
}

int Complexity(std::string_view password) {
  const CharacterClasses& classes = CharacterClasses::Get();
  int present = 0;
  // Letters as a whole are left out, since upper and lower case already cover them. One hit per
  // class is enough: "Ab1" gives 3, and so does "AAbb11".
  for (const re2::RE2* pattern : {&classes.upper, &classes.lower, &classes.digit, &classes.punct}) {
    const re2::StringPiece text(password.data(), password.size());
    if (re2::RE2::PartialMatch(text, *pattern)) {
      ++present;
    }
  }
  return present;
}

bool NotContainProhibited(std::string_view password, const std::vector<std::string>& prohibited) {
  return std::ranges::none_of(prohibited, [password](const std::string& text) {
    // An empty text is found in every password, so without the first test one blank entry would
    // reject them all.
    return !text.empty() && password.find(text) != std::string_view::npos;
  });
}

bool NotContainName(std::string_view password, std::string_view user_name) {
  // Each character is lowered on its own, so that a name reads the same inside a longer text
  // as it does alone.
  return lib::text::ToLower(password).find(lib::text::ToLower(user_name)) == std::string::npos;
}

std::vector<Violation> Constraint::Validate(const ConstraintParameter& parameter) const {
  // The user name and old password are not looked at on this path.
  if (parameter.ByAdmin) {
    return ValidateBasic(parameter.Password);
  }
  return ValidateStrict(parameter.Password, parameter.UserName, parameter.OldPassword);
}

std::vector<Violation> Constraint::ValidateBasic(std::string_view password) const {
  std::vector<Violation> violations;
  // Bytes, not characters: "é" in UTF-8 counts as 2 towards both limits.
  const auto length = static_cast<std::int64_t>(password.size());
  if (MaxLength > 0 && length > MaxLength) {
    violations.push_back({.Name = "maxLength", .Constraint = MaxLength, .Actual = length});
  }
  CheckAtLeast(violations, "minLength", MinLength, length);
  // However many texts are found, one violation is added; it carries the whole list, not the text
  // that matched, and leaves `Actual` null.
  if (!ProhibitedString.empty() && !NotContainProhibited(password, ProhibitedString)) {
    violations.push_back({.Name = "prohibitedString", .Constraint = ProhibitedString});
  }
  return violations;
}

std::vector<Violation> Constraint::ValidateStrict(std::string_view password,
                                                  std::string_view user_name,
                                                  std::string_view old_password) const {
  std::vector<Violation> violations = ValidateBasic(password);
  const CharacterClasses& classes = CharacterClasses::Get();
  // The classes overlap, so one character can serve several rules. "Ab1!" counts 2 letters, 1
  // upper, 1 lower, 1 symbol and 1 digit, and has a complexity of 4.
  CheckAtLeast(violations, "alphabetCount", AlphabetCount, CountOf(classes.alpha, password));
  CheckAtLeast(violations, "upperCount", UpperCount, CountOf(classes.upper, password));
  CheckAtLeast(violations, "lowerCount", LowerCount, CountOf(classes.lower, password));
  CheckAtLeast(violations, "symbolCount", SymbolCount, CountOf(classes.punct, password));
  CheckAtLeast(violations, "digitCount", DigitCount, CountOf(classes.digit, password));
  CheckAtLeast(violations, "complexityCount", ComplexityCount, Complexity(password));
  // An empty name would be found in any password and so always be reported, hence the first test.
  // The `ppolicy::` prefix is needed because the member of the same name hides the free function.
  if (!user_name.empty() && NotContainName && !ppolicy::NotContainName(password, user_name)) {
    violations.push_back({.Name = "notContainName", .Constraint = true});
  }
  // The comparison is byte for byte, so a change of letter case makes a different password. An
  // empty old password means there is nothing to compare with.
  if (NotSameOldPassword && !old_password.empty() && password == old_password) {
    violations.push_back({.Name = "notSameOldPassword", .Constraint = true});
  }
  return violations;
}

std::string_view Constraint::GetJsonTagName(std::string_view member_name) {
  // The match is exact, letter case included: "MinLength" is found, "minLength" is not. The
  // returned view points to a string literal and so stays valid for the whole run.
  for (const auto& [name, key] : kJsonTagNames) {
    if (name == member_name) {
      return key;
    }
  }
  return {};
}

std::optional<Password> Constraint::GetPassword() const {
  if (PwdgenLength <= 0) {
    return std::nullopt;
  }
  // A generator list replaces `ProhibitedString` and is not added to it: with "O" there and "l" in
  // `PwdgenProhibited`, the generator leaves out just "l".
  return Password{
      .Length = PwdgenLength,
      .ProhibitedString = PwdgenProhibited.empty() ? ProhibitedString : PwdgenProhibited};
}

}  // namespace korva::server::core::ppolicy
