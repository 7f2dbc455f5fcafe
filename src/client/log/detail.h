// MakeDetail: the "detail" object of a failure history record, built from the attributes of
// the log line it records.
//
// Each top-level attribute becomes the member of its key (a later attribute with the same key
// replaces an earlier one): an error as its text; a text, number or truth value as such; a
// span of time as its count of nanoseconds; a point in time as RFC 3339 text; a group as an
// object of its members. A value that JSON cannot carry (a NaN or infinite number, a time
// outside the years 0 to 9999) goes as its log text, so that a log line can always be posted.
// Text values under "dn", "id", "entryUUID", "primaryID", "uniqueID" and "type" name the entry
// concerned: they are gathered into one "ids" member with all six keys, written only when one
// of them is set, and leave no member of their own.
//
// Attribute values reach this point in their log form (a secret as "***"). Stateless; any
// thread.
#pragma once

#include <vector>

#include "platform/log/value.h"
#include "server/core/history/entity.h"

namespace korva::client::log {

server::core::history::Detail MakeDetail(const std::vector<platform::log::Attr>& attrs);

}  // namespace korva::client::log
