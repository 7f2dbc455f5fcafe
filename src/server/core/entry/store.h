// The server's stores of user, group and organisational-unit records, declared as the
// operations they offer; the server implements them over its document database, and this
// system holds no store of its own.
//
// Every look-up that finds nothing fails with `NotFoundError()` (or an error that wraps it),
// the one failure that callers tell apart from all others.
//
// Implementations say which of their operations may run on several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context.h"
#include "platform/error.h"
#include "platform/time.h"
#include "server/core/entry/records.h"
#include "server/core/query/query.h"
#include "server/core/sort/option.h"
#include "server/core/store/transaction.h"

namespace korva::server::core::entry {

// The error of a look-up that found nothing.
const platform::Error& NotFoundError();

using store::StartedTransaction;
using store::Transaction;

// What every store offers, for the records R (`User`, `Group` or `OrganizationalUnit`).
template <typename R>
class EntityStore {
 public:
  // Receives the records one by one, each with its error; returns false to stop.
  using Yield = std::function<bool(platform::Result<R>)>;

  virtual ~EntityStore() = default;

  // The name of the database collection that holds the records.
  virtual std::string Collection() const = 0;
  virtual platform::Error CommitTransaction(Transaction& transaction) = 0;
  virtual platform::Error Delete(const platform::Context& context, std::string_view id) = 0;
  virtual platform::Result<std::vector<R>> FindByAttr(const platform::Context& context,
                                                      std::string_view name,
                                                      std::string_view value) = 0;
  virtual platform::Result<R> FindByDN(const platform::Context& context, std::string_view dn) = 0;
  virtual platform::Result<R> FindByEntryUUID(const platform::Context& context,
                                              std::string_view uuid) = 0;
  virtual platform::Result<R> FindByID(const platform::Context& context, std::string_view id) = 0;
  virtual platform::Result<std::vector<R>> GetList(const platform::Context& context,
                                                   std::int64_t skip, std::int64_t limit,
                                                   const query::Query& query,
                                                   const sort::Option& option) = 0;
  // Hands each record matching `query`, in the order of `option` when given, to `yield`.
  virtual void Iter(const platform::Context& context, const query::Query& query,
                    const std::optional<sort::Option>& option, const Yield& yield) = 0;
  virtual platform::Error Save(const platform::Context& context, const R& record) = 0;
  virtual platform::Error SaveExclusion(const platform::Context& context, std::string_view id,
                                        bool exclusion) = 0;
  virtual platform::Result<StartedTransaction> StartTransaction(
      const platform::Context& context) = 0;

 protected:
  EntityStore() = default;
  EntityStore(const EntityStore&) = default;
  EntityStore& operator=(const EntityStore&) = default;
};

class UserStore : public EntityStore<User> {
 public:
  // Deletes the record that either text names.
  virtual platform::Error DeleteByEither(const platform::Context& context, std::string_view first,
                                         std::string_view second) = 0;
  virtual platform::Result<User> FindByPrimaryID(const platform::Context& context,
                                                 std::string_view primary_id) = 0;
  virtual platform::Error SavePasswordUpdatedAt(const platform::Context& context,
                                                std::string_view id, platform::Time updated_at) = 0;
};

class GroupStore : public EntityStore<Group> {
 public:
  virtual platform::Error DeleteByEither(const platform::Context& context, std::string_view first,
                                         std::string_view second) = 0;
  virtual platform::Result<Group> FindByPrimaryID(const platform::Context& context,
                                                  std::string_view primary_id) = 0;
};

class OUStore : public EntityStore<OrganizationalUnit> {
 public:
  virtual platform::Error DeleteByEither(const platform::Context& context, std::string_view first,
                                         std::string_view second) = 0;
};

}  // namespace korva::server::core::entry
