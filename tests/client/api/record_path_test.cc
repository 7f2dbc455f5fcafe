// The operations that put a caller's identifier into their path, against the stand-in server:
// an identifier that would name another endpoint is refused before anything is sent, and any
// other goes out in its path exactly as `GetURL` wrote it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/api/auth_provider.h"
#include "client/api/client.h"
#include "tests/client/client_testing.h"

namespace korva::client::api {
namespace {

using support::StandInServer;
using testing::FakeTime;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::SettingsFor;
using ::testing::SizeIs;

template <typename T>
platform::Error ErrorOf(const platform::Result<T>& result) {
  return result ? platform::Error() : result.error();
}

class RecordPathTest : public ::testing::Test {
 protected:
  struct Operation {
    std::string_view name;
    std::string_view method;
    // The path is `prefix`, the escaped identifier, `suffix`.
    std::string_view prefix;
    std::string_view suffix;
    std::function<platform::Error(std::string_view id)> call;
  };

  // Every operation that puts an identifier into its path.
  std::vector<Operation> Operations() const {
    return {
        {"GetHistory", "GET", "/p/history/", "",
         [this](std::string_view id) { return ErrorOf(client.GetHistory(time.context, id)); }},
        {"GetServerDBCollectionCount", "GET", "/p/server/db/collection/", "/count",
         [this](std::string_view id) {
           return ErrorOf(client.GetServerDBCollectionCount(time.context, id, {"dn"}, "dn_1", {}));
         }},
        {"GetServerTask", "GET", "/p/server/task/", "",
         [this](std::string_view id) { return ErrorOf(client.GetServerTask(time.context, id)); }},
        {"CancelServerTask", "POST", "/p/server/task/", "/cancel",
         [this](std::string_view id) { return client.CancelServerTask(time.context, id); }},
        {"DeleteServerTask", "DELETE", "/p/server/task/", "",
         [this](std::string_view id) { return client.DeleteServerTask(time.context, id); }},
        {"GetSchedule", "GET", "/p/schedule/", "",
         [this](std::string_view id) { return ErrorOf(client.GetSchedule(time.context, id)); }},
        {"UpdateSchedule", "PUT", "/p/schedule/", "",
         [this](std::string_view id) { return client.UpdateSchedule(time.context, id, "{}"); }},
        {"DeleteSchedule", "DELETE", "/p/schedule/", "",
         [this](std::string_view id) { return client.DeleteSchedule(time.context, id); }},
        {"UpdateScheduleCSV", "PUT", "/p/schedule/csv/", "",
         [this](std::string_view id) { return client.UpdateScheduleCSV(time.context, id, "{}"); }},
    };
  }

  StandInServer server;
  FakeTime time;
  Client client = NewClient(NullAuthProvider::Shared(), SettingsFor(server));
};

TEST_F(RecordPathTest, AnIdentifierThatWouldNameAnotherEndpointIsRefusedUnsent) {
  const struct {
    std::string_view id;
    std::string_view why;
  } refused[] = {
      {"x/../../user",
       R"(the identifier "x/../../user" cannot name a record in a path: it holds "/")"},
      {"../schedules",
       R"(the identifier "../schedules" cannot name a record in a path: it holds "/")"},
      {"a/b", R"(the identifier "a/b" cannot name a record in a path: it holds "/")"},
      {"/", R"(the identifier "/" cannot name a record in a path: it holds "/")"},
      {"..", R"(the identifier ".." cannot name a record in a path: it is a dot segment)"},
      {".", R"(the identifier "." cannot name a record in a path: it is a dot segment)"},
      {"", R"(the identifier "" cannot name a record in a path: it is empty)"},
  };
  for (const Operation& operation : Operations()) {
    for (const auto& c : refused) {
      EXPECT_EQ(operation.call(c.id).Text(), "failed to create request: " + std::string(c.why))
          << operation.name;
    }
  }
  EXPECT_THAT(server.Requests(), IsEmpty());
}

TEST_F(RecordPathTest, AnyOtherIdentifierGoesOutInItsPathExactlyAsWritten) {
  const struct {
    std::string_view id;
    std::string_view sent;  // as GetURL writes it
  } ordinary[] = {
      {"s1", "s1"},     {"s 1", "s%201"},       {"...", "..."},
      {"a..b", "a..b"}, {".hidden", ".hidden"}, {"%2e%2e", "%252e%252e"},
  };
  const std::vector<Operation> operations = Operations();
  for (const Operation& operation : operations) {
    for (const auto& c : ordinary) {
      static_cast<void>(operation.call(c.id));  // the stand-in answers 404
      ASSERT_THAT(server.Requests(), Not(IsEmpty()));
      const support::RecordedRequest sent = server.Requests().back();
      EXPECT_EQ(sent.method, operation.method) << operation.name;
      EXPECT_EQ(sent.path,
                std::string(operation.prefix) + std::string(c.sent) + std::string(operation.suffix))
          << operation.name;
    }
  }
  EXPECT_THAT(server.Requests(), SizeIs(operations.size() * std::size(ordinary)));
}

}  // namespace
}  // namespace korva::client::api
