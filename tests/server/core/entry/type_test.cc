/*
 * Reads and writes entry kinds as JSON text to pin where the kind is tested. Reading accepts just
 * the four lower-case kinds and on refusal leaves the target alone, while building a Type directly
 * and writing it test nothing.
 */
#include "server/core/entry/type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korva::server::core::entry {
namespace {

namespace json = platform::json;

TEST(TypeTest, ReadsTheFourKindsExactly) {
  for (const std::string kind : {"user", "group", "ou", "credentials"}) {
    Type type;
    ASSERT_FALSE(json::Unmarshal(json::Marshal(kind).value(), type)) << kind;
    EXPECT_EQ(type, Type(kind));
  }
  EXPECT_EQ(Type::User().String(), "user");
  EXPECT_EQ(Type::Group().String(), "group");
  EXPECT_EQ(Type::OU().String(), "ou");
  EXPECT_EQ(Type::Credentials().String(), "credentials");
}

TEST(TypeTest, RefusesOtherKindsAndKeepsTheOneHeld) {
  struct Case {
    std::string json;
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"("x")", R"(type should be "user" or "group" or "ou": x)"},
      {R"("User")", R"(type should be "user" or "group" or "ou": User)"},
      {R"("")", R"(type should be "user" or "group" or "ou": )"},
      {"5", "type should be a string"},
      {"{}", "type should be a string"},
      {"[]", "type should be a string"},
  };
  for (const Case& c : cases) {
    // Starting from a held kind, not an empty one, is what shows that a refused read does not
    // clear the target.
    Type type = Type::Group();
    EXPECT_EQ(json::Unmarshal(c.json, type).Text(), c.message) << c.json;
    EXPECT_EQ(type, Type::Group()) << c.json;
  }
}

// A JSON null brings no text of its own, so the kind already held decides: "ou" passes, and a
// default Type fails with the same message as "".
TEST(TypeTest, NullTestsTheKindAlreadyHeld) {
  Type held = Type::OU();
  EXPECT_FALSE(json::Unmarshal("null", held));
  EXPECT_EQ(held, Type::OU());
  Type empty;
  EXPECT_EQ(json::Unmarshal("null", empty).Text(), R"(type should be "user" or "group" or "ou": )");
}

TEST(TypeTest, WritesAnyTextUntested) {
  EXPECT_EQ(json::Marshal(Type("Anything")).value(), R"("Anything")");
  EXPECT_EQ(json::Marshal(Type()).value(), R"("")");
}

}  // namespace
}  // namespace korva::server::core::entry
