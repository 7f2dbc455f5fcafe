/*
 * Checks how a DN parameter is parsed, written back in its normal form and carried through JSON. A
 * parameter without a name and one holding the empty name both print as an empty string, so Name()
 * is what tells them apart.
 */
#include "server/api/handler/dn_parameter.h"

#include <gtest/gtest.h>

#include <string>

namespace korva::server::api::handler {
namespace {

namespace json = platform::json;

TEST(DNParameterTest, MakeParsesAnyTextButTheEmptyOne) {
  const DNParameter none = MakeDNParameter("").value();
  EXPECT_FALSE(none.Name().has_value());
  EXPECT_EQ(none.String(), "");

  // Blank text goes through the parser, whereas "" skips it and leaves no name.
  const DNParameter blank = MakeDNParameter("  ").value();
  ASSERT_TRUE(blank.Name().has_value()) << "parsed, as the empty name";
  EXPECT_TRUE(blank.Name()->RDNs.empty());
  EXPECT_EQ(blank.String(), "");

  const DNParameter name = MakeDNParameter("CN=Smith\\, John + UID=js, OU=Sales").value();
  EXPECT_EQ(name.String(), R"(cn=Smith\, John+uid=js,ou=Sales)");
  ASSERT_TRUE(name.Name().has_value());
  EXPECT_EQ(name.Name()->RDNs.size(), 2u);

  EXPECT_EQ(MakeDNParameter("cn").error().Text(), "DN ended with incomplete type, value pair");
}

// Parse must succeed in full before it replaces the old name. An empty error means success, hence
// the ASSERT_FALSE on the good text.
TEST(DNParameterTest, AFailedParseLeavesTheParameterAsItWas) {
  DNParameter parameter = MakeDNParameter("cn=a").value();
  const DNParameter before = parameter;
  EXPECT_EQ(parameter.Parse("cn=<a>").Text(), "got unescaped character: '<'") << "not wrapped";
  EXPECT_EQ(parameter, before);
  ASSERT_FALSE(parameter.Parse("OU=B"));
  EXPECT_EQ(parameter.String(), "ou=B");
}

TEST(DNParameterTest, JSONCarriesTheNormalForm) {
  EXPECT_EQ(json::Marshal(DNParameter()).value(), R"("")");
  // A character outside ASCII is written byte by byte as hex escapes, here c3 and bc, and JSON
  // then doubles each backslash.
  EXPECT_EQ(json::Marshal(MakeDNParameter(R"(CN=J\C3\BCrgen\, Q)").value()).value(),
            R"("cn=J\\c3\\bcrgen\\, Q")");

  DNParameter read;
  ASSERT_FALSE(json::Unmarshal(R"("CN=A ; OU=B")", read));
  EXPECT_EQ(read.String(), "cn=A,ou=B");
  ASSERT_FALSE(json::Unmarshal("null", read));
  ASSERT_TRUE(read.Name().has_value());
  EXPECT_EQ(read.String(), "") << "null is the empty name";

  // Each failing read below must leave this value in place.
  read = MakeDNParameter("cn=kept").value();
  EXPECT_EQ(json::Unmarshal("5", read).Text(), "dn should be a string");
  EXPECT_EQ(json::Unmarshal(R"({"dn":"x"})", read).Text(), "dn should be a string");
  EXPECT_EQ(json::Unmarshal(R"(",cn=a")", read).Text(), "incomplete type, value pair");
  EXPECT_EQ(json::Unmarshal(R"("cn=a\u0000")", read).Text(), "got unescaped NULL character");
  EXPECT_EQ(read.String(), "cn=kept");
}

}  // namespace
}  // namespace korva::server::api::handler
