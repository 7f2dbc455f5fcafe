// Constraint: the rule of a password policy, and the checks that test a password against it.
//
// A rule counts bytes for lengths and ASCII characters for its classes (letters, upper-case
// and lower-case letters, digits, punctuation); a count of 0 or less switches its check off.
// The checks never fail: they return the broken rules as `Violation` records, in a fixed
// order, each named by the JSON key of its member ("minLength", "digitCount", ...). A rule
// with a generator length also yields the generator's settings (`GetPassword`, password.h).
//
// A rule arrives as the "rule" member of a password-policy profile and is read by the plain
// JSON rules. Plain values: any thread may check passwords against one rule at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/json/record.h"
#include "server/core/ppolicy/password.h"

namespace korva::server::core::ppolicy {

// One broken rule: the member's JSON key, the rule's setting and, for counted rules, what the
// password had.
struct Violation {
  std::string Name;
  platform::json::Document Constraint;
  platform::json::Document Actual;  // null: not reported

  // "minLength is 8 but actual 5.", "required notContainName.", "prohibited string [a b]."
  std::string String() const;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("name", &Violation::Name),
                      json::Member("constraint", &Violation::Constraint),
                      json::Member("actual", &Violation::Actual, json::kOmitEmpty)};
  }
};

// The input of one check.
struct ConstraintParameter {
  std::string Password;
  std::string UserName;
  std::string OldPassword;
  // Set by an administrator: only the length and prohibited-text rules apply.
  bool ByAdmin = false;
};

struct Constraint {
  std::int64_t MaxLength = 0;
  std::int64_t MinLength = 0;
  std::int64_t AlphabetCount = 0;
  std::int64_t UpperCount = 0;
  std::int64_t LowerCount = 0;
  std::int64_t SymbolCount = 0;
  std::int64_t DigitCount = 0;
  // Least number of classes present among upper case, lower case, digits and punctuation.
  std::int64_t ComplexityCount = 0;
  std::vector<std::string> ProhibitedString;
  bool NotContainName = false;
  bool NotSameOldPassword = false;
  // Length of generated passwords; 0 or less: no generator.
  std::int64_t PwdgenLength = 0;
  // Texts removed from the generator's characters; when empty, `ProhibitedString` serves.
  std::vector<std::string> PwdgenProhibited;

  // `ValidateBasic` when the password is set by an administrator, else `ValidateStrict`.
  std::vector<Violation> Validate(const ConstraintParameter& parameter) const;
  // The length and prohibited-text rules.
  std::vector<Violation> ValidateBasic(std::string_view password) const;
  // Every rule; the violations of `ValidateBasic` first.
  std::vector<Violation> ValidateStrict(std::string_view password, std::string_view user_name,
                                        std::string_view old_password) const;

  // The JSON key of the member named `member_name` ("MinLength" gives "minLength"); empty when
  // there is no such member.
  static std::string_view GetJsonTagName(std::string_view member_name);

  // The generator's settings, or none when the rule has no generator.
  std::optional<Password> GetPassword() const;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{
        json::Member("maxLength", &Constraint::MaxLength),
        json::Member("minLength", &Constraint::MinLength),
        json::Member("alphabetCount", &Constraint::AlphabetCount),
        json::Member("upperCount", &Constraint::UpperCount),
        json::Member("lowerCount", &Constraint::LowerCount),
        json::Member("symbolCount", &Constraint::SymbolCount),
        json::Member("digitCount", &Constraint::DigitCount),
        json::Member("complexityCount", &Constraint::ComplexityCount),
        json::Member("prohibitedString", &Constraint::ProhibitedString),
        json::Member("notContainName", &Constraint::NotContainName),
        json::Member("notSameOldPassword", &Constraint::NotSameOldPassword),
        json::Member("pwdgenLength", &Constraint::PwdgenLength, json::kOmitEmpty),
        json::Member("pwdgenProhibited", &Constraint::PwdgenProhibited, json::kOmitEmpty)};
  }
};

// The number of classes, among upper-case letters, lower-case letters, digits and
// punctuation, that have at least one character in `password`: 0 to 4.
int Complexity(std::string_view password);

// False when `password` contains one of the non-empty `prohibited` texts (byte for byte).
bool NotContainProhibited(std::string_view password, const std::vector<std::string>& prohibited);

// False when `password` contains `user_name`, letter case ignored (Unicode lower-casing of
// each character on both sides).
bool NotContainName(std::string_view password, std::string_view user_name);

}  // namespace korva::server::core::ppolicy
