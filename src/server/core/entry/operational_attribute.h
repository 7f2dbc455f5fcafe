// OperationalAttribute: what the directory itself records about an entry: its UUID and when it
// was created and last changed.
//
// `Set` fills one member from a directory attribute as the directory client reads it: the
// attribute's name (either directory's spelling: "objectGUID" or "entryUUID", "whenCreated" or
// "createTimestamp", "whenChanged" or "modifyTimestamp"), its value and the options of the
// read. Time stamps are read with the layout under the option "layout", RFC 3339 without it.
// A layout is a text in which "2006", "01", "02", "15", "04" and "05" stand for the year, month,
// day, hour, minute and second and any other byte for itself, read as UTC;
// `kGeneralizedTimeLayout` is the directory's generalized time. A fraction of a second may
// follow the seconds. `Set` never fails to its caller: what it cannot use it logs at Error
// through the default logger, or, for a value of the wrong kind, leaves alone.
//
// A plain value; any thread may read it, one at a time may change it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/record.h"
#include "platform/time.h"

namespace korva::server::core::entry {

// Four-digit year, then two-digit month, day, hour, minute and second, then "Z".
inline constexpr std::string_view kGeneralizedTimeLayout = "20060102150405Z";

struct OperationalAttribute {
  // Options of `Set`: values of any JSON kind under text keys.
  using Options = std::map<std::string, platform::json::Document, std::less<>>;

  std::string EntryUUID;
  std::optional<platform::Time> CreateTimestamp;
  std::optional<platform::Time> ModifyTimestamp;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("entryUUID", &OperationalAttribute::EntryUUID),
                      json::Member("createTimestamp", &OperationalAttribute::CreateTimestamp),
                      json::Member("modifyTimestamp", &OperationalAttribute::ModifyTimestamp)};
  }

  // No UUID and neither time.
  bool IsZero() const { return EntryUUID.empty() && !CreateTimestamp && !ModifyTimestamp; }

  // Fills the member that `name` (any case) names from `value`: a text for the UUID (stored as
  // it is), a non-empty text for a time (read with the options' layout). Any other name, and a
  // time that does not read, are logged at Error and change nothing; a value that is not a
  // text, and an empty time, change nothing and log nothing.
  void Set(std::string_view name, const platform::json::Document& value, const Options& options);

  friend bool operator==(const OperationalAttribute&, const OperationalAttribute&) = default;
};

}  // namespace korva::server::core::entry
