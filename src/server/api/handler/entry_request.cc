#include "server/api/handler/entry_request.h"

#include <utility>

namespace korva::server::api::handler {

namespace json = platform::json;
using core::entry::Attribute;
using core::entry::OperationalAttribute;

namespace {

// The layer refuses undeclared keys of the record it reads, not of the records inside it; the
// operational attributes are the one record inside an entry request.
platform::Error RefuseUnknownOperationalKeys(const json::Document& document) {
  if (!document.is_object()) {
    return {};
  }
  for (const auto& [key, value] : document.items()) {
    if (json::KeyMatches(key, "operationalAttributes")) {
      OperationalAttribute scratch;
      if (platform::Error error = json::ReadRecord(value, scratch, {.refuse_unknown_keys = true},
                                                   "operationalAttributes")) {
        return error;
      }
    }
  }
  return {};
}

}  // namespace

platform::Error EntryRequest::ReadJSON(const json::Document& document) {
  EntryRequest read;
  platform::Error error = json::ReadRecord(document, read, {.refuse_unknown_keys = true});
  if (!error) {
    error = RefuseUnknownOperationalKeys(document);
  }
  if (error) {
    return platform::Error::Wrap("failed to unmarshal entry request", std::move(error));
  }
  // Names that differ only in case meet under one name.
  Attribute lowered{Attribute::Map{}};
  for (const auto& [name, values] : read.Attributes.Entries()) {
    lowered.Set(name, values);
  }
  read.Attributes = std::move(lowered);
  if (read.UpdatedAt.IsZero()) {
    read.UpdatedAt = platform::Time::Now().UTC();
  }
  *this = std::move(read);
  return {};
}

}  // namespace korva::server::api::handler
