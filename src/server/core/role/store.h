// EntityStore: the server's document store of custom-role records, declared as the operations
// it offers. This system holds no store; the access rules only look roles up with `FindByID`.
//
// Each look-up that finds nothing fails with the store's not-found error. `FindByID` may be
// called from any number of request threads at once; implementations say which of the other
// operations may.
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
#include "server/core/query/query.h"
#include "server/core/role/entity.h"
#include "server/core/sort/option.h"
#include "server/core/store/transaction.h"

namespace korva::server::core::role {

using store::StartedTransaction;
using store::Transaction;

class EntityStore {
 public:
  // Receives the records one by one, each with its error; returns false to stop.
  using Yield = std::function<bool(platform::Result<Entity>)>;

  virtual ~EntityStore() = default;

  // The name of the document collection that holds the records.
  virtual std::string Collection() const = 0;
  virtual platform::Error CommitTransaction(Transaction& transaction) = 0;
  virtual platform::Error Delete(const platform::Context& context, std::string_view name) = 0;
  virtual platform::Result<Entity> FindByID(const platform::Context& context,
                                            std::string_view name) = 0;
  virtual platform::Result<std::vector<Entity>> GetList(const platform::Context& context,
                                                        std::int64_t skip, std::int64_t limit,
                                                        const query::Query& query,
                                                        const sort::Option& option) = 0;
  // Hands each record matching `query`, in the order of `option` when given, to `yield`.
  virtual void Iter(const platform::Context& context, const query::Query& query,
                    const std::optional<sort::Option>& option, const Yield& yield) = 0;
  virtual platform::Error Save(const platform::Context& context, const Entity& record) = 0;
  virtual platform::Result<StartedTransaction> StartTransaction(
      const platform::Context& context) = 0;

 protected:
  EntityStore() = default;
  EntityStore(const EntityStore&) = default;
  EntityStore(EntityStore&&) = default;
  EntityStore& operator=(const EntityStore&) = default;
  EntityStore& operator=(EntityStore&&) = default;
};

}  // namespace korva::server::core::role
