/*
 * Pins down CompareAny, which applies an operator symbol to a left and a right value and answers
 * false whenever the two cannot be compared. The case tables run while the default logger writes
 * to memory, which also shows that ordinary mismatches stay silent. Single calls afterwards use a
 * symbol that the kind does not support and expect false together with one warning. The last test
 * goes through the operator records, which hold the right-hand value and take the left one as an
 * argument.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/log/handlers.h"
#include "platform/log/logger.h"
#include "platform/time.h"
#include "server/lib/query/compare.h"
#include "server/lib/query/operator.h"
#include "tests/support/memory_output.h"

namespace korva::server::lib::query {
namespace {

namespace log = platform::log;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Captures the lines of the default logger while a test runs.
class CompareTest : public ::testing::Test {
 protected:
  // The default logger is shared by the whole process, so the current one has to be saved before
  // it is replaced.
  void SetUp() override {
    previous_ = log::Default();
    log::SetDefault(std::make_shared<const log::Logger>(log::NewTextHandler(output_, {})));
  }
  // Without this, tests that run later in the process would go on logging into this fixture's
  // output.
  void TearDown() override { log::SetDefault(previous_); }

  // The lines written so far from their level on, without the time.
  std::vector<std::string> Lines() const {
    // The time at the start of a line differs from run to run, so each line is cut at "level=",
    // which it has to contain: substr throws when find returns npos. The newline at the end stays,
    // hence the "\n" in the expected texts.
    std::vector<std::string> lines;
    for (const std::string& line : output_->Lines()) {
      lines.push_back(line.substr(line.find("level=")));
    }
    return lines;
  }

  std::shared_ptr<support::MemoryOutput> output_ = std::make_shared<support::MemoryOutput>();

 private:
  // Keeps the replaced logger alive until TearDown puts it back.
  std::shared_ptr<const log::Logger> previous_;
};

// One call of CompareAny with its expected answer. The left value is the one being tested, and the
// right value is the bound it is held against.
struct Case {
  Value left;
  Value right;
  std::string_view symbol;
  bool expected;
};

TEST_F(CompareTest, NumbersCompareOnlyWithTheirOwnKind) {
  // Both sides need the same kind, not just the same number: an Int of 5 does not equal an Int64
  // of 5. The row with the largest Uint64 guards against a signed comparison, where that value
  // would read as -1 and not be greater than 0.
  const Case cases[] = {
      {Int64{3}, Int64{5}, "<", true},
      {Int64{3}, Int64{5}, "<=", true},
      {Int64{3}, Int64{5}, ">", false},
      {Int64{3}, Int64{5}, ">=", false},
      {Int64{3}, Int64{3}, "=", true},
      {Int64{-3}, Int64{2}, "<", true},
      {Int{5}, Int{5}, ">=", true},
      {Uint64{std::numeric_limits<std::uint64_t>::max()}, Uint64{0}, ">", true},
      {Uint{2}, Uint{2}, "<=", true},
      {1.5, 2.0, "<", true},
      {2.0, 2.0, "=", true},
      // Kinds of the same width are still different kinds.
      {Int{5}, Int64{5}, "=", false},
      {Int64{5}, Int{5}, "=", false},
      {Uint64{5}, Uint{5}, "=", false},
      {5.0, Int64{5}, "=", false},
      {Int64{5}, 5.0, "=", false},
      {Int64{5}, "5", "=", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareAny(c.left, c.right, c.symbol), c.expected)
        << KindName(c.left) << " " << c.symbol << " " << KindName(c.right);
  }
  // Lines accumulate over a test, so the silence of the table has to be checked before the next
  // call logs its warning.
  EXPECT_THAT(Lines(), IsEmpty());

  EXPECT_FALSE(CompareAny(Int64{5}, Int64{5}, "!="));
  EXPECT_THAT(Lines(), ElementsAre("level=WARN msg=\"compare number by unsupported symbol\" "
                                   "symbol=\"!=\"\n"));
}

TEST_F(CompareTest, BooleansAreOnlyEqualAndTimesOnlyOrdered) {
  const platform::Time noon = platform::Time::FromUnix(1'700'000'000);
  // The same instant shown with an offset of one hour. It is both "<=" and ">=" the first time, so
  // instants are compared and not clock readings.
  const platform::Time same_elsewhere = noon.In(3600);
  const platform::Time later = noon.Add(platform::kSecond);
  const Case cases[] = {
      {true, true, "=", true},
      {true, false, "=", false},
      {false, false, "<=", false},
      {true, "true", "=", false},
      {noon, later, "<", true},
      {noon, later, ">", false},
      {later, noon, ">", true},
      {noon, same_elsewhere, "<=", true},
      {noon, same_elsewhere, ">=", true},
      {noon, later, ">=", false},
      {noon, "2023-11-14T22:13:20Z", "<", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareAny(c.left, c.right, c.symbol), c.expected)
        << KindName(c.left) << " " << c.symbol << " " << KindName(c.right);
  }
  EXPECT_THAT(Lines(), IsEmpty());

  // Times have no "=", not even for identical ones, and asking for it is logged. Booleans differ
  // here: "<=" on them, in the table above, is a silent false.
  EXPECT_FALSE(CompareAny(noon, noon, "="));
  EXPECT_THAT(Lines(), ElementsAre("level=WARN msg=\"compare time by unsupported symbol\" "
                                   "symbol=\"=\"\n"));
}

TEST_F(CompareTest, TextsReadAsTheKindOfTheirBound) {
  // The kind of the right value decides how the text is read. Against 9.5, "10" is a number and
  // greater, although as text it would sort first. Integer bounds accept "1e3" as 1000. A
  // hexadecimal number needs its exponent: "0x1.8p1" is 1.5 times 2, or 3, while "0x10" is
  // refused. "1e-400" underflows to 0 and still compares, but "1e400" overflows and is false in
  // either direction. A text list matches as soon as one element does, so the unreadable "a" does
  // not stop "10" from exceeding 9.
  const Case cases[] = {
      {"x", "x", "=", true},
      {"x", "X", "=", false},
      {"x", "x", "<=", false},
      {"True", true, "=", true},
      {"t", true, "=", true},
      {"0", false, "=", true},
      {"FALSE", false, "=", true},
      {"yes", true, "=", false},
      {"true", true, "<=", false},
      {"true", false, "=", false},
      {"10", 9.5, ">", true},
      {"10", 9.5, "<", false},
      {"12", Int64{5}, ">", true},
      {"1000", Int{1000}, "=", true},
      {"1e3", Int32{1000}, "=", true},
      {"1000.0", 1000.0F, "=", true},
      {"+5", Int64{5}, "=", true},
      {"-.5", -0.5, "=", true},
      {"5.", 5.0, "=", true},
      {"0x1.8p1", 3.0, "=", true},
      {"0X10P0", 16.0, "=", true},
      {"-Inf", -1e308, "<", true},
      {"infinity", 1e308, ">", true},
      {"nan", 0.0, "=", false},
      {"NaN", 0.0, "<", false},
      {"1e-400", 0.0, "=", true},
      {"1e400", 0.0, ">", false},
      {"-1e400", 0.0, "<", false},
      {"abc", 1.0, "<", false},
      {"abc", 1.0, ">", false},
      {"", 0.0, "=", false},
      {" 1", 1.0, "=", false},
      {"1e", 1.0, "=", false},
      {"0x10", 16.0, "=", false},
      {"1_000", 1000.0, "=", false},
      {"5", Uint64{5}, "=", false},
      {"5", Null{}, "=", false},
      {"5", List{}, "=", false},
      {"5", platform::Time::FromUnix(5), "=", false},
      {TextList{{"a", "10"}}, 9.0, ">", true},
      {TextList{{"x", "y"}}, "y", "=", true},
      {TextList{{"x", "y"}}, "z", "=", false},
      {TextList{}, Null{}, "=", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareAny(c.left, c.right, c.symbol), c.expected)
        << KindName(c.left) << " " << c.symbol << " " << KindName(c.right) << " "
        << (c.left.Is<std::string>() ? *c.left.Get<std::string>() : "");
  }
  // Unreadable text, overflow and bounds of a kind that texts are not compared with all end in a
  // silent false.
  EXPECT_THAT(Lines(), IsEmpty());

  EXPECT_FALSE(CompareAny("10", 9.5, "~"));
  // The text handler quotes a value that contains an equals sign, as in the tests above, but
  // leaves this one bare.
  EXPECT_THAT(Lines(), ElementsAre("level=WARN msg=\"compare number by unsupported symbol\" "
                                   "symbol=~\n"));
}

TEST_F(CompareTest, OtherKindsAreUnsupported) {
  // Each value is compared with itself, so a difference in kind cannot be the cause. Int32 and
  // float are refused on the left even though the previous test accepts them as bounds for texts.
  const Value unsupported[] = {Null{}, Int32{1}, Uint32{1},      1.0F,
                               List{}, Map{},    OptionalTime{}, platform::bson::DateTime{1}};
  for (const Value& left : unsupported) {
    EXPECT_FALSE(CompareAny(left, left, "="));
  }
  EXPECT_THAT(Lines()[0],
              "level=WARN msg=\"unsupported comparison\" type1=null type2=null "
              "symbol=\"=\"\n");
  // The lines follow the order of the array, where index 6 is the OptionalTime.
  EXPECT_THAT(Lines()[6],
              "level=WARN msg=\"unsupported comparison\" type1=\"optional time\" "
              "type2=\"optional time\" symbol=\"=\"\n");
  EXPECT_EQ(Lines().size(), std::size(unsupported));
}

TEST_F(CompareTest, ComparisonOperatorsPutTheEntryValueOnTheLeft) {
  // Equal is left out of the concept, so code constrained by it takes only ordering operators.
  static_assert(ComparisonOperator<GT> && ComparisonOperator<LTE> && !ComparisonOperator<Equal>);
  // Reads as 6 > 5; with the sides swapped it would be 5 > 6 and fail.
  EXPECT_TRUE(GT{.Value = 5.0}.Compare(6.0));
  EXPECT_FALSE(GT{.Value = 5.0}.Compare(5.0));
  EXPECT_TRUE(GTE{.Value = 5.0}.Compare(5.0));
  // The bound is a number, so the text "4" is read as one before it is compared.
  EXPECT_TRUE(LT{.Value = 5.0}.Compare("4"));
  EXPECT_FALSE(LTE{.Value = 5.0}.Compare("6"));
}

}  // namespace
}  // namespace korva::server::lib::query
