// Parsing and comparing arbitrary input: no crash, no sanitizer report, and every refusal says
// why.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "platform/log/handlers.h"
#include "platform/log/logger.h"
#include "server/lib/query/compare.h"
#include "server/lib/query/query.h"
#include "tests/support/memory_output.h"

namespace korva::server::lib::query {
namespace {

namespace log = platform::log;

// Keeps the Warn lines of random comparisons out of the test output.
class RobustnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = log::Default();
    log::SetDefault(std::make_shared<const log::Logger>(
        log::NewTextHandler(std::make_shared<support::MemoryOutput>(), {})));
  }
  void TearDown() override { log::SetDefault(previous_); }

  std::mt19937 random_{20'260'102};

 private:
  std::shared_ptr<const log::Logger> previous_;
};

constexpr std::array<std::string_view, 16> kWords = {
    "or",  "<",     ">",       "<=",      ">=", "eq",        "ne", "in",
    "not", "regex", "pattern", "options", "dn", "updatedAt", "At", "2024-01-02T03:04:05Z"};

// A value of any kind, nested at most `depth` levels.
Value RandomValue(std::mt19937& random, int depth) {
  const auto word = [&] { return std::string(kWords[random() % kWords.size()]); };
  switch (random() % (depth > 0 ? 12 : 9)) {
    case 0:
      return Null{};
    case 1:
      return random() % 2 == 0;
    case 2:
    case 3:
      return word();
    case 4:
      return static_cast<double>(static_cast<int>(random() % 21) - 10);
    case 5:
      return Int64{static_cast<int>(random() % 21) - 10};
    case 6:
      return platform::Time::FromUnix(static_cast<std::int64_t>(random() % 1000));
    case 7:
      return TextList{{word(), "5"}};
    case 8:
      return Int32{static_cast<int>(random() % 3)};
    case 9: {
      List list;
      for (std::size_t n = random() % 4; n > 0; --n) {
        list.push_back(RandomValue(random, depth - 1));
      }
      return list;
    }
    default: {
      Map map;
      for (std::size_t n = random() % 5; n > 0; --n) {
        map.insert_or_assign(word(), RandomValue(random, depth - 1));
      }
      return map;
    }
  }
}

class Echo final : public Converter {
 public:
  platform::Result<Value> ConvertValue(std::string_view text) const override {
    if (text.starts_with("2024")) {
      return platform::Fail(platform::Error::New("not a name"));
    }
    return Value(std::string(text));
  }
  bool Match(std::string_view key) const override { return key == "dn"; }
};

TEST_F(RobustnessTest, RandomQueriesParseOrSayWhyNot) {
  const Echo echo;
  const Converter* const converters[] = {&echo};
  for (int round = 0; round < 5'000; ++round) {
    Map object;
    for (std::size_t n = 1 + random_() % 4; n > 0; --n) {
      object.insert_or_assign(std::string(kWords[random_() % kWords.size()]),
                              RandomValue(random_, 5));
    }
    const platform::Result<DefaultQuery> query = Parse(object, converters);
    if (!query) {
      EXPECT_FALSE(query.error().Text().empty());
    }
  }
}

TEST_F(RobustnessTest, RandomComparisonsGiveAnAnswer) {
  constexpr std::array<std::string_view, 7> kSymbols = {"<", "=", ">", "<=", ">=", "!", ""};
  int held = 0;
  for (int round = 0; round < 10'000; ++round) {
    const Value left = RandomValue(random_, 2);
    const Value right = RandomValue(random_, 2);
    held += CompareAny(left, right, kSymbols[random_() % kSymbols.size()]) ? 1 : 0;
  }
  EXPECT_GT(held, 0);
}

TEST_F(RobustnessTest, MutatedJsonTextsDecodeOrSayWhyNot) {
  const std::string_view seeds[] = {
      R"({"dn":"cn=a","or":[{"updatedAt":{">":"2024-01-02T03:04:05Z"}},{"x":{"in":[1,null]}}]})",
      R"({"a":{"not":{"regex":{"pattern":"^a","options":"i"},"ne":true}},"b":[1,2]})",
  };
  constexpr std::string_view kAlphabet = R"({}[]:,"\ 0123456789.eE+-tfnul<>=aAr)";
  for (int round = 0; round < 3'000; ++round) {
    std::string text(seeds[random_() % std::size(seeds)]);
    for (std::size_t edits = 1 + random_() % 3; edits > 0; --edits) {
      const std::size_t at = random_() % text.size();
      const char c = kAlphabet[random_() % kAlphabet.size()];
      switch (random_() % 3) {
        case 0:
          text[at] = c;
          break;
        case 1:
          text.erase(at, 1);
          break;
        default:
          text.insert(at, 1, c);
      }
      if (text.empty()) {
        text.push_back('{');  // not text = "{", on which GCC 12 at -O3 warns of -Wrestrict wrongly
      }
    }
    DefaultQuery query;
    if (const platform::Error error = query.UnmarshalJSON(text)) {
      EXPECT_TRUE(error.Text().starts_with("failed to ")) << text;
    }
  }
}

// Queries as deep as values may be read are handled without running out of stack; deeper ones
// are refused.
TEST_F(RobustnessTest, TheDeepestQueriesAreHandled) {
  const auto nested = [](std::string_view open, std::string_view middle, std::string_view close,
                         int levels) {
    std::string text;
    for (int level = 0; level < levels; ++level) {
      text += open;
    }
    text += middle;
    for (int level = 0; level < levels; ++level) {
      text += close;
    }
    return text;
  };
  // Every level of these adds two levels of nesting.
  const int levels = kMaxDepth / 2;
  const std::string alternatives = nested(R"({"or":[)", "{}", "]}", levels - 1);
  const std::string negations =
      "{\"a\":" + nested(R"({"not":)", R"({">":1})", "}", levels * 2 - 2) + "}";
  const std::string lists = "{\"a\":" + nested("[", "", "]", levels * 2 - 1) + "}";
  for (const std::string* text : {&alternatives, &negations, &lists}) {
    DefaultQuery query;
    EXPECT_FALSE(query.UnmarshalJSON(*text)) << text->substr(0, 20);
    EXPECT_TRUE(query.UnmarshalJSON("{\"a\":[" + *text + "]}"));
  }
}

}  // namespace
}  // namespace korva::server::lib::query
