// Section: the JSON hooks that every settings section shares. A section record derives from
// `Section<itself>` and declares its members with `JsonFields`.
//
// Written to JSON, every member takes its key and its type's form, in declaration order
// (secrets in clear, as the server stores them). Read from JSON, the members are read plainly,
// each through its own type's reader; when that fails the reading gives one
// `UnmarshalTypeWithFieldError` per failing member (server/lib/conv/field_errors.h) and stops.
// A section with checks of its own declares its own `ReadJSON`, which reads its members with
// `ReadMembers` and then checks them, each failed check an `UnmarshalTypeWithFieldError` too.
//
// Stateless; a section is a plain record that any thread may read.
#pragma once

#include <optional>

#include "platform/error.h"
#include "platform/json/record.h"
#include "server/lib/conv/field_errors.h"

namespace korva::server::core::setting::system {

template <typename S>
class Section {
 public:
  platform::Error WriteJSON(platform::json::Writer& out) const {
    return platform::json::WriteRecord(out, static_cast<const S&>(*this));
  }
  platform::Error ReadJSON(const platform::json::Document& document) {
    return ReadMembers(document, static_cast<S&>(*this)).value_or(platform::Error());
  }

 protected:
  // The members of `section` read plainly: nothing when they were read, otherwise the reading's
  // outcome (the per-member errors, possibly none), after which the section checks nothing.
  static std::optional<platform::Error> ReadMembers(const platform::json::Document& document,
                                                    S& section) {
    return lib::conv::ReadRecordWithFieldErrors(document, section);
  }
};

}  // namespace korva::server::core::setting::system
