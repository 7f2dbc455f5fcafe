// DNConverter: the query converter that puts the distinguished names of a query in normal form.
//
// It claims exactly the keys "dn", "groupDN" and "memberDN" (whole keys, letter case counting)
// and rewrites their texts as `server::lib::dn` reads and prints them, so that a filter compares
// names in the one normal form in which the server holds them. Only the texts standing directly
// under such a key are reached (see server/lib/query/query.h); a name inside an operator object
// is compared as written.
//
// Stateless; one shared instance serves every decoder, on any thread.
#pragma once

#include <string_view>

#include "platform/error.h"
#include "server/lib/query/query.h"

namespace korva::server::core::query {

class DNConverter final : public lib::query::Converter {
 public:
  static const DNConverter& Shared();

  // The text in normal form; a text that does not read as a name fails with
  // "failed to parse as DN: " and the reader's message.
  platform::Result<lib::query::Value> ConvertValue(std::string_view text) const override;
  bool Match(std::string_view key) const override;
};

}  // namespace korva::server::core::query
