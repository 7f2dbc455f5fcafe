#include "platform/ldap/connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ldap/result_code.h"
#include "support/slapd.h"

namespace korva::platform::ldap {
namespace {

using support::Slapd;
using ::testing::StartsWith;

TEST(ResultCodeTest, NamesTheCodeAndIsFoundThroughWrapping) {
  EXPECT_EQ(MakeLDAPError(49, "bad").Text(), "LDAP Result Code 49 \"Invalid credentials\": bad");
  EXPECT_EQ(MakeLDAPError(kNetworkError, "").Text(), "LDAP Result Code 200 \"Network Error\"");
  const platform::Error wrapped =
      platform::Error::Wrap("failed to connect", MakeLDAPError(kNetworkError, "x"));
  EXPECT_TRUE(HasResultCode(wrapped, kNetworkError));
  EXPECT_FALSE(HasResultCode(wrapped, 49));
  EXPECT_FALSE(HasResultCode(platform::Error::New("LDAP Result Code 200"), kNetworkError));
}

// A connection that has failed on the network stays closed; only a new dial and bind bring
// the directory back.
TEST(ConnectionTest, StaysClosedOnceTheNetworkFailed) {
  support::TrustTestCertificate();
  platform::Result<std::unique_ptr<Slapd>> slapd = Slapd::Launch();
  ASSERT_TRUE(slapd.has_value()) << slapd.error().Text();
  platform::Result<std::unique_ptr<Connection>> connection =
      Connection::Dial("ldap://localhost:" + std::to_string((*slapd)->LdapPort()), {});
  ASSERT_TRUE(connection.has_value()) << connection.error().Text();
  ASSERT_FALSE((*connection)->SimpleBind(Slapd::kBindDN, Slapd::kBindPassword));
  const SearchRequest request{.BaseDN = Slapd::kBaseDN, .Filter = "(sAMAccountName=jdoe)"};
  ASSERT_EQ((*connection)->Search(request).value().size(), 1U);

  ASSERT_FALSE((*slapd)->Restart()) << (*slapd)->Output();
  const auto lost = (*connection)->Search(request);
  ASSERT_FALSE(lost.has_value());
  EXPECT_TRUE(HasResultCode(lost.error(), kNetworkError)) << lost.error().Text();
  const auto after = (*connection)->Search(request);
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error().Text(),
            "LDAP Result Code 200 \"Network Error\": ldap: connection closed");
  EXPECT_EQ((*connection)->SimpleBind(Slapd::kBindDN, Slapd::kBindPassword).Text(),
            after.error().Text());
}

TEST(ConnectionTest, ADialToNothingIsANetworkFailure) {
  support::TrustTestCertificate();
  for (const std::string url : {"ldap://localhost:1", "ldaps://localhost:1", "bogus://x"}) {
    const auto connection = Connection::Dial(url, {.TLS = url.starts_with("ldaps")});
    ASSERT_FALSE(connection.has_value()) << url;
    EXPECT_THAT(connection.error().Text(), StartsWith("LDAP Result Code 200 \"Network Error\""))
        << url;
  }
}

}  // namespace
}  // namespace korva::platform::ldap
