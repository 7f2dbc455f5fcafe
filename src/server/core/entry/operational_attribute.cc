/*
 * Turns attribute values read from a directory into the typed members of `OperationalAttribute`.
 * `Set` picks the member by its lowered name and parses a time with `ParseWithLayout` or as RFC
 * 3339. `ParseWithLayout` consumes layout and value from the front in step, guided by
 * `kLayoutFields`, and gathers the fields in a `CivilTime`. A member is assigned only after its
 * value has been accepted, so a failed read keeps what was there.
 */
#include "server/core/entry/operational_attribute.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "platform/log/logger.h"
#include "server/lib/text/unicode.h"

namespace korva::server::core::entry {
namespace {

namespace json = platform::json;
namespace log = platform::log;

// The value as a log line shows it: a text as it is, anything else in its JSON form.
log::Attr ValueAttr(const json::Document& value) {
  if (value.is_string()) {
    return log::String("value", value.get_ref<const std::string&>());
  }
  // In its default mode `dump` throws on invalid UTF-8; `replace` substitutes such bytes, so that
  // logging a bad value cannot itself fail.
  return log::String("value", value.dump(-1, ' ', false, json::Document::error_handler_t::replace));
}

// One row of the table below: `token` marks the field in a layout, `name` appears in range errors,
// and `store` writes the number into `CivilTime`.
struct LayoutField {
  std::string_view token;
  std::string_view name;
  int digits;
  int minimum;
  int maximum;
  void (*store)(platform::CivilTime&, int);
};

// The numbered fields a layout may hold, each read as a fixed number of digits.
constexpr std::array<LayoutField, 6> kLayoutFields{{
    {"2006", "year", 4, 0, 9999, [](platform::CivilTime& t, int v) { t.year = v; }},
    {"01", "month", 2, 1, 12, [](platform::CivilTime& t, int v) { t.month = v; }},
    {"02", "day", 2, 1, 31, [](platform::CivilTime& t, int v) { t.day = v; }},
    {"15", "hour", 2, 0, 23, [](platform::CivilTime& t, int v) { t.hour = v; }},
    {"04", "minute", 2, 0, 59, [](platform::CivilTime& t, int v) { t.minute = v; }},
    {"05", "second", 2, 0, 59, [](platform::CivilTime& t, int v) { t.second = v; }},
}};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Needs a month from 1 to 12, since `at` throws for any other index. Century years are leap only
// when divisible by 400: 2000 has 29 days in February, 1900 has 28.
int DaysInMonth(std::int64_t year, int month) {
  constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays.at(static_cast<std::size_t>(month - 1));
}

// Takes a fraction of a second (a "." or "," and digits) from the front of `value`, when one
// stands there, into `civil`; digits beyond nanoseconds are dropped.
void TakeFraction(std::string_view& value, platform::CivilTime& civil) {
  // A separator without a digit after it is not consumed; the caller then matches it against the
  // layout or reports it as extra text.
  if (value.size() < 2 || (value[0] != '.' && value[0] != ',') || !IsDigit(value[1])) {
    return;
  }
  value.remove_prefix(1);
  int scale = 100'000'000;
  for (; !value.empty() && IsDigit(value.front()); value.remove_prefix(1)) {
    // ".25" adds 2 * 100,000,000 and 5 * 10,000,000, giving 250,000,000 ns. After nine digits
    // `scale` has become 0, so further digits are consumed but add nothing.
    civil.nanosecond += (value.front() - '0') * scale;
    scale /= 10;
  }
}

// Reads `value` with `layout` (see the header), as UTC.
platform::Result<platform::Time> ParseWithLayout(std::string_view layout, std::string_view value) {
  // Keeps the views as they were passed in, because the loop shortens `layout` and `value` while
  // the message must show both whole.
  const auto failure = [whole_value = value, whole_layout = layout](std::string_view detail) {
    return platform::Fail(platform::Error::New(
        fmt::format(R"(parsing time "{}" as "{}": {})", whole_value, whole_layout, detail)));
  };
  platform::CivilTime civil;
  while (!layout.empty()) {
    // No token is the beginning of another, so the order of the table does not affect which field
    // is found.
    const auto* field = std::ranges::find_if(
        kLayoutFields, [&](const LayoutField& f) { return layout.starts_with(f.token); });
    if (field == kLayoutFields.end()) {
      if (value.empty() || value.front() != layout.front()) {
        return failure(fmt::format(R"(cannot parse "{}" as "{}")", value, layout.substr(0, 1)));
      }
      layout.remove_prefix(1);
      value.remove_prefix(1);
      continue;
    }
    const auto digits = static_cast<std::size_t>(field->digits);
    // The fixed width is what separates fields that touch: "20240229" under "20060102" splits into
    // 2024, 02 and 29.
    if (value.size() < digits ||
        !std::all_of(value.begin(), value.begin() + field->digits, IsDigit)) {
      return failure(fmt::format(R"(cannot parse "{}" as "{}")", value, field->token));
    }
    int number = 0;
    for (const char digit : value.substr(0, digits)) {
      number = number * 10 + (digit - '0');
    }
    if (number < field->minimum || number > field->maximum) {
      return failure(fmt::format("{} out of range", field->name));
    }
    field->store(civil, number);
    layout.remove_prefix(field->token.size());
    value.remove_prefix(digits);
    // The layout does not announce a fraction, so it is taken right after the seconds: in
    // "20240229134500.5Z" the ".5" goes here and "Z" then meets the layout's own "Z".
    if (field->token == "05") {
      TakeFraction(value, civil);
    }
  }
  if (!value.empty()) {
    return failure(fmt::format(R"(extra text: "{}")", value));
  }
  // The table allows any day up to 31; the real limit has to wait until here because a layout may
  // put the day before the month or year. 29 February passes for 2024 and fails for 2023.
  if (civil.day > DaysInMonth(civil.year, civil.month)) {
    return failure("day out of range");
  }
  return platform::Time::FromCivil(civil, 0);
}

}  // namespace

void OperationalAttribute::Set(std::string_view name, const json::Document& value,
                               const Options& options) {
  const std::string lowered = lib::text::ToLower(name);
  std::optional<platform::Time>* time = nullptr;
  if (lowered == "entryuuid" || lowered == "objectguid") {
    if (value.is_string()) {
      // An empty text is stored too and so clears the UUID, unlike an empty time, which is ignored
      // below.
      EntryUUID = value.get_ref<const std::string&>();
    }
    return;
  }
  if (lowered == "whencreated" || lowered == "createtimestamp") {
    time = &CreateTimestamp;
  } else if (lowered == "whenchanged" || lowered == "modifytimestamp") {
    time = &ModifyTimestamp;
  } else {
    log::Error("not support field name", log::String("name", name), ValueAttr(value));
    return;
  }
  // Comes before the parsing so that an empty time stays silent instead of being logged as a
  // failure.
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
    return;
  }
  const auto& text = value.get_ref<const std::string&>();
  const auto layout = options.find("layout");
  // A "layout" option that is not a text counts as absent, and the value is read as RFC 3339.
  platform::Result<platform::Time> parsed =
      layout != options.end() && layout->second.is_string()
          ? ParseWithLayout(layout->second.get_ref<const std::string&>(), text)
          : platform::ParseRFC3339(text);
  if (!parsed) {
    log::Error("failed to parse", log::String("name", name), ValueAttr(value),
               log::Err(parsed.error()));
    return;
  }
  *time = *parsed;
}

}  // namespace korva::server::core::entry
