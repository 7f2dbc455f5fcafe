/*
 * Supplies one shared error object, built on the first call and returned by reference.
 */
#include "server/core/entry/store.h"

namespace korva::server::core::entry {

const platform::Error& NotFoundError() {
  static const platform::Error kNotFound = platform::Error::New("entry not found");
  return kNotFound;
}

}  // namespace korva::server::core::entry
