/*
 * Checks three directory sections of the system settings, from JSON through validation to the
 * client configuration and the log text. A reading decodes the kinds of the members first, then
 * tests the members of an enabled section, and dials and binds once those pass; errors from an
 * earlier step keep the later ones from running. Lower-case and combined members are derived
 * during the reading, even when the tests fail. One fixture manages without a directory server,
 * the other launches one and counts open descriptors around its readings.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/json/record.h"
#include "platform/ldap/result_code.h"
#include "server/core/setting/system/auth_open_ldap.h"
#include "server/core/setting/system/directory_servers.h"
#include "server/core/setting/system/directory_sources.h"
#include "server/core/setting/system/ldap_common.h"
#include "support/slapd.h"
#include "tests/server/core/setting/system/section_testing.h"
#include "tests/support/eventually.h"
#include "tests/support/stand_in_server.h"

namespace korva::server::core::setting::system {
namespace {

namespace json = platform::json;
using support::Slapd;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Matcher;
using ::testing::StartsWith;

// The beginning of the message; the client's own description follows, so it is compared with
// StartsWith.
constexpr char kConnectFailure[] =
    "cannot connect to ldap servers, use enabled=false when ldap servers are under maintenance: "
    "failed to connect: LDAP Result Code 200";
// Ends in a colon and a space because the tests append the LDAP result to it.
constexpr char kBindFailure[] =
    "cannot bind to the ldap server, use enabled=false when the ldap server is under "
    "maintenance: ";

// An enabled directory that passes every test of its members, on `servers`.
json::Document EnabledDirectory(const config::LDAPConnection& servers) {
  // The values are chosen to pass: the required texts are not empty and both minimum numbers sit
  // at 1000, the lowest accepted. Whatever `servers` says in its own Enabled member is not used.
  return {{"enabled", true},
          {"scheme", servers.Scheme},
          {"hosts", servers.Hosts},
          {"port", servers.Port},
          {"bindDN", servers.BindDN},
          {"bindPasswd", servers.BindPasswd},
          {"userUniqueAttribute", "sAMAccountName"},
          {"groupUniqueAttribute", "cn"},
          {"groupMemberAttribute", "member"},
          {"groupMemberValueFormat", "dn"},
          {"searchBase", Slapd::kBaseDN},
          {"userSearchBase", "ou=people,dc=korva,dc=test"},
          {"userSearchFilter", "(objectClass=user)"},
          {"groupSearchBase", "ou=groups,dc=korva,dc=test"},
          {"groupSearchFilter", "(objectClass=groupOfNames)"},
          {"minimumUIDNumber", 1000},
          {"minimumGIDNumber", 1000}};
}

// The same directory with one member replaced.
std::string With(json::Document directory, const std::string& key, json::Document value) {
  // The document is a copy, so one base serves many cases. A key that is not there yet is added,
  // as happens with pollingTime.
  directory[key] = std::move(value);
  return directory.dump();
}

// How many descriptors this process holds open.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  // Reading the directory takes a descriptor of its own, which is listed too. It adds one to each
  // count, so two results can still be compared. The path exists on Linux.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Readings that may dial: the process trusts the tests' certificate before its first LDAP call,
// whichever test makes it.
class DirectorySectionsTest : public ::testing::Test {
 protected:
  void SetUp() override { support::TrustTestCertificate(); }
};

TEST_F(DirectorySectionsTest, EachFailingMemberOrTestIsAnErrorOfItsOwnAndNothingIsDialled) {
  // Every host refuses at once, so a dial that should not have been made shows as an error.
  const support::ClosedPort closed;
  // With the port closed, dialling is the last step reached: the bind DN is there, but no bind
  // follows a failed connection.
  const json::Document directory = EnabledDirectory(
      {.Scheme = "ldap", .Hosts = {"127.0.0.1"}, .Port = closed.Port(), .BindDN = "cn=x"});
  // The members are the same as in the enabled directory, so an error here would mean that a
  // disabled section was tested or dialled.
  const std::string disabled = With(directory, "enabled", false);
  // Each case has an input, the section that reads it and the errors in order. That order is the
  // section's, not the input's: "port" written first is still reported after "enabled" and
  // "hosts". An empty host list passes, as there is nothing to dial. A single space counts as a
  // given attribute, so that case gets as far as the connection. A bad polling time appears twice,
  // bare and under its member, when nothing else fails, and once beside other errors.
  const std::vector<ReadingCase> cases = {
      // sourceOpenLDAP
      {disabled, ErrorsOf<SourceOpenLDAP>, {}},
      {"null", ErrorsOf<SourceOpenLDAP>, {}},
      {R"({"enabled":true,"hosts":[]})",
       ErrorsOf<SourceOpenLDAP>,
       {Field("userUniqueAttribute", "require user unique attribute"),
        Field("groupUniqueAttribute", "require group unique attribute"),
        Field("groupMemberAttribute", "require group member attribute"),
        Field("groupMemberValueFormat", "require group member value format"),
        Field("searchBase", "require search base"),
        Field("userSearchBase", "require user search base"),
        Field("userSearchFilter", "require user search filter"),
        Field("groupSearchBase", "require group search base"),
        Field("groupSearchFilter", "require group search filter"),
        Field("minimumUIDNumber", "minimum uid number must be 1000 or greater"),
        Field("minimumGIDNumber", "minimum gid number must be 1000 or greater")}},
      {[&] {
         // Four ways to fail a test in one input: a member absent, empty, null, and 999 against a
         // minimum of 1000. The other members stay valid and must not be reported.
         json::Document missing = directory;
         missing.erase("userUniqueAttribute");
         missing["searchBase"] = "";
         missing["groupSearchFilter"] = nullptr;
         missing["minimumUIDNumber"] = 999;
         return missing.dump();
       }(),
       ErrorsOf<SourceOpenLDAP>,
       {Field("userUniqueAttribute", "require user unique attribute"),
        Field("searchBase", "require search base"),
        Field("groupSearchFilter", "require group search filter"),
        Field("minimumUIDNumber", "minimum uid number must be 1000 or greater")}},
      {With(directory, "groupMemberAttribute", " "), ErrorsOf<SourceOpenLDAP>, {kConnectFailure}},
      {With(directory, "hosts", json::Document::array()), ErrorsOf<SourceOpenLDAP>, {}},
      // A wrong kind stops the reading before any test.
      {With(directory, "minimumGIDNumber", -1),
       ErrorsOf<SourceOpenLDAP>,
       {Field("minimumGIDNumber",
              R"(number -1 overflows field "minimumGIDNumber" of type unsigned integer)")}},
      {R"({"port":"389","enabled":1,"hosts":["a",2],"unknown":{}})",
       ErrorsOf<SourceOpenLDAP>,
       {Field("enabled", R"(cannot unmarshal number into field "enabled" of type boolean)"),
        Field("hosts", "should be an array of string"),
        Field("port", R"(cannot unmarshal string into field "port" of type integer)")}},
      // sourceActiveDirectory
      {With(json::Parse(disabled).value(), "pollingTime", "abc"),
       ErrorsOf<SourceActiveDirectory>,
       {"not a valid duration string", Field("pollingTime", "not a valid duration string")}},
      {R"({"pollingTime":90})",
       ErrorsOf<SourceActiveDirectory>,
       {"should be a string", Field("pollingTime", "should be a string")}},
      {R"({"enabled":true,"hosts":[],"pollingTime":"abc","minimumUIDNumber":2000,)"
       R"("minimumGIDNumber":2000,"groupUniqueAttribute":"cn","groupMemberAttribute":"member",)"
       R"("groupMemberValueFormat":"dn","searchBase":"b","userSearchBase":"u",)"
       R"("userSearchFilter":"f","groupSearchBase":"g","groupSearchFilter":"f"})",
       ErrorsOf<SourceActiveDirectory>,
       {Field("userUniqueAttribute", "require user unique attribute"),
        Field("pollingTime", "not a valid duration string")}},
      {R"({"port":"x","pollingTime":"abc"})",
       ErrorsOf<SourceActiveDirectory>,
       {Field("port", R"(cannot unmarshal string into field "port" of type integer)"),
        Field("pollingTime", "not a valid duration string")}},
      {With(directory, "pollingTime", "90s"), ErrorsOf<SourceActiveDirectory>, {kConnectFailure}},
      {R"({"pollingTime":"1h30m"})", ErrorsOf<SourceActiveDirectory>, {}},
      // authOpenLDAP
      {R"({"enabled":false,"useTOTP":true,"hosts":["127.0.0.1"],"port":1})",
       ErrorsOf<AuthOpenLDAP>,
       {}},
      {With(directory, "searchBase", ""),
       ErrorsOf<AuthOpenLDAP>,
       {Field("searchBase", "require search base")}},
      {directory.dump(), ErrorsOf<AuthOpenLDAP>, {kConnectFailure}},
      {R"({"enabled":true,"searchBase":"dc=x","hosts":[]})", ErrorsOf<AuthOpenLDAP>, {}},
      {R"({"useTOTP":"yes","searchBase":1})",
       ErrorsOf<AuthOpenLDAP>,
       {Field("useTOTP", R"(cannot unmarshal string into field "useTOTP" of type boolean)"),
        Field("searchBase", R"(cannot unmarshal number into field "searchBase" of type string)")}},
  };
  for (const ReadingCase& c : cases) {
    const std::vector<std::string> errors = c.read(c.input);
    // Must be an ASSERT: with fewer expected errors than real ones, the loop below would index
    // past the end of c.errors.
    ASSERT_EQ(errors.size(), c.errors.size()) << c.input;
    for (std::size_t i = 0; i < errors.size(); ++i) {
      // The connect failure ends in the LDAP client's own words.
      if (c.errors[i] == kConnectFailure) {
        EXPECT_THAT(errors[i], StartsWith(kConnectFailure)) << c.input;
      } else {
        EXPECT_EQ(errors[i], c.errors[i]) << c.input;
      }
    }
  }

  // The errors of a failed reading are joined on one line each.
  SourceOpenLDAP section;
  EXPECT_EQ(json::Unmarshal(R"({"enabled":1,"port":"1"})", section).Text(),
            Field("enabled", R"(cannot unmarshal number into field "enabled" of type boolean)") +
                "\n" +
                Field("port", R"(cannot unmarshal string into field "port" of type integer)"));
}

TEST_F(DirectorySectionsTest, DerivedMembersAreComputedAfterEveryPlainReading) {
  for (const std::string input : {"{}", "null"}) {
    SourceOpenLDAP section;
    ASSERT_FALSE(json::Unmarshal(input, section)) << input;
    // With no search base the derived DN is the fixed "ou=credentials," followed by nothing. It is
    // filled in all the same and has no default directory.
    EXPECT_EQ(section.Common.LowerCredentialsDN, "ou=credentials,");
    // The template is "(&", the group filter, "(", the member attribute and "=%s))". With both
    // parts empty this remains; the %s stays in the text as the place for the member.
    EXPECT_EQ(section.Common.GroupsByMemberFilterTemeplate, "(&(=%s))");
    // These two names are in the list even when the input gives none.
    EXPECT_THAT(section.Common.LowerExcludeLoggingAttributes,
                ElementsAre("userpassword", "unicodepwd"));
  }

  // Any of the three sections given as null reads as a disabled one, derived members filled.
  SourceActiveDirectory null_source;
  ASSERT_FALSE(json::Unmarshal("null", null_source));
  EXPECT_FALSE(null_source.Common.Enabled);
  EXPECT_EQ(null_source.Common.LowerCredentialsDN, "ou=credentials,");
  AuthOpenLDAP null_login;
  ASSERT_FALSE(json::Unmarshal("null", null_login));
  EXPECT_FALSE(null_login.Enabled);
  EXPECT_EQ(null_login.LowerCredentialsDN, "ou=credentials,");

  // Also when the tests fail; never taken from the input.
  SourceActiveDirectory source;
  // The reading is expected to fail, as required members such as userUniqueAttribute are missing.
  // The derived members are checked afterwards to show that they do not depend on success.
  EXPECT_TRUE(json::Unmarshal(
      R"({"enabled":true,"searchBase":"DC=Korva,DC=Test","userSearchBase":"OU=People",)"
      R"j("groupSearchBase":"OU=Groups","groupSearchFilter":"(objectClass=groupOfNames)",)j"
      R"("groupMemberAttribute":"member","excludeLoggingAttributes":["userPassword","mail"],)"
      R"("lowerSearchBase":"x","LowerExcludeLoggingAttributes":["x"]})",
      source));
  const LDAPCommon& common = source.Common;
  // The input also had "lowerSearchBase":"x"; the value comes from searchBase instead.
  EXPECT_EQ(common.LowerSearchBase, "dc=korva,dc=test");
  EXPECT_EQ(common.LowerUserSearchBase, "ou=people");
  EXPECT_EQ(common.LowerGroupSearchBase, "ou=groups");
  // No credentials base was given, so one is built: "ou=credentials," before the search base in
  // lower case.
  EXPECT_EQ(common.GetCredentialsSearchBase(), "ou=credentials,dc=korva,dc=test");
  EXPECT_EQ(common.LowerCredentialsDN, "ou=credentials,dc=korva,dc=test");
  // The two built-in names come first, then the configured ones in lower case. Duplicates are
  // kept, so "userPassword" adds a second "userpassword".
  EXPECT_THAT(common.LowerExcludeLoggingAttributes,
              ElementsAre("userpassword", "unicodepwd", "userpassword", "mail"));
  EXPECT_EQ(common.GroupsByMemberFilterTemeplate, "(&(objectClass=groupOfNames)(member=%s))");

  // A given credentials base is kept as entered; only its derived form is in lower case.
  SourceOpenLDAP given;
  ASSERT_FALSE(
      json::Unmarshal(R"({"credentialsSearchBase":"OU=Creds,DC=X","searchBase":"DC=Y"})", given));
  EXPECT_EQ(given.Common.GetCredentialsSearchBase(), "OU=Creds,DC=X");
  EXPECT_EQ(given.Common.ToOperationConfig().CredentialsSearchBase, "OU=Creds,DC=X");
  EXPECT_EQ(given.Common.LowerCredentialsDN, "ou=creds,dc=x");

  AuthOpenLDAP auth;
  ASSERT_FALSE(json::Unmarshal(R"({"searchBase":"DC=Auth"})", auth));
  EXPECT_EQ(auth.LowerCredentialsDN, "ou=credentials,dc=auth");
  // Read into the same section again: the derived DN is worked out anew, and the base now given
  // replaces the one built from the search base.
  ASSERT_FALSE(json::Unmarshal(R"({"credentialsSearchBase":"OU=C"})", auth));
  EXPECT_EQ(auth.GetCredentialsSearchBase(), "OU=C");
  EXPECT_EQ(auth.LowerCredentialsDN, "ou=c");
}

TEST_F(DirectorySectionsTest, ConvertIntoTheDirectoryClientsConfiguration) {
  // The input leaves "enabled" out, so the section reads as disabled. Incomplete texts such as
  // "(u)" pass, and no server is dialled.
  SourceOpenLDAP open;
  ASSERT_FALSE(json::Unmarshal(
      R"({"scheme":"ldaps","hosts":["a","b"],"port":636,"secureSkip":true,"bindDN":"cn=b",)"
      R"("bindPasswd":"pw","clientPoolSize":4,"userUniqueAttribute":"uid",)"
      R"("groupUniqueAttribute":"cn","groupMemberAttribute":"memberUid",)"
      R"("groupMemberValueFormat":"f","searchBase":"DC=S","userSearchBase":"ou=u",)"
      R"j("userSearchFilter":"(u)","groupSearchBase":"ou=g","groupSearchFilter":"(g)",)j"
      R"("excludeLoggingAttributes":["Mail"],"excludeAttributes":["photo"],)"
      R"("userGroupLinkAttribute":"memberOf","minimumUIDNumber":1500,"minimumGIDNumber":1600})",
      open));
  // Of the hosts only the texts count.
  open.Common.Hosts =
      StringArray(std::vector<json::Document>{json::Document("a"), 7, json::Document("b")});
  // The number 7 among the hosts is dropped in the conversion. It had to be assigned after the
  // reading, which refuses a host list with anything but strings.
  const config::LDAP config = open.ToConfig();
  // A disabled section converts as fully as an enabled one, so whoever uses the result has to look
  // at this member.
  EXPECT_FALSE(config.Enabled);
  EXPECT_EQ(config.Scheme, "ldaps");
  EXPECT_THAT(config.Hosts, ElementsAre("a", "b"));
  EXPECT_EQ(config.Port, 636);
  EXPECT_TRUE(config.SecureSkip);
  EXPECT_EQ(config.BindDN, "cn=b");
  EXPECT_EQ(config.BindPasswd, "pw");
  EXPECT_EQ(config.ClientPoolSize, 4);
  // The ten texts of the operation part as entered, the credentials base empty when not given.
  EXPECT_EQ(config.MarshalJSON().value(),
            R"j({"credentialsSearchBase":"","groupMemberAttribute":"memberUid",)j"
            R"j("groupMemberValueFormat":"f","groupSearchBase":"ou=g","groupSearchFilter":"(g)",)j"
            R"j("groupUniqueAttribute":"cn","searchBase":"DC=S","serverType":"openldap",)j"
            R"j("userSearchBase":"ou=u","userSearchFilter":"(u)","userUniqueAttribute":"uid"})j"
            "\n");
  // The list as entered and its lower-case form are both carried over; the built-in names are
  // added to the second alone.
  EXPECT_THAT(config.ExcludeLoggingAttributes, ElementsAre("Mail"));
  EXPECT_EQ(config.MinimumUIDNumber, 1500U);
  EXPECT_EQ(config.MinimumGIDNumber, 1600U);
  // The credentials base above stays empty because none was entered, yet the derived DN falls back
  // on the search base "DC=S".
  EXPECT_EQ(config.LowerCredentialsDN, "ou=credentials,dc=s");
  EXPECT_EQ(config.LowerSearchBase, "dc=s");
  EXPECT_EQ(config.LowerUserSearchBase, "ou=u");
  EXPECT_EQ(config.LowerGroupSearchBase, "ou=g");
  EXPECT_THAT(config.LowerExcludeLoggingAttributes,
              ElementsAre("userpassword", "unicodepwd", "mail"));
  EXPECT_EQ(config.GroupsByMemberFilterTemeplate, "(&(g)(memberUid=%s))");
  EXPECT_THAT(config.ExcludeAttributes, ElementsAre("photo"));
  EXPECT_EQ(config.UserGroupLinkAttribute, "memberOf");
  // This section has no polling time of its own, so the shared configuration type is left with a
  // zero duration.
  EXPECT_EQ(config.PollingTime, platform::Duration());

  SourceActiveDirectory active;
  ASSERT_FALSE(json::Unmarshal(R"({"searchBase":"dc=a"})", active));
  // An absent polling time converts to zero rather than to an error or a default interval.
  EXPECT_EQ(active.ToConfig().PollingTime, platform::Duration());
  EXPECT_EQ(active.ToConfig().ServerType, "ad");
  ASSERT_FALSE(json::Unmarshal(R"({"searchBase":"dc=a","pollingTime":"1m30s"})", active));
  EXPECT_EQ(active.PollingTime.String(), "1m30s");
  // 1m30s is 60 + 30 = 90 seconds. The section keeps the text as entered, the configuration holds
  // the computed duration.
  EXPECT_EQ(active.ToConfig().PollingTime, platform::kSecond * 90);
  EXPECT_EQ(active.ToConfig().SearchBase, "dc=a");

  // Its JSON form carries the directory's keys at the top level, the derived members never.
  const json::Document written = json::Parse(json::Marshal(active).value()).value();
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) {
    keys.push_back(key);
  }
  EXPECT_THAT(
      keys,
      ElementsAre("enabled", "scheme", "hosts", "port", "secureSkip", "bindDN", "bindPasswd",
                  "clientPoolSize", "userUniqueAttribute", "groupUniqueAttribute",
                  "groupMemberAttribute", "groupMemberValueFormat", "searchBase",
                  "credentialsSearchBase", "userSearchBase", "userSearchFilter", "groupSearchBase",
                  "groupSearchFilter", "excludeLoggingAttributes", "excludeAttributes",
                  "userGroupLinkAttribute", "minimumUIDNumber", "minimumGIDNumber", "pollingTime"));

  AuthOpenLDAP auth;
  ASSERT_FALSE(json::Unmarshal(
      R"({"scheme":"ldap","hosts":["h"],"port":389,"bindDN":"cn=b","bindPasswd":"pw",)"
      R"("clientPoolSize":2,"searchBase":"DC=A","credentialsSearchBase":"OU=C,DC=A"})",
      auth));
  // The login section has far fewer members than the sources, so the conversion has to supply or
  // leave empty the rest of the shared configuration type.
  const config::LDAP login = auth.ToConfig();
  EXPECT_THAT(login.Hosts, ElementsAre("h"));
  EXPECT_EQ(login.BindPasswd, "pw");
  EXPECT_EQ(login.ClientPoolSize, 2);
  EXPECT_EQ(login.SearchBase, "DC=A");
  EXPECT_EQ(login.CredentialsSearchBase, "OU=C,DC=A");
  EXPECT_EQ(login.LowerCredentialsDN, "ou=c,dc=a");
  EXPECT_EQ(login.LowerSearchBase, "dc=a");
  // The section has no filters to pass on, and gets the one that matches every entry, since each
  // entry has an objectClass.
  EXPECT_EQ(login.UserSearchFilter, "(objectClass=*)");
  EXPECT_EQ(login.GroupSearchFilter, "(objectClass=*)");
  EXPECT_EQ(login.UserSearchBase, "");
  EXPECT_EQ(login.UserUniqueAttribute, "");
  // Unlike for the two source sections, the built-in names are not added here.
  EXPECT_THAT(login.LowerExcludeLoggingAttributes, IsEmpty());
  EXPECT_THAT(login.ExcludeAttributes, IsEmpty());
  EXPECT_EQ(login.ServerType, "openldap");
}

TEST_F(DirectorySectionsTest, TheLoginSwitchesNeedAnEnabledSection) {
  // "Disabled" is not the opposite of "can use". In a disabled section both answers are false,
  // even with useTOTP set, as the first row shows; in an enabled one exactly one of the two is
  // true for each switch.
  const struct {
    std::string input;
    bool can_use_totp, can_use_pass_key, totp_disabled, pass_key_disabled;
  } cases[] = {
      {R"({"enabled":false,"useTOTP":true,"usePassKey":true})", false, false, false, false},
      {R"({"enabled":true,"useTOTP":false,"usePassKey":true})", false, true, true, false},
      {R"({"enabled":true,"useTOTP":true,"usePassKey":false})", true, false, false, true},
  };
  for (const auto& c : cases) {
    AuthOpenLDAP auth;
    const json::Document input = json::Parse(c.input).value();
    // Read plainly: an enabled section would want a search base and servers.
    ASSERT_FALSE(json::ReadRecord(input, auth)) << c.input;
    EXPECT_EQ(auth.CanUseTOTP(), c.can_use_totp) << c.input;
    EXPECT_EQ(auth.CanUsePassKey(), c.can_use_pass_key) << c.input;
    EXPECT_EQ(auth.IsTOTPDisabled(), c.totp_disabled) << c.input;
    EXPECT_EQ(auth.IsPassKeyDisabled(), c.pass_key_disabled) << c.input;
  }
}

TEST_F(DirectorySectionsTest, LogFormsHideOnlyTheBindPassword) {
  SourceActiveDirectory source;
  ASSERT_FALSE(json::Unmarshal(
      R"({"scheme":"ldaps","hosts":["dc1","dc2"],"port":636,"bindDN":"cn=reader",)"
      R"("bindPasswd":"directory-secret","clientPoolSize":3,"searchBase":"DC=K",)"
      R"j("groupSearchFilter":"(g)","groupMemberAttribute":"member",)j"
      R"("excludeLoggingAttributes":["Mail"],"minimumUIDNumber":1000,"pollingTime":"5m"})",
      source));
  // The whole text is pinned, so a new member has to be added here and it becomes plain whether
  // its value may appear in a log. Unlike the JSON form, the log shows the derived members. Hosts
  // are joined with commas, the attribute names with spaces.
  EXPECT_EQ(source.LogValue().Text(),
            "[ldapCommon=[enabled=false scheme=ldaps hosts=[dc1,dc2] port=636 secureSkip=false "
            "bindDN=cn=reader bindPasswd=*** clientPoolSize=3 userUniqueAttribute= "
            "groupUniqueAttribute= groupMemberAttribute=member groupMemberValueFormat= "
            "searchBase=DC=K credentialsSearchBase= userSearchBase= userSearchFilter= "
            "groupSearchBase= groupSearchFilter=(g) excludeLoggingAttributes=[Mail] "
            "excludeAttributes=[] userGroupLinkAttribute= minimumUIDNumber=1000 "
            "minimumGIDNumber=0 lowerCredentialsDN=ou=credentials,dc=k lowerSearchBase=dc=k "
            "lowerUserSearchBase= lowerGroupSearchBase= "
            "lowerExcludeLoggingAttributes=[userpassword unicodepwd mail] "
            "groupsByMemberFilterTemeplate=(&(g)(member=%s))] pollingTime=5m]");
  SourceOpenLDAP open;
  // The common part is copied with its derived members, so both sections print the same inner
  // text; this one has no polling time after it.
  open.Common = source.Common;
  EXPECT_EQ(open.LogValue().Text(), "[ldapCommon=" + source.Common.LogValue().Text() + "]");

  AuthOpenLDAP auth;
  ASSERT_FALSE(
      json::Unmarshal(R"({"enabled":false,"useTOTP":true,"hosts":["h"],"port":389,"bindDN":"cn=b",)"
                      R"("searchBase":"DC=A"})",
                      auth));
  // No bind password was given, yet the stars are printed, so the log does not tell a missing
  // password from a set one.
  EXPECT_EQ(auth.LogValue().Text(),
            "[enabled=false useTOTP=true usePassKey=false scheme= hosts=[h] port=389 "
            "secureSkip=false bindDN=cn=b bindPasswd=*** clientPoolSize=0 searchBase=DC=A "
            "credentialsSearchBase= lowerCredentialsDN=ou=credentials,dc=a]");
}

// The tests' directory, and the connections of each reading counted.
class LiveCheckTest : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, which thus has a directory of its own. When the launch
  // fails, the ASSERT makes gtest skip the test body, so the tests may use `slapd_` without a
  // check.
  void SetUp() override {
    platform::Result<std::unique_ptr<Slapd>> launched = Slapd::Launch();
    ASSERT_TRUE(launched.has_value()) << launched.error().Text();
    slapd_ = std::move(*launched);
  }

  // The hosts share the port of the one launched directory, so listing two loopback names gives
  // two connections to the same server. Needs `slapd_` to be set.
  config::LDAPConnection Servers(std::vector<std::string> hosts) const {
    return {.Enabled = true,
            .Scheme = "ldap",
            .Hosts = std::move(hosts),
            .Port = slapd_->LdapPort(),
            .BindDN = Slapd::kBindDN,
            .BindPasswd = Slapd::kBindPassword};
  }

  // Owned by the fixture object, of which gtest makes a new one for each test.
  std::unique_ptr<Slapd> slapd_;
};

TEST_F(LiveCheckTest, DialsEveryHostAndBindsOnEveryConnectionClosingThemAll) {
  // Builds valid connection settings and lets `change` spoil or adjust them, so that a case shows
  // just what differs.
  const auto with = [&](std::vector<std::string> hosts, auto change) {
    config::LDAPConnection servers = Servers(std::move(hosts));
    change(servers);
    return servers;
  };
  // Scheme and port must change together, because the directory listens for TLS on a port of its
  // own.
  const auto over_tls = [&](config::LDAPConnection& s) {
    s.Scheme = "ldaps";
    s.Port = slapd_->LdapsPort();
  };
  // Code 49 is the server's answer to a bind that was really sent.
  const std::string wrong_password =
      std::string(kBindFailure) + "LDAP Result Code 49 \"Invalid credentials\"";
  // Code 206 is set by the client, which refuses an empty password before sending it. Its text is
  // fixed, so these cases compare the complete message.
  const std::string empty_password = std::string(kBindFailure) +
                                     "LDAP Result Code 206 \"Empty password not allowed by the "
                                     "client\": ldap: empty password not allowed by the client";
  // The bind errors come one for each host: two hosts with a wrong password give two equal errors,
  // which are not merged. In the unreachable case the first host connects and the second does not,
  // so a single error is expected and the first connection still has to be closed.
  const struct {
    std::string name;
    config::LDAPConnection servers;
    std::vector<Matcher<std::string>> errors;
  } cases[] = {
      {"one host", Servers({"127.0.0.1"}), {}},
      {"two hosts over TLS", with({"localhost", "localhost"}, over_tls), {}},
      {"no bind DN: no bind",
       with({"127.0.0.1", "localhost"},
            [](config::LDAPConnection& s) {
              // The wrong password proves the point: had a bind been tried with it, the case would
              // show an error.
              s.BindDN.clear();
              s.BindPasswd = "wrong";
            }),
       {}},
      {"a wrong password on every host",
       with({"127.0.0.1", "localhost"}, [](config::LDAPConnection& s) { s.BindPasswd = "wrong"; }),
       {StartsWith(wrong_password), StartsWith(wrong_password)}},
      {"an empty password, refused without a request",
       with({"127.0.0.1", "localhost"}, [](config::LDAPConnection& s) { s.BindPasswd.clear(); }),
       {empty_password, empty_password}},
      {"the second host unreachable",
       Servers({"127.0.0.1", "127.0.0.2"}),
       {StartsWith(kConnectFailure)}},
      {"no host", Servers({}), {}},
  };
  // Whatever the process opens once, on its first dials, stays out of the counts.
  ASSERT_FALSE(canAccessLDAP(Servers({"127.0.0.1"})));
  // The TLS path has its own first use, so it is run once as well before descriptors are counted.
  const platform::Error tls = canAccessLDAP(with({"localhost"}, over_tls));
  ASSERT_FALSE(tls) << tls.Text();
  for (const auto& c : cases) {
    // Taken right before the reading and compared right after it. The connections have to be
    // closed by the time the reading returns, on failure as well as on success.
    const std::size_t open = OpenDescriptors();
    const std::vector<std::string> errors =
        ErrorsOf<SourceOpenLDAP>(EnabledDirectory(c.servers).dump());
    EXPECT_THAT(errors, ElementsAreArray(c.errors)) << c.name;
    EXPECT_EQ(OpenDescriptors(), open) << c.name << ": a connection was left open";
  }

  // The other two sections check their servers alike.
  EXPECT_THAT(
      ErrorsOf<AuthOpenLDAP>(
          EnabledDirectory(with({"127.0.0.1"}, [](auto& s) { s.BindPasswd = "wrong"; })).dump()),
      ElementsAre(StartsWith(wrong_password)));
  SourceActiveDirectory active;
  const platform::Error unreachable =
      json::Unmarshal(With(EnabledDirectory(Servers({"127.0.0.2"})), "pollingTime", "10m"), active);
  EXPECT_THAT(unreachable.Text(), StartsWith(kConnectFailure));
  // The result code can still be found in the error that the reading returns, so callers need not
  // compare texts.
  EXPECT_TRUE(platform::ldap::HasResultCode(unreachable, platform::ldap::kNetworkError));
  EXPECT_EQ(active.PollingTime.String(), "") << "taken only from a section that reads";
  // The derived members are filled although the same reading failed and left the polling time
  // empty.
  EXPECT_EQ(active.Common.LowerSearchBase, "dc=korva,dc=test");
  // The same object is read again, now with a host that answers: the success is what lets the
  // polling time in.
  ASSERT_FALSE(json::Unmarshal(With(EnabledDirectory(Servers({"127.0.0.1"})), "pollingTime", "10m"),
                               active));
  EXPECT_EQ(active.PollingTime.String(), "10m");
}

TEST_F(DirectorySectionsTest, AHostThatNeverAnswersTheTLSHandshakeFailsWithinTheDialLimit) {
  // Takes connections but does not answer on them. The TCP part of the dial succeeds and the TLS
  // handshake waits, so the time limit has to cover both.
  const support::SilentServer silent;
  const config::LDAPConnection servers{.Enabled = true,
                                       .Scheme = "ldaps",
                                       .Hosts = {"127.0.0.1"},
                                       .Port = silent.Port(),
                                       .BindDN = Slapd::kBindDN,
                                       .BindPasswd = Slapd::kBindPassword};
  // The limit of 100 milliseconds is passed in to keep this part short; the section reading below
  // has no such argument.
  const platform::Error error = canAccessLDAP(servers, platform::kMillisecond * 100);
  EXPECT_THAT(error.Text(), StartsWith(kConnectFailure));
  EXPECT_TRUE(platform::ldap::HasResultCode(error, platform::ldap::kNetworkError));

  // A section gives each host the five seconds of the check: the one real wait of these tests.
  SourceOpenLDAP section;
  // The steady clock is not moved by changes to the system time, which could spoil the measured
  // span.
  const auto start = std::chrono::steady_clock::now();
  const platform::Error limited = json::Unmarshal(EnabledDirectory(servers).dump(), section);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_THAT(limited.Text(), StartsWith(kConnectFailure));
  // The lower bound leaves half a second of slack below the five seconds. The upper one is loose
  // for slow machines, yet well under the minute after which the connection would give up by
  // itself.
  EXPECT_GE(elapsed, std::chrono::milliseconds(4500));
  EXPECT_LT(elapsed, std::chrono::seconds(30)) << "the connection's own limit is a minute";
  // One connection from the direct call and one from the section reading. The count is polled
  // because the server may register a connection a little after the client has given up on it.
  EXPECT_TRUE(support::Eventually([&] { return silent.Accepted() == 2; }));
}

}  // namespace
}  // namespace korva::server::core::setting::system
