/*
 * Renders a set of identifiers as one line of text or as a map, and tells whether any is set.
 */
#include "server/core/entry/ids.h"

#include <fmt/format.h>

namespace korva::server::core::entry {

std::string IDs::String() const {
  return fmt::format("({}) id:{}, dn:{}, entryUUID:{}, primaryID:{}, uniqueID:{}", Type.String(),
                     ID, DN, EntryUUID, PrimaryID, UniqueID);
}

bool IDs::IsEmpty() const {
  return ID.empty() && DN.empty() && EntryUUID.empty() && PrimaryID.empty() && UniqueID.empty();
}

std::map<std::string, std::string> IDs::ToMap() const {
  // `ID` stands here and in `String` although `JsonFields` leaves it out.
  return {{"type", Type.String()},
          {"id", ID},
          {"dn", DN},
          {"entryUUID", EntryUUID},
          {"primaryID", PrimaryID},
          {"uniqueID", UniqueID}};
}

}  // namespace korva::server::core::entry
