// EntryFilter: whether one user or group record satisfies a parsed query
// (server/lib/query/query.h).
//
// Each key of the query names a value of the record (`getEntryValue`):
//   "dn", "exclusion", "primaryID", "updatedAt"        the record's own fields;
//   "attributes.<name>"                                the values of that attribute (any case),
//                                                      null when the record lacks it;
//   "operationalAttributes.entryUUID", ".createTimestamp", ".modifyTimestamp"
//                                                      the directory's own fields.
// A plain bound compares with a text value by the text rule of `CompareAny` and with any other
// value by kind and value; an operator list must hold as a whole (`matchOperators`); an "or"
// holds when one of its alternatives does.
//
// Evaluation never fails: a key that names nothing yields null and a Warn line, and a value
// that cannot be compared makes its comparison false (with the Warn lines of `CompareAny`).
// Regular expressions are RE2, compiled at each evaluation; one that does not compile matches
// nothing.
//
// Stateless: any number of threads may evaluate at once, sharing queries and records that
// nobody changes meanwhile.
#pragma once

#include <string_view>

#include "server/core/entry/entitier.h"
#include "server/lib/query/operator.h"
#include "server/lib/query/query.h"
#include "server/lib/query/value.h"

namespace korva::server::core::entry {

class EntryFilter {
 public:
  // True when `record` satisfies every condition of `query`; a query without conditions is
  // satisfied by every record.
  bool Match(const UserOrGrouper& record, const lib::query::Query& query) const;

  // True when every operator of `operators`, in order, holds for the entry value `value`; an
  // empty list holds.
  bool matchOperators(const lib::query::Value& value, const lib::query::Operators& operators) const;
};

// The value that `key` names in `record`: a text, a truth value, a time, a text list, an
// optional time, or null for a key that names nothing (with a Warn line, except for an
// attribute that the record lacks).
lib::query::Value getEntryValue(const UserOrGrouper& record, std::string_view key);

}  // namespace korva::server::core::entry
