#include "server/lib/dn/dn.h"

#include <gtest/gtest.h>

namespace korva::server::lib::dn {
namespace {

TEST(DNTest, Smoke) {
  EXPECT_EQ(Normalize("CN=Smith\\, John+UID=js, OU=Sales").value(), "cn=Smith\\, John+uid=js,ou=Sales");
}

}  // namespace
}  // namespace korva::server::lib::dn
