#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/record.h"

namespace korva::platform::json {
namespace {

struct Identifiers {
  std::string Type;
  std::string DN;
  // Pairs each key with its member. The order of the tuple is the order of the keys in the output.
  static constexpr auto JsonFields() {
    return std::tuple{Member("type", &Identifiers::Type), Member("dn", &Identifiers::DN)};
  }
};

// Holds one member for each kind of value the tests need, with a single key that is left out when
// empty.
struct Change {
  Identifiers IDs;
  std::string Password;
  std::int64_t Count = 0;
  bool Enabled = false;
  std::optional<std::string> Note;
  std::vector<std::string> Tags;
  std::map<std::string, std::int64_t> Scores;
  Time UpdatedAt;
  std::string Comment;
  static constexpr auto JsonFields() {
    // Embed() puts "type" and "dn" straight into the outer object, with no key for IDs itself.
    return std::tuple{Embed(&Change::IDs),
                      Member("password", &Change::Password),
                      Member("count", &Change::Count),
                      Member("enabled", &Change::Enabled),
                      Member("note", &Change::Note),
                      Member("tags", &Change::Tags),
                      Member("scores", &Change::Scores),
                      Member("updatedAt", &Change::UpdatedAt),
                      Member("comment", &Change::Comment, kOmitEmpty)};
  }
};

// A type with a text form, as enumerations of the records have.
struct Color {
  std::string name;
  std::string MarshalText() const { return name; }
  Error UnmarshalText(std::string_view text) {
    if (text != "red" && text != "blue") {
      return Error::New("unknown color");
    }
    // Assigned only after the check, so a refused text leaves the old name in place.
    name = std::string(text);
    return {};
  }
};

// Two members claim the key "type" here, the record's own and the one inside IDs; the outer one
// wins in both directions.
struct Painted {
  Color Paint;
  std::string Type;  // shadows the embedded record's "type"
  Identifiers IDs;
  static constexpr auto JsonFields() {
    return std::tuple{Member("color", &Painted::Paint), Member("type", &Painted::Type),
                      Embed(&Painted::IDs)};
  }
};

TEST(JsonRecordTest, WritesEveryKeyInDeclarationOrderWithEmbeddedKeysInPlace) {
  Change change;
  change.IDs.DN = "cn=a,dc=example";
  // The map sorts its keys by byte value, so "Alpha" is written before "alpha" and "zeta" comes
  // last, whatever the order here.
  change.Scores = {{"zeta", 1}, {"Alpha", 2}, {"alpha", 3}};
  // Midnight UTC shown one hour ahead becomes 01:00:00+01:00, and 5,000,000 nanoseconds shorten to
  // .005 without trailing zeros.
  change.UpdatedAt = Time::FromUnix(1'766'361'600, 5'000'000).In(3600);
  // Empty members are still written, an unset optional as null and an empty list as []. Only
  // "comment" is missing, because it alone carries kOmitEmpty.
  EXPECT_EQ(Marshal(change).value(),
            R"({"type":"","dn":"cn=a,dc=example","password":"","count":0,"enabled":false,)"
            R"("note":null,"tags":[],"scores":{"Alpha":2,"alpha":3,"zeta":1},)"
            R"("updatedAt":"2025-12-22T01:00:00.005+01:00"})");
  change.Comment = "kept";
  EXPECT_NE(Marshal(change).value().find(R"("comment":"kept")"), std::string::npos);
}

TEST(JsonRecordTest, EscapesLikeTheServer) {
  EXPECT_EQ(Marshal(std::string("<a href=\"x\">&amp;</a>")).value(),
            R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")");
  EXPECT_EQ(Marshal(std::string("tab\tnew\nline\x01\\")).value(), R"("tab\tnew\nline\u0001\\")");
  // Valid UTF-8 such as the accented letter passes through as it is, but U+2028 is escaped.
  EXPECT_EQ(Marshal(std::string("caf\xc3\xa9 \xe2\x80\xa8")).value(), "\"caf\xc3\xa9 \\u2028\"");
  // Each invalid byte is replaced on its own: 0xff can never occur in UTF-8, and 0xc3 opens a
  // sequence that the text ends before completing, hence two replacement characters.
  EXPECT_EQ(Marshal(std::string("bad\xff\xc3")).value(), R"("bad\ufffd\ufffd")");
}

TEST(JsonRecordTest, WritesNumbersInTheirShortestForm) {
  // The pairs sit on both sides of the switch to exponents: 1e20 is still written out in full and
  // 1e21 is not, 0.000001 stays plain and 1e-7 does not.
  const std::pair<double, std::string_view> cases[] = {
      {0, "0"},        {1.5, "1.5"},           {-2, "-2"},     {1e20, "100000000000000000000"},
      {1e21, "1e+21"}, {0.000001, "0.000001"}, {1e-7, "1e-7"}, {0.1, "0.1"},
  };
  for (const auto& [number, text] : cases) {
    EXPECT_EQ(Marshal(number).value(), text);
  }
  // JSON has no form for NaN or infinity, so writing them is an error instead of a made-up value.
  EXPECT_FALSE(Marshal(std::nan("")).has_value());
  EXPECT_FALSE(Marshal(std::numeric_limits<double>::infinity()).has_value());
  // 32-bit numbers keep their own shortest form instead of the digits of their widened value.
  const std::pair<float, std::string_view> floats[] = {
      {0.1F, "0.1"}, {-2.5F, "-2.5"}, {1e21F, "1e+21"}, {1e-7F, "1e-7"}, {16777216.0F, "16777216"}};
  // Widened to a double first, 0.1F would come out as 0.10000000149011612.
  for (const auto& [number, text] : floats) {
    EXPECT_EQ(Marshal(number).value(), text);
  }
  EXPECT_FALSE(Marshal(std::numeric_limits<float>::quiet_NaN()).has_value());
}

TEST(JsonRecordTest, TimesOutsideTheYearRangeCannotBeWritten) {
  Change change;
  // RFC 3339 has room for four digits of the year, so 10,000 is the first one that does not fit,
  // and it fails the whole record.
  change.UpdatedAt = Time::FromCivil({.year = 10'000, .month = 1, .day = 1});
  EXPECT_FALSE(Marshal(change).has_value());
}

TEST(JsonRecordTest, ReadsDeclaredKeysRegardlessOfCaseAndSkipsUnknownOnes) {
  Change change;
  ASSERT_FALSE(Unmarshal(R"({"DN":"cn=x","PASSWORD":"p","unknown":{"deep":[1,2]},)"
                         R"("count":7,"enabled":true,"note":"n","tags":["a","b"],)"
                         R"("scores":{"b":2},"updatedAt":"2026-12-21T10:00:00.25Z",)"
                         R"("pa\u017fsword":"long s","\u212aey":"kelvin"})",
                         change));
  EXPECT_EQ(change.IDs.DN, "cn=x");
  EXPECT_EQ(change.Password, "long s") << "a later key for the same member replaces an earlier one";
  EXPECT_EQ(change.Count, 7);
  EXPECT_TRUE(change.Enabled);
  EXPECT_EQ(change.Note, "n");
  EXPECT_EQ(change.Tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(change.Scores.at("b"), 2);
  EXPECT_EQ(change.UpdatedAt.ToRFC3339().value(), "2026-12-21T10:00:00.25Z");
}

TEST(JsonRecordTest, NullClearsOptionalsListsAndMapsAndLeavesTheRest) {
  Change change;
  change.Password = "kept";
  change.Count = 3;
  change.Note = "gone";
  change.Tags = {"gone"};
  change.Scores = {{"gone", 1}};
  change.UpdatedAt = Time::FromUnix(5);
  ASSERT_FALSE(Unmarshal(R"({"password":null,"count":null,"note":null,"tags":null,)"
                         R"("scores":null,"updatedAt":null})",
                         change));
  // For plain members and times null means no change, so a caller that reuses a record keeps the
  // old values here.
  EXPECT_EQ(change.Password, "kept");
  EXPECT_EQ(change.Count, 3);
  EXPECT_EQ(change.Note, std::nullopt);
  EXPECT_TRUE(change.Tags.empty());
  EXPECT_TRUE(change.Scores.empty());
  EXPECT_EQ(change.UpdatedAt, Time::FromUnix(5));
}

TEST(JsonRecordTest, RefusesWrongTypesAndFractionsIntoIntegersButReadsTheOtherMembers) {
  // A number written with a fraction or exponent is refused even when its value is whole, and the
  // message shows it as parsed, so 1e2 appears as 100.0. The overflow case is 2^63, one more than
  // the largest 64-bit signed integer. A mismatch at the top level has no field to name and says
  // "value".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"count":1.0})",
       "json: cannot unmarshal number 1.0 into field \"count\" of type integer"},
      {R"({"count":1e2})",
       "json: cannot unmarshal number 100.0 into field \"count\" of type integer"},
      {R"({"count":9223372036854775808})",
       "json: number 9223372036854775808 overflows field \"count\" of type integer"},
      {R"({"count":"7"})", "json: cannot unmarshal string into field \"count\" of type integer"},
      {R"({"password":5})", "json: cannot unmarshal number into field \"password\" of type string"},
      {R"({"tags":"a"})", "json: cannot unmarshal string into field \"tags\" of type array"},
      {R"({"updatedAt":"yesterday"})",
       "cannot parse \"yesterday\" as RFC 3339 time: want the layout 2006-01-02T15:04:05Z07:00"},
      {R"([1])", "json: cannot unmarshal array into value of type object"},
  };
  for (const auto& [text, message] : cases) {
    Change change;
    const Error error = Unmarshal(text, change);
    ASSERT_TRUE(error) << text;
    EXPECT_EQ(error.Text(), message);
  }

  Change change;
  // A wrong type does not stop the reading: "password" comes after the bad "count" and is still
  // stored. A record may therefore be partly filled although an error came back.
  const Error error = Unmarshal(R"({"count":"x","password":"still read"})", change);
  EXPECT_TRUE(error);
  EXPECT_EQ(change.Password, "still read");
}

TEST(JsonRecordTest, RefusesMalformedTextAndExcessiveNesting) {
  Change change;
  // Covers empty input, an unclosed object, text after the end, single quotes and a trailing
  // comma.
  for (const std::string_view text : {"", "{", R"({"a":1}x)", "{'a':1}", "[1,]"}) {
    const Error error = Unmarshal(text, change);
    ASSERT_TRUE(error) << text;
    EXPECT_TRUE(error.Text().starts_with("invalid JSON at byte ")) << error.Text();
  }
  // A syntax error inside a text says where and why, never what the text held so far: it may be
  // a password or a token.
  for (const std::string_view text : {std::string_view(R"({"password":"Hidden-Text-1)"),
                                      std::string_view(R"({"password":"Hidden-Text-1\q"})"),
                                      std::string_view(R"({"password":"Hidden-Text-1)"
                                                       "\x01\"}")}) {
    const Error error = Unmarshal(text, change);
    ASSERT_TRUE(error) << text;
    EXPECT_TRUE(error.Text().starts_with("invalid JSON at byte ")) << error.Text();
    EXPECT_EQ(error.Text().find("Hidden"), std::string::npos) << error.Text();
  }
  // The input is 26 bytes long, so byte 27 is the position just after its end, where the closing
  // quote was expected.
  EXPECT_EQ(Unmarshal(R"({"password":"Hidden-Text-1)", change).Text(),
            "invalid JSON at byte 27: parse error at line 1, column 27: syntax error while "
            "parsing value - invalid string: missing closing quote");
  // A number beyond the range of a double is refused like any other malformed text.
  EXPECT_EQ(Parse("[1e400]").error().Text(), "invalid JSON: number overflow parsing '1e400'");
  // The brackets balance, so the depth is the only thing to refuse.
  const std::string deep = std::string(20'000, '[') + std::string(20'000, ']');
  EXPECT_TRUE(Parse(deep).error().Text().find("nested deeper") != std::string::npos);
}

// The bound falls on nesting alone: brackets inside texts count for nothing, and a value
// nested one level past the bound is refused whatever leads up to it.
TEST(JsonRecordTest, TheDepthBoundCountsNestingAlone) {
  const auto nested = [](int levels, std::string_view inside) {
    return std::string(levels, '[') + std::string(inside) + std::string(levels, ']');
  };
  EXPECT_TRUE(Parse(nested(10'000, "1")).has_value());
  EXPECT_TRUE(Parse(nested(10'001, "")).has_value());
  EXPECT_TRUE(Parse(nested(1, "\"" + std::string(20'000, '[') + "\\\"{\"")).has_value());
  for (const std::string& deep :
       {nested(10'001, "1"), nested(10'001, R"("[")"), "[\"]]]\"," + nested(10'001, "1") + "]"}) {
    EXPECT_TRUE(Parse(deep).error().Text().find("nested deeper") != std::string::npos);
  }
  // A fault before the bound is reached is told as such.
  EXPECT_TRUE(Parse(nested(5, "1,,") + nested(20'000, "1"))
                  .error()
                  .Text()
                  .starts_with("invalid JSON at byte 8: "));
}

TEST(JsonRecordTest, UnknownKeysCanBeRefused) {
  Identifiers ids;
  const Result<Document> document = Parse(R"({"type":"user","extra":1})");
  EXPECT_EQ(ReadRecord(*document, ids, {.refuse_unknown_keys = true}).Text(),
            "json: unknown field \"extra\"");
  // The same document passes without the option; skipping unknown keys is the default.
  EXPECT_FALSE(ReadRecord(*document, ids));
}

TEST(JsonRecordTest, TextHooksAndShadowedEmbeddedKeys) {
  Painted painted;
  painted.Paint.name = "red";
  painted.Type = "outer";
  painted.IDs = {.Type = "inner", .DN = "cn=b"};
  // The embedded "inner" is dropped, since writing it as well would give the object the key "type"
  // twice.
  EXPECT_EQ(Marshal(painted).value(), R"({"color":"red","type":"outer","dn":"cn=b"})");

  Painted read;
  ASSERT_FALSE(Unmarshal(R"({"color":"blue","type":"t","dn":"cn=c"})", read));
  EXPECT_EQ(read.Paint.name, "blue");
  EXPECT_EQ(read.Type, "t");
  EXPECT_EQ(read.IDs.Type, "") << "the outer member takes the key";
  // The error from the text hook comes through as it is, without the name of the field.
  EXPECT_EQ(Unmarshal(R"({"color":"green"})", read).Text(), "unknown color");
}

TEST(JsonRecordTest, DocumentsRoundTripWithKeyOrderKept) {
  // The keys are out of alphabetical order so that sorting would show. The last number is 2^64-1,
  // which fits neither a signed 64-bit integer nor, exactly, a double. The escapes are decoded on
  // reading and made again on writing.
  const std::string text =
      R"({"z":[1,-2,3.5,true,null],"a":{"\u003c":"\u0026"},"m":18446744073709551615})";
  EXPECT_EQ(Marshal(Parse(text).value()).value(), text);
}

}  // namespace
}  // namespace korva::platform::json
