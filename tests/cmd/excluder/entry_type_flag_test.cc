#include "cmd/excluder/entry_type_flag.h"

#include <gtest/gtest.h>

#include <sstream>

namespace korva::cmd::excluder {
namespace {

TEST(EntryTypeFlagTest, TakesExactlyUserOrGroup) {
  for (const std::string_view kind : {"user", "group"}) {
    entryTypeFlag flag;
    EXPECT_FALSE(flag.Set(kind));
    EXPECT_EQ(flag.Type().String(), kind);
    EXPECT_EQ(flag.String(), "type");
  }
  for (const std::string_view refused : {"computer", "User", "GROUP", "ou", "", " user"}) {
    entryTypeFlag flag;
    EXPECT_EQ(flag.Set(refused).Text(), "not supported type: " + std::string(refused));
    EXPECT_EQ(flag.Type().String(), "") << "a refused text sets nothing";
  }
}

TEST(EntryTypeFlagTest, TheOptionsUsageShowsNoDefault) {
  std::ostringstream output;
  platform::flag::FlagSet options("manual", output);
  entryTypeFlag flag;
  options.Var(flag, "type", "entry type: user or group");
  EXPECT_EQ(options.Parse({"-type", "computer"}), platform::flag::Outcome::kError);
  EXPECT_EQ(output.str(),
            "invalid value \"computer\" for flag -type: not supported type: computer\n"
            "Usage of manual:\n"
            "  -type value\n"
            "    \tentry type: user or group\n");
}

}  // namespace
}  // namespace korva::cmd::excluder
