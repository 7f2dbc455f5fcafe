// The identifying part read from arbitrary JSON: no input crashes the reader, a refused body
// leaves the parameter as it was, and an accepted one holds a valid, normalised parameter.
#include <gtest/gtest.h>

#include <string>

#include "server/api/handler/ids_parameter.h"
#include "server/lib/dn/dn.h"
#include "tests/server/support/random_json.h"

namespace korva::server::api::handler {
namespace {

namespace json = platform::json;

void ExpectReadOrUnchanged(const json::Document& input, std::string_view text) {
  IDsParameter parameter = MakeIDsParameter({.DN = "cn=before", .UniqueID = "u"}).value();
  const IDsParameter before = parameter;
  const platform::Error error =
      text.empty() ? json::Read(input, parameter) : json::Unmarshal(text, parameter);
  if (error) {
    ASSERT_EQ(parameter, before) << input.dump() << text;
    return;
  }
  ASSERT_FALSE(parameter.Validate());
  ASSERT_EQ(lib::dn::Normalize(parameter.DN.String()).value_or("(refused)"), parameter.DN.String());
}

TEST(HandlerReadersTest, SurviveGeneratedDocuments) {
  testing::RandomJson random(1102);
  for (int i = 0; i < 3'000; ++i) {
    ExpectReadOrUnchanged(random.Value(), {});
  }
}

TEST(HandlerReadersTest, SurviveMutatedTexts) {
  testing::RandomJson random(1103);
  const std::string text = R"({"dn":"CN=Smith\\, John+UID=js,OU=Sales","entryUUID":"e",)"
                           R"("primaryID":"p","uniqueID":"u","password":"x"})";
  for (int i = 0; i < 2'000; ++i) {
    ExpectReadOrUnchanged(nullptr, random.Mutate(text));
  }
}

}  // namespace
}  // namespace korva::server::api::handler
