#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "revision.h"

namespace korva {
namespace {

TEST(RevisionTest, IsTheCheckoutsSevenHexadecimalDigitsOrUnknownOutsideOne) {
  const std::string revision = Revision;
  if (std::filesystem::exists(std::filesystem::path(KORVA_SOURCE_DIR) / ".git")) {
    EXPECT_TRUE(std::regex_match(revision, std::regex("[0-9a-f]{7}"))) << revision;
  } else {
    EXPECT_EQ(revision, "unknown");
  }
}

TEST(RevisionTest, VersionIsTheProjectsThreePartVersion) {
  EXPECT_TRUE(std::regex_match(std::string(Version), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")))
      << Version;
}

}  // namespace
}  // namespace korva
