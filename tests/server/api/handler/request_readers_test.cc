// The request readers fed with generated and mutated input: whatever arrives, a reader either
// refuses it and leaves its record as it was, or holds a record that keeps the reader's rules;
// none crashes.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "platform/json/record.h"
#include "server/api/handler/alias_request.h"
#include "server/api/handler/csv_request.h"
#include "server/api/handler/entry_request.h"
#include "server/api/handler/exclusion_request.h"
#include "server/api/handler/list_request.h"
#include "server/api/handler/member_request.h"
#include "server/api/handler/password_request.h"
#include "server/lib/dn/dn.h"
#include "server/lib/text/unicode.h"
#include "tests/server/support/random_json.h"

namespace korva::server::api::handler {
namespace {

namespace json = platform::json;

// The size is written out and must follow the list: too small does not compile, too large adds
// empty keys. "Password" and "LIMIT" repeat earlier keys in another case, so one object can hold
// two spellings of the same key.
constexpr std::array<std::string_view, 24> kRequestKeys = {
    "dn",         "entryUUID",  "primaryID",
    "uniqueID",   "password",   "updatedAt",
    "exclusion",  "attributes", "operationalAttributes",
    "force",      "merge",      "extra",
    "group",      "member",     "aliasAttribute",
    "aliasValue", "skip",       "limit",
    "sort",       "query",      "csvID",
    "format",     "Password",   "LIMIT"};

class RequestInput {
 public:
  explicit RequestInput(std::uint32_t seed) : random_(seed) {}

  // An object of request keys, mostly; now and then any value at all.
  json::Document Body() {
    if (random_.Pick(8) == 0) {
      return random_.Value();
    }
    json::Document body = json::Document::object();
    // At most six keys are drawn. A key drawn twice overwrites its first value, so the object can
    // end up smaller than the count.
    for (int n = random_.Pick(7); n > 0; --n) {
      const std::string_view key = kRequestKeys[static_cast<std::size_t>(
          random_.Pick(static_cast<int>(kRequestKeys.size())))];
      // One value in four is another body. With even picks a body holds three keys on average and
      // is an object seven times in eight, so it nests about 0.66 further bodies; staying below
      // one is what lets the recursion end. Raising the odds or the key count can break that.
      body[std::string(key)] = random_.Pick(4) == 0 ? Body() : random_.Value(2);
    }
    return body;
  }

  std::string Mutate(std::string text) { return random_.Mutate(std::move(text)); }

 private:
  testing::RandomJson random_;
};

// Normalising an already normalised dn must change nothing. A dn that Normalize refuses is
// compared with "(refused)" and so fails the check.
bool IsNormalised(const DNParameter& dn) {
  return lib::dn::Normalize(dn.String()).value_or("(refused)") == dn.String();
}

// Reads `input` (a document, or the text when one is given) into a copy of `seed`; a refusal
// must leave the copy equal to the seed, an acceptance must pass `holds`.
template <typename R, typename Check>
void ExpectReadOrUnchanged(const R& seed, const json::Document& input, std::string_view text,
                           Check holds) {
  R record = seed;
  // An empty text selects the document. If a mutation empties the text, the null document passed
  // beside it is read instead.
  const platform::Error error =
      text.empty() ? json::Read(input, record) : json::Unmarshal(text, record);
  if (error) {
    // A fatal assertion leaves only this helper, so the caller carries on with the next request
    // type.
    ASSERT_TRUE(record == seed) << input.dump() << text;
    return;
  }
  ASSERT_TRUE(holds(record)) << input.dump() << text;
}

void ReadEveryRequest(const json::Document& input, std::string_view text) {
  // The seeds hold values other than the defaults, so a refused read that clears the record is
  // noticed as well as one that half fills it.
  const IDsParameter ids = MakeIDsParameter({.DN = "cn=seed", .UniqueID = "u"}).value();
  ExpectReadOrUnchanged(PasswordRequest{.IDs = ids, .Password = "p"}, input, text,
                        [](const PasswordRequest& r) {
                          // The seed has no UpdatedAt, so a time that is not zero shows that the
                          // reader filled it in.
                          return !r.Validate() && IsNormalised(r.IDs.DN) && !r.UpdatedAt.IsZero();
                        });
  ExpectReadOrUnchanged(
      ExclusionRequest{.IDs = ids, .Exclusion = true}, input, text,
      [](const ExclusionRequest& r) { return !r.Validate() && IsNormalised(r.IDs.DN); });
  // An entry may lack a dn, so there is no Validate here. The reader must still leave a map, even
  // an empty one, with lower-case names.
  ExpectReadOrUnchanged(EntryRequest{.Force = true}, input, text, [](const EntryRequest& r) {
    for (const auto& [name, values] : r.Attributes.Entries()) {
      if (lib::text::ToLower(name) != name) {
        return false;
      }
    }
    return r.Attributes.HasMap() && IsNormalised(r.DN) && !r.UpdatedAt.IsZero();
  });
  ExpectReadOrUnchanged(AliasRequest{.AliasAttribute = "cn"}, input, text,
                        [](const AliasRequest& r) {
                          return lib::text::ToLower(r.AliasAttribute) == r.AliasAttribute;
                        });
  ExpectReadOrUnchanged(ResponseFormat("csv"), input, text, [](const ResponseFormat& r) {
    return r.String() == "json" || r.String() == "csv";
  });

  // The records without hooks of their own only need to survive.
  MemberRequest member;
  // Refusal and acceptance are both fine here, so the result is dropped on purpose.
  static_cast<void>(text.empty() ? json::Read(input, member) : json::Unmarshal(text, member));
  ListRequest list;
  if (!(text.empty() ? json::Read(input, list) : json::Unmarshal(text, list))) {
    // Zero is a legal limit in this check because an absent key leaves the default 0, although a
    // limit of 0 in the body is read as 10.
    ASSERT_GE(list.Skip.Value(), 0);
    ASSERT_GE(list.Limit.Value(), 0);
    ASSERT_LE(list.Limit.Value(), LimitParameter::kMaximum);
  }
  CSVPasswordsRequest passwords;
  static_cast<void>(text.empty() ? json::Read(input, passwords) : json::Unmarshal(text, passwords));
}

TEST(RequestReadersTest, SurviveGeneratedDocuments) {
  RequestInput random(1103);
  for (int i = 0; i < 800; ++i) {
    ReadEveryRequest(random.Body(), {});
  }
}

TEST(RequestReadersTest, SurviveMutatedTexts) {
  RequestInput random(1104);
  // Each text suits some of the requests, but every mutation goes to all the readers, so each also
  // meets keys meant for others. The third text starts with a skip and a limit that are out of
  // bounds.
  const std::string texts[] = {
      R"({"dn":"CN=Smith\\, John+UID=js,OU=Sales","entryUUID":"e","password":"pw",)"
      R"("updatedAt":"2024-01-02T03:04:05.5+09:00","exclusion":false})",
      R"({"dn":"cn=a","attributes":{"CN":["a","b"],"Mail":[]},"operationalAttributes":)"
      R"({"entryUUID":"e","createTimestamp":"2024-01-02T03:04:05Z"},"force":true})",
      R"({"skip":-5,"limit":501,"sort":{"key":"dn","direction":"asc"},"query":{"or":[{"dn":"cn=a"}]}})",
      R"({"aliasAttribute":"Mail","aliasValue":"x","group":{"dn":"cn=g"},"member":{"primaryID":"m"}})",
  };
  for (int i = 0; i < 300; ++i) {
    for (const std::string& text : texts) {
      ReadEveryRequest(nullptr, random.Mutate(text));
    }
  }
}

}  // namespace
}  // namespace korva::server::api::handler
