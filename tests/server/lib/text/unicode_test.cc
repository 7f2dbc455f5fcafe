#include "server/lib/text/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korva::server::lib::text {
namespace {

using namespace std::string_literals;

TEST(UnicodeTest, WhiteSpaceLowerCaseAndFolding) {
  EXPECT_TRUE(IsOnlySpace(""));
  EXPECT_TRUE(IsOnlySpace(" \t\r\n\v\f\u00a0\u2028\u3000"));
  EXPECT_FALSE(IsOnlySpace(" a "));
  EXPECT_FALSE(IsOnlySpace("\xff"));

  EXPECT_EQ(ToLower("CN=Ab"), "cn=ab");
  EXPECT_EQ(ToLower("MAIL\xc3\x84"), "mail\xc3\xa4");
  EXPECT_EQ(ToLower("A\xff"), "a\xef\xbf\xbd");

  EXPECT_EQ(HighestCaseFoldingPeer(U'Ä'), U'ä');
  EXPECT_EQ(HighestCaseFoldingPeer(U'ä'), U'ä');
  EXPECT_EQ(HighestCaseFoldingPeer(U'k'), U'\u212a');
  EXPECT_EQ(HighestCaseFoldingPeer(U'\u212a'), U'\u212a');
  EXPECT_EQ(HighestCaseFoldingPeer(U'Σ'), U'σ');
  EXPECT_EQ(HighestCaseFoldingPeer(U'ς'), U'σ');
  EXPECT_EQ(HighestCaseFoldingPeer(U'ß'), U'\u1e9e');
  EXPECT_EQ(HighestCaseFoldingPeer(U'\u0130'), U'\u0130') << "no simple folding";
  EXPECT_EQ(HighestCaseFoldingPeer(U'1'), U'1');
}

}  // namespace
}  // namespace korva::server::lib::text
