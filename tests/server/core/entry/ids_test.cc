/*
 * Pins the three ways a set of identifiers is shown: as a log-style text, as a string map and as
 * JSON. The internal id appears in the first two but is neither written to nor read from JSON. The
 * kind is checked when JSON is read and does not count towards emptiness.
 */
#include "server/core/entry/ids.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace korva::server::core::entry {
namespace {

namespace json = platform::json;

TEST(IDsTest, StringNamesEveryIdentifier) {
  // Unset identifiers keep their labels with nothing after them, so the text has the same shape
  // for each record.
  EXPECT_EQ((IDs{.Type = Type::User(), .DN = "cn=a"}).String(),
            "(user) id:, dn:cn=a, entryUUID:, primaryID:, uniqueID:");
  EXPECT_EQ((IDs{.Type = Type::Group(),
                 .ID = "1",
                 .DN = "cn=g",
                 .EntryUUID = "u",
                 .PrimaryID = "p",
                 .UniqueID = "q"})
                .String(),
            "(group) id:1, dn:cn=g, entryUUID:u, primaryID:p, uniqueID:q");
}

TEST(IDsTest, EmptinessIgnoresTheKind) {
  const IDs kind_only{.Type = Type::User()};
  EXPECT_TRUE(kind_only.IsEmpty());
  // The map also holds a key for each empty identifier, so a caller finds "id" even when it is
  // unset.
  EXPECT_EQ(kind_only.ToMap(), (std::map<std::string, std::string>{{"type", "user"},
                                                                   {"id", ""},
                                                                   {"dn", ""},
                                                                   {"entryUUID", ""},
                                                                   {"primaryID", ""},
                                                                   {"uniqueID", ""}}));
  EXPECT_FALSE((IDs{.ID = "1"}).IsEmpty());
  EXPECT_FALSE((IDs{.UniqueID = "x"}).IsEmpty());
}

TEST(IDsTest, JSONLeavesTheInternalIDOutAndChecksTheKind) {
  const IDs ids{.Type = Type::OU(), .ID = "internal", .DN = "ou=x", .PrimaryID = "p"};
  EXPECT_EQ(json::Marshal(ids).value(),
            R"({"type":"ou","dn":"ou=x","entryUUID":"","primaryID":"p","uniqueID":""})");

  std::vector<IDs> answer;
  // The unknown "extra" is skipped, and the second element shows that a kind alone is enough to be
  // read.
  ASSERT_FALSE(json::Unmarshal(
      R"([{"type":"user","id":"x","dn":"CN=A","entryUUID":"e","extra":1},{"type":"group"}])",
      answer));
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0], (IDs{.Type = Type::User(), .DN = "CN=A", .EntryUUID = "e"}))
      << "the name as it comes, no id";
  // One bad element fails the whole list, and the message names the kind refused.
  EXPECT_EQ(json::Unmarshal(R"([{"type":"user"},{"type":"computer"}])", answer).Text(),
            R"(type should be "user" or "group" or "ou": computer)");
}

}  // namespace
}  // namespace korva::server::core::entry
