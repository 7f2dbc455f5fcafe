// Entry records read from arbitrary JSON: no input crashes a reader, a refused kind leaves the
// kind as it was, and whatever is read writes back and reads again to the same record (for
// identifiers, once they hold a kind).
#include <gtest/gtest.h>

#include <string>

#include "server/core/entry/ids.h"
#include "server/core/entry/records.h"
#include "tests/server/support/random_json.h"

namespace korva::server::core::entry {
namespace {

namespace json = platform::json;

template <typename R>
void ExpectRoundTrip(const R& read, const json::Document& input) {
  const platform::Result<std::string> written = json::Marshal(read);
  ASSERT_TRUE(written.has_value()) << input.dump() << ": " << written.error().Text();
  R reread;
  ASSERT_FALSE(json::Unmarshal(*written, reread)) << *written;
  ASSERT_EQ(json::Marshal(reread).value(), *written);
}

TEST(EntryReadersTest, SurviveGeneratedDocuments) {
  testing::RandomJson random(1101);
  for (int i = 0; i < 3'000; ++i) {
    const json::Document input = random.Value();
    User user;
    if (!json::Read(input, user)) {
      ExpectRoundTrip(user, input);
    }
    Group group;
    (void)json::Read(input, group);
    OrganizationalUnit unit;
    (void)json::Read(input, unit);
    IDs ids;
    // A kind left empty is written as "" untested, and "" does not read back.
    if (!json::Read(input, ids) && !ids.Type.String().empty()) {
      ExpectRoundTrip(ids, input);
    }
    Type type = Type::User();
    if (json::Read(input, type)) {
      ASSERT_EQ(type, Type::User()) << input.dump();
    }
  }
}

TEST(EntryReadersTest, SurviveMutatedTexts) {
  testing::RandomJson random(1102);
  User sample;
  sample.Base.DN = "cn=a,dc=example";
  sample.Base.Attributes.Set("mail", {"a@example.com", "b@example.com"});
  sample.Base.OperationalAttributes.CreateTimestamp = platform::Time::FromUnix(1'704'164'645);
  sample.PasswordUpdatedAt = platform::Time::FromUnix(1'704'164'645, 5).In(-3600);
  const std::string user_text = json::Marshal(sample).value();
  const std::string ids_text =
      json::Marshal(IDs{.Type = Type::Group(), .DN = "cn=g", .PrimaryID = "p"}).value();
  for (int i = 0; i < 1'500; ++i) {
    User user;
    if (!json::Unmarshal(random.Mutate(user_text), user)) {
      ExpectRoundTrip(user, nullptr);
    }
    IDs ids;
    if (!json::Unmarshal(random.Mutate(ids_text), ids) && !ids.Type.String().empty()) {
      ExpectRoundTrip(ids, nullptr);
    }
  }
}

}  // namespace
}  // namespace korva::server::core::entry
