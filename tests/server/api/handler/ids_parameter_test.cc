/*
 * Checks how the identifying part of a request is built from IDs, written as JSON and read back.
 * Building goes through MakeIDsParameter and reading through json::Unmarshal. Both normalise the
 * dn first and then require at least one identifier, so their validation errors end in the same
 * text, kRequired. Embedding and Membership are small records that put the part inside a larger
 * body, once with its keys spread into the outer object and once nested under keys of its own.
 */
#include "server/api/handler/ids_parameter.h"

#include <gtest/gtest.h>

#include <string>

namespace korva::server::api::handler {
namespace {

namespace json = platform::json;
using core::entry::IDs;
using core::entry::Type;

constexpr std::string_view kRequired = R"(required "dn", "entryUUID", "primaryID" or "uniqueID")";

TEST(MakeIDsParameterTest, NormalisesTheNameAndKeepsTheOtherIdentifiersAsGiven) {
  // Type and ID have no place in the written form. The dn loses the blanks around its separators
  // and gets lower-case attribute types, while its values keep their case; the blanks in " e "
  // survive because the other identifiers are copied untouched.
  const IDsParameter parameter = MakeIDsParameter(IDs{.Type = Type::User(),
                                                      .ID = "internal",
                                                      .DN = " CN=A , DC=B ",
                                                      .EntryUUID = " e ",
                                                      .PrimaryID = "P",
                                                      .UniqueID = "u"})
                                     .value();
  EXPECT_EQ(json::Marshal(parameter).value(),
            R"({"dn":"cn=A,dc=B","entryUUID":" e ","primaryID":"P","uniqueID":"u"})");

  const IDsParameter primary_only = MakeIDsParameter(IDs{.PrimaryID = "p"}).value();
  EXPECT_EQ(json::Marshal(primary_only).value(),
            R"({"dn":"","entryUUID":"","primaryID":"p","uniqueID":""})");
}

TEST(MakeIDsParameterTest, RefusesToMakeAHalfMadeParameter) {
  // Type and ID alone do not identify an entry here, so this fails just as an empty IDs would.
  EXPECT_EQ(MakeIDsParameter(IDs{.Type = Type::User(), .ID = "internal"}).error().Text(),
            fmt::format("failed to validate: {}", kRequired));
  EXPECT_EQ(MakeIDsParameter(IDs{.DN = " \t "}).error().Text(),
            fmt::format("failed to validate: {}", kRequired))
      << "a name of white space counts as none";
  // A usable EntryUUID does not rescue a broken dn: the comma promises another pair, and the dn is
  // parsed before the identifiers are checked.
  EXPECT_EQ(MakeIDsParameter(IDs{.DN = "cn=a,", .EntryUUID = "e"}).error().Text(),
            "failed to make dn parameter: DN ended with incomplete type, value pair");

  const platform::Error cause = MakeIDsParameter(IDs{}).error();
  EXPECT_EQ(MakeIDsRequest(IDs{}).error().Text(), cause.Text());
  EXPECT_EQ(MakeIDsRequest(IDs{.DN = "cn=a"}).value(),
            IDsRequest{.IDs = MakeIDsParameter(IDs{.DN = "cn=a"}).value()});
  EXPECT_EQ(json::Marshal(MakeIDsRequest(IDs{.UniqueID = "u"}).value()).value(),
            R"({"dn":"","entryUUID":"","primaryID":"","uniqueID":"u"})");
}

// A request that embeds the identifying part, as the password and exclusion requests do, and
// one that holds two of them, as the membership request does.
struct Embedding {
  IDsParameter IDs;
  std::string Password;
  static constexpr auto JsonFields() {
    // Embed writes the four identifier keys straight into this object, whereas Member in the next
    // record nests them under a key.
    return std::tuple{json::Embed(&Embedding::IDs), json::Member("password", &Embedding::Password)};
  }
};
struct Membership {
  IDsParameter Group;
  IDsParameter Member;
  static constexpr auto JsonFields() {
    return std::tuple{json::Member("group", &Membership::Group),
                      json::Member("member", &Membership::Member)};
  }
};

TEST(IDsParameterTest, EmbeddedItWritesItsKeysFirstInPlace) {
  const Embedding body{.IDs = MakeIDsParameter(IDs{.DN = "CN=X"}).value(), .Password = "pw"};
  EXPECT_EQ(json::Marshal(body).value(),
            R"({"dn":"cn=X","entryUUID":"","primaryID":"","uniqueID":"","password":"pw"})");
  const Membership membership{.Group = MakeIDsParameter(IDs{.DN = "cn=g"}).value(),
                              .Member = MakeIDsParameter(IDs{.EntryUUID = "m"}).value()};
  EXPECT_EQ(json::Marshal(membership).value(),
            R"({"group":{"dn":"cn=g","entryUUID":"","primaryID":"","uniqueID":""},)"
            R"("member":{"dn":"","entryUUID":"m","primaryID":"","uniqueID":""}})");
}

TEST(IDsParameterTest, TheServersReaderNormalisesAndValidates) {
  IDsRequest request;
  // Unmarshal returns an error that tests true on failure, so ASSERT_FALSE means the read
  // succeeded. "DN" matches the dn key despite its case, and "extra" is skipped.
  ASSERT_FALSE(
      json::Unmarshal(R"({"DN":"UID=js , OU=People","extra":[1],"primaryID":"p"})", request));
  EXPECT_EQ(request.IDs.DN.String(), "uid=js,ou=People");
  EXPECT_EQ(request.IDs.PrimaryID, "p");
  EXPECT_FALSE(request.Validate());

  struct Case {
    std::string body;
    std::string message;
  };
  // null reads like an empty object and fails only at validation, while an array is refused for
  // its type.
  const std::vector<Case> cases = {
      {R"({"dn":5})", "failed to unmarshal ids request: dn should be a string"},
      {R"({"dn":"cn"})",
       "failed to unmarshal ids request: DN ended with incomplete type, value pair"},
      {R"({"dn":"cn=a","uniqueID":7})",
       R"(failed to unmarshal ids request: json: cannot unmarshal number into field "uniqueID" of type string)"},
      {"[]",
       "failed to unmarshal ids request: json: cannot unmarshal array into value of type object"},
      {"null", fmt::format("failed to validate: {}", kRequired)},
      {"{}", fmt::format("failed to validate: {}", kRequired)},
      {R"({"dn":"   ","entryUUID":""})", fmt::format("failed to validate: {}", kRequired)},
  };
  for (const Case& c : cases) {
    IDsParameter parameter;
    EXPECT_EQ(json::Unmarshal(c.body, parameter).Text(), c.message) << c.body;
    // In {"dn":"cn=a","uniqueID":7} the dn is good, yet it must not be stored once the later key
    // fails.
    EXPECT_EQ(parameter, IDsParameter()) << "nothing half read: " << c.body;
  }

  Membership membership;
  // A member that is present but empty is validated and refused. The next read leaves the key out,
  // so no identifiers are demanded for it.
  EXPECT_EQ(json::Unmarshal(R"({"group":{"dn":"cn=g"},"member":{}})", membership).Text(),
            fmt::format("failed to validate: {}", kRequired));
  ASSERT_FALSE(json::Unmarshal(R"({"group":{"dn":"CN=G"}})", membership));
  EXPECT_EQ(membership.Group.DN.String(), "cn=G");
}

}  // namespace
}  // namespace korva::server::api::handler
