/*
 * Builds per-field errors from decoding failures and opens joined errors into a flat list.
 * `JoinFieldErrors` turns each failure, in the order given, into an `UnmarshalTypeWithFieldError`
 * through `NewFieldError` and joins the results; `FlattenErrors` undoes such joins, however deeply
 * nested.
 */
#include "server/lib/conv/field_errors.h"

#include <fmt/format.h>

namespace korva::server::lib::conv {
namespace {

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\r\v\f";
  // Once a non-blank byte is found here, the search from the end finds one too, so the length
  // below cannot wrap.
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

void AppendFlattened(const platform::Error& error, std::vector<platform::Error>& out) {
  if (!error) {
    return;
  }
  // An error without joined members is a leaf and is kept whole; members are visited depth first,
  // which keeps their written order.
  if (error.Joined().empty()) {
    out.push_back(error);
    return;
  }
  for (const platform::Error& member : error.Joined()) {
    AppendFlattened(member, out);
  }
}

}  // namespace

std::string UnmarshalTypeWithFieldError::Error() const {
  return fmt::format("Unmarshal type error: field={}, message={}", Field, Message);
}

platform::Error NewFieldError(std::string field, std::string message, platform::Error cause) {
  UnmarshalTypeWithFieldError record{
      .Field = std::move(field), .Message = std::move(message), .Cause = std::move(cause)};
  // Rendered before `record` is moved from, since the text is made of its strings.
  std::string text = record.Error();
  return platform::Error::Make(std::move(record), std::move(text));
}

platform::Error NewFieldError(std::string field, std::string message) {
  // Made while `message` still holds its text; the next line moves it away.
  platform::Error cause = platform::Error::New(message);
  return NewFieldError(std::move(field), std::move(message), std::move(cause));
}

std::vector<platform::Error> FlattenErrors(std::span<const platform::Error> errors) {
  std::vector<platform::Error> flat;
  for (const platform::Error& error : errors) {
    AppendFlattened(error, flat);
  }
  return flat;
}

namespace detail {

platform::Error NilTarget() {
  return platform::Error::Join(
      {platform::Error::New("given target value must be a non-nil pointer")});
}

platform::Error JoinFieldErrors(std::vector<platform::json::MemberFailure> failures) {
  std::vector<platform::Error> errors;
  errors.reserve(failures.size());
  for (platform::json::MemberFailure& failure : failures) {
    // Only the first colon cuts: "a: b: c" becomes "b: c", and a text without a colon is used
    // whole.
    if (platform::json::IsTypeMismatch(failure.error)) {
      const std::string_view text = failure.error.Text();
      const std::size_t colon = text.find(':');
      std::string message(Trim(colon == std::string_view::npos ? text : text.substr(colon + 1)));
      errors.push_back(NewFieldError(std::string(failure.key), std::move(message)));
    } else {
      // Copied out first, because `failure.error` itself is moved in as the cause.
      std::string message = failure.error.Text();
      errors.push_back(
          NewFieldError(std::string(failure.key), std::move(message), std::move(failure.error)));
    }
  }
  return platform::Error::Join(std::move(errors));
}

}  // namespace detail

}  // namespace korva::server::lib::conv
