#include "config/excluder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace korva::config {
namespace {

namespace env = platform::env;

platform::Result<Excluder> ReadExcluder(std::map<std::string, std::string> variables) {
  return env::Read<Excluder>(env::FixedEnvironment(std::move(variables)));
}

TEST(ExcluderSettingsTest, ReadsTheClientSettingsInPlace) {
  const platform::Result<Excluder> defaults = ReadExcluder({});
  ASSERT_TRUE(defaults) << defaults.error().Text();
  EXPECT_EQ(defaults->Client.Scheme, "http");
  EXPECT_EQ(defaults->Client.Port, 18080);
  EXPECT_EQ(defaults->Client.RetryMax, 4);

  const platform::Result<Excluder> set = ReadExcluder(
      {{"API_HOST", "idm.example"}, {"API_BASIC_AUTH_PASSWORD", "s3cret"}, {"KORVA_X", "y"}});
  ASSERT_TRUE(set) << set.error().Text();
  EXPECT_EQ(set->Client.Host, "idm.example");
  EXPECT_EQ(set->Client.BasicAuthPasswd.String(), "s3cret");

  const platform::Result<Excluder> bad = ReadExcluder({{"API_PORT", "eighty"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text().rfind("API_PORT: ", 0), 0U) << bad.error().Text();
  const platform::Result<Excluder> no_port = ReadExcluder({{"API_PORT", "70000"}});
  ASSERT_FALSE(no_port);
  EXPECT_EQ(no_port.error().Text(), "API_PORT: must be a port from 1 to 65535, not 70000");
}

TEST(ExcluderSettingsTest, LogsAsTheClientSettings) {
  const platform::Result<Excluder> excluder = ReadExcluder({{"API_BASIC_AUTH_PASSWORD", "s3cret"}});
  ASSERT_TRUE(excluder);
  EXPECT_EQ(excluder->LogValue().Text(), excluder->Client.LogValue().Text());
  EXPECT_EQ(excluder->LogValue().Text().find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace korva::config
