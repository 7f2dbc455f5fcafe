#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bson/codec.h"
#include "platform/json/record.h"
#include "server/lib/rbac/access_control.h"
#include "server/lib/rbac/permission.h"
#include "server/lib/rbac/resource.h"
#include "server/lib/rbac/role.h"

namespace korva::server::lib::rbac {
namespace {

namespace bson = platform::bson;
namespace json = platform::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

Resource Made(std::string name, std::string pattern, std::string key = "allow") {
  platform::Result<Resource> resource = Resource::New(std::move(name), std::move(pattern), key);
  EXPECT_TRUE(resource) << resource.error().Text();
  return resource.value_or(Resource());
}

Permission Named(const std::string& name) { return {.Name = name, .Type = name, .Script = ""}; }

TEST(PermissionTest, GrantsTheMethodsOfItsType) {
  struct Case {
    std::string_view type;
    std::vector<std::string_view> granted;
  };
  const std::vector<Case> cases = {
      {"view", {"GET", "HEAD"}},
      {"edit", {"GET", "HEAD", "POST", "PUT", "PATCH"}},
      {"delete", {"DELETE"}},
      {"http-get", {"GET"}},
      {"http-post", {"POST"}},
      {"http-put", {"PUT"}},
      {"View", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const Permission permission = Named(std::string(c.type));
    for (std::string_view method :
         {"GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS", "get", ""}) {
      const bool expected = std::ranges::find(c.granted, method) != c.granted.end();
      EXPECT_EQ(permission.IsGranted(method), expected) << c.type << " " << method;
    }
  }
}

TEST(PermissionTest, JsonAndLogForms) {
  EXPECT_EQ(json::Marshal(Named("view")).value(), R"({"name":"view","type":"view"})");
  const Permission scripted{.Name = "custom", .Type = "script", .Script = "a<b"};
  EXPECT_EQ(json::Marshal(scripted).value(),
            R"({"name":"custom","type":"script","script":"a\u003cb"})");
  Permission read;
  ASSERT_FALSE(json::Unmarshal(R"({"name":"custom","type":"script","script":"a<b"})", read));
  EXPECT_EQ(read, scripted);

  EXPECT_EQ(Named("view").LogValue().Text(), "[name=view type=view]");
  EXPECT_EQ(scripted.LogValue().Text(), "[name=custom type=script script=a<b]");
  EXPECT_EQ(Permissions({Named("view"), Named("edit")}).LogValue().Text(), "[view edit]");
  EXPECT_EQ(Permissions().LogValue().Text(), "[]");
}

TEST(ResourceTest, APatternThatDoesNotCompileNamesTheResource) {
  platform::Result<Resource> resource = Resource::New("broken", "^(/p/x", "allow");
  ASSERT_FALSE(resource);
  EXPECT_EQ(resource.error().Text(),
            R"(failed to compile the pattern of the resource "broken": missing ): ^(/p/x)");
}

// Paths are bytes, matched exactly as written: the pattern's own anchors, case counting, and
// nothing decoded or normalised.
TEST(ResourceTest, MatchesPathsAsWritten) {
  using namespace std::string_literals;
  struct Case {
    std::string_view pattern;
    std::string path;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"^/p/ping$", "/p/ping", true},
      {"^/p/ping$", "/p/ping/", false},
      {"^/p/ping$", "/p/PING", false},
      {"^/p/ping$", "/p/ping\n", false},
      {"^/p/ping$", "/p/ping\0"s, false},
      {"^/p/ping$", "/x/p/ping", false},
      {"^/p/ping$", "/p/p%69ng", false},
      // Without "$" a pattern covers everything that begins with it.
      {"^/p/ldap/.*", "/p/ldap/../server/setting/x", true},
      {"^/p/ldap/.*", "/p/LDAP/x", false},
      {"^/p/ldap/.*", "/p/ldap%2fx", false},
      // "." takes every byte, so a pattern with "$" is not cut short by a line feed, a NUL or
      // a byte that is not UTF-8.
      {"^(/p/server/setting/.*)$", "/p/server/setting/a\nb", true},
      {"^(/p/server/setting/.*)$", "/p/server/setting/\xff", true},
      {"^(/p/server/setting/.*)$", "/p/server/setting/a\0b"s, true},
      {"^(/p/server/setting/.*)$", "/p/server/setting/%2e%2e/%2e%2e/user", true},
      {"^(/p/server/setting/.*)$", "/p/server/settings", false},
      {"^(/p/user|/p/user/.*)$", "/p/user/", true},
      {"^(/p/user|/p/user/.*)$", "/p/users", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Made("r", std::string(c.pattern)).Match(c.path), c.matches)
        << c.pattern << " on " << json::Marshal(c.path).value();
  }
  EXPECT_FALSE(Resource().Match("")) << "a resource without a pattern matches nothing";
}

TEST(ResourceTest, DecodingCompilesThePattern) {
  Resource resource;
  ASSERT_FALSE(resource.UnmarshalJSON(R"({"name":"me","pattern":"^/p/me$","key":"allow"})"));
  EXPECT_EQ(resource.Name(), "me");
  EXPECT_EQ(resource.Key(), "allow");
  EXPECT_TRUE(resource.Match("/p/me"));
  EXPECT_FALSE(resource.Match("/p/mine"));
  EXPECT_EQ(json::Marshal(resource).value(), R"({"name":"me","pattern":"^/p/me$","key":"allow"})");

  EXPECT_EQ(resource.UnmarshalJSON(R"({"name":"bad","pattern":"[","key":"allow"})").Text(),
            R"(failed to compile the pattern of the resource "bad": missing ]: [)");
  EXPECT_FALSE(resource.Match("[")) << "a pattern that did not compile matches nothing";
  EXPECT_THAT(resource.UnmarshalJSON(R"({"pattern":1})").Text(), HasSubstr("pattern"));

  const auto document = [](bson::Value pattern) {
    return bson::Encode(bson::Document{{{"name", std::string("histories")},
                                        {"pattern", std::move(pattern)},
                                        {"key", std::string("deny")}}})
        .value();
  };
  ASSERT_FALSE(resource.UnmarshalBSON(document(std::string("^/p/histories$"))));
  EXPECT_EQ(resource.Name(), "histories");
  EXPECT_EQ(resource.Key(), "deny");
  EXPECT_TRUE(resource.Match("/p/histories"));
  EXPECT_EQ(resource.UnmarshalBSON(document(std::int32_t{1})).Text(),
            R"(failed to unmarshal resource from bson: "pattern" should be a string)");
  EXPECT_FALSE(resource.Match("/p/histories"));
  EXPECT_THAT(resource.UnmarshalBSON(std::vector<std::uint8_t>{1, 2}).Text(),
              HasSubstr("failed to unmarshal resource from bson: "));
  EXPECT_EQ(resource.UnmarshalBSON(document(std::string("["))).Text(),
            "failed to unmarshal resource from bson: failed to compile the pattern of the "
            "resource \"histories\": missing ]: [");
  EXPECT_FALSE(resource.Match("[")) << "a pattern that did not compile matches nothing";

  EXPECT_EQ(Made("me", "^/p/me$").LogValue().Text(), "[name=me pattern=^/p/me$ key=allow]");
}

TEST(AccessControlTest, CopiesShareTheResourceAndDecodedOnesHaveTheirOwn) {
  const auto resource = std::make_shared<const Resource>(Made("history", "^/p/histories$"));
  const AccessControl original{
      .Name = "view-history", .Resource = resource, .Permissions = {Named("view")}};
  AccessControl copy = original;
  EXPECT_EQ(copy.Resource, resource);
  copy.Permissions.push_back(Named("edit"));
  EXPECT_EQ(original.Permissions.size(), 1U);

  const std::string text = json::Marshal(original).value();
  EXPECT_EQ(text,
            R"({"name":"view-history","resource":{"name":"history","pattern":"^/p/histories$",)"
            R"("key":"allow"},"permissions":[{"name":"view","type":"view"}]})");
  AccessControl decoded;
  ASSERT_FALSE(json::Unmarshal(text, decoded));
  ASSERT_NE(decoded.Resource, nullptr);
  EXPECT_NE(decoded.Resource, resource);
  EXPECT_TRUE(decoded.Resource->Match("/p/histories"));
  EXPECT_EQ(decoded.Permissions, original.Permissions);

  ASSERT_FALSE(json::Unmarshal(R"({"resource":null,"permissions":null})", decoded));
  EXPECT_EQ(decoded.Resource, nullptr);
  EXPECT_TRUE(decoded.Permissions.empty());
  EXPECT_EQ(json::Marshal(decoded).value(),
            R"({"name":"view-history","resource":null,"permissions":[]})");
}

TEST(RoleTest, NamesAndForms) {
  const auto resource = std::make_shared<const Resource>(Made("private", "^/p/.*"));
  const Role role{.Name = "reader",
                  .Scope = "account-auth",
                  .ACL = {{.Name = "view-private", .Resource = resource, .Permissions = {}},
                          {.Name = "edit-private", .Resource = resource, .Permissions = {}}}};
  EXPECT_THAT(role.ACL.Names(), ElementsAre("view-private", "edit-private"));
  EXPECT_EQ(role.LogValue().Text(),
            "[name=reader scope=account-auth acl=[view-private edit-private]]");
  EXPECT_THAT(json::Marshal(role).value(),
              ::testing::StartsWith(R"({"name":"reader","scope":"account-auth","acl":[{"name")"));

  Role decoded;
  ASSERT_FALSE(json::Unmarshal(json::Marshal(role).value(), decoded));
  EXPECT_EQ(decoded.ACL.Names(), role.ACL.Names());
  EXPECT_TRUE(decoded.ACL[1].Resource->Match("/p/anything"));
}

}  // namespace
}  // namespace korva::server::lib::rbac
