// CompareAny: how one entry value compares with one bound of a query.
//
// The left value is always the entry's and the right one the query's bound, so that ">" with
// bound 5 holds for entry values greater than 5. The symbols are "<", "=", ">", "<=" and ">=".
// A comparison never fails: values that cannot be compared give false, and the combinations
// that point at a faulty query (a kind that no rule compares, a symbol that does not apply) also
// write a Warn line through the default logger.
//
// Stateless; any thread.
#pragma once

#include <string_view>

#include "server/lib/query/value.h"

namespace korva::server::lib::query {

// By the kind of the left value:
//   - signed and unsigned integers of 64 bits and of word size, and 64-bit floats, compare only
//     with a right value of the very same kind, numerically;
//   - booleans are only equal ("=") or not;
//   - times are ordered by instant ("<", ">", "<=", ">="); "=" is not supported;
//   - a text follows the text rule: equal to an equal text, to a boolean it reads as (1, t, T,
//     TRUE, true, True and the false forms), or compared numerically as the 64-bit float it
//     reads as with a signed integer or float bound; never with anything else;
//   - a text list holds when one of its texts does;
//   - every other kind is unsupported.
bool CompareAny(const Value& left, const Value& right, std::string_view symbol);

}  // namespace korva::server::lib::query
