/*
 * Checks how passwords are generated, from the character set down to single random draws. A
 * Password removes its prohibited runs from the default set, refuses a set that is too small, and
 * generates text that does not start with a brace. GeneratePassword does the drawing underneath
 * and takes its randomness from a source that can be passed in. A scripted source makes rejection,
 * counting and failure repeatable, while the default source is judged by statistics with wide
 * margins.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "server/core/ppolicy/constraint.h"
#include "server/core/ppolicy/password.h"

namespace korva::server::core::ppolicy {
namespace {

using ::testing::HasSubstr;

// A random source that hands out the given 64-bit draws, one per request, and counts them.
class ScriptedSource {
 public:
  explicit ScriptedSource(std::deque<std::uint64_t> draws) : draws_(std::move(draws)) {}

  // The returned function holds a pointer to this object, so the object must outlive every use of
  // it.
  RandomSource Source() {
    return [this](std::span<unsigned char> buffer) -> platform::Error {
      // A request of any size but eight bytes fails like an empty script, which ties the scripted
      // draws to one 64-bit number per request.
      if (draws_.empty() || buffer.size() != sizeof(std::uint64_t)) {
        return platform::Error::New("source exhausted");
      }
      std::memcpy(buffer.data(), &draws_.front(), buffer.size());
      draws_.pop_front();
      ++used_;
      return {};
    };
  }
  // Counts the draws handed out; refused requests are not included.
  int Used() const { return used_; }

 private:
  std::deque<std::uint64_t> draws_;
  int used_ = 0;
};

TEST(PpolicyPasswordTest, CharsetRemovesProhibitedRunsScanningFromTheStart) {
  const std::string digits_and_symbols = "0123456789!@#$%^&*()_+-=[]{}|;:.<>?";
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string lower = "abcdefghijklmnopqrstuvwxyz";
  struct Case {
    std::vector<std::string> prohibited;
    std::string charset;
  };
  // The set runs upper case, lower case, digits, symbols, 87 characters in all. A prohibited text
  // matters only where its characters stand side by side in that order, so "Zz" removes nothing
  // because "Z" is followed by "a". With "ab" listed before "abc", "ab" is taken at "a" and "c"
  // survives. With "bc" listed before "abc", the scan reaches "a" first, where only "abc" fits, so
  // all three go.
  const std::vector<Case> cases = {
      {{}, std::string(kDefaultCharset)},
      {{""}, std::string(kDefaultCharset)},
      {{"abc"}, upper + lower.substr(3) + digits_and_symbols},
      {{"ac"}, std::string(kDefaultCharset)},                         // not neighbours in the set
      {{"é", "Zz"}, std::string(kDefaultCharset)},                    // not in the set
      {{"ab", "abc"}, upper + lower.substr(2) + digits_and_symbols},  // list order decides
      {{"bc", "abc"}, upper + lower.substr(3) + digits_and_symbols},  // first to begin there
      {{"0", "{", ""}, upper + lower + "123456789!@#$%^&*()_+-=[]}|;:.<>?"},
      {{std::string(kDefaultCharset.substr(0, 79))}, std::string(kDefaultCharset.substr(79))},
  };
  for (const Case& c : cases) {
    const Password generator{.Length = 1, .ProhibitedString = c.prohibited};
    EXPECT_EQ(generator.buildCharset().value(), c.charset)
        << ::testing::PrintToString(c.prohibited);
  }
}

TEST(PpolicyPasswordTest, GenerateRefusesBadSettings) {
  for (std::int64_t length : {0, -1}) {
    EXPECT_EQ(Password{.Length = length}.Generate().error().Text(),
              "password length must be greater than 0");
  }
  // Cutting the first 80 of 87 characters leaves 7, one below the minimum of 8; cutting 79 below
  // leaves exactly 8, which is accepted.
  const Password seven_left{.Length = 4,
                            .ProhibitedString = {std::string(kDefaultCharset.substr(0, 80))}};
  EXPECT_EQ(seven_left.Generate().error().Text(),
            "failed to get charset: target charset must be at least 8");
  const Password eight_left{.Length = 4,
                            .ProhibitedString = {std::string(kDefaultCharset.substr(0, 79))}};
  ASSERT_TRUE(eight_left.Generate().has_value());
  // This generates a second password and checks that it uses only the eight characters left.
  EXPECT_EQ(eight_left.Generate()->find_first_not_of(kDefaultCharset.substr(79)),
            std::string::npos);
}

TEST(PpolicyPasswordTest, GeneratedPasswordsDrawFromTheWholeSetAndNeverStartWithBrace) {
  // With one character per password, about one draw in 87 would be "{".
  std::set<char> seen;
  // With 86 characters equally likely, the chance that a given one is missing after 3000 passwords
  // is about e^-35, so the comparison of the full sets does not fail by bad luck.
  for (int i = 0; i < 3000; ++i) {
    const std::string password = Password{.Length = 1}.Generate().value();
    ASSERT_EQ(password.size(), 1U);
    ASSERT_NE(password, "{");
    seen.insert(password[0]);
  }
  std::set<char> expected(kDefaultCharset.begin(), kDefaultCharset.end());
  expected.erase('{');
  EXPECT_EQ(seen, expected);

  const std::string longer = Password{.Length = 64}.Generate().value();
  EXPECT_EQ(longer.size(), 64U);
  // Only the first character is held to this; a brace further on would be fine.
  EXPECT_NE(longer[0], '{');
}

TEST(PpolicyPasswordTest, ProhibitedDigitNeverAppearsAndBreaksTheRule) {
  // No generator list is set, so the generator takes over the prohibited "0" from the rule itself.
  const Constraint rule{.ProhibitedString = {"0"}, .PwdgenLength = 32};
  const Password generator = rule.GetPassword().value();
  for (int i = 0; i < 200; ++i) {
    const std::string password = generator.Generate().value();
    ASSERT_EQ(password.find('0'), std::string::npos) << password;
  }
  // The same list also refuses a typed password, so the generator and the check agree.
  EXPECT_EQ(rule.ValidateBasic("abc0").at(0).Name, "prohibitedString");
}

TEST(PpolicyPasswordTest, DrawsAboveTheLastFullCycleAreRejected) {
  // 2^64 = 3 * k + 1: the single top draw would favour index 0, so it is drawn again; the one
  // below it is the last of a full cycle and is kept.
  ScriptedSource source({UINT64_MAX, 5, UINT64_MAX - 1});
  // The top draw is thrown away. Then 5 mod 3 is 2, and UINT64_MAX - 1 mod 3 is also 2, so both
  // characters are "c" and three draws are used for two characters.
  EXPECT_EQ(GeneratePassword("abc", 2, source.Source()).value(), "cc");
  EXPECT_EQ(source.Used(), 3);
  // For a size that divides 2^64 every draw is kept.
  ScriptedSource even({UINT64_MAX, 6});
  // UINT64_MAX mod 8 is 7, giving "h", and 6 gives "g".
  EXPECT_EQ(GeneratePassword("abcdefgh", 2, even.Source()).value(), "hg");
  EXPECT_EQ(even.Used(), 2);
  // Characters, not bytes, are drawn: three of them here.
  ScriptedSource wide({0, 1, 2});
  // The set is 6 bytes long but has three characters; indexing by byte would cut "é" and "€"
  // apart.
  EXPECT_EQ(GeneratePassword("é€a", 3, wide.Source()).value(), "é€a");
}

TEST(PpolicyPasswordTest, GeneratePasswordFailures) {
  EXPECT_EQ(GeneratePassword("", 5).error().Text(), "available characters cannot be empty");
  // A length of zero is no error at this level, although Password::Generate refuses it.
  EXPECT_EQ(GeneratePassword("abc", 0).value(), "");
  // One draw succeeds and the second finds the script empty. The character already made is
  // dropped, and the caller gets only the error, with the source's text behind a prefix.
  ScriptedSource failing({1});
  const auto failed = GeneratePassword("abc", 3, failing.Source());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Text(), "failed to generate random index: source exhausted");
  EXPECT_EQ(failing.Used(), 1);
}

TEST(PpolicyPasswordTest, DrawsLookUniform) {
  // A loose check of the real source: each of eight characters within 20% of its share.
  const std::string password = GeneratePassword("01234567", 80'000).value();
  std::map<char, int> counts;
  for (char c : password) {
    ++counts[c];
  }
  ASSERT_EQ(counts.size(), 8U);
  for (const auto& [c, count] : counts) {
    // The expected share is 80,000 / 8 = 10,000 with a standard deviation of about 94, so a margin
    // of 2,000 catches a gross bias without chance failures.
    EXPECT_NEAR(count, 10'000, 2'000) << c;
  }
}

TEST(PpolicyPasswordTest, JsonForm) {
  const Password generator{.Length = 12, .ProhibitedString = {"a"}};
  EXPECT_EQ(platform::json::Marshal(generator).value(),
            R"({"length":12,"prohibitedString":["a"]})");
  Password read;
  // A null list is accepted and then written back as [], not as null.
  ASSERT_FALSE(platform::json::Unmarshal(R"({"length":8,"prohibitedString":null})", read));
  EXPECT_EQ(read.Length, 8);
  EXPECT_THAT(platform::json::Marshal(read).value(), HasSubstr(R"("prohibitedString":[])"));
}

}  // namespace
}  // namespace korva::server::core::ppolicy
