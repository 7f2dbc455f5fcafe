#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/json/record.h"
#include "platform/log/value.h"
#include "server/core/setting/system/password_retention.h"
#include "server/core/setting/system/saml.h"
#include "server/core/setting/system/sections.h"
#include "server/core/setting/system/server_infra.h"
#include "server/core/setting/system/source_microsoft_entra_id.h"
#include "server/lib/conv/field_errors.h"
#include "tests/server/core/setting/system/section_testing.h"
#include "tests/support/test_certificate.h"

namespace korva::server::core::setting::system {
namespace {

namespace json = platform::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(SettingSectionsTest, EachFailingMemberAndEachFailedCheckIsAnErrorOfItsOwn) {
  const std::string mail_error =
      "failed to make the mail template: failed to read the mail message template: mail: the "
      "message is empty";
  const std::string no_certificate =
      "failed to load x509 key pair: no certificate PEM data in the certificate input";
  const std::string array = "cannot unmarshal array into value of type object";
  const std::vector<ReadingCase> cases = {
      // auth
      {R"({"basicAuthPassword":"b","jwtSecretKey":"k","jwtAccessExpirationTime":"15m",)"
       R"("jwtRefreshExpirationTime":"72h"})",
       ErrorsOf<Auth>,
       {}},
      {R"({"jwtAccessExpirationTime":"soon"})",
       ErrorsOf<Auth>,
       {Field("jwtAccessExpirationTime", "not a valid duration string")}},
      {R"({"jwtRefreshExpirationTime":3,"basicAuthPassword":5})",
       ErrorsOf<Auth>,
       {Field("basicAuthPassword",
              R"(cannot unmarshal number into field "basicAuthPassword" of type string)"),
        Field("jwtRefreshExpirationTime", "should be a string")}},
      {"", ErrorsOf<Auth>, {json::Parse("").error().Text()}},
      // idFederation
      {R"({"clientHost":"https://idf.example:8443","membershipRulesEnabled":true})",
       ErrorsOf<IDFederation>,
       {}},
      {R"({"clientHost":"a%zz","membershipBridgeEnabled":"yes"})",
       ErrorsOf<IDFederation>,
       {Field("clientHost", "not a valid url"),
        Field("membershipBridgeEnabled",
              R"(cannot unmarshal string into field "membershipBridgeEnabled" of type boolean)")}},
      // loginLockout
      {R"({"numberOfFailure":5,"failureCountTime":"10m","unlockTime":"1h"})",
       ErrorsOf<LoginLockout>,
       {}},
      {R"({"numberOfFailure":2.5})",
       ErrorsOf<LoginLockout>,
       {Field("numberOfFailure",
              R"(cannot unmarshal number 2.5 into field "numberOfFailure" of type integer)")}},
      // sourceMicrosoftEntraID
      {R"({"enabled":false})", ErrorsOf<SourceMicrosoftEntraID>, {}},
      {R"({"enabled":true})",
       ErrorsOf<SourceMicrosoftEntraID>,
       {Field("tenantID", "require tenant ID"), Field("clientID", "require client ID"),
        Field("clientSecret", "require client secret")}},
      {R"({"enabled":true,"tenantID":"t","clientID":"c","clientSecret":"s","scopes":["a"]})",
       ErrorsOf<SourceMicrosoftEntraID>,
       {}},
      {R"({"enabled":true,"scopes":[1],"pollingTime":"5"})",
       ErrorsOf<SourceMicrosoftEntraID>,
       {Field("scopes", "should be an array of string"),
        Field("pollingTime", "not a valid duration string")}},
      // passwordReset
      {R"({"requestMailTemplate":"Subject: a\n\nb","successMailTemplate":"\r\nbody only"})",
       ErrorsOf<PasswordReset>,
       {}},
      {R"({"requestMailTemplate":"","successMailTemplate":"Subject: ok\n\n"})",
       ErrorsOf<PasswordReset>,
       {Field("requestMailTemplate", mail_error)}},
      // passwordRetention
      {R"({"enabled":false,"attributes":[{"name":"a","key":"k,1","stretch":-5}]})",
       ErrorsOf<PasswordRetention>,
       {Field("attributes", "key cannot contain a comma")}},
      {R"({"enabled":true,"algorithm":"aes256gcm","attributes":[]})",
       ErrorsOf<PasswordRetention>,
       {Field("algorithm", R"(unsupported algorithm: "aes256gcm")"),
        Field("attributes", "require at least one attribute to enable the password retention")}},
      {R"({"enabled":true,"algorithm":"AES128CBC","attributes":[{},{"name":"b","key":"x,y"}]})",
       ErrorsOf<PasswordRetention>,
       {Field("attributes", "key cannot contain a comma"), Field("attributes", "name is required"),
        Field("attributes", "key is required")}},
      {R"({"enabled":true,"algorithm":"AES256GCM","attributes":[{"name":"a","key":"k"}]})",
       ErrorsOf<PasswordRetention>,
       {}},
      {R"({"enabled":true,"attributes":[{"stretch":"x"}]})",
       ErrorsOf<PasswordRetention>,
       {Field("attributes",
              R"(cannot unmarshal string into field "attributes.stretch" of type integer)")}},
      // saml
      {R"({"enabled":true,"spEntityID":"sp"})",
       ErrorsOf<SAML>,
       {Field("spRootURL", "require SP root URL"),
        Field("idpMetadataURL", "require either idpMetadataURL or idpMetadata"),
        Field("spCertificate(or spPrivateKey)", no_certificate)}},
      {R"({"enabled":true,"spRootURL":"https://sp","idpMetadata":"<m/>"})",
       ErrorsOf<SAML>,
       {Field("spEntityID", "require SP entity ID"),
        Field("spCertificate(or spPrivateKey)", no_certificate)}},
      {R"({"enabled":false,"spCertificate":"not a certificate"})", ErrorsOf<SAML>, {}},
      {R"({"enabled":true,"spCookieExpTime":"soon"})",
       ErrorsOf<SAML>,
       {Field("spCookieExpTime", "not a valid duration string")}},
      {R"({"idpMetadata":"   ","idpMetadataURL":"%"})",
       ErrorsOf<SAML>,
       {Field("idpMetadataURL", "not a valid url"),
        Field("idpMetadata",
              "not a valid xml syntax: XML syntax error on line 1, column 3: no element found")}},
      // serverInfra
      {R"({"xffTrustIPRanges":["10.0.0.0/8","10.0.0.1"]})",
       ErrorsOf<ServerInfra>,
       {Field("xffTrustIPRanges", "failed to parse: invalid CIDR address: 10.0.0.1")}},
      {R"({"xffTrustIPRanges":[]})", ErrorsOf<ServerInfra>, {}},
      {R"({"xffTrustIPRanges":["2001:db8::/32","192.168.1.7/32","::ffff:10.0.0.0/104"]})",
       ErrorsOf<ServerInfra>,
       {}},
      {R"({"xffTrustIPRanges":["10.0.0.0/33","fe80::1%eth0/64","010.0.0.0/8","10.0.0.0/+8",)"
       R"("::/129","10.0.0.0/","/8"]})",
       ErrorsOf<ServerInfra>,
       {Field("xffTrustIPRanges", "failed to parse: invalid CIDR address: 10.0.0.0/33"),
        Field("xffTrustIPRanges", "failed to parse: invalid CIDR address: fe80::1%eth0/64"),
        Field("xffTrustIPRanges", "failed to parse: invalid CIDR address: 010.0.0.0/8"),
        Field("xffTrustIPRanges", "failed to parse: invalid CIDR address: 10.0.0.0/+8"),
        Field("xffTrustIPRanges", "failed to parse: invalid CIDR address: ::/129"),
        Field("xffTrustIPRanges", "failed to parse: invalid CIDR address: 10.0.0.0/"),
        Field("xffTrustIPRanges", "failed to parse: invalid CIDR address: /8")}},
      {R"({"xffTrustIPRanges":"10.0.0.0/8"})",
       ErrorsOf<ServerInfra>,
       {Field("xffTrustIPRanges", "should be an array of string")}},
      // smtp
      {R"({"host":"mail","port":587,"userName":"u","password":"p","authMethod":"PLAIN",)"
       R"("useTLS":false,"useSTARTTLS":true,"secureSkip":false})",
       ErrorsOf<SMTP>,
       {}},
      {R"({"port":"587"})",
       ErrorsOf<SMTP>,
       {Field("port", R"(cannot unmarshal string into field "port" of type integer)")}},
      // xoauth2
      {R"({"clientID":"c","clientSecret":"s","refreshToken":"r","authURL":"a","tokenURL":"t"})",
       ErrorsOf<XOAUTH2>,
       {}},
      {"[]",
       ErrorsOf<XOAUTH2>,
       {Field("clientID", array), Field("clientSecret", array), Field("refreshToken", array),
        Field("authURL", array), Field("tokenURL", array)}},
  };
  for (const ReadingCase& c : cases) {
    EXPECT_THAT(c.read(c.input), ElementsAreArray(c.errors)) << c.input;
  }
}

TEST(SettingSectionsTest, ReadValuesAndWrittenForms) {
  PasswordRetention retention;
  ASSERT_FALSE(json::Unmarshal(
      R"({"enabled":true,"algorithm":"AES256GCM","attributes":[{"name":"a","key":"k","stretch":-5},)"
      R"({"name":"b","key":"k","stretch":0},{"name":"c","key":"k","stretch":3}]})",
      retention));
  ASSERT_EQ(retention.Attributes.size(), 3U);
  EXPECT_EQ(retention.Attributes[0].Stretch, 1);
  EXPECT_EQ(retention.Attributes[1].Stretch, 1);
  EXPECT_EQ(retention.Attributes[2].Stretch, 3);
  // A refused key still leaves the stretch mended.
  ASSERT_TRUE(json::Unmarshal(R"({"attributes":[{"key":",","stretch":-1}]})", retention));
  EXPECT_EQ(retention.Attributes[0].Stretch, 1);

  EXPECT_EQ(
      json::Marshal(EncryptedAttribute{.Name = "mail", .Key = config::Secret("k"), .Stretch = 2})
          .value(),
      R"({"name":"mail","key":"k","stretch":2})");

  // Every key in declaration order, secrets in clear, texts escaped.
  SAML saml;
  saml.IDPMetadata = XML("<m a=\"1\">&amp;</m>");
  saml.SPPrivateKey = config::Secret("key-text");
  EXPECT_EQ(json::Marshal(saml).value(),
            R"({"enabled":false,"spEntityID":"","spRootURL":"","idpMetadataURL":"",)"
            R"("idpMetadata":"\u003cm a=\"1\"\u003e\u0026amp;\u003c/m\u003e",)"
            R"("spTLSSkipVerifyFetchIdPMetadata":false,"spAuthType":"","spRoleName":"",)"
            R"("spCookieExpTime":"","spCertificate":"","spPrivateKey":"key-text"})");

  SMTP smtp;
  ASSERT_FALSE(json::Unmarshal(
      R"({"HOST":"mail.example","port":587,"password":"p","useSTARTTLS":true,"unknown":1})", smtp));
  EXPECT_EQ(smtp.Host, "mail.example");
  EXPECT_EQ(smtp.Port, 587);
  EXPECT_EQ(smtp.Password.String(), "p");
  EXPECT_TRUE(smtp.UseSTARTTLS);
  EXPECT_EQ(json::Marshal(smtp).value(),
            R"({"host":"mail.example","port":587,"userName":"","password":"p","authMethod":"",)"
            R"("useTLS":false,"useSTARTTLS":true,"secureSkip":false})");
}

TEST(SettingSectionsTest, LogFormsHideEverySecret) {
  SourceMicrosoftEntraID source;
  ASSERT_FALSE(json::Unmarshal(
      R"({"enabled":true,"tenantID":"t","clientID":"c","clientSecret":"entra-secret",)"
      R"("scopes":["a","b"],"pollingTime":"5m"})",
      source));
  EXPECT_EQ(source.LogValue().Text(),
            "[enabled=true tenantID=t clientID=c clientSecret=*** scopes=[a,b] userProperties=[] "
            "groupProperties=[] excludeAttributes=[] pollingTime=5m]");

  PasswordRetention retention;
  ASSERT_FALSE(
      json::Unmarshal(R"({"enabled":true,"algorithm":"AES256GCM","attributes":[)"
                      R"({"name":"mail","description":"d","key":"retention-key","stretch":2},)"
                      R"({"name":"tel","key":"other-key","password":"retention-password"}]})",
                      retention));
  const std::string logged = retention.LogValue().Text();
  EXPECT_EQ(logged,
            "[enabled=true algorithm=AES256GCM attributes=[mail=[name=mail description=d key=*** "
            "stretch=2 password=***] tel=[name=tel description= key=*** stretch=1 password=***]]]");

  SAML saml;
  saml.SPPrivateKey = config::Secret("-----BEGIN PRIVATE KEY-----");
  EXPECT_EQ(platform::log::Any("spPrivateKey", saml.SPPrivateKey).value.Text(), "***");
  SMTP smtp{.Password = config::Secret("p")};
  EXPECT_EQ(platform::log::Any("password", smtp.Password).value.Text(), "***");
}

TEST(SettingSectionsTest, AnEnabledSAMLSectionLoadsItsCertificate) {
  const support::PemTexts provider = support::MakeSelfSignedPem("sp.example");
  const support::PemTexts other = support::MakeSelfSignedPem("other.example");
  const auto section = [](const std::string& certificate, const std::string& key) {
    return fmt::format(
        R"({{"enabled":true,"spEntityID":"sp","spRootURL":"https://sp.example/",)"
        R"("idpMetadataURL":"https://idp.example/metadata","spCertificate":{},"spPrivateKey":{}}})",
        json::Marshal(certificate).value(), json::Marshal(key).value());
  };

  SAML saml;
  ASSERT_FALSE(json::Unmarshal(section(provider.certificate, provider.private_key), saml));
  EXPECT_EQ(saml.SPCertificate, provider.certificate) << "the section keeps the PEM texts";
  EXPECT_EQ(saml.SPPrivateKey.String(), provider.private_key);

  const platform::Error error =
      json::Unmarshal(section(provider.certificate, other.private_key), saml);
  ASSERT_EQ(error.Joined().size(), 1U);
  const auto* record = error.Joined()[0].As<lib::conv::UnmarshalTypeWithFieldError>();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Field, "spCertificate(or spPrivateKey)");
  EXPECT_EQ(record->Message,
            "failed to load x509 key pair: the private key does not match the public key of the "
            "first certificate");
  EXPECT_EQ(record->Cause.Text(), record->Message);
  EXPECT_THAT(error.Text(), Not(HasSubstr("PRIVATE KEY")));
}

}  // namespace
}  // namespace korva::server::core::setting::system
