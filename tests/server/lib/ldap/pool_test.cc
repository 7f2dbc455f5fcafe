/*
 * Checks how the client pool hands out and takes back its units, first on pools built by PoolOn
 * and then through the process-wide holder in api::ldap. A successful Get keeps one unit until its
 * client is closed or destroyed, and a Get that fails to connect or bind has to return the unit
 * itself. The pools hold one unit or none, so a lost unit shows up at once as a refusal in the
 * next Get. The fake clock's waits and the captured log lines tell an immediate refusal from an
 * attempt that dialled first.
 */
#include "server/lib/ldap/pool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "platform/ldap/result_code.h"
#include "platform/weighted_semaphore.h"
#include "server/api/ldap/server_pool.h"
#include "tests/server/lib/ldap/ldap_testing.h"

namespace korva::server::lib::ldap {
namespace {

using support::Slapd;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

constexpr char kRefused[] = "failed to acquire, wait and get later";
// As a pool that binds says it.
constexpr char kRefusedToBind[] = "failed to get: failed to acquire, wait and get later";

using PoolTest = DirectoryClientTest;

ClientPool PoolOn(std::shared_ptr<const config::LDAP> config) {
  // The size is read here because config is moved from in the return statement. The number of
  // units is fixed at this point.
  auto sem = std::make_shared<platform::WeightedSemaphore>(config->ClientPoolSize);
  return {std::move(config), std::move(sem)};
}

TEST_F(PoolTest, APoolOfOneHandsOutOneClientUntilItIsClosed) {
  ClientPool pool = PoolOn(Config());
  platform::Result<std::unique_ptr<Client>> first = pool.Get(FakeTime());
  ASSERT_TRUE(first.has_value()) << first.error().Text();
  // A search through the client shows that it is connected and bound, and value_or(false) makes an
  // error count as a failure too.
  EXPECT_TRUE((*first)->Exist(FakeTime(), kJohnDoe, core::entry::Type::User()).value_or(false));

  // Refused at once: no dial, no pause.
  const std::size_t lines = logs_.Messages().size();
  const platform::Result<std::unique_ptr<Client>> second = pool.Get(FakeTime());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().Text(), kRefusedToBind);
  EXPECT_THAT(clock_->Waits(), IsEmpty());
  EXPECT_EQ(logs_.Messages().size(), lines);

  // This returns the only unit, without which the third Get would be refused like the second.
  EXPECT_FALSE(pool.Close(std::move(*first)));
  platform::Result<std::unique_ptr<Client>> third = pool.Get(FakeTime());
  ASSERT_TRUE(third.has_value()) << third.error().Text();
  // A client dropped without `Close` gives its unit back as well.
  third->reset();
  const platform::Result<std::unique_ptr<Client>> fourth = pool.Get(FakeTime());
  ASSERT_TRUE(fourth.has_value()) << fourth.error().Text();
}

TEST_F(PoolTest, AClientThatCannotConnectOrBindGivesItsUnitBack) {
  std::shared_ptr<config::LDAP> config = Config();
  config->BindPasswd = "wrong";
  ClientPool refusing_bind = PoolOn(config);
  // Two rounds on a pool of one: had the first failure kept the unit, the second would report
  // kRefusedToBind instead of result code 49.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto client = refusing_bind.Get(FakeTime());
    ASSERT_FALSE(client.has_value());
    EXPECT_THAT(client.error().Text(),
                StartsWith("failed to bind: failed to bind by cn=admin,dc=korva,dc=test: LDAP "
                           "Result Code 49"));
  }

  // Starting from a fresh configuration brings back the right password, so that only the host is
  // at fault.
  config = Config();
  config->Hosts = {"127.0.0.2"};
  ClientPool unreachable = PoolOn(config);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto client = unreachable.Get(FakeTime());
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error().Text(),
              "failed to get: failed to connect: could not connect within retry max");
  }
  // The clock counts over the whole test: three pauses for each of the two failed connections make
  // 6, which leaves none for the refused binds.
  EXPECT_THAT(clock_->Waits(), SizeIs(6));

  // Without a bind DN the client is handed out unbound.
  config = Config();
  config->BindDN.clear();
  ClientPool anonymous = PoolOn(config);
  const auto client = anonymous.Get(FakeTime());
  ASSERT_TRUE(client.has_value()) << client.error().Text();
  // An error would become true here and fail the test, so the false has to be a real answer from
  // the directory.
  EXPECT_FALSE((*client)
                   ->ExistInSearchScope(FakeTime(), kJohnDoe, core::entry::Type::User())
                   .value_or(true));  // an unbound client sees nothing
}

TEST_F(PoolTest, AnEmptyPoolRefusesAtOnceWithoutDialling) {
  std::shared_ptr<config::LDAP> config = Config();
  config->ClientPoolSize = 0;
  config->BindDN.clear();
  ClientPool empty = PoolOn(config);
  const auto client = empty.Get(FakeTime());
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error().Text(), kRefused);
  config->BindDN = Slapd::kAdminDN;
  // The refusal is the same one, but it gains its prefix as soon as a bind DN is configured.
  EXPECT_EQ(PoolOn(config).Get(FakeTime()).error().Text(), kRefusedToBind);
  EXPECT_THAT(logs_.Messages(), IsEmpty());
}

TEST_F(PoolTest, TheServerHolderStartsEmptyAndServesTheConfigurationPutIntoIt) {
  const auto empty = api::ldap::GetClient(FakeTime());
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().Text(), kRefused);
  EXPECT_EQ(api::ldap::GetUniqueAttribute(core::entry::Type::User()), "");
  EXPECT_THAT(logs_.Messages(), IsEmpty());

  api::ldap::SetServerPool(Config());
  EXPECT_EQ(api::ldap::GetUniqueAttribute(core::entry::Type::User()), "sAMAccountName");
  EXPECT_EQ(api::ldap::GetUniqueAttribute(core::entry::Type::Group()), "cn");
  EXPECT_EQ(api::ldap::GetUniqueAttribute(core::entry::Type::OU()), "");
  auto client = api::ldap::GetClient(FakeTime());
  ASSERT_TRUE(client.has_value()) << client.error().Text();
  // The client above holds the single configured unit, so this request is refused until
  // CloseClient hands it back.
  EXPECT_EQ(api::ldap::GetClient(FakeTime()).error().Text(), kRefusedToBind);
  EXPECT_FALSE(api::ldap::CloseClient(std::move(*client)));
  client = api::ldap::GetClient(FakeTime());
  EXPECT_TRUE(client.has_value());
  EXPECT_FALSE(api::ldap::CloseClient(std::move(*client)));

  // The holder outlives the fixture, so it is emptied again: the assertions at the top need an
  // empty holder when the test is repeated in one process.
  api::ldap::SetServerPool(nullptr);
  EXPECT_EQ(api::ldap::GetUniqueAttribute(core::entry::Type::User()), "");
  EXPECT_EQ(api::ldap::GetClient(FakeTime()).error().Text(), kRefused);
}

}  // namespace
}  // namespace korva::server::lib::ldap
