/*
 * Exercises the helpers that take a role or a segment out of a request path, test a query for
 * permitted values, and read a request body while leaving it readable. The path and query tests
 * are tables of literal inputs, with each failure labelled by its path or query. The body tests
 * pass an owning pointer to ReadAndReplaceStream and then check both the bytes and the pointer,
 * because the function may swap the stream behind it. Drain and FailingStream serve them as reader
 * and broken source.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/server_request.h"
#include "platform/json/record.h"
#include "server/api/role/roleutil/fixed_list.h"
#include "server/api/role/roleutil/path.h"
#include "server/api/role/roleutil/query_value.h"
#include "server/api/role/roleutil/request_body.h"
#include "server/startup.h"
#include "tests/support/captured_log.h"

namespace korva::server::api::role::roleutil {
namespace {

using platform::http::BodyStream;
using platform::http::BytesStream;

// Everything a body yields, or the error that ended it.
platform::Result<std::string> Drain(BodyStream& body) {
  std::string bytes;
  // A buffer this small makes even short bodies take several reads: ten bytes arrive as 7 and 3
  // from a stream that fills it, then a 0 ends the loop.
  std::array<char, 7> chunk{};
  for (;;) {
    platform::Result<std::size_t> count = body.Read(chunk);
    if (!count) {
      // Bytes gathered before the failure are dropped, so the caller gets either the whole body or
      // the error.
      return platform::Fail(count.error());
    }
    if (*count == 0) {
      return bytes;
    }
    bytes.append(chunk.data(), *count);
  }
}

// Yields `bytes`, then fails.
class FailingStream final : public BodyStream {
 public:
  explicit FailingStream(std::string bytes) : bytes_(std::move(bytes)) {}
  platform::Result<std::size_t> Read(std::span<char> buffer) override {
    // The check comes before the copy, so the error arrives on the read after the last byte; five
    // bytes read through a larger buffer give 5, then the failure.
    if (bytes_.empty()) {
      return platform::Fail(platform::Error::New("connection reset by peer"));
    }
    const std::size_t count = std::min(buffer.size(), bytes_.size());
    std::copy_n(bytes_.data(), count, buffer.data());
    bytes_.erase(0, count);
    return count;
  }

 private:
  std::string bytes_;
};

// The whole path must fit, or both fields are empty. "role" and "roles" are equal, a closing
// "/raw" is dropped, yet "raw" directly after the kind is the name itself. Escapes stay undecoded,
// so "a%2fb" is one segment.
TEST(RoleUtilTest, GetRoleNameTakesTheKindAndOneSegment) {
  struct Case {
    std::string_view path;
    std::string_view kind;
    std::string_view name;
  };
  for (const Case& c : std::vector<Case>{
           {"/p/role/system/ldap-user", "system", "ldap-user"},
           {"/p/roles/custom/helpdesk", "custom", "helpdesk"},
           {"/p/role/custom/helpdesk/raw", "custom", "helpdesk"},
           {"/p/role/custom/raw", "custom", "raw"},
           {"/p/role/custom/a%2fb", "custom", "a%2fb"},
           {"/p/role/custom/..", "custom", ".."},
           {"/p/role/custom/a/b", "", ""},
           {"/p/role/custom/", "", ""},
           {"/p/role/custom", "", ""},
           {"/p/role/Custom/x", "", ""},
           {"/p/rolesx/custom/x", "", ""},
           {"/x/p/role/custom/x", "", ""},
           {"/p/role/custom/x/raw/", "", ""},
       }) {
    const RoleInPath role = GetRoleName(c.path);
    EXPECT_EQ(role.kind, c.kind) << c.path;
    EXPECT_EQ(role.name, c.name) << c.path;
  }
}

// A slash closing the prefix is optional, but the prefix must end at a segment boundary, so
// "/p/accounts/bob" has no part. An empty segment gives "", which differs from nullopt, the answer
// when no slash follows the prefix.
TEST(RoleUtilTest, GetPartInPathTakesTheSegmentAfterThePrefix) {
  struct Case {
    std::string_view path;
    std::string_view prefix;
    std::optional<std::string_view> part;
  };
  for (const Case& c : std::vector<Case>{
           {"/p/account/bob/password", "/p/account", "bob"},
           {"/p/account/bob/password", "/p/account/", "bob"},
           {"/p/account/", "/p/account/", ""},
           {"/p/account//bob", "/p/account", ""},
           {"/p/accounts/bob", "/p/account", std::nullopt},
           {"/p/account", "/p/account", std::nullopt},
           {"/bob", "", "bob"},
           {"bob", "", std::nullopt},
       }) {
    EXPECT_EQ(GetPartInPath(c.path, c.prefix), c.part) << c.path << " after " << c.prefix;
  }
}

TEST(RoleUtilTest, HasValueInQueryKeepsTheKeyToAllowedValues) {
  server::StartUp();
  const auto allowed = List("Auth", "CSVResult");
  struct Case {
    std::string_view query;
    bool kept;
    std::vector<std::string> warnings = {};
  };
  // Under "or", each object alternative must itself hold an allowed value, while strings and
  // numbers in the list are passed over and an empty list fails. Outside such a list, a number,
  // boolean or null costs one warning each without changing the result.
  for (const Case& c : std::vector<Case>{
           {R"({"type":"Auth"})", true},
           {R"({"type":"Other"})", false},
           {R"({"type":"auth"})", false},
           {R"({})", false},
           {R"({"result":"Failed"})", false},
           {R"({"type":{"in":["Auth"]}})", false},
           {R"({"detail":{"type":"Other"},"type":"Auth"})", true},
           {R"({"or":[{"type":"Auth"},{"type":"CSVResult"}]})", true},
           {R"({"or":[{"type":"Auth"},{"result":"Failed"}]})", false},
           {R"({"or":[{"type":"Auth"},"Other",3]})", true},
           {R"({"or":[]})", false},
           {R"({"or":[{"or":[{"type":"Auth"}]}]})", true},
           {R"({"type":"Auth","limit":5})", true, {"ignore looking the value"}},
           {R"({"type":"Auth","flag":true,"none":null})",
            true,
            {"ignore looking the value", "ignore looking the value"}},
       }) {
    // A fresh capture for each case keeps the warnings of earlier queries out of the comparison.
    const support::CapturedLog log;
    const auto document = platform::json::Parse(c.query).value();
    const lib::query::Value query = lib::query::Value::FromJSON(document).value();
    EXPECT_EQ(HasValueInQuery(*query.Get<lib::query::Map>(), "type", allowed), c.kept) << c.query;
    EXPECT_EQ(log.Messages("WARN"), c.warnings) << c.query;
  }
  const support::CapturedLog log;
  const auto document = platform::json::Parse(R"({"type":"Auth","limit":5})").value();
  // The temporary value lives until the end of this full expression, so the map pointer taken from
  // it stays valid during the call.
  static_cast<void>(HasValueInQuery(
      *lib::query::Value::FromJSON(document).value().Get<lib::query::Map>(), "type", allowed));
  const platform::json::Document line = log.Find("ignore looking the value");
  EXPECT_EQ(line["value"], 5);
  EXPECT_EQ(line["type"], "float64");
}

TEST(RoleUtilTest, ReadAndReplaceStreamPutsBackTheSameBytes) {
  // The third body is exactly kMaxBodyBytes long, which shows that the bound is inclusive.
  for (const std::string& bytes :
       {std::string(), std::string(R"({"dn":"a"})"), std::string(kMaxBodyBytes, 'x')}) {
    std::unique_ptr<BodyStream> body = std::make_unique<BytesStream>(bytes);
    // Kept for comparing addresses only; the stream it points to may be gone after the
    // replacement.
    const BodyStream* original = body.get();
    EXPECT_EQ(ReadAndReplaceStream(body).value(), bytes);
    EXPECT_NE(body.get(), original);
    EXPECT_EQ(Drain(*body).value(), bytes);
    // The replacement can be read and replaced again.
    EXPECT_EQ(ReadAndReplaceStream(body).value(), "");
  }
  // A null body counts as empty, and the call leaves a real stream in its place.
  std::unique_ptr<BodyStream> none;
  EXPECT_EQ(ReadAndReplaceStream(none).value(), "");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(Drain(*none).value(), "");
}

TEST(RoleUtilTest, ReadAndReplaceStreamRefusesWhatItCannotHold) {
  // A body past the bound is refused, and the request keeps every byte of it.
  const std::string large = std::string(kMaxBodyBytes, 'x') + "yz";
  // The "yz" ending differs from the filler, so the comparison after Drain would show bytes lost
  // or reordered while the excess was being detected.
  std::unique_ptr<BodyStream> body = std::make_unique<BytesStream>(large);
  platform::Result<std::string> read = ReadAndReplaceStream(body);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Text(), "the request body is larger than 1048576 bytes");
  EXPECT_EQ(Drain(*body).value(), large);

  // A body that fails stays where it was, and the cause is not kept.
  body = std::make_unique<FailingStream>("{\"dn\"");
  const BodyStream* failing = body.get();
  read = ReadAndReplaceStream(body);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Text(), "failed to read original stream");
  EXPECT_FALSE(read.error().Cause());
  EXPECT_EQ(body.get(), failing);
}

}  // namespace
}  // namespace korva::server::api::role::roleutil
