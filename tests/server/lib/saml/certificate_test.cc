#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "server/lib/saml/certificate.h"
#include "tests/support/test_certificate.h"

namespace korva::server::lib::saml {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class GetCertificateTest : public ::testing::Test {
 protected:
  const support::PemTexts provider_ = support::MakeSelfSignedPem("sp.example");
  const support::PemTexts other_ = support::MakeSelfSignedPem("other.example");
};

TEST_F(GetCertificateTest, LoadsTheChainAndTheKeyOfItsFirstCertificate) {
  const platform::Result<TLSCertificate> single =
      GetCertificate(provider_.certificate, provider_.private_key);
  ASSERT_TRUE(single) << single.error().Text();
  EXPECT_EQ(single->Chain.size(), 1U);
  EXPECT_TRUE(single->PrivateKey);
  EXPECT_EQ(single->Leaf.Subject(), "CN=sp.example");

  // Text around the blocks and blocks of other kinds are passed over; the chain keeps its order.
  const platform::Result<TLSCertificate> chain = GetCertificate(
      "leaf:\n" + provider_.certificate +
          "-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n" + other_.certificate,
      provider_.certificate + provider_.private_key);
  ASSERT_TRUE(chain) << chain.error().Text();
  EXPECT_EQ(chain->Chain.size(), 2U);
  EXPECT_EQ(chain->Leaf.Subject(), "CN=sp.example");
}

TEST_F(GetCertificateTest, RefusesWhatIsNoMatchingPair) {
  const std::string encrypted =
      "-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n-----END ENCRYPTED PRIVATE KEY-----\n";
  const std::string not_a_key = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
  const std::vector<std::pair<support::PemTexts, std::string>> cases = {
      {{provider_.certificate, other_.private_key},
       "the private key does not match the public key of the first certificate"},
      {{other_.certificate + provider_.certificate, provider_.private_key},
       "the private key does not match the public key of the first certificate"},
      {{"", provider_.private_key}, "no certificate PEM data in the certificate input"},
      {{provider_.private_key, provider_.certificate},
       "no certificate in the certificate input, but a private key: the two inputs may have "
       "been switched"},
      {{provider_.certificate, ""}, "no private key PEM data in the key input"},
      {{provider_.certificate, encrypted}, "the private key is encrypted"},
      {{provider_.certificate, not_a_key}, "failed to parse the private key"},
      {{"-----BEGIN CERTIFICATE-----\n!!!\n-----END CERTIFICATE-----\n", provider_.private_key},
       "malformed PEM block in the certificate input"},
      {{"-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", provider_.private_key},
       "the first certificate: malformed certificate"},
  };
  for (const auto& [pair, message] : cases) {
    const platform::Result<TLSCertificate> loaded =
        GetCertificate(pair.certificate, pair.private_key);
    ASSERT_FALSE(loaded) << message;
    EXPECT_EQ(loaded.error().Text(), "failed to load x509 key pair: " + message);
    EXPECT_THAT(loaded.error().Text(), Not(HasSubstr("BEGIN")));
  }
}

}  // namespace
}  // namespace korva::server::lib::saml
