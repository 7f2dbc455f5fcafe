#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/api/handler/entry_request.h"
#include "server/api/handler/ids_parameter.h"
#include "server/api/handler/member_request.h"
#include "server/api/handler/password_request.h"
#include "server/api/handler/request_context.h"
#include "server/api/ldap/server_pool.h"
#include "server/core/entry/store.h"
#include "server/core/history/store.h"
#include "support/captured_log.h"
#include "tests/server/lib/ldap/ldap_testing.h"
#include "tests/support/fake_clock.h"

namespace korva::server::api::handler {
namespace {

namespace entry = core::entry;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Answers the store methods that binding has no business calling. Should it call one, this text
// turns up in the test's failure.
platform::Error Unused() { return platform::Error::New("not used by binding"); }

// A store of the test's own: its records, a failure that every look-up gives when set, and
// the look-ups asked of it, in order.
template <typename Interface, typename R>
class MemoryStore : public Interface {
 public:
  std::vector<R> records;
  platform::Error failure;
  std::vector<std::string> asked;

  std::string Collection() const override { return "memory"; }
  platform::Error CommitTransaction(entry::Transaction&) override { return Unused(); }
  platform::Error Delete(const platform::Context&, std::string_view) override { return Unused(); }
  platform::Result<std::vector<R>> FindByAttr(const platform::Context&, std::string_view name,
                                              std::string_view value) override {
    // Noted before the failure is looked at, so a look-up that fails still counts as asked.
    asked.push_back(fmt::format("attr {}={}", name, value));
    if (failure) {
      return platform::Fail(failure);
    }
    // No match gives an empty list and not NotFoundError, unlike the single-record look-ups, so
    // binding has to deal with both forms of "nothing there".
    std::vector<R> found;
    for (const R& record : records) {
      const entry::Attribute::Values* values = record.Base.Attributes.Get(name);
      // Get gives a null pointer for an attribute that the record does not have. An attribute may
      // hold several values, and one equal value is enough.
      if (values != nullptr && std::ranges::find(*values, value) != values->end()) {
        found.push_back(record);
      }
    }
    return found;
  }
  platform::Result<R> FindByDN(const platform::Context&, std::string_view dn) override {
    // Compares the text exactly, so a DN is found only when binding passes its normal form:
    // "CN=Bob , OU=people,DC=x" has to arrive as "cn=Bob,ou=people,dc=x".
    return Find("dn", [&](const R& record) { return record.Base.DN == dn; });
  }
  platform::Result<R> FindByEntryUUID(const platform::Context&, std::string_view uuid) override {
    return Find("entryUUID", [&](const R& record) {
      return record.Base.OperationalAttributes.EntryUUID == uuid;
    });
  }
  platform::Result<R> FindByID(const platform::Context&, std::string_view id) override {
    return Find("id", [&](const R& record) { return record.Base.ID == id; });
  }
  platform::Result<std::vector<R>> GetList(const platform::Context&, std::int64_t, std::int64_t,
                                           const core::query::Query&,
                                           const core::sort::Option&) override {
    return platform::Fail(Unused());
  }
  void Iter(const platform::Context&, const core::query::Query&,
            const std::optional<core::sort::Option>&, const typename Interface::Yield&) override {}
  platform::Error Save(const platform::Context&, const R&) override { return Unused(); }
  platform::Error SaveExclusion(const platform::Context&, std::string_view, bool) override {
    return Unused();
  }
  platform::Result<entry::StartedTransaction> StartTransaction(const platform::Context&) override {
    return platform::Fail(Unused());
  }
  platform::Error DeleteByEither(const platform::Context&, std::string_view,
                                 std::string_view) override {
    return Unused();
  }

 protected:
  // Shared by the look-ups that give one record. A set failure wins over a record that would
  // match, the first match is returned as a copy, and no match gives NotFoundError, which binding
  // must tell apart from a real failure.
  platform::Result<R> Find(std::string what, const std::function<bool(const R&)>& matches) {
    asked.push_back(std::move(what));
    if (failure) {
      return platform::Fail(failure);
    }
    const auto found = std::ranges::find_if(records, matches);
    if (found == records.end()) {
      return platform::Fail(entry::NotFoundError());
    }
    return *found;
  }
};

template <typename Interface, typename R>
class MemoryStoreByPrimaryID : public MemoryStore<Interface, R> {
 public:
  platform::Result<R> FindByPrimaryID(const platform::Context&, std::string_view id) override {
    // Kept out of MemoryStore, since the organizational unit store built on that class has no
    // look-up by primary ID. `this->` is required because the base class depends on the template's
    // parameters.
    return this->Find("primaryID", [&](const R& record) { return record.PrimaryID == id; });
  }
};

class MemoryUserStore : public MemoryStoreByPrimaryID<entry::UserStore, entry::User> {
 public:
  platform::Error SavePasswordUpdatedAt(const platform::Context&, std::string_view,
                                        platform::Time) override {
    return Unused();
  }
};
using MemoryGroupStore = MemoryStoreByPrimaryID<entry::GroupStore, entry::Group>;
using MemoryOUStore = MemoryStore<entry::OUStore, entry::OrganizationalUnit>;

class MemoryHistory : public core::history::Store {
 public:
  // Each saved record is kept in order, so a test can count them as well as read them.
  std::vector<core::history::Entity> saved;

  std::string Collection() const override { return "history"; }
  platform::Error Delete(std::string_view) override { return Unused(); }
  platform::Result<core::history::Entity> FindByID(const platform::Context&,
                                                   std::string_view) override {
    return platform::Fail(Unused());
  }
  platform::Result<std::vector<core::history::Entity>> GetList(const platform::Context&,
                                                               std::int64_t, std::int64_t,
                                                               const core::query::Query&,
                                                               const core::sort::Option&) override {
    return platform::Fail(Unused());
  }
  void Iter(const platform::Context&, const core::query::Query&,
            const std::optional<core::sort::Option>&, const Yield&) override {}
  platform::Error Save(const core::history::Entity& record) override {
    saved.push_back(record);
    return {};
  }
};

// The server's per-request object, as binding sees it.
class FakeRequest : public RequestContext {
 public:
  // std::less<> lets find take a string_view without building a string for each look-up.
  std::map<std::string, std::any, std::less<>> values;
  std::optional<platform::Context> context;

  // The pointer leads into the map and holds until that key is erased; a missing key gives
  // nullptr, which is not the same as a key with a value of the wrong type.
  const std::any* Get(std::string_view key) const override {
    const auto found = values.find(key);
    return found == values.end() ? nullptr : &found->second;
  }
  // This address and the path below come back in the detail of the history record.
  std::string RealIP() const override { return "127.0.0.1"; }
  std::string Path() const override { return "/p/password"; }
  std::optional<platform::Context> HTTPRequestContext() const override { return context; }
};

template <typename R>
R Record(std::string id, std::string dn, std::string uuid, std::string unique_attribute,
         std::string unique_id) {
  // PrimaryID is left for the caller to set. The unique ID is an ordinary attribute whose name
  // depends on the entry type, such as uid for users and cn for groups.
  R record;
  record.Base.ID = std::move(id);
  record.Base.DN = std::move(dn);
  record.Base.OperationalAttributes.EntryUUID = std::move(uuid);
  record.Base.Attributes.Set(unique_attribute, {std::move(unique_id)});
  return record;
}

// Builds the identifiers as a request would carry them. An empty dn leaves the parameter without a
// name, and text that does not parse fails the test that passed it.
IDsParameter Parameter(std::string_view dn, std::string uuid = "", std::string primary = "",
                       std::string unique = "") {
  IDsParameter parameter{
      .EntryUUID = std::move(uuid), .PrimaryID = std::move(primary), .UniqueID = std::move(unique)};
  EXPECT_FALSE(parameter.DN.Parse(dn));
  return parameter;
}

// Gives each test fresh stores, a fresh entry map and a request that holds them all. A test
// changes the stores through the members here and binding sees the change, as the request shares
// them.
class EntryBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These two names decide which attribute a unique ID is matched against: "attr uid=bob" for a
    // user, "attr cn=staff" for a group.
    auto config = std::make_shared<config::LDAP>();
    config->UserUniqueAttribute = "uid";
    config->GroupUniqueAttribute = "cn";
    ldap::SetServerPool(config);  // a pool of size 0: the directory is out of reach

    // Ann can be found by each kind of identifier, while Bob has neither an entryUUID nor a
    // primary ID. A look-up by one of those that wrongly passed an empty value would therefore
    // match Bob.
    auto ann = Record<entry::User>("u1", "cn=Ann,ou=people,dc=x", "uuid-ann", "uid", "ann");
    ann.PrimaryID = "p-ann";
    users_->records = {ann, Record<entry::User>("u2", "cn=Bob,ou=people,dc=x", "", "uid", "bob")};
    auto staff = Record<entry::Group>("g1", "cn=staff,ou=groups,dc=x", "", "cn", "staff");
    staff.PrimaryID = "p-staff";
    groups_->records = {staff};
    units_->records = {
        Record<entry::OrganizationalUnit>("o1", "ou=people,dc=x", "uuid-people", "ou", "people")};
    // std::any gives a value back only as the exact type that was put in, so the stores are
    // converted to pointers to their interfaces here. Left as pointers to the memory classes, they
    // would not be recognised.
    request_.values = {
        {std::string(kUserNameKey), std::string("  alice  ")},
        {std::string(kUserStoreKey), std::shared_ptr<entry::UserStore>(users_)},
        {std::string(kGroupStoreKey), std::shared_ptr<entry::GroupStore>(groups_)},
        {std::string(kOUStoreKey), std::shared_ptr<entry::OUStore>(units_)},
        {std::string(kHistoryStoreKey), std::shared_ptr<core::history::Store>(history_)},
        {std::string(kEntryMapKey), entries_}};
    // Binding takes the time from the context, so the fake clock fixes the updatedAt of a history
    // record.
    request_.context = platform::Context::Background().WithClock(clock_);
  }
  // The pool is global to the process, so it must not outlast the test.
  void TearDown() override { ldap::SetServerPool(nullptr); }

  support::CapturedLog logs_;
  std::shared_ptr<support::FakeClock> clock_ = std::make_shared<support::FakeClock>();
  std::shared_ptr<MemoryUserStore> users_ = std::make_shared<MemoryUserStore>();
  std::shared_ptr<MemoryGroupStore> groups_ = std::make_shared<MemoryGroupStore>();
  std::shared_ptr<MemoryOUStore> units_ = std::make_shared<MemoryOUStore>();
  std::shared_ptr<MemoryHistory> history_ = std::make_shared<MemoryHistory>();
  std::shared_ptr<EntryMap> entries_ = std::make_shared<EntryMap>();
  FakeRequest request_;
};

// An unknown entryUUID or primary ID passes the search on to the DN, but an unknown DN ends it:
// with "Nobody" and the unique ID "ann", the answer is 404 although Ann exists, and only "dn" is
// asked. For an ou, a primary or unique ID alone leads to 404 without a look-up. A store failure
// stops the search at once, while a NotFoundError counts as not found even when wrapped.
TEST_F(EntryBindingTest, LooksTheIdentifiersUpInOrderUntilOneDecides) {
  const platform::Error reset = platform::Error::New("connection reset");
  const std::string nobody = "(user) id:, dn:cn=Nobody,ou=people,dc=x, entryUUID:, primaryID:, ";
  const struct {
    std::string name;
    std::string kind;
    IDsParameter ids;
    platform::Error failure;  // of every look-up
    std::string bound;        // the record's ID; empty when none is bound
    int status;               // 0: success; -1: the store's failure
    std::string message;
    std::vector<std::string> asked;
  } cases[] = {
      {"uuid", "user", Parameter("", "uuid-ann"), {}, "u1", 0, "", {"entryUUID"}},
      {"uuid unknown, dn held",
       "user",
       Parameter("CN=Bob , OU=people,DC=x", "nope"),
       {},
       "u2",
       0,
       "",
       {"entryUUID", "dn"}},
      {"primary id", "user", Parameter("", "", "p-ann"), {}, "u1", 0, "", {"primaryID"}},
      {"primary id unknown, dn held",
       "user",
       Parameter("cn=Ann,ou=people,dc=x", "", "nope"),
       {},
       "u1",
       0,
       "",
       {"primaryID", "dn"}},
      {"the dn decides",
       "user",
       Parameter("cn=Nobody,ou=people,dc=x", "", "", "ann"),
       {},
       "",
       404,
       "target entry is not found: " + nobody + "uniqueID:ann",
       {"dn"}},
      {"unique id", "user", Parameter("", "", "", "bob"), {}, "u2", 0, "", {"attr uid=bob"}},
      {"unique id unknown",
       "user",
       Parameter("", "", "", "zed"),
       {},
       "",
       404,
       "target entry is not found: (user) id:, dn:, entryUUID:, primaryID:, uniqueID:zed",
       {"attr uid=zed"}},
      {"group by unique id",
       "group",
       Parameter("", "", "", "staff"),
       {},
       "g1",
       0,
       "",
       {"attr cn=staff"}},
      {"group by primary id",
       "group",
       Parameter("", "", "p-staff"),
       {},
       "g1",
       0,
       "",
       {"primaryID"}},
      {"ou by uuid", "ou", Parameter("", "uuid-people"), {}, "o1", 0, "", {"entryUUID"}},
      {"ou by primary id alone",
       "ou",
       Parameter("", "", "p-staff"),
       {},
       "",
       404,
       "target entry is not found: (ou) id:, dn:, entryUUID:, primaryID:p-staff, uniqueID:",
       {}},
      {"ou by unique id alone",
       "ou",
       Parameter("", "", "", "people"),
       {},
       "",
       404,
       "target entry is not found: (ou) id:, dn:, entryUUID:, primaryID:, uniqueID:people",
       {}},
      {"no identifier", "user", Parameter(" "), {}, "", 400, "require id information", {}},
      {"store failure",
       "user",
       Parameter("cn=Ann,ou=people,dc=x", "uuid-ann"),
       reset,
       "",
       -1,
       "connection reset",
       {"entryUUID"}},
      {"store failure by unique id",
       "user",
       Parameter("", "", "", "ann"),
       reset,
       "",
       -1,
       "connection reset",
       {"attr uid=ann"}},
      {"not found wrapped by the store",
       "user",
       Parameter("", "uuid-ann"),
       platform::Error::Wrap("no documents in result", entry::NotFoundError()),
       "",
       404,
       "target entry is not found: (user) id:, dn:, entryUUID:uuid-ann, primaryID:, uniqueID:",
       {"entryUUID"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stores, history and map are shared by the cases, so what the case before left in them has to
    // go first.
    users_->asked.clear();
    groups_->asked.clear();
    units_->asked.clear();
    users_->failure = groups_->failure = units_->failure = c.failure;
    history_->saved.clear();
    entries_->clear();

    // A copy, as binding writes the entry and the requester into the parameter while the cases are
    // const.
    IDsParameter ids = c.ids;
    const platform::Error error = ids.BindEntry(request_, entry::Type(c.kind));
    if (c.status == 0) {
      EXPECT_FALSE(error) << error.Text();
    } else if (c.status < 0) {
      // The store's own error comes back as it is, with no HTTP status put on it.
      EXPECT_EQ(error, c.failure);
    } else {
      ASSERT_NE(error.As<HTTPError>(), nullptr) << error.Text();
      EXPECT_EQ(error.As<HTTPError>()->Code, c.status);
      EXPECT_EQ(error.Text(), c.message);
    }
    // A failed binding must leave no trace: neither an entry in the parameter nor one in the map
    // that later steps of the request would find.
    if (c.bound.empty()) {
      EXPECT_EQ(ids.GetEntry(), nullptr);
      EXPECT_THAT(*entries_, IsEmpty());
    } else {
      ASSERT_NE(ids.GetEntry(), nullptr);
      EXPECT_EQ(ids.GetEntry()->GetID(), c.bound);
      // The map is keyed by the record's ID and not by the identifier that was sent, and it shares
      // the very entry that the parameter holds.
      EXPECT_EQ(entries_->at(c.bound), ids.GetEntry());
    }
    const std::vector<std::string> asked = c.kind == "user"    ? users_->asked
                                           : c.kind == "group" ? groups_->asked
                                                               : units_->asked;
    EXPECT_EQ(asked, c.asked);
    // Only a failing store is worth a history record; a 400 or 404 is the caller's affair and
    // leaves none.
    EXPECT_THAT(history_->saved, SizeIs(c.status < 0 ? 1 : 0));
    // Holds for the failing cases too, even the one without identifiers, so the requester is set
    // whether or not an entry is found. The spaces around the name are trimmed.
    EXPECT_EQ(ids.requester.String(), "alice");
  }
  EXPECT_THAT(logs_.Messages(), IsEmpty());
}

TEST_F(EntryBindingTest, AFailedLookUpLeavesOneHistoryRecord) {
  users_->failure = platform::Error::New("connection reset");
  IDsParameter ids = Parameter("CN=Ann, OU=people, DC=x", "uuid-ann");
  // The caller gets the bare error, while the history message below puts words in front of it.
  EXPECT_EQ(ids.BindEntry(request_, entry::Type::User()), users_->failure);
  ASSERT_THAT(history_->saved, SizeIs(1));
  const core::history::Entity& record = history_->saved.front();
  EXPECT_EQ(record.Type, "IDFederation");
  EXPECT_EQ(record.Result, "Failed");
  EXPECT_EQ(record.FailedType, "APIFailed");
  EXPECT_EQ(record.Message, "failed to get an entry binding with ids: connection reset");
  ASSERT_TRUE(record.Detail.has_value());
  const core::history::Detail& detail = *record.Detail;
  EXPECT_EQ(detail.at("remoteAddress"), "127.0.0.1");
  EXPECT_EQ(detail.at("operation"), "IDsBinded");
  EXPECT_EQ(detail.at("path"), "/p/password");
  EXPECT_EQ(detail.at("requester"), "alice");
  // Equal to the fake clock's time to the last digit, which would not hold if the system clock
  // were read.
  EXPECT_EQ(detail.at("updatedAt"), clock_->Now().UTC().ToRFC3339().value());
  // The DN is recorded in its normal form, not as it was sent. Identifiers that were not given
  // stay in as empty strings, so a record has the same keys each time.
  EXPECT_EQ(detail.at("ids"), platform::json::Parse(R"({"dn":"cn=Ann,ou=people,dc=x",
      "entryUUID":"uuid-ann","id":"","primaryID":"","type":"user","uniqueID":""})")
                                  .value());
  EXPECT_THAT(detail, SizeIs(6));
}

// With this flag a missing entry counts as success, so a caller that sets it has to check
// GetEntry() for null before using the entry.
TEST_F(EntryBindingTest, AllowNoEntryBindsNothingWithAWarning) {
  IDsParameter ids = Parameter("cn=Nobody,ou=people,dc=x");
  ids.AllowNoEntry = true;
  EXPECT_FALSE(ids.BindEntry(request_, entry::Type::User()));
  EXPECT_EQ(ids.GetEntry(), nullptr);
  EXPECT_THAT(logs_.Messages("WARN"), ElementsAre("target entry is not found"));
  // The identifiers go into a field of their own and not into the message, so the line can still
  // be found by its fixed text.
  EXPECT_EQ(logs_.Find("target entry is not found").value("ids", ""),
            "(user) id:, dn:cn=Nobody,ou=people,dc=x, entryUUID:, primaryID:, uniqueID:");
}

TEST_F(EntryBindingTest, TakesTheRequesterFromTheUserName) {
  const struct {
    std::optional<std::any> user_name;  // none: not set
    std::string requester;
    std::vector<std::string> errors;
  } cases[] = {
      {std::any(std::string("  alice  ")), "alice", {}},
      {std::any(std::string("\t\u00a0bob \n")), "bob", {}},
      {std::any(5), "kept", {"failed to set user name"}},
      {std::nullopt, "kept", {}},
  };
  for (const auto& c : cases) {
    // A capture for each case, so that the error line of the third does not count against the
    // fourth.
    support::CapturedLog logs;
    if (c.user_name) {
      // The request is shared by the cases, so each one overwrites the user name or takes it out,
      // whatever the case before it did.
      request_.values[std::string(kUserNameKey)] = *c.user_name;
    } else {
      request_.values.erase(std::string(kUserNameKey));
    }
    IDsParameter ids = Parameter("cn=Ann,ou=people,dc=x");
    // Shows that MakeRequester trims as well: " kept " reads back as "kept".
    ids.requester = MakeRequester(" kept ");
    EXPECT_FALSE(ids.BindEntry(request_, entry::Type::User()));
    EXPECT_EQ(ids.requester.String(), c.requester);
    EXPECT_EQ(logs.Messages("ERROR"), c.errors);
  }
}

// What is missing here is the server's own wiring, so the answer is 500 and names the missing
// part, rather than a 404 that would blame the identifiers.
TEST_F(EntryBindingTest, ARequestWithoutWhatBindingNeedsFailsClearly) {
  const struct {
    std::string removed;
    std::string kind;
    std::string message;
  } cases[] = {
      {std::string(kUserStoreKey), "user", "no user store is set in the request context"},
      {std::string(kOUStoreKey), "ou",
       "no organizational unit store is set in the request context"},
      {std::string(kEntryMapKey), "user", "no entry map is set in the request context"},
      {"", "credentials", "unsupported type to bind: credentials"},
  };
  for (const auto& c : cases) {
    // The copy has a map of its own, so erasing a key does not reach the next case. The stores
    // behind the pointers are still shared.
    FakeRequest request = request_;
    request.values.erase(c.removed);
    IDsParameter ids = Parameter(c.kind == "ou" ? "ou=people,dc=x" : "cn=Ann,ou=people,dc=x");
    const platform::Error error = ids.BindEntry(request, entry::Type(c.kind));
    ASSERT_NE(error.As<HTTPError>(), nullptr) << c.message;
    EXPECT_EQ(error.As<HTTPError>()->Code, 500);
    EXPECT_EQ(error.Text(), c.message);
  }

  // Without a history store the store's failure is still the request's.
  FakeRequest request = request_;
  request.values.erase(std::string(kHistoryStoreKey));
  users_->failure = platform::Error::New("connection reset");
  IDsParameter ids = Parameter("cn=Ann,ou=people,dc=x");
  const platform::Error error = ids.BindEntry(request, entry::Type::User());
  // Both facts must survive: the store's failure can still be found in the error, and the text
  // adds that it could not be recorded.
  EXPECT_TRUE(error.Is(users_->failure));
  EXPECT_THAT(error.Text(), HasSubstr("no history store is set in the request context"));
}

TEST_F(EntryBindingTest, AMembershipBindsTheGroupThenTheMember) {
  MemberRequest membership{.Group = Parameter("", "", "", "staff"),
                           .Member = Parameter("cn=Bob,ou=people,dc=x")};
  EXPECT_FALSE(membership.BindEntry(request_));
  EXPECT_EQ(membership.Group.GetEntry()->GetID(), "g1");
  EXPECT_EQ(membership.Member.GetEntry()->GetID(), "u2");
  // Group and member go into the same map, which works because it is keyed by record ID.
  EXPECT_THAT(*entries_, SizeIs(2));

  // The first membership has already asked the user store for Bob; without this the check at the
  // end would fail.
  users_->asked.clear();
  MemberRequest unknown_group{.Group = Parameter("cn=none,ou=groups,dc=x"),
                              .Member = Parameter("cn=Bob,ou=people,dc=x")};
  const platform::Error error = unknown_group.BindEntry(request_);
  EXPECT_EQ(error.Text(),
            "target entry is not found: (group) id:, dn:cn=none,ou=groups,dc=x, entryUUID:, "
            "primaryID:, uniqueID:");
  // The group failed first, so the member was not looked up at all. Binding both regardless would
  // show a look-up here.
  EXPECT_THAT(users_->asked, IsEmpty());
}

// When the user is unknown, the directory decides whether the change may be ignored. If it cannot
// be asked, the flag stays false and the 404 is returned, so an outage does not pass for
// permission to ignore a change.
TEST_F(EntryBindingTest, APasswordChangeForAnUnknownUserNeedsTheDirectory) {
  PasswordRequest known{.IDs = Parameter("cn=Ann,ou=people,dc=x")};
  EXPECT_FALSE(known.BindEntry(request_));
  EXPECT_EQ(known.GetEntry()->GetID(), "u1");
  EXPECT_FALSE(known.ignoreWithoutSearchScope);

  // The directory is out of reach: the 404 stands, with an Error line.
  PasswordRequest unknown{.IDs = Parameter("cn=Nobody,ou=people,dc=x")};
  const platform::Error error = unknown.BindEntry(request_);
  ASSERT_NE(error.As<HTTPError>(), nullptr);
  EXPECT_EQ(error.As<HTTPError>()->Code, 404);
  EXPECT_FALSE(unknown.ignoreWithoutSearchScope);
  EXPECT_THAT(logs_.Messages("ERROR"), ElementsAre("failed to confirm whether dn can be ignored"));
  const platform::json::Document line = logs_.Find("failed to confirm whether dn can be ignored");
  EXPECT_EQ(line.value("dn", ""), "cn=Nobody,ou=people,dc=x");
  // Comes from the pool of size 0 set up by the fixture, which has no client to lend.
  EXPECT_EQ(line.value("err", ""), "failed to acquire, wait and get later");

  // Without a DN the directory is not asked.
  PasswordRequest by_uuid{.IDs = Parameter("", "uuid-nobody")};
  EXPECT_EQ(by_uuid.BindEntry(request_).As<HTTPError>()->Code, 404);
  // Still the one line from the request before, so this 404 was reached without trying the pool.
  EXPECT_THAT(logs_.Messages("ERROR"), SizeIs(1));
}

TEST_F(EntryBindingTest, TheIdentifierMapsHoldEveryKey) {
  IDsParameter ids = Parameter("CN=Ann,OU=people,DC=x", "uuid-ann", "p-ann", "ann");
  ASSERT_FALSE(ids.BindEntry(request_, entry::Type::User()));
  // The map shows the identifiers as the request gave them, not those of the record: "id" stays
  // empty although u1 is bound by now.
  EXPECT_EQ(ids.ToIDsMap(), (std::map<std::string, std::string>{{"type", "user"},
                                                                {"id", ""},
                                                                {"dn", "cn=Ann,ou=people,dc=x"},
                                                                {"entryUUID", "uuid-ann"},
                                                                {"primaryID", "p-ann"},
                                                                {"uniqueID", "ann"}}));
  // Even a parameter with nothing in it has all six keys, so readers of the map need not check for
  // a missing one.
  EXPECT_THAT(IDsParameter().ToIDsMap(), SizeIs(6));

  EntryRequest request;
  ASSERT_FALSE(request.DN.Parse("OU=Sales, DC=x"));
  request.OperationalAttributes.EntryUUID = "uuid-sales";
  // An entry request has no uniqueID of its own, which leaves five keys. The type comes from the
  // argument.
  EXPECT_EQ(request.ToIDsMap(entry::Type::OU()),
            (std::map<std::string, std::string>{{"type", "ou"},
                                                {"id", ""},
                                                {"dn", "ou=Sales,dc=x"},
                                                {"entryUUID", "uuid-sales"},
                                                {"primaryID", ""}}));
}

// The search-scope rule of a password change, against the test directory.
class PasswordScopeTest : public lib::ldap::DirectoryClientTest {
 protected:
  struct Case {
    std::string dn;
    bool ignored;  // else refused with 404
  };

  void SetUp() override {
    // Goes first, as the settings and the clock used below come from the base fixture.
    DirectoryClientTest::SetUp();
    ldap::SetServerPool(Config());
    // The user store is empty, so each DN is unknown to it and each case gets as far as the
    // question to the directory.
    request_.values = {{std::string(kUserStoreKey),
                        std::shared_ptr<entry::UserStore>(std::make_shared<MemoryUserStore>())},
                       {std::string(kEntryMapKey), std::make_shared<EntryMap>()}};
    request_.context = FakeTime();
  }
  void TearDown() override { ldap::SetServerPool(nullptr); }

  // Binds a password change for each case's DN, in order; the server holds none of them.
  void ExpectBound(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      PasswordRequest request{.IDs = Parameter(c.dn)};
      const platform::Error error = request.BindEntry(request_);
      EXPECT_EQ(request.ignoreWithoutSearchScope, c.ignored) << c.dn;
      if (c.ignored) {
        EXPECT_FALSE(error) << c.dn << ": " << error.Text();
      } else {
        ASSERT_NE(error.As<HTTPError>(), nullptr) << c.dn << ": " << error.Text();
        EXPECT_EQ(error.As<HTTPError>()->Code, 404) << c.dn;
      }
      EXPECT_EQ(request.GetEntry(), nullptr);
    }
    EXPECT_THAT(logs_.Messages("ERROR"), IsEmpty());
    EXPECT_THAT(clock_->Waits(), IsEmpty());
  }

  FakeRequest request_;
};

TEST_F(PasswordScopeTest, IgnoresAChangeThatTheUserSearchScopeDoesNotHold) {
  ExpectBound({
      {"cn=agent,ou=service,dc=korva,dc=test", true},  // outside the user search base
      {"cn=Nobody,ou=people,dc=korva,dc=test", true},  // inside, but not in the directory
      {"cn=John Doe,ou=people,dc=korva,dc=test", false},
      {"cn=Nobody,ou=people,dc=korva,dc=test", true},  // the one pooled client came back
  });
}

TEST_F(PasswordScopeTest, AUserBaseOutsideASCIIHoldsTheAccountsUnderIt) {
  ldap::SetServerPool(MunichConfig());
  ExpectBound({
      {lib::ldap::kJuergenMueller, false},  // in the directory, under the base
      {"CN=JÜRGEN MÜLLER, OU=BENUTZER MÜNCHEN, DC=KORVA, DC=TEST", false},
      {"cn=Nobody,ou=Benutzer München,dc=korva,dc=test", true},
      {lib::ldap::kJohnDoe, true},  // outside the base
  });
}

}  // namespace
}  // namespace korva::server::api::handler
