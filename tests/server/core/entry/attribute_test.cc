/*
 * Pins a map from names to value lists whose Set, Get and Delete lower-case the name they are
 * given, while JSON reading and the Map constructor store keys as they come. The map itself may be
 * absent, which differs from present but empty: the first is written as null, the second as {}.
 */
#include "server/core/entry/attribute.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korva::server::core::entry {
namespace {

namespace json = platform::json;
using ::testing::ElementsAre;
using ::testing::Pointee;

TEST(AttributeTest, OperationsLowerCaseTheNamesTheyAreGiven) {
  Attribute attributes;
  EXPECT_EQ(attributes.Get("cn"), nullptr) << "no map finds nothing";
  // Deleting from an absent map must not create one, or the JSON form would turn from null to {}.
  attributes.Delete("cn");
  EXPECT_FALSE(attributes.HasMap());

  attributes.Set("CN", {"a", "b"});
  for (const char* name : {"CN", "cn", "Cn"}) {
    EXPECT_THAT(attributes.Get(name), Pointee(ElementsAre("a", "b"))) << name;
  }
  attributes.Set("cN", {"c"});
  EXPECT_THAT(attributes.Get("cn"), Pointee(ElementsAre("c")));
  // The bytes are a capital and a small a-umlaut in UTF-8, so lower-casing reaches beyond ASCII.
  attributes.Set("Mail\xc3\x84", {});
  EXPECT_THAT(attributes.Get("MAIL\xc3\xa4"), Pointee(ElementsAre()));
  attributes.Delete("CN");
  attributes.Delete("absent");
  EXPECT_EQ(attributes.Get("cn"), nullptr);
  EXPECT_EQ(attributes.Entries().size(), 1u);
}

TEST(AttributeTest, NamesReadFromJSONStayAsTheyArrive) {
  Attribute attributes;
  ASSERT_FALSE(json::Unmarshal(R"({"CN":["a"],"sn":["b","c"]})", attributes));
  for (const char* name : {"CN", "cn", "Cn"}) {
    // Get lower-cases the name asked for but not the stored key, so "CN" in the map is out of
    // reach even for "CN".
    EXPECT_EQ(attributes.Get(name), nullptr) << name;
  }
  EXPECT_THAT(attributes.Get("SN"), Pointee(ElementsAre("b", "c")));
  EXPECT_EQ(json::Marshal(attributes).value(), R"({"CN":["a"],"sn":["b","c"]})");
}

TEST(AttributeTest, AddOrReplaceMakesANewLowerCasedMap) {
  const Attribute receiver(Attribute::Map{{"mail", {"a"}}});
  const Attribute other(Attribute::Map{{"MAIL", {"b"}}, {"sn", {"c"}}});
  const Attribute merged = receiver.AddOrReplace(other);
  // The "MAIL" of the argument is lower-cased first and so replaces "mail" instead of standing
  // beside it.
  EXPECT_EQ(merged, Attribute(Attribute::Map{{"mail", {"b"}}, {"sn", {"c"}}}));
  EXPECT_EQ(receiver, Attribute(Attribute::Map{{"mail", {"a"}}}));
  EXPECT_EQ(other, Attribute(Attribute::Map{{"MAIL", {"b"}}, {"sn", {"c"}}}));
  EXPECT_TRUE(Attribute().AddOrReplace(Attribute()).HasMap());
}

TEST(AttributeTest, JSONFormKeepsAbsentAndEmptyApart) {
  EXPECT_EQ(json::Marshal(Attribute()).value(), "null");
  EXPECT_EQ(json::Marshal(Attribute(Attribute::Map{})).value(), "{}");
  // Keys are written in sorted order: "sn" is given first, yet "cn" comes out first.
  EXPECT_EQ(json::Marshal(Attribute(Attribute::Map{{"sn", {"x"}}, {"cn", {"<a>"}}})).value(),
            R"({"cn":["\u003ca\u003e"],"sn":["x"]})");

  Attribute attributes(Attribute::Map{{"cn", {"a"}}});
  ASSERT_FALSE(json::Unmarshal("null", attributes));
  EXPECT_FALSE(attributes.HasMap()) << "null makes the map absent";
  ASSERT_FALSE(json::Unmarshal("{}", attributes));
  EXPECT_EQ(attributes, Attribute(Attribute::Map{}));

  attributes.Set("cn", {"a"});
  EXPECT_TRUE(json::Unmarshal(R"({"sn":"x"})", attributes));
  EXPECT_TRUE(json::Unmarshal(R"([])", attributes));
  EXPECT_EQ(attributes, Attribute(Attribute::Map{{"cn", {"a"}}}))
      << "a refused read changes nothing";
}

}  // namespace
}  // namespace korva::server::core::entry
