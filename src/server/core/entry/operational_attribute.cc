#include "server/core/entry/operational_attribute.h"

#include <array>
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
  return log::String("value", value.dump(-1, ' ', false, json::Document::error_handler_t::replace));
}

struct LayoutField {
  std::string_view token;
  std::string_view name;
  int digits;
  int minimum;
  int maximum;
};

// The numbered fields a layout may hold, each read as a fixed number of digits.
constexpr std::array<LayoutField, 6> kLayoutFields{{
    {"2006", "year", 4, 0, 9999},
    {"01", "month", 2, 1, 12},
    {"02", "day", 2, 1, 31},
    {"15", "hour", 2, 0, 23},
    {"04", "minute", 2, 0, 59},
    {"05", "second", 2, 0, 59},
}};

bool IsLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(std::int64_t year, int month) {
  constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays.at(static_cast<std::size_t>(month - 1));
}

// Reads `value` with `layout` (see the header), as UTC.
platform::Result<platform::Time> ParseWithLayout(std::string_view layout, std::string_view value) {
  const std::string_view whole = value;
  const auto failure = [&](std::string_view detail) {
    return platform::Fail(platform::Error::New(
        fmt::format(R"(parsing time "{}" as "{}": {})", whole, layout, detail)));
  };
  platform::CivilTime civil;
  std::array<int, kLayoutFields.size()> read{0, 1, 1, 0, 0, 0};
  while (!layout.empty()) {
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
    int number = 0;
    for (int i = 0; i < field->digits; ++i) {
      if (static_cast<std::size_t>(i) >= value.size() || value[i] < '0' || value[i] > '9') {
        return failure(fmt::format(R"(cannot parse "{}" as "{}")", value, field->token));
      }
      number = number * 10 + (value[i] - '0');
    }
    if (number < field->minimum || number > field->maximum) {
      return failure(fmt::format("{} out of range", field->name));
    }
    read.at(static_cast<std::size_t>(field - kLayoutFields.begin())) = number;
    layout.remove_prefix(field->token.size());
    value.remove_prefix(static_cast<std::size_t>(field->digits));
    if (field->token == "05" && value.size() > 1 && (value[0] == '.' || value[0] == ',') &&
        value[1] >= '0' && value[1] <= '9') {
      // A fraction of a second, up to nanoseconds; further digits are dropped.
      value.remove_prefix(1);
      int digits = 0;
      while (!value.empty() && value.front() >= '0' && value.front() <= '9') {
        if (digits < 9) {
          civil.nanosecond = civil.nanosecond * 10 + (value.front() - '0');
          ++digits;
        }
        value.remove_prefix(1);
      }
      for (; digits < 9; ++digits) {
        civil.nanosecond *= 10;
      }
    }
  }
  if (!value.empty()) {
    return failure(fmt::format(R"(extra text: "{}")", value));
  }
  civil.year = read[0];
  civil.month = read[1];
  civil.day = read[2];
  civil.hour = read[3];
  civil.minute = read[4];
  civil.second = read[5];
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
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
    return;
  }
  const std::string& text = value.get_ref<const std::string&>();
  const auto layout = options.find("layout");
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
