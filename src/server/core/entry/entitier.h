// The views that code taking "some entry record" works through: `Entitier`, what every user,
// group and organisational-unit record answers, and `UserOrGrouper`, what users and groups add.
//
// Implementations hand over their `Base`; the accessors are built on it. Safe for concurrent
// reads as long as nobody changes the record.
#pragma once

#include <string>
#include <string_view>

#include "platform/time.h"
#include "server/core/entry/attribute.h"
#include "server/core/entry/base.h"
#include "server/core/entry/operational_attribute.h"

namespace korva::server::core::entry {

class Entitier {
 public:
  virtual ~Entitier() = default;

  const Attribute& GetAttributes() const { return Common().Attributes; }
  const std::string& GetDN() const { return Common().DN; }
  bool GetExclusion() const { return Common().Exclusion; }
  const std::string& GetID() const { return Common().ID; }
  // A copy.
  OperationalAttribute GetOperationalAttributes() const { return Common().OperationalAttributes; }
  platform::Time GetUpdatedAt() const { return Common().UpdatedAt; }

 protected:
  Entitier() = default;
  Entitier(const Entitier&) = default;
  Entitier(Entitier&&) = default;
  Entitier& operator=(const Entitier&) = default;
  Entitier& operator=(Entitier&&) = default;

  // The record's common part.
  virtual const Base& Common() const = 0;
};

class UserOrGrouper : public Entitier {
 public:
  // A copy of the common part.
  Base GetBase() const { return Common(); }
  virtual const std::string& GetPrimaryID() const = 0;
  // The first value of the attribute `name` (any case), or the empty text when the record has
  // no such attribute or it has no value.
  std::string GetUniqueID(std::string_view name) const;
};

}  // namespace korva::server::core::entry
