/*
 * Runs the named authorization rules of roleutil against a table of requests and checks the
 * decision, the Error lines and that the body can still be read in full. Cases() supplies the
 * rows; the first test builds a request and a rule context for each, lets the row change that
 * context, then calls the rule. RoleStore stands behind the rules that look up a custom role. The
 * second test keeps one request, swaps its body between calls and checks the values that are
 * logged. The fixture calls StartUp before each test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/server_request.h"
#include "platform/json/record.h"
#include "server/api/role/roleutil/authorize_funcs.h"
#include "server/api/role/roleutil/request_body.h"
#include "server/core/role/store.h"
#include "server/internal/constant/context_key.h"
#include "server/startup.h"
#include "tests/support/captured_log.h"

namespace korva::server::api::role {
namespace {

namespace constant = internal::constant;
using core::role::Entity;
using platform::http::BodyStream;
using platform::http::BytesStream;
using platform::http::ServerRequest;

// The rule for the caller's own entry compares this text exactly. The table expects a refusal for
// "UID=bob,..." and for the same name with a space after each comma, though LDAP takes these
// spellings as one name.
constexpr std::string_view kCallerDN = "uid=bob,ou=people,dc=example,dc=com";

// A store of custom roles that answers look-ups from a fixed set and fails for "broken".
class RoleStore final : public core::role::EntityStore {
 public:
  std::string Collection() const override { return "roles"; }
  // Operations that the table does not need return an error instead of an empty success, so a rule
  // that starts to write or list through the store gets a failure here.
  platform::Error CommitTransaction(core::role::Transaction&) override { return Unsupported(); }
  platform::Error Delete(const platform::Context&, std::string_view) override {
    return Unsupported();
  }
  // Has three outcomes: a copy of the role, a failed look-up, or an error for an unknown name.
  // Names are compared with their case. For DELETE under "system-ldap-auth-custom-role" the table
  // grants "helpdesk" and refuses "operators", "nobody" and "broken".
  platform::Result<Entity> FindByID(const platform::Context&, std::string_view name) override {
    // This comes before the search so that a store that cannot answer is told apart from a role
    // that does not exist. The rules must refuse in both cases, and the table expects no Error
    // line for either.
    if (name == "broken") {
      return platform::Fail(platform::Error::New("server selection timeout"));
    }
    for (const Entity& role : roles_) {
      if (role.Name == name) {
        return role;
      }
    }
    return platform::Fail(platform::Error::New("mongo: no documents in result"));
  }
  platform::Result<std::vector<Entity>> GetList(const platform::Context&, std::int64_t,
                                                std::int64_t, const core::query::Query&,
                                                const core::sort::Option&) override {
    return platform::Fail(Unsupported());
  }
  // Iter has no result through which to report an error, so it yields nothing and a caller would
  // see an empty collection.
  void Iter(const platform::Context&, const core::query::Query&,
            const std::optional<core::sort::Option>&, const Yield&) override {}
  platform::Error Save(const platform::Context&, const Entity&) override { return Unsupported(); }
  platform::Result<core::role::StartedTransaction> StartTransaction(
      const platform::Context&) override {
    return platform::Fail(Unsupported());
  }

 private:
  static platform::Error Unsupported() { return platform::Error::New("not in this test"); }

  // The two roles differ in both Scope and Inherit, so a row that grants one and refuses the other
  // does not show which of these members decided.
  std::vector<Entity> roles_ = {
      {.Name = "helpdesk", .Scope = "ldap-auth", .Inherit = "ldap-user"},
      {.Name = "operators", .Scope = "account-auth", .Inherit = "system-user"},
  };
};

// Yields nothing but a failure.
class FailingStream final : public BodyStream {
 public:
  // Fails on the first read, before a single byte is delivered, so the rule has nothing to decode
  // and must report a read failure.
  platform::Result<std::size_t> Read(std::span<char>) override {
    return platform::Fail(platform::Error::New("connection reset by peer"));
  }
};

// Everything a body yields.
std::string Drain(BodyStream& body) {
  std::string bytes;
  std::array<char, 4096> chunk{};
  // A count of zero marks the end of the stream. A short read does not, so the loop goes on after
  // a partly filled chunk. Read's result is taken without a check, which limits this helper to
  // streams that are expected to succeed.
  while (true) {
    const std::size_t count = body.Read(chunk).value();
    if (count == 0) {
      return bytes;
    }
    // Only the first `count` bytes belong to this read; the rest of the chunk may still hold bytes
    // of the one before.
    bytes.append(chunk.data(), count);
  }
}

// One row of the table. The rows are filled by position, so the order of the fields is part of the
// table: a new field belongs at the end with a default, or the rows need editing. A row that lists
// errors but changes nothing passes {} for `change`.
struct Case {
  // Views are enough for these three because the rows give them as literals. The body owns its
  // text, since some rows join theirs at run time.
  std::string_view rule;
  std::string_view method;
  std::string_view path;
  // The request body; none for a request without one.
  std::optional<std::string> body;
  // A refusal need not be logged: many rows expect false together with an empty `errors` list.
  bool granted;
  // Changes the caller's rule context into the one of the case; false for a request context
  // without one.
  std::function<bool(constant::RuleContext&)> change = {};
  // The Error lines the rule writes.
  std::vector<std::string> errors = {};
};

// The rule context with its member `key` taken away, or holding a value of another kind.
std::function<bool(constant::RuleContext&)> Without(std::string key) {
  // The key has to be one that the test puts in, since erase returns 1 only then. With an unknown
  // key the result is false, which the test reads as "no rule context at all" and so runs a
  // different case from the one the row names. The key is captured by copy because the function
  // outlives this call.
  return [key](constant::RuleContext& context) { return context.erase(key) == 1; };
}
std::function<bool(constant::RuleContext&)> WrongKind(std::string key) {
  return [key](constant::RuleContext& context) {
    // The test's context holds strings, a request pointer and a map but no int, so 7 is of the
    // wrong kind whichever member is named.
    context[key] = 7;
    return true;
  };
}
// Replaces the whole "colAndView" map by one that holds just the given store. The rows pass a
// string, which has the wrong type, and an empty pointer of the right type, so a rule has to check
// for null as well as for the type.
std::function<bool(constant::RuleContext&)> StoreAs(std::any store) {
  return [store](constant::RuleContext& context) {
    context["colAndView"] = constant::AnyMap{{"customRole", store}};
    return true;
  };
}
// A plain function that converts to the type of Case::change, so rows can name it like a constant.
// Rows that use it and are still granted, such as POST /p/account/logout, show that the rule
// answers from path and method without needing the caller's values.
bool kNoRuleContext(constant::RuleContext&) { return false; }

// These texts are compared as whole messages. The first stands for a body that could not be read,
// the second for one that was read but did not decode to what the rule needs, which includes the
// legal JSON text null.
constexpr std::string_view kReadFailure = "failed to read request body";
constexpr std::string_view kDecodeFailure = "failed to unmarshal request body";
constexpr std::string_view kRoleChange = "not allow updating role";

// Within a rule, many refused rows differ from a granted one in a single point, so a failing row
// tells what the rule stopped checking. Paths and methods are compared with their case and to
// their end: /p/account/bob is granted, /p/account/Bob and /p/account/bob%2falice are not, "PUT"
// passes where "put" fails, and a trailing slash turns a granted DELETE into a refusal. JSON
// members are the other way round: {"roleName":"","RoleName":"system-admin"} is refused, so a
// second spelling of a member has to count against the request.
std::vector<Case> Cases() {
  // A string_view cannot be added to a literal with +, so the rows join this copy.
  const std::string dn(kCallerDN);
  // Gives {"dn":"uid=bob,ou=people,dc=example,dc=com"}. The name holds no quotes or backslashes,
  // so it needs no JSON escaping.
  const std::string own_entry = R"({"dn":")" + dn + R"("})";
  // "detail.dn" is one member whose name contains a dot, not a nested object. The rule needs both
  // members: the rows that leave out detail.dn, use "account" as authType or give the name as
  // {"eq":...} are refused.
  const std::string own_history =
      R"({"query":{"detail.authType":"ldap","detail.dn":")" + dn + R"("}})";
  // Leading spaces are legal in JSON, so the content equals the granted own_entry and the size
  // alone causes the refusal. The text is 44 bytes over the limit, the length of own_entry, and
  // the row expects the read failure, not the decode failure. The drain check applies here too:
  // bytes taken before the rule gave up must come back ahead of the unread rest.
  const std::string large = std::string(roleutil::kMaxBodyBytes, ' ') + own_entry;
  // For the caller's own attributes, roleName may be absent, empty or equal to the caller's
  // "ldap-minimum"; null, 5 and "system-admin" are refused and logged as a role change. For
  // histories each branch of an "or" has to name a permitted type: Auth with CSVResult passes,
  // while Auth with {"result":"Failed"} does not, because that second branch would list other
  // types too. Rules decode a body only where they need it, so a password change with the broken
  // body "{" is still granted.
  return {
      // "system-account-minimum": the caller's own account, never its role.
      {"system-account-minimum", "POST", "/p/account/logout", std::nullopt, true, kNoRuleContext},
      {"system-account-minimum", "GET", "/p/account/logout", std::nullopt, false},
      {"system-account-minimum", "DELETE", "/p/account/bob", std::nullopt, false},
      {"system-account-minimum", "DELETE", "/p/account/logout", std::nullopt, false},
      {"system-account-minimum", "GET", "/p/account", std::nullopt, false},
      {"system-account-minimum", "GET", "/p/accounts/bob", std::nullopt, false},
      {"system-account-minimum", "GET", "/p/account/bob", std::nullopt, true},
      {"system-account-minimum", "GET", "/p/account/alice", std::nullopt, false},
      {"system-account-minimum", "GET", "/p/account/Bob", std::nullopt, false},
      {"system-account-minimum", "GET", "/p/account/bob%2falice", std::nullopt, false},
      {"system-account-minimum", "PUT", "/p/account/bob/password", "{", true},
      {"system-account-minimum", "PUT", "/p/account/bob/attribute", R"({"roleName":""})", true},
      {"system-account-minimum", "PUT", "/p/account/bob/attribute", R"({"mail":"b@x"})", true},
      {"system-account-minimum", "PUT", "/p/account/bob/attribute",
       R"({"roleName":"ldap-minimum"})", true},
      {"system-account-minimum",
       "PUT",
       "/p/account/bob/attribute",
       R"({"roleName":null})",
       false,
       {},
       {std::string(kRoleChange)}},
      {"system-account-minimum",
       "PUT",
       "/p/account/bob/attribute",
       R"({"roleName":5})",
       false,
       {},
       {std::string(kRoleChange)}},
      {"system-account-minimum",
       "PUT",
       "/p/account/bob/attribute",
       R"({"roleName":"system-admin"})",
       false,
       {},
       {std::string(kRoleChange)}},
      {"system-account-minimum",
       "PUT",
       "/p/account/bob/attribute",
       R"({"roleName":"","RoleName":"system-admin"})",
       false,
       {},
       {std::string(kRoleChange)}},
      {"system-account-minimum", "PUT", "/p/account/alice/attribute", R"({"roleName":""})", false},
      {"system-account-minimum",
       "PUT",
       "/p/account/bob/attribute",
       "roleName=system-admin",
       false,
       {},
       {std::string(kDecodeFailure)}},
      {"system-account-minimum",
       "PUT",
       "/p/account/bob/attribute",
       "null",
       false,
       {},
       {std::string(kDecodeFailure)}},
      {"system-account-minimum",
       "PUT",
       "/p/account/bob/attribute",
       std::nullopt,
       false,
       {},
       {std::string(kDecodeFailure)}},
      {"system-account-minimum", "GET", "/p/account/bob", std::nullopt, false, kNoRuleContext},
      {"system-account-minimum", "GET", "/p/account/bob", std::nullopt, false, Without("userName")},
      {"system-account-minimum", "GET", "/p/account/bob", std::nullopt, false,
       WrongKind("userName")},
      {"system-account-minimum", "PUT", "/p/account/bob/attribute", R"({"roleName":"x"})", false,
       Without("roleName")},
      {"system-account-minimum", "PUT", "/p/account/bob/attribute", R"({"roleName":""})", false,
       WrongKind("request")},

      // "system-ldap-minimum-history": listings of four history types only.
      {"system-ldap-minimum-history", "GET", "/p/histories", R"({"query":{"type":"Auth"}})", true},
      {"system-ldap-minimum-history", "GET", "/p/histories", R"({"query":{"type":"Other"}})",
       false},
      {"system-ldap-minimum-history", "GET", "/p/histories", R"({"query":{}})", false},
      {"system-ldap-minimum-history", "GET", "/p/histories",
       R"({"query":{"type":{"in":["Auth"]}}})", false},
      {"system-ldap-minimum-history", "GET", "/p/histories",
       R"({"query":{"or":[{"type":"Auth"},{"type":"CSVResult"}]}})", true},
      {"system-ldap-minimum-history", "GET", "/p/histories",
       R"({"query":{"or":[{"type":"Auth"},{"result":"Failed"}]}})", false},
      {"system-ldap-minimum-history", "GET", "/p/histories",
       R"({"query":{"type":"LDAPOperation","limit":5}})", true},
      {"system-ldap-minimum-history", "GET", "/p/histories", R"({"query":"type=Auth"})", false},
      {"system-ldap-minimum-history", "GET", "/p/histories", R"({})", false},
      {"system-ldap-minimum-history", "GET", "/p/histories",
       R"({"query":{"type":"Auth"},"Query":{}})", false},
      {"system-ldap-minimum-history", "POST", "/p/histories", R"({"query":{"type":"Auth"}})",
       false},
      {"system-ldap-minimum-history", "GET", "/p/history", R"({"query":{"type":"Auth"}})", false},
      {"system-ldap-minimum-history",
       "GET",
       "/p/histories",
       "",
       false,
       {},
       {std::string(kDecodeFailure)}},
      {"system-ldap-minimum-history", "GET", "/p/histories", R"({"query":{"type":"Auth"}})", false,
       Without("request")},

      // "system-ldap-auth-custom-role": custom roles for directory logins.
      {"system-ldap-auth-custom-role", "GET", "/p/role/custom", std::nullopt, false},
      {"system-ldap-auth-custom-role", "GET", "/p/role/custom/helpdesk", std::nullopt, false},
      {"system-ldap-auth-custom-role", "POST", "/p/role/custom",
       R"({"name":"desk","inherit":"ldap-user","accessControls":["edit-bundled-ldap-entry"]})",
       true},
      {"system-ldap-auth-custom-role", "PUT", "/p/role/custom/operators",
       R"({"inherit":"ldap-user"})", true},
      {"system-ldap-auth-custom-role", "POST", "/p/role/custom", R"({"inherit":"system-admin"})",
       false},
      {"system-ldap-auth-custom-role", "POST", "/p/role/custom", R"({"inherit":"LDAP-USER"})",
       false},
      {"system-ldap-auth-custom-role", "POST", "/p/role/custom", R"({"inherit":["ldap-user"]})",
       false},
      {"system-ldap-auth-custom-role", "POST", "/p/role/custom", R"({})", false},
      {"system-ldap-auth-custom-role", "POST", "/p/role/custom",
       R"({"inherit":"ldap-user","INHERIT":"system-superadmin"})", false},
      {"system-ldap-auth-custom-role", "DELETE", "/p/role/custom/helpdesk", std::nullopt, true},
      {"system-ldap-auth-custom-role", "DELETE", "/p/role/custom/helpdesk/raw", std::nullopt, true},
      {"system-ldap-auth-custom-role", "DELETE", "/p/role/custom/operators", std::nullopt, false},
      {"system-ldap-auth-custom-role", "DELETE", "/p/role/custom/nobody", std::nullopt, false},
      {"system-ldap-auth-custom-role", "DELETE", "/p/role/custom/broken", std::nullopt, false},
      {"system-ldap-auth-custom-role", "DELETE", "/p/role/custom", std::nullopt, false},
      {"system-ldap-auth-custom-role", "DELETE", "/p/role/custom/helpdesk/", std::nullopt, false},
      {"system-ldap-auth-custom-role", "DELETE", "/p/roles/custom/helpdesk", std::nullopt, false},
      {"system-ldap-auth-custom-role", "DELETE", "/p/role/custom/helpdesk", std::nullopt, false,
       Without("colAndView")},
      {"system-ldap-auth-custom-role", "DELETE", "/p/role/custom/helpdesk", std::nullopt, false,
       WrongKind("colAndView")},
      {"system-ldap-auth-custom-role", "DELETE", "/p/role/custom/helpdesk", std::nullopt, false,
       StoreAs(std::string("roles"))},
      {"system-ldap-auth-custom-role", "DELETE", "/p/role/custom/helpdesk", std::nullopt, false,
       StoreAs(std::shared_ptr<core::role::EntityStore>())},

      // "system-ldap-user-entry": the caller's own profile entry.
      {"system-ldap-user-entry", "DELETE", "/p/ldap/profile/entry/passkey", std::nullopt, true,
       kNoRuleContext},
      {"system-ldap-user-entry", "PUT", "/p/ldap/profile/entry", own_entry, true},
      {"system-ldap-user-entry", "GET", "/p/ldap/profile/entry/totp", own_entry, true},
      {"system-ldap-user-entry", "PUT", "/p/ldap/profile/entry",
       R"({"dn":"UID=bob,ou=people,dc=example,dc=com"})", false},
      {"system-ldap-user-entry", "PUT", "/p/ldap/profile/entry",
       R"({"dn":"uid=bob, ou=people, dc=example, dc=com"})", false},
      {"system-ldap-user-entry", "PUT", "/p/ldap/profile/entry",
       R"({"dn":"uid=bob,ou=people,dc=example,dc=com","DN":"uid=alice,ou=people,dc=example,dc=com"})",
       false},
      {"system-ldap-user-entry", "PUT", "/p/ldap/profile/entry", R"({"dn":["x"]})", false},
      {"system-ldap-user-entry", "PUT", "/p/ldap/profile/entry", R"({"mail":"b@x"})", false},
      {"system-ldap-user-entry",
       "GET",
       "/p/ldap/profile/entry",
       std::nullopt,
       false,
       {},
       {std::string(kDecodeFailure)}},
      {"system-ldap-user-entry",
       "PUT",
       "/p/ldap/profile/entry",
       large,
       false,
       {},
       {std::string(kReadFailure)}},
      {"system-ldap-user-entry", "PUT", "/p/ldap/management/entry", own_entry, false},
      {"system-ldap-user-entry", "PUT", "/p/ldap/profile/entry", own_entry, false, Without("dn")},
      {"system-ldap-user-entry", "PUT", "/p/ldap/profile/entry", own_entry, false, WrongKind("dn")},
      {"system-ldap-user-entry", "PUT", "/p/ldap/profile/entry", own_entry, false,
       Without("request")},
      {"system-ldap-user-entry", "PUT", "/p/ldap/profile/entry", own_entry, false, kNoRuleContext},

      // "system-ldap-user-history": the caller's own directory logins.
      {"system-ldap-user-history", "GET", "/p/histories", own_history, true},
      {"system-ldap-user-history", "GET", "/p/histories",
       R"({"query":{"detail.authType":"ldap","detail.dn":"uid=alice,ou=people,dc=example,dc=com"}})",
       false},
      {"system-ldap-user-history", "GET", "/p/histories",
       R"({"query":{"detail.authType":"account","detail.dn":")" + dn + R"("}})", false},
      {"system-ldap-user-history", "GET", "/p/histories", R"({"query":{"detail.authType":"ldap"}})",
       false},
      {"system-ldap-user-history", "GET", "/p/histories",
       R"({"query":{"detail.authType":"ldap","detail.dn":{"eq":")" + dn + R"("}}})", false},
      {"system-ldap-user-history", "GET", "/p/histories", R"({"query":[]})", false},
      {"system-ldap-user-history", "GET", "/p/histories",
       R"({"query":{"detail.authType":"ldap","detail.dn":")" + dn + R"("},"QUERY":{}})", false},
      {"system-ldap-user-history", "POST", "/p/histories", own_history, false},
      {"system-ldap-user-history", "GET", "/p/histories", own_history, false, Without("dn")},
      {"system-ldap-user-history", "GET", "/p/histories", own_history, false, WrongKind("request")},

      // "custom-delete-credentials": entries and memberships, and deleting credentials.
      {"custom-delete-credentials", "GET", "/p/ldap/management/members", std::nullopt, true},
      {"custom-delete-credentials", "PUT", "/p/ldap/management/member", std::nullopt, true},
      {"custom-delete-credentials", "POST", "/p/ldap/management/members", std::nullopt, true},
      {"custom-delete-credentials", "DELETE", "/p/ldap/management/members", std::nullopt, false},
      {"custom-delete-credentials", "DELETE", "/p/ldap/profile/entry/totp", std::nullopt, true},
      {"custom-delete-credentials", "GET", "/p/ldap/profile/entry/totp", std::nullopt, false},
      {"custom-delete-credentials", "DELETE", "/p/ldap/profile/entry/passkey", std::nullopt, true},
      {"custom-delete-credentials", "DELETE", "/p/ldap/management/entry/passkey", std::nullopt,
       true},
      {"custom-delete-credentials", "DELETE", "/p/ldap/management/entry", std::nullopt, false},
      {"custom-delete-credentials", "DELETE", "/p/ldap/management/entry/password/temporary",
       std::nullopt, true},
      {"custom-delete-credentials", "DELETE", "/p/ldap/management/entry/password/temporary/",
       std::nullopt, false},
      {"custom-delete-credentials", "PUT", "/p/ldap/management/entry/x", std::nullopt, true,
       kNoRuleContext},
      {"custom-delete-credentials", "PATCH", "/p/ldap/management/entry/x", std::nullopt, false},
      {"custom-delete-credentials", "put", "/p/ldap/management/entry/x", std::nullopt, false},
      {"custom-delete-credentials", "GET", "/p/ldap/management/setting", std::nullopt, false},

      // "custom-edit-ldap-entry-by-csv": CSV batches and their files.
      {"custom-edit-ldap-entry-by-csv", "POST", "/p/ldap/management/csv/upload", std::nullopt,
       true},
      {"custom-edit-ldap-entry-by-csv", "GET", "/p/ldap/management/csv/upload", std::nullopt, true},
      {"custom-edit-ldap-entry-by-csv", "PUT", "/p/ldap/management/csv/upload", std::nullopt,
       false},
      {"custom-edit-ldap-entry-by-csv", "GET", "/p/ldap/management/csv", std::nullopt, false},
      {"custom-edit-ldap-entry-by-csv", "GET", "/p/files", std::nullopt, true},
      {"custom-edit-ldap-entry-by-csv", "GET", "/p/file/download/report.csv", std::nullopt, true},
      {"custom-edit-ldap-entry-by-csv", "POST", "/p/files", std::nullopt, false},
      {"custom-edit-ldap-entry-by-csv", "DELETE", "/p/file/download/report.csv", std::nullopt,
       false},

      // "custom-view-roles-with-ldap-auth": reading the roles of directory logins.
      {"custom-view-roles-with-ldap-auth", "GET", "/p/roles/system/ldap-auth", std::nullopt, true},
      {"custom-view-roles-with-ldap-auth", "GET", "/p/roles/custom/ldap-auth", std::nullopt, true},
      {"custom-view-roles-with-ldap-auth", "GET", "/p/roles/system/account-auth", std::nullopt,
       false},
      {"custom-view-roles-with-ldap-auth", "GET", "/p/role/system/ldap-user", std::nullopt, true},
      {"custom-view-roles-with-ldap-auth", "GET", "/p/role/system/ldap-user/raw", std::nullopt,
       true},
      {"custom-view-roles-with-ldap-auth", "GET", "/p/role/system/system-admin", std::nullopt,
       false},
      {"custom-view-roles-with-ldap-auth", "GET", "/p/role/system/LDAP-USER", std::nullopt, false},
      {"custom-view-roles-with-ldap-auth", "GET", "/p/role/system/nobody", std::nullopt, false},
      {"custom-view-roles-with-ldap-auth", "GET", "/p/role/system/", std::nullopt, false},
      {"custom-view-roles-with-ldap-auth", "GET", "/p/role/custom/helpdesk", std::nullopt, true},
      {"custom-view-roles-with-ldap-auth", "GET", "/p/role/custom/operators", std::nullopt, false},
      {"custom-view-roles-with-ldap-auth", "GET", "/p/role/custom/broken", std::nullopt, false},
      {"custom-view-roles-with-ldap-auth", "POST", "/p/role/system/ldap-user", std::nullopt, false},
      {"custom-view-roles-with-ldap-auth", "GET", "/p/role/custom/helpdesk", std::nullopt, false,
       kNoRuleContext},
      {"custom-view-roles-with-ldap-auth", "GET", "/p/role/custom/helpdesk", std::nullopt, false,
       Without("colAndView")},
  };
}

class AuthorizeTest : public ::testing::Test {
 protected:
  // GoogleTest calls this before each test of the fixture. When both tests run in one process
  // StartUp is called twice, so it has to bear being repeated.
  void SetUp() override { server::StartUp(); }
};

// Each row gets its own request, rule context and log capture, so no row depends on the one before
// it. The EXPECT checks let the loop go on after a failure, and one run reports all the rows that
// are wrong.
TEST_F(AuthorizeTest, RulesDecideByPathMethodCallerAndBody) {
  // One store can serve the whole table because its roles never change; rows that need a bad store
  // replace the entry in their own context.
  const auto store = std::make_shared<RoleStore>();
  for (const Case& c : Cases()) {
    // The body is cut to 80 characters, or the oversized row would fill the failure message with
    // spaces.
    const std::string label = fmt::format("{} {} {} {}", c.rule, c.method, c.path,
                                          c.body.value_or("(no body)").substr(0, 80));
    // The request is shared between the rule context and this test, which lets the test look at
    // the body again after the rule has run.
    auto request = std::make_shared<ServerRequest>();
    request->method = std::string(c.method);
    request->path = std::string(c.path);
    // Without a body the pointer stays null, which differs from the empty body "" of one history
    // row. A rule that has to decode the body reports the same decode failure for both.
    if (c.body) {
      request->body = std::make_unique<BytesStream>(*c.body);
    }
    // The values are looked up by their exact type, hence the explicit std::string around each
    // literal and the conversion of the store to a pointer to its base class. A
    // shared_ptr<RoleStore> would count as a value of another kind, just as 7 does in WrongKind.
    constant::RuleContext rule_context = {
        {"request", request},
        {"userName", std::string("bob")},
        {"roleName", std::string("ldap-minimum")},
        {"dn", std::string(kCallerDN)},
        {"colAndView",
         constant::AnyMap{{"customRole", std::shared_ptr<core::role::EntityStore>(store)}}},
    };
    platform::Context context = platform::Context::Background();
    // The change has to run before WithValue, which receives the map in its final state. An empty
    // std::function must not be called, so it is tested first, and a row without a change uses the
    // context as built. When the change returns false the context stays the plain background one.
    if (!c.change || c.change(rule_context)) {
      context = context.WithValue(constant::kRuleContextKey, rule_context);
    }

    // The capture has to be in place before the rule runs, and a new one for each row keeps the
    // errors of earlier rows out of the comparison.
    const support::CapturedLog log;
    // The reference points into the table that AuthorizeFuncs returns, so that table has to live
    // longer than this statement.
    const lib::rbac::AuthorizeFunc& rule = roleutil::AuthorizeFuncs().at(std::string(c.rule));
    // The rule takes the path before the method, while a row lists the method first. Both are
    // string views, so swapping them would compile.
    EXPECT_EQ(rule(context, c.path, c.method), c.granted) << label;
    // An empty list is a check as well: the rule must then write nothing at the Error level.
    EXPECT_EQ(log.Messages("ERROR"), c.errors) << label;
    // Whatever the answer, the request's body still yields every byte it came with.
    if (request->body != nullptr) {
      // The handler reads the same body after the rule, so a rule that consumed it has to put the
      // bytes back, also after a refusal or a failed decode. If a rule leaves a stream on a
      // request that came without a body, that stream must be empty.
      EXPECT_EQ(Drain(*request->body), c.body.value_or("")) << label;
    }
  }
}

// Makes three calls that fail in different ways: a refused role change, a body that cannot be read
// and one that does not decode. One log capture serves them all, because each failure has a
// message of its own for Find to pick out.
TEST_F(AuthorizeTest, FailuresAreLoggedWithTheirCauseAndTheValues) {
  const support::CapturedLog log;
  auto request = std::make_shared<ServerRequest>();
  request->body = std::make_unique<BytesStream>(R"({"roleName":"system-admin"})");
  // Holds just what the first and the last call need. The call in between needs "dn" and brings a
  // context of its own.
  const constant::RuleContext rule_context = {{"request", request},
                                              {"userName", std::string("bob")},
                                              {"roleName", std::string("ldap-minimum")}};
  const platform::Context context =
      platform::Context::Background().WithValue(constant::kRuleContextKey, rule_context);
  const auto& rules = roleutil::AuthorizeFuncs();
  EXPECT_FALSE(rules.at("system-account-minimum")(context, "/p/account/bob/attribute", "PUT"));
  const platform::json::Document refused = log.Find("not allow updating role");
  // reqRoleName is the role that the body asks for, and roleName is the one the caller has in the
  // rule context. Both are logged so that the line shows the attempted change.
  EXPECT_EQ(refused["reqRoleName"], "system-admin");
  EXPECT_EQ(refused["roleName"], "ldap-minimum");

  // The context holds a pointer to this same request, so swapping the body here reaches the rule
  // without building the context again.
  request->body = std::make_unique<FailingStream>();
  // The value set here hides the earlier one under the same key. It includes "dn" because the
  // history rule refuses a caller without it, and the test has to get as far as reading the body.
  // The name itself does not matter, since the read fails before a comparison.
  EXPECT_FALSE(rules.at("system-ldap-user-history")(
      context.WithValue(constant::kRuleContextKey,
                        constant::RuleContext{{"request", request}, {"dn", std::string("x")}}),
      "/p/histories", "GET"));
  // The logged cause is the text of the layer that reads the body, not the stream's own
  // "connection reset by peer".
  EXPECT_EQ(log.Find("failed to read request body")["err"], "failed to read original stream");

  // An array that is never closed is not JSON at all, so the parser itself fails, unlike for the
  // text null in the table.
  request->body = std::make_unique<BytesStream>("[");
  EXPECT_FALSE(rules.at("system-ldap-minimum-history")(context, "/p/histories", "GET"));
  // The wording of the cause is not fixed here, so the test asks only for a text that is not
  // empty. It is taken out as a std::string for the matcher to measure.
  EXPECT_THAT(log.Find("failed to unmarshal request body")["err"].get<std::string>(),
              ::testing::Not(::testing::IsEmpty()));
}

}  // namespace
}  // namespace korva::server::api::role
