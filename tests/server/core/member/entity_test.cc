/*
 * Writes a membership as JSON, reads it back, and checks what a bad kind does to the read. The
 * group and the member are nested entries whose kinds are tested while the record is being read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/json/record.h"
#include "server/core/member/entity.h"

namespace korva::server::core::member {
namespace {

namespace json = platform::json;

TEST(MemberEntityTest, JsonForm) {
  // The group's ID "internal" has no place in the expected text: a nested entry is written without
  // its ID, while empty fields such as "entryUUID" are written.
  const Entity membership{
      .ID = "m1",
      .Group = {.Type = entry::Type::Group(), .ID = "internal", .DN = "cn=staff,dc=x"},
      .Member = {.Type = entry::Type::User(), .DN = "cn=a,dc=x", .PrimaryID = "42"},
      .RegisteredAt = platform::Time::FromUnix(1'766'361'600).UTC()};
  const std::string text = json::Marshal(membership).value();
  EXPECT_EQ(text, R"({"id":"m1",)"
                  R"("group":{"type":"group","dn":"cn=staff,dc=x","entryUUID":"","primaryID":"",)"
                  R"("uniqueID":""},)"
                  R"("member":{"type":"user","dn":"cn=a,dc=x","entryUUID":"","primaryID":"42",)"
                  R"("uniqueID":""},"registeredAt":"2025-12-22T00:00:00Z"})");

  Entity read;
  ASSERT_FALSE(json::Unmarshal(text, read));
  EXPECT_EQ(read.Group.DN, "cn=staff,dc=x");
  EXPECT_EQ(read.Group.Type, entry::Type::Group());
  EXPECT_EQ(read.Member.PrimaryID, "42");
  EXPECT_TRUE(read.RegisteredAt.Equal(membership.RegisteredAt));
}

TEST(MemberEntityTest, RefusesAnUnknownKind) {
  Entity read;
  // The bad kind makes the read fail without ending it: "dn" comes after "type" in the input and
  // is still stored. Callers must go by the error, since the target is partly filled.
  EXPECT_TRUE(json::Unmarshal(R"({"id":"m2","member":{"type":"computer","dn":"cn=c"}})", read));
  EXPECT_EQ(read.ID, "m2");
  EXPECT_EQ(read.Member.DN, "cn=c");
}

}  // namespace
}  // namespace korva::server::core::member
