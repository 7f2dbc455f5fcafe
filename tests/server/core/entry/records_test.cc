/*
 * Pins the JSON form of users, groups and organizational units and their accessors. The three
 * share a base whose keys come first, followed by the keys of the kind itself; an organizational
 * unit adds none. The internal ID stays out of JSON in both directions, so code that needs it must
 * set it after reading.
 */
#include "server/core/entry/records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace korva::server::core::entry {
namespace {

namespace json = platform::json;
using platform::Time;

// The members of an empty base without the outer braces, so that each test can append the keys of
// its kind. An unset UpdatedAt is written as the first instant of year 1, not as null.
constexpr std::string_view kEmptyBase =
    R"("dn":"","attributes":null,)"
    R"("operationalAttributes":{"entryUUID":"","createTimestamp":null,"modifyTimestamp":null},)"
    R"("updatedAt":"0001-01-01T00:00:00Z","exclusion":false)";

TEST(RecordsTest, WriteTheBaseKeysFirstAndEveryKey) {
  User user;
  user.Base.ID = "internal";
  // In a fmt string {{ stands for one brace, so "{{{}" is an opening brace followed by the base
  // keys.
  EXPECT_EQ(json::Marshal(user).value(),
            fmt::format(R"({{{},"primaryID":"","passwordUpdatedAt":null}})", kEmptyBase));
  EXPECT_EQ(json::Marshal(Group()).value(), fmt::format(R"({{{},"primaryID":""}})", kEmptyBase));
  EXPECT_EQ(json::Marshal(OrganizationalUnit()).value(), fmt::format("{{{}}}", kEmptyBase));

  // 1704164645 is 03:04:05 UTC; an offset of 3600 seconds makes it 04:04:05+01:00, and the text
  // keeps that offset.
  user.PasswordUpdatedAt = Time::FromUnix(1'704'164'645).In(3600);
  user.Base.Attributes.Set("CN", {"a"});
  EXPECT_THAT(
      json::Marshal(user).value(),
      ::testing::AllOf(::testing::HasSubstr(R"("attributes":{"cn":["a"]})"),
                       ::testing::HasSubstr(R"("passwordUpdatedAt":"2024-01-02T04:04:05+01:00")")));
}

TEST(RecordsTest, ReadMemberByMemberTakingTheNameAsItComes) {
  User user;
  ASSERT_FALSE(json::Unmarshal(
      R"({"id":"x","dn":"CN=John, DC=example","attributes":{"Mail":["j@example.com"]},)"
      R"("operationalAttributes":{"entryUUID":"e","createTimestamp":"2024-01-02T03:04:05Z"},)"
      R"("updatedAt":"2024-01-02T03:04:05Z","exclusion":true,"primaryID":"p",)"
      R"("passwordUpdatedAt":null,"unknown":[1]})",
      user));
  EXPECT_EQ(user.Base.ID, "") << "the internal id is never read";
  EXPECT_EQ(user.Base.DN, "CN=John, DC=example");
  // Reading keeps the capital in "Mail", whereas Set in the test above stored "CN" as "cn".
  EXPECT_EQ(user.Base.Attributes, Attribute(Attribute::Map{{"Mail", {"j@example.com"}}}));
  EXPECT_EQ(user.Base.OperationalAttributes.EntryUUID, "e");
  EXPECT_EQ(user.Base.UpdatedAt, Time::FromUnix(1'704'164'645));
  EXPECT_TRUE(user.Base.Exclusion);
  EXPECT_EQ(user.PrimaryID, "p");
  EXPECT_FALSE(user.PasswordUpdatedAt.has_value());

  User reread;
  ASSERT_FALSE(json::Unmarshal(json::Marshal(user).value(), reread));
  EXPECT_EQ(reread.Base, user.Base);
}

TEST(RecordsTest, AccessorsWorkThroughTheInterfaces) {
  User user;
  user.Base = {.ID = "1", .DN = "cn=u", .UpdatedAt = Time::FromUnix(5), .Exclusion = true};
  user.Base.Attributes.Set("uid", {"js", "second"});
  user.Base.Attributes.Set("empty", {});
  user.Base.OperationalAttributes.EntryUUID = "e";
  user.PrimaryID = "p";

  const UserOrGrouper& either = user;
  const Entitier& entry = user;
  EXPECT_EQ(entry.GetID(), "1");
  EXPECT_EQ(entry.GetDN(), "cn=u");
  EXPECT_TRUE(entry.GetExclusion());
  EXPECT_EQ(entry.GetUpdatedAt(), Time::FromUnix(5));
  EXPECT_EQ(entry.GetOperationalAttributes().EntryUUID, "e");
  // Comparing addresses proves that the accessor returns a reference to the member and not a copy.
  EXPECT_EQ(&entry.GetAttributes(), &user.Base.Attributes) << "the record's own map";
  EXPECT_EQ(either.GetPrimaryID(), "p");
  EXPECT_EQ(either.GetBase(), user.Base);
  // The argument names an attribute, and the first of its values is the answer; an attribute that
  // is absent or has no values gives an empty text.
  EXPECT_EQ(either.GetUniqueID("UID"), "js");
  EXPECT_EQ(either.GetUniqueID("empty"), "");
  EXPECT_EQ(either.GetUniqueID("absent"), "");

  Group group;
  group.PrimaryID = "g";
  group.Base.Attributes.Set("cn", {"admins"});
  // The cast makes the call go through the interface, as it would for a caller that does not know
  // the concrete type.
  EXPECT_EQ(static_cast<const UserOrGrouper&>(group).GetUniqueID("CN"), "admins");
  EXPECT_EQ(static_cast<const UserOrGrouper&>(group).GetPrimaryID(), "g");
  OrganizationalUnit unit;
  unit.Base.DN = "ou=x";
  EXPECT_EQ(static_cast<const Entitier&>(unit).GetDN(), "ou=x");
}

}  // namespace
}  // namespace korva::server::core::entry
