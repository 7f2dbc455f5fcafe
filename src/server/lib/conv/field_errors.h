// Per-member decoding errors of the settings records: instead of the decoder's first failure,
// one error for each member that fails, naming the member by its JSON key, so that every
// failure of a settings section (a wrong JSON kind, a value refused by the member's own
// reader, a rule of the section) reaches the caller in the same form.
//
// A section reads itself in three steps: `ReadRecordWithFieldErrors` reads its members plainly
// and, when that fails, gives `GetUnmarshalErrorsWithField` instead, one
// `UnmarshalTypeWithFieldError` per failing member in declaration order; when it succeeds the
// section runs its own checks and reports each failed one with `NewFieldError`. Several errors
// travel joined; `FlattenErrors` opens nested joins into one flat list.
//
// Stateless; any thread.
#pragma once

#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/json/record.h"

namespace korva::server::lib::conv {

// The kind of the error of one member, with the member's JSON key, what went wrong, and the
// underlying error. The error's text is "Unmarshal type error: field=<Field>, message=<Message>";
// the cause is held here and not wrapped, so a test of the error's causes stops at this error.
struct UnmarshalTypeWithFieldError {
  std::string Field;
  std::string Message;
  platform::Error Cause;

  std::string Error() const;
};

// The error of member `field`.
platform::Error NewFieldError(std::string field, std::string message, platform::Error cause);
// The same with a cause that is a plain error of the same text, for a failed check.
platform::Error NewFieldError(std::string field, std::string message);

// One error per keyed member of R that fails to read on its own from the whole input, joined
// in declaration order; empty when none fails. The decoder's own type mismatches are told in
// its words after the first colon ("cannot unmarshal string into field \"port\" of type
// integer", with a new plain error of that text as cause); any other failure (a member type's
// reader, malformed JSON) keeps its text and itself as cause. Members of embedded records are
// not visited. An empty target gives "given target value must be a non-nil pointer". The
// target is never changed.
template <platform::json::Record R>
platform::Error GetUnmarshalErrorsWithField(const R* target, std::string_view input);
// The same for an input already parsed. (A template, so that a text never converts into a
// document to call it.)
template <platform::json::Record R, std::same_as<platform::json::Document> D>
platform::Error GetUnmarshalErrorsWithField(const R* target, const D& input);

// The members of `record` read plainly from `input` (platform::json::ReadRecord): nothing when
// that succeeds. When it fails, the reading's whole outcome: `GetUnmarshalErrorsWithField` of
// the same input, which is empty when no member fails on its own (a member of an embedded
// record, say); either way the reading ends there, no check of the record may follow, and what
// was read stays.
template <platform::json::Record R>
std::optional<platform::Error> ReadRecordWithFieldErrors(const platform::json::Document& input,
                                                         R& record);

// The errors in order, empty ones skipped, every joined error opened into its members to any
// depth; an error that wraps one cause is kept whole.
std::vector<platform::Error> FlattenErrors(std::span<const platform::Error> errors);

namespace detail {

platform::Error NilTarget();
platform::Error JoinFieldErrors(std::vector<platform::json::MemberFailure> failures);

}  // namespace detail

template <platform::json::Record R, std::same_as<platform::json::Document> D>
platform::Error GetUnmarshalErrorsWithField(const R* target, const D& input) {
  if (target == nullptr) {
    return detail::NilTarget();
  }
  return detail::JoinFieldErrors(platform::json::ReadEachMember<R>(input));
}

template <platform::json::Record R>
platform::Error GetUnmarshalErrorsWithField(const R* target, std::string_view input) {
  if (target == nullptr) {
    return detail::NilTarget();
  }
  return detail::JoinFieldErrors(platform::json::ReadEachMember<R>(input));
}

template <platform::json::Record R>
std::optional<platform::Error> ReadRecordWithFieldErrors(const platform::json::Document& input,
                                                         R& record) {
  if (!platform::json::ReadRecord(input, record)) {
    return std::nullopt;
  }
  return GetUnmarshalErrorsWithField(&record, input);
}

}  // namespace korva::server::lib::conv
