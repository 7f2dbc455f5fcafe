// Store: the server's store of history records, declared as the operations it offers.
//
// This system keeps no history itself: the server-side entry binding saves failure records
// through a Store that the server provides, and nothing else calls it. Each look-up that finds
// nothing fails with the store's not-found error.
//
// Implementations say which of their operations may run on several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context.h"
#include "platform/error.h"
#include "server/core/history/entity.h"
#include "server/core/query/query.h"
#include "server/core/sort/option.h"

namespace korva::server::core::history {

class Store {
 public:
  // Receives the records one by one, each with its error; returns false to stop.
  using Yield = std::function<bool(platform::Result<Entity>)>;

  virtual ~Store() = default;

  // The name of the database collection that holds the records.
  virtual std::string Collection() const = 0;
  virtual platform::Error Delete(std::string_view id) = 0;
  virtual platform::Result<Entity> FindByID(const platform::Context& context,
                                            std::string_view id) = 0;
  virtual platform::Result<std::vector<Entity>> GetList(const platform::Context& context,
                                                        std::int64_t skip, std::int64_t limit,
                                                        const query::Query& query,
                                                        const sort::Option& option) = 0;
  // Hands each record matching `query`, in the order of `option` when given, to `yield`.
  virtual void Iter(const platform::Context& context, const query::Query& query,
                    const std::optional<sort::Option>& option, const Yield& yield) = 0;
  virtual platform::Error Save(const Entity& record) = 0;

 protected:
  Store() = default;
  Store(const Store&) = default;
  Store(Store&&) = default;
  Store& operator=(const Store&) = default;
  Store& operator=(Store&&) = default;
};

}  // namespace korva::server::core::history
