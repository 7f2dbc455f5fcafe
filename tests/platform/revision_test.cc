/*
 * Checks that Revision is exactly seven characters long, all lowercase hexadecimal digits;
 * uppercase digits would fail.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "revision.h"

namespace korva {
namespace {

TEST(RevisionTest, IsSevenHexadecimalDigits) {
  const std::string_view revision = Revision;
  ASSERT_EQ(revision.size(), 7U);
  EXPECT_EQ(revision.find_first_not_of("0123456789abcdef"), std::string_view::npos) << revision;
}

}  // namespace
}  // namespace korva
