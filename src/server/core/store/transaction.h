// Transaction and StartedTransaction: a transaction of the server's document database, as the
// declared stores (entry records, custom roles) hand it out with `StartTransaction` and take it
// back with `CommitTransaction`. This system holds no database: the types only name what the
// server's stores exchange.
//
// A transaction serves the one request that started it, on that request's thread.
#pragma once

#include <memory>

#include "platform/context.h"

namespace korva::server::core::store {

class Transaction {
 public:
  virtual ~Transaction() = default;

 protected:
  Transaction() = default;
  Transaction(const Transaction&) = default;
  Transaction& operator=(const Transaction&) = default;
};

// A started transaction and the context to run its operations in.
struct StartedTransaction {
  platform::Context context;
  std::shared_ptr<Transaction> transaction;
};

}  // namespace korva::server::core::store
