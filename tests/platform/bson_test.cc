/*
 * Checks the BSON codec against byte sequences put together by hand: a document is decoded,
 * compared value by value and encoded again, and the bytes must match the input. Nested documents
 * are built first and passed as the value of an outer element. Other tests cover damaged lengths
 * and types, the depth limit, keys that hold a NUL, single values, and random edits of a valid
 * document.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/bson/codec.h"

namespace korva::platform::bson {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds encoded documents by hand, so that the tests do not trust the encoder they check.
class Builder {
 public:
  // The value must already be in its encoded form. Neither it nor the type byte is checked, which
  // is what lets the tests build malformed elements.
  Builder& Element(std::uint8_t type, std::string_view key, const Bytes& value) {
    body_.push_back(type);
    body_.insert(body_.end(), key.begin(), key.end());
    body_.push_back(0);
    body_.insert(body_.end(), value.begin(), value.end());
    return *this;
  }
  Bytes Build() const {
    // The length field counts itself and the closing zero, hence 4 + 1 = 5 on top of the body. An
    // empty document is therefore the five bytes 05 00 00 00 00.
    Bytes out = Int32(static_cast<std::int32_t>(body_.size() + 5));
    out.insert(out.end(), body_.begin(), body_.end());
    out.push_back(0);
    return out;
  }

  static Bytes Int32(std::int32_t value) {
    Bytes out;
    // BSON stores integers low byte first, so -3 comes out as fd ff ff ff.
    for (int shift = 0; shift < 32; shift += 8) {
      out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> shift));
    }
    return out;
  }
  static Bytes String(std::string_view text) {
    // The length covers the text and its closing NUL but not the four length bytes: "x" becomes 02
    // 00 00 00, 'x', 00.
    Bytes out = Int32(static_cast<std::int32_t>(text.size() + 1));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    return out;
  }

 private:
  Bytes body_;
};

// The first argument is taken by value, so the caller's bytes stay as they were while the copy
// grows.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(BsonTest, DecodesEveryModelledKindAndKeepsTheRestEncoded) {
  // The length of a binary counts the data alone; the subtype byte 0x00 between length and data is
  // left out, so two letters give 2.
  const Bytes binary = Concat(Builder::Int32(2), {0x00, 'h', 'i'});
  // BSON encodes an array as a document whose keys are the indexes, so these bytes serve below
  // both as the array "a" and as the document "m". The first must lose the key "0" on decoding,
  // the second must keep it.
  const Bytes inner = Builder().Element(0x10, "0", Builder::Int32(7)).Build();
  const Bytes bytes = Builder()
                          .Element(0x01, "d", {0, 0, 0, 0, 0, 0, 0xf8, 0x3f})  // 1.5
                          .Element(0x02, "s", Builder::String(std::string("a\0b", 3)))
                          .Element(0x08, "b", {1})
                          .Element(0x0A, "n", {})
                          .Element(0x10, "i", Builder::Int32(-3))
                          .Element(0x12, "l", {1, 0, 0, 0, 0, 0, 0, 0x80})
                          .Element(0x09, "t", {0xe8, 0x03, 0, 0, 0, 0, 0, 0})  // 1000 ms
                          .Element(0x07, "o", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xff})
                          .Element(0x05, "x", binary)
                          .Element(0x04, "a", inner)
                          .Element(0x03, "m", inner)
                          .Element(0x10, "i", Builder::Int32(4))
                          .Build();
  const Result<Document> document = Decode(bytes);
  ASSERT_TRUE(document.has_value()) << document.error().Text();
  const std::vector<Element>& elements = document->elements;
  ASSERT_EQ(elements.size(), 12U);
  EXPECT_EQ(elements[0].value, Value(1.5));
  EXPECT_EQ(elements[1].value, Value(std::string("a\0b", 3)));
  EXPECT_EQ(elements[2].value, Value(true));
  EXPECT_EQ(elements[3].value, Value(Null{}));
  EXPECT_EQ(elements[4].value, Value(std::int32_t{-3}));
  // Read low byte first, the stored bytes set just the lowest bit and the sign bit, which is
  // INT64_MIN + 1. A swapped byte order would give another number.
  EXPECT_EQ(elements[5].value, Value(std::int64_t{INT64_MIN + 1}));
  EXPECT_EQ(elements[6].value, Value(DateTime{1000}));
  EXPECT_EQ(std::get<ObjectID>(elements[7].value).Hex(), "000102030405060708090aff");
  // Binary has no value type of its own in the decoded document. It stays as raw bytes beside its
  // type byte, which lets the encoder below write it back unchanged.
  const auto& raw = std::get<RawValue>(elements[8].value);
  EXPECT_EQ(raw.type, 0x05);
  EXPECT_EQ(TypeName(raw.type), "binary");
  EXPECT_EQ(elements[9].value, Value(Array{{Value(std::int32_t{7})}}));
  EXPECT_EQ(elements[10].value,
            Value(Document{{bson::Element{.key = "0", .value = std::int32_t{7}}}}));
  // A repeated key stays where it was stored.
  EXPECT_EQ(elements[11].key, "i");

  // Comparing whole byte sequences also proves that element order, the repeated key "i" and the
  // raw binary survive the round trip.
  const Result<Bytes> encoded = Encode(*document);
  ASSERT_TRUE(encoded.has_value()) << encoded.error().Text();
  EXPECT_EQ(*encoded, bytes);
}

TEST(BsonTest, RefusesMalformedDocuments) {
  const Bytes good = Builder().Element(0x02, "s", Builder::String("x")).Build();
  Bytes unknown_type = good;
  // Offset 4 is the type byte of the first element, right behind the document length.
  unknown_type[4] = 0x20;
  Bytes long_string = good;
  // Offset 7 follows 4 bytes of length, 1 of type and 2 for the key "s" with its NUL. It is the
  // low byte of the string length, which goes from 2 to 48 in a document of 14 bytes.
  long_string[7] = 0x30;
  Bytes no_terminator = good;
  no_terminator.back() = 1;
  Bytes short_length = good;
  // The document now claims 13 bytes while 14 are there.
  short_length[0] -= 1;
  // The inner length of 6 agrees with its six bytes, but if the last zero ends the empty key of
  // the null element, no byte is left to close the document.
  const Bytes bad_inner =
      Builder().Element(0x03, "m", {0x06, 0, 0, 0, 0x0A, 0}).Build();  // runs past its end
  const Bytes cases[] = {{},           {5, 0, 0}, unknown_type, long_string, no_terminator,
                         short_length, bad_inner};
  for (const Bytes& bytes : cases) {
    const Result<Document> document = Decode(bytes);
    ASSERT_FALSE(document.has_value());
    EXPECT_TRUE(document.error().Text().starts_with("bson: ")) << document.error().Text();
  }
  EXPECT_TRUE(Decode(unknown_type).error().Text().starts_with("bson: corrupt document at byte "));
}

TEST(BsonTest, RefusesNestingBeyondTheLimit) {
  const auto nested = [](int depth) {
    // The empty document is already one level, so the loop starts at 1 and nested(3) wraps it
    // twice. The two calls below thus sit exactly on the limit and one past it.
    Bytes bytes = Builder().Build();
    for (int level = 1; level < depth; ++level) {
      bytes = Builder().Element(0x03, "d", bytes).Build();
    }
    return bytes;
  };
  EXPECT_TRUE(Decode(nested(kMaxDepth)).has_value());
  EXPECT_EQ(Decode(nested(kMaxDepth + 1)).error().Text(),
            fmt::format("bson: nested deeper than {} levels", kMaxDepth));
}

TEST(BsonTest, RefusesKeysThatHoldANul) {
  // The explicit size of 3 keeps the NUL and the "b"; built from the literal alone, the string
  // would stop after "a".
  const Document document{{Element{.key = std::string("a\0b", 3), .value = Null{}}}};
  EXPECT_EQ(Encode(document).error().Text(), "bson: an element key cannot hold a NUL byte");
  // The bad key now sits in a document inside an array inside a document, so a check of the
  // outermost keys alone would miss it.
  const Document nested{{Element{.key = "a", .value = Array{{Value(document)}}}}};
  EXPECT_FALSE(Encode(nested).has_value());
}

TEST(BsonTest, EncodesOneValueAsAnElementHoldsIt) {
  // The text has two characters but three bytes in UTF-8, so the length of 4 below shows that
  // bytes are counted.
  const EncodedValue text = EncodeValue(Value(std::string("h\xc3\xa9"))).value();
  EXPECT_EQ(text.type, 0x02);
  EXPECT_EQ(text.bytes, Builder::String("h\xc3\xa9"));
  EXPECT_EQ(text.bytes.front(), 4) << "the length counts the closing NUL";

  const EncodedValue document = EncodeValue(Value(Document{{{"n", std::int32_t{7}}}})).value();
  EXPECT_EQ(document.type, 0x03);
  EXPECT_EQ(document.bytes, Builder().Element(0x10, "n", Builder::Int32(7)).Build());
}

// An edited input may decode or be refused, and both are fine. The test asks that each call
// returns, and that a document which can be encoded again decodes to an equal one.
TEST(BsonTest, MutatedInputsNeverBreakTheDecoder) {
  // A BSON regular expression is two NUL-terminated strings, here the pattern "a" and the options
  // "i".
  const Bytes regex = {'a', 0, 'i', 0};
  const Bytes seed =
      Builder()
          .Element(0x02, "s", Builder::String("text"))
          .Element(0x03, "m",
                   Builder()
                       .Element(0x04, "a", Builder().Element(0x10, "0", Builder::Int32(1)).Build())
                       .Element(0x0B, "r", regex)
                       .Build())
          .Element(0x05, "x", Concat(Builder::Int32(1), {0x80, 0x01}))
          .Element(0x12, "l", {1, 2, 3, 4, 5, 6, 7, 8})
          .Build();
  // With a fixed seed std::mt19937 yields the same sequence in each run, so a failing round can be
  // repeated.
  std::mt19937 random(20'260'101);
  for (int round = 0; round < 20'000; ++round) {
    Bytes bytes = seed;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int edit = 0; edit < edits; ++edit) {
      const std::size_t at = random() % bytes.size();
      switch (random() % 3) {
        case 0:
          bytes[at] = static_cast<std::uint8_t>(random());
          break;
        case 1:
          bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        default:
          bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       static_cast<std::uint8_t>(random()));
      }
      // The position of the next edit is a remainder by bytes.size(), which must not be zero.
      if (bytes.empty()) {
        bytes.push_back(0);
      }
    }
    const Result<Document> document = Decode(bytes);
    if (document.has_value()) {
      // Whatever decodes is written back as it was read.
      const Result<Bytes> encoded = Encode(*document);
      // Documents are compared here, not bytes, and a document the encoder refuses is passed over.
      if (encoded.has_value()) {
        EXPECT_EQ(Decode(*encoded).value(), *document);
      }
    }
  }
}

}  // namespace
}  // namespace korva::platform::bson
