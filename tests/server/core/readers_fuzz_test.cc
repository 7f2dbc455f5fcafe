// Random inputs for the readers of the small records and the password rule: whatever arrives,
// a reader returns an error or a value that keeps its record's rules, and never crashes.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/duration.h"
#include "platform/json/record.h"
#include "server/core/csvop/operation.h"
#include "server/core/generic/duration.h"
#include "server/core/history/entity.h"
#include "server/core/member/entity.h"
#include "server/core/ppolicy/constraint.h"
#include "server/core/sort/option.h"
#include "server/core/task/entity.h"

namespace korva::server::core {
namespace {

namespace json = platform::json;

// Texts and keys that the readers know, so that random documents often come close to valid.
constexpr std::array<std::string_view, 43> kWords = {"group",
                                                     "member",
                                                     "user",
                                                     "asc",
                                                     "desc",
                                                     "ASC",
                                                     "",
                                                     "1h30m",
                                                     "0",
                                                     "-5s",
                                                     "90",
                                                     "1.5µs",
                                                     "9999999999h",
                                                     "add",
                                                     "delete",
                                                     "Add",
                                                     "csvBatch",
                                                     "csvbatch",
                                                     "sweepFiles",
                                                     "Succeeded",
                                                     "key",
                                                     "direction",
                                                     "interval",
                                                     "target",
                                                     "kind",
                                                     "payload",
                                                     "id",
                                                     "lane",
                                                     "resource",
                                                     "status",
                                                     "registeredAt",
                                                     "completedAt",
                                                     "type",
                                                     "detail",
                                                     "operation",
                                                     "minLength",
                                                     "prohibitedString",
                                                     "pwdgenLength",
                                                     "MAXLENGTH",
                                                     "2025-12-22T00:00:00Z",
                                                     "2025-13-40T25:61:61Z",
                                                     "\xff\xfe",
                                                     "\u212aey"};

// Generates input texts from one seeded generator. Text starts from either a fresh random value or
// a sample with changes, then may damage the written form. The methods draw from the same
// `random_`, so adding, removing or reordering a draw shifts the texts that follow it in a run.
class RandomJson {
 public:
  explicit RandomJson(std::uint32_t seed) : random_(seed) {}

  // Some of the words are not valid UTF-8, so a document built from them cannot be written with
  // the JSON library's strict handling of strings.
  std::string Word() { return std::string(kWords[Below(kWords.size())]); }

  // The depth bounds the recursion. Up to depth 3 the draw covers eight cases, two of them
  // containers; beyond it only the six scalar cases remain, so a value begun at depth 0 has its
  // deepest scalars at depth 4.
  json::Document Value(int depth) {
    switch (Below(depth > 3 ? 6 : 8)) {
      case 0:
        return nullptr;
      case 1:
        return Below(2) == 0;
      case 2: {
        // The two ends of the 64-bit range probe the conversion to narrower or unsigned members,
        // where -1 is refused or wraps.
        constexpr std::array<std::int64_t, 6> kNumbers = {0, 1, -1, 8, INT64_MAX, INT64_MIN};
        return kNumbers[Below(kNumbers.size())];
      }
      case 3:
        // Gives doubles from 0 to about 142.7. Dividing by seven leaves a fraction in six cases
        // out of seven, which integer members have to deal with.
        return static_cast<double>(Below(1000)) / 7.0;
      case 4:
      // Words take two of the cases, so they come up twice as often as the other scalar kinds.
      case 5:
        return Word();
      case 6: {
        json::Document array = json::Document::array();
        for (std::size_t i = Below(4); i > 0; --i) {
          array.push_back(Value(depth + 1));
        }
        return array;
      }
      default: {
        json::Document object = json::Document::object();
        // Draws up to five members. A word drawn twice replaces its earlier value, so the object
        // can end up smaller than the count.
        for (std::size_t i = Below(6); i > 0; --i) {
          object[Word()] = Value(depth + 1);
        }
        return object;
      }
    }
  }

  // The text of a random document or of a valid one changed here and there, now and then
  // damaged: a byte changed, removed or the text cut short.
  std::string Text() {
    // One text in three is wholly random. The others start from a valid sample, because random
    // documents alone would seldom get past a reader's first checks.
    json::Document document = Below(3) == 0 ? Value(0) : Mutated(Sample());
    // The replace handler writes a substitute character for bytes that are not UTF-8; the default
    // handler would throw on such words and end the test.
    std::string text = document.dump(-1, ' ', false, json::Document::error_handler_t::replace);
    // One text in four is damaged, by one to three edits. The check for an empty text has to come
    // before the next draw: an edit can remove the last byte, and Below must not be called with 0.
    for (std::size_t edits = Below(4) == 0 ? Below(3) + 1 : 0; edits > 0 && !text.empty();
         --edits) {
      const std::size_t at = Below(text.size());
      switch (Below(3)) {
        case 0:
          // Any byte may be written, so the text can gain zero bytes, broken UTF-8 or a stray
          // quote.
          text[at] = static_cast<char>(Below(256));
          break;
        case 1:
          text.erase(at, 1);
          break;
        default:
          // Cuts the text before the chosen byte; a cut at 0 leaves the empty text, which is an
          // input worth reading too.
          text.resize(at);
          break;
      }
    }
    return text;
  }

 private:
  // A valid form of one of the records.
  json::Document Sample() {
    // The array size must equal the number of entries. A larger size would add empty views at the
    // end, and value() would throw when one of them was parsed.
    static constexpr std::array<std::string_view, 10> kSamples = {
        R"({"id":"m","group":{"type":"group","dn":"cn=g"},"member":{"type":"user","dn":"cn=u"},)"
        R"("registeredAt":"2025-12-22T00:00:00Z"})",
        R"("asc")",
        R"("1h30m")",
        R"("add")",
        R"({"key":"dn","direction":"asc"})",
        R"({"direction":"desc","interval":"90s","operation":"delete"})",
        R"({"target":"users","kind":"csvBatch","payload":{"a":1,"b":[true,null]}})",
        R"({"id":"t","lane":"l","resource":{"target":"u","kind":"sweepFiles","payload":{}},)"
        R"("status":"Succeeded","registeredAt":"2025-12-22T00:00:00Z",)"
        R"("completedAt":"2025-12-22T00:00:01.5+01:00"})",
        R"({"id":"x","type":"IDFederation","result":"Failed","failedType":"TollvaneFailed",)"
        R"("message":"m","registeredAt":"2025-12-22T00:00:00Z","detail":{"dn":"cn=a"}})",
        R"({"maxLength":20,"minLength":8,"upperCount":1,"prohibitedString":["a",""],)"
        R"("notContainName":true,"pwdgenLength":12,"pwdgenProhibited":["0"]})"};
    return json::Parse(kSamples[Below(kSamples.size())]).value();
  }

  // `document` with some of its values replaced, members dropped or keys in capitals.
  json::Document Mutated(json::Document document) {
    // One call in four drops the value altogether for a random one. For a scalar this is the sole
    // change possible, as the rest of the method deals with objects and arrays.
    if (Below(4) == 0) {
      return Value(1);
    }
    if (document.is_object()) {
      // Builds a new object instead of changing the one being walked. Of eight draws one drops the
      // member, one puts its key in capitals, one mutates its value, and the other five keep it as
      // it is.
      json::Document changed = json::Document::object();
      for (const auto& [key, value] : document.items()) {
        switch (Below(8)) {
          case 0:
            break;  // dropped
          case 1: {
            // "id" becomes "ID", which tests how a reader treats keys that differ in letter case.
            // The cast to unsigned char is needed because toupper is undefined for negative values
            // other than EOF.
            std::string upper = key;
            for (char& c : upper) {
              c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            changed[upper] = value;
            break;
          }
          case 2:
            changed[key] = Mutated(value);
            break;
          default:
            changed[key] = value;
            break;
        }
      }
      return changed;
    }
    if (document.is_array()) {
      // Elements are changed in place and none is removed. An element is picked one time in four,
      // and Mutated then draws again whether to replace it whole.
      for (json::Document& element : document) {
        if (Below(4) == 0) {
          element = Mutated(element);
        }
      }
    }
    return document;
  }

  // Returns a number from 0 to bound - 1. The bound must be at least 1, since 0 - 1 wraps to the
  // largest size. The distribution's algorithm is left to the standard library, so one seed can
  // give other texts on another platform.
  std::size_t Below(std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
  }

  std::mt19937 random_;
};

// A record read without error writes itself again, and reads back to the same text.
template <typename T>
void ExpectStableWhenRead(const std::string& text, const T& value) {
  // The input is not compared with the first writing, as it may hold unknown keys, another order
  // or other spacing. What must agree are the first and the second writing. An ASSERT here leaves
  // this helper, not the test that called it.
  const platform::Result<std::string> written = json::Marshal(value);
  ASSERT_TRUE(written.has_value()) << text << ": " << written.error().Text();
  T again{};
  ASSERT_FALSE(json::Unmarshal(*written, again)) << *written;
  EXPECT_EQ(json::Marshal(again).value(), *written);
}

// Starts valid, so that what reads without error writes and reads again.
struct Holder {
  // A member absent from the input keeps its initial value, so `{}` reads without error and still
  // leaves something that can be written.
  sort::Direction Direction{1};
  generic::Duration Interval{"1s"};
  csvop::Operation Operation{csvop::kAdd};
  static constexpr auto JsonFields() {
    return std::tuple{json::Member("direction", &Holder::Direction),
                      json::Member("interval", &Holder::Interval),
                      json::Member("operation", &Holder::Operation)};
  }
};

TEST(ReadersFuzzTest, RandomInputsAreRefusedOrReadIntoValidRecords) {
  RandomJson random(20251222);
  for (int i = 0; i < 1500; ++i) {
    // One text is offered to the readers in turn, so a sample made for one record is also wrong
    // input for the others. The trace below prints it with a failure.
    const std::string text = random.Text();
    SCOPED_TRACE(text);

    // Unmarshal returns an error that is false on success, so the check runs for accepted texts.
    // The valid start covers a read that succeeds without setting a value.
    sort::Direction direction{1};
    if (!json::Unmarshal(text, direction)) {
      EXPECT_TRUE(direction == sort::kAscending || direction == sort::kDescending);
    }
    generic::Duration duration;
    if (!json::Unmarshal(text, duration)) {
      // An accepted duration must have a text form that parses again. The conversion after it has
      // its result dropped: it just has to return.
      EXPECT_TRUE(platform::ParseDuration(duration.String()).has_value());
      static_cast<void>(duration.ToValue());
    }
    csvop::Operation operation;
    if (!json::Unmarshal(text, operation)) {
      EXPECT_TRUE(operation.ValidRequest());
    }
    Holder holder;
    if (!json::Unmarshal(text, holder)) {
      ExpectStableWhenRead(text, holder);
    }
    task::Resource resource;
    if (!json::Unmarshal(text, resource)) {
      EXPECT_TRUE(task::IsKind(resource.Kind));
      ExpectStableWhenRead(text, resource);
    }
    task::Entity task;
    // The kind is looked at only after a successful read. A task that holds no known kind is left
    // out, because the resource reader would refuse it on the way back.
    if (!json::Unmarshal(text, task) && task::IsKind(task.Resource.Kind)) {
      ExpectStableWhenRead(text, task);
    }
    history::Entity history;
    if (!json::Unmarshal(text, history)) {
      ExpectStableWhenRead(text, history);
    }
    member::Entity membership;
    // An absent kind writes as "", which no kind reader takes.
    if (!json::Unmarshal(text, membership) && !membership.Group.Type.String().empty() &&
        !membership.Member.Type.String().empty()) {
      ExpectStableWhenRead(text, membership);
    }
    // A direction of 0 means that none was read; the round trip is asked of the other options.
    sort::Option option;
    if (!json::Unmarshal(text, option) && option.Direction.Value() != 0) {
      ExpectStableWhenRead(text, option);
    }
    ppolicy::Constraint rule;
    if (!json::Unmarshal(text, rule)) {
      ExpectStableWhenRead(text, rule);
      // The arbitrary text serves as password and as third argument, its first three bytes as the
      // name. substr copes with shorter texts, and the verdict does not matter.
      static_cast<void>(rule.ValidateStrict(text, text.substr(0, 3), text));
    }
  }
}

TEST(ReadersFuzzTest, ChecksTakeAnyBytes) {
  std::mt19937 random(7);
  // Turns on many checks at once. The prohibited strings are the awkward ones: an empty string,
  // which is contained in every text, and a lone UTF-8 lead byte, which is no complete character.
  const ppolicy::Constraint rule{.MaxLength = 20,
                                 .MinLength = 4,
                                 .AlphabetCount = 2,
                                 .UpperCount = 1,
                                 .LowerCount = 1,
                                 .SymbolCount = 1,
                                 .DigitCount = 1,
                                 .ComplexityCount = 3,
                                 .ProhibitedString = {"", "\xc3"},
                                 .NotContainName = true,
                                 .NotSameOldPassword = true};
  // The distribution is over int because the standard does not define it for character types; the
  // value is cast to char when stored.
  std::uniform_int_distribution<int> byte(0, 255);
  // Lengths of 0 to 24 fall on both sides of the rule's limits of 4 and 20.
  std::uniform_int_distribution<int> size(0, 24);
  for (int i = 0; i < 4000; ++i) {
    std::string password(static_cast<std::size_t>(size(random)), '\0');
    for (char& c : password) {
      c = static_cast<char>(byte(random));
    }
    // The name is the first half of the password, so the check for a contained name has something
    // to find. A password of one byte gives 1 / 2 = 0 and thus an empty name.
    const std::string name = password.substr(0, password.size() / 2);
    const std::vector<ppolicy::Violation> violations = rule.ValidateStrict(password, name, "");
    for (const ppolicy::Violation& violation : violations) {
      EXPECT_FALSE(violation.String().empty());
    }
    EXPECT_LE(ppolicy::Complexity(password), 4);
  }
}

}  // namespace
}  // namespace korva::server::core
