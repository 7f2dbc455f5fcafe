#include "server/lib/dn/dn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace korva::server::lib::dn {
namespace {

using namespace std::string_literals;

struct NormalFormCase {
  std::string input;
  std::string normal_form;
};

TEST(DNTest, PrintsTheNormalForm) {
  const std::vector<NormalFormCase> cases = {
      // Types fold, values keep their case, blanks around separators go, ";" becomes ",".
      {R"(CN=Smith\, John+UID=js, OU=Sales)", R"(cn=Smith\, John+uid=js,ou=Sales)"},
      {"uid=js+cn=a", "cn=a+uid=js"},
      {"CN=A;OU=B", "cn=A,ou=B"},
      {"CN=John", "cn=John"},
      {"cn=john", "cn=john"},
      {"  cn =  a  ;  ou = b  ", "cn=a,ou=b"},
      // Pairs of one RDN sort by their printed text, duplicates kept.
      {"cn=b+cn=a+cn=a", "cn=a+cn=a+cn=b"},
      {"A=1+a=0", "a=0+a=1"},
      // Bytes outside printable ASCII, given raw or as escapes of either case.
      {"cn=Jürgen", R"(cn=J\c3\bcrgen)"},
      {R"(cn=J\C3\BCrgen)", R"(cn=J\c3\bcrgen)"},
      {R"(cn=J\c3\bcrgen)", R"(cn=J\c3\bcrgen)"},
      {R"(cn=a\0ab)", R"(cn=a\0ab)"},
      {"cn=a\x7f", R"(cn=a\7f)"},
      {R"(cn=a\00)", R"(cn=a\00)"},
      {R"(cn=\ff)", R"(cn=\ff)"},
      {"cn=\xff", R"(cn=\ef\bf\bd)"},  // not UTF-8: U+FFFD
      {"cn=a\tb", R"(cn=a\09b)"},      // only U+0020 is trimmed
      // Blanks: trimmed unless escaped.
      {"cn= a ", "cn=a"},
      {R"(cn=\ a\ )", R"(cn=\ a\ )"},
      {R"(cn=a\20)", R"(cn=a\ )"},
      {R"(cn=a\ \ )", R"(cn=a \ )"},
      {R"(cn=a\\ )", R"(cn=a\\)"},     // the blank follows an escaped backslash
      {R"(cn= ab\  )", R"(cn=ab\ )"},  // one blank escaped, one trimmed
      {R"(cn=\20\20)", R"(cn=\ \ )"},
      // Special characters, "=" and "#".
      {R"(cn=\"\#\+\,\;\<\=\>\\)", R"(cn=\"#\+\,\;\<=\>\\)"},
      {"cn=a=b", "cn=a=b"},
      {"cn=a#b", "cn=a#b"},
      {R"(cn=\#x)", R"(cn=\#x)"},
      {"cn= #a", R"(cn=\#a)"},
      {R"(C\3dN=x)", R"(c\=n=x)"},
      {R"(\#x=1)", R"(\#x=1)"},
      // "#" values: the content octets of one BER element.
      {"cn=#04024869", "cn=Hi"},
      {"cn=#04024A4b", "cn=JK"},
      {"cn=#0400", "cn="},
      {"cn=#3003020101", R"(cn=\02\01\01)"},
      {"cn=#04022B2C,ou=x", R"(cn=\+\,,ou=x)"},
      // Any text is a type; non-ASCII types fold to the highest member of their class.
      {"2.5.4.3=x", "2.5.4.3=x"},
      {"ÄB=x", R"(\c3\a4b=x)"},
      {"ä=x", R"(\c3\a4=x)"},
      {"ſ=x", R"(\c5\bf=x)"},                // LATIN SMALL LETTER LONG S keeps itself
      {"\xe2\x84\xaa=x", R"(\e2\84\aa=x)"},  // KELVIN SIGN is the top of K's class
      {"\xcf\x82=x", R"(\cf\83=x)"},         // final sigma folds to sigma
      // Empty values and empty names.
      {"cn=", "cn="},
      {"cn=,ou=", "cn=,ou="},
      {"", ""},
      {"   ", ""},
      {"\t\r\n", ""},
      {"\xe3\x80\x80", ""},  // IDEOGRAPHIC SPACE
  };
  for (const NormalFormCase& c : cases) {
    const platform::Result<std::string> normal = Normalize(c.input);
    ASSERT_TRUE(normal.has_value()) << c.input << ": " << normal.error().Text();
    EXPECT_EQ(*normal, c.normal_form) << c.input;
    EXPECT_EQ(Normalize(*normal).value_or("(refused)"), *normal) << "stable: " << c.input;
  }
}

TEST(DNTest, ParsesRDNsInWrittenOrderWithValuesAsBytes) {
  const DN name = Parse(R"(CN=Smith\, John + UID=js ; OU=\C3\BC\00x,dc=#04024869)").value();
  const DN expected{{
      {{{"CN", "Smith, John"}, {"UID", "js"}}},
      {{{"OU", "\xc3\xbc\0x"s}}},
      {{{"dc", "Hi"}}},
  }};
  EXPECT_EQ(name, expected);
  EXPECT_TRUE(Parse(" \t ").value().RDNs.empty());
  EXPECT_EQ(NormalForm(DN{}), "");
}

struct RefusalCase {
  std::string input;
  std::string message;
  // Whether `message` is only the beginning of the text.
  bool prefix = false;
};

TEST(DNTest, RefusesMalformedNamesWithTheReadersMessage) {
  const std::vector<RefusalCase> cases = {
      {"cn", "DN ended with incomplete type, value pair"},
      {"cn=a,", "DN ended with incomplete type, value pair"},
      {"cn=a+", "DN ended with incomplete type, value pair"},
      {"cn=a,ou", "DN ended with incomplete type, value pair"},
      {"cn=a, ", "DN ended with incomplete type, value pair"},
      {",cn=a", "incomplete type, value pair"},
      {"+cn=a", "incomplete type, value pair"},
      {"cn,ou=a", "incomplete type, value pair"},
      {"=a,ou=b", "incomplete type, value pair"},
      {"cn=<a>", "got unescaped character: '<'"},
      {"cn=a>", "got unescaped character: '>'"},
      {R"(cn=a"b)", R"(got unescaped character: '"')"},
      {"c<n=a", "got unescaped character: '<'"},
      {"cn=a\0b"s, "got unescaped NULL character"},
      {"c\0n=a"s, "got unescaped NULL character"},
      {R"(cn=a\)", R"(got corrupted escaped character: 'a\')"},
      {R"(cn= ab\)", R"(got corrupted escaped character: 'ab\')"},
      {R"(cn=\zz)", R"(failed to decode escaped character: "\zz")", true},
      {R"(cn=\4)", R"(failed to decode escaped character: "\4")", true},
      {R"(cn=\4g)", R"(failed to decode escaped character: "\4g")", true},
      {R"(cn=\ä)", R"(failed to decode escaped character: "\ä")", true},
      {"cn=#a", "failed to decode BER encoding: ", true},
      {"cn=#zz", "failed to decode BER encoding: ", true},
      {"cn=#", "failed to decode BER encoding: ", true},
      {"cn=#040348", "failed to decode BER encoding: ", true},
      {"cn=#04024869 ", "failed to decode BER encoding: ", true},
      {"cn=#0402486900", "failed to decode BER encoding: trailing bytes after value"},
  };
  for (const RefusalCase& c : cases) {
    const platform::Result<DN> name = Parse(c.input);
    ASSERT_FALSE(name.has_value()) << c.input;
    if (c.prefix) {
      EXPECT_TRUE(name.error().Text().starts_with(c.message))
          << c.input << ": " << name.error().Text();
    } else {
      EXPECT_EQ(name.error().Text(), c.message) << c.input;
    }
  }
}

// --- Properties over generated names -------------------------------------------------------

// Bytes that exercise every row of the escaping table and the UTF-8 reading.
constexpr std::string_view kPalette[] = {"a",
                                         "Z",
                                         "0",
                                         " ",
                                         "#",
                                         "=",
                                         "+",
                                         ",",
                                         ";",
                                         "\\",
                                         "\"",
                                         "<",
                                         ">",
                                         "\x7f",
                                         "\t",
                                         std::string_view("\0", 1),
                                         "\xc3\xa4",
                                         "\xc3\x84",
                                         "\xe2\x84\xaa",
                                         "\xcf\x82",
                                         "\xff",
                                         "\x80",
                                         "\xed\xa0\x80",
                                         "\xf0\x9f\x98\x80",
                                         "\xc5\xbf",
                                         "K",
                                         "s"};

std::string RandomBytes(std::mt19937& random, int max_pieces) {
  std::uniform_int_distribution<int> count(0, max_pieces);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPalette) - 1);
  std::string text;
  for (int n = count(random); n > 0; --n) {
    text.append(kPalette[piece(random)]);
  }
  return text;
}

DN RandomName(std::mt19937& random) {
  std::uniform_int_distribution<int> rdns(0, 8);
  std::uniform_int_distribution<int> pairs(1, 3);
  DN name;
  for (int r = rdns(random); r > 0; --r) {
    RelativeDN rdn;
    for (int p = pairs(random); p > 0; --p) {
      std::string type = RandomBytes(random, 4);
      if (type.empty()) {
        type = "cn";
      }
      rdn.Attributes.push_back({std::move(type), RandomBytes(random, 6)});
    }
    name.RDNs.push_back(std::move(rdn));
  }
  return name;
}

std::vector<std::string> SortedValues(const RelativeDN& rdn) {
  std::vector<std::string> values;
  for (const AttributeTypeAndValue& pair : rdn.Attributes) {
    values.push_back(pair.Value);
  }
  std::ranges::sort(values);
  return values;
}

TEST(DNTest, TheNormalFormOfAnyNameReadsBackToItself) {
  std::mt19937 random(20240102);
  for (int i = 0; i < 3'000; ++i) {
    const DN name = RandomName(random);
    const std::string normal = NormalForm(name);
    const platform::Result<DN> reread = Parse(normal);
    ASSERT_TRUE(reread.has_value()) << normal << ": " << reread.error().Text();
    ASSERT_EQ(NormalForm(*reread), normal);
    // Values survive byte for byte; only the order within an RDN may change.
    ASSERT_EQ(reread->RDNs.size(), name.RDNs.size()) << normal;
    for (std::size_t r = 0; r < name.RDNs.size(); ++r) {
      ASSERT_EQ(SortedValues(reread->RDNs[r]), SortedValues(name.RDNs[r])) << normal;
    }
  }
}

// Texts a person might type, with the characters the reader treats specially.
std::string RandomText(std::mt19937& random) {
  constexpr std::string_view kPieces[] = {
      "cn", "OU",    "=",    "=", ",", "+",  ";", " ",    " ",  "\\",         "\\2c",  "\\C3\\BC",
      "#",  "#0402", "4869", "a", "ä", "\"", "<", "\xff", "\t", "dc=example", "uid=js"};
  std::uniform_int_distribution<int> count(0, 16);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::string text;
  for (int n = count(random); n > 0; --n) {
    text.append(kPieces[piece(random)]);
  }
  return text;
}

TEST(DNTest, NormalisingTwiceChangesNothing) {
  std::mt19937 random(7);
  int accepted = 0;
  for (int i = 0; i < 20'000; ++i) {
    const std::string text = RandomText(random);
    const platform::Result<std::string> normal = Normalize(text);
    if (!normal) {
      ASSERT_FALSE(normal.error().Text().empty()) << text;
      continue;
    }
    ++accepted;
    ASSERT_EQ(Normalize(*normal).value_or("(refused)"), *normal) << text;
  }
  EXPECT_GT(accepted, 2'000) << "the generator should reach the accepting paths often";
}

TEST(DNTest, NeverCrashesOnRandomOrMutatedInput) {
  std::mt19937 random(99);
  const std::vector<std::string> seeds = {R"(CN=Smith\, John+UID=js,OU=Sales,DC=example,DC=com)",
                                          "cn=#04024869,ou=x", "cn=#3080040161 0000",
                                          R"(cn=J\c3\bcrgen;ou=\ a\ )", "cn=#1f8100017"};
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> edits(1, 6);
  for (int i = 0; i < 20'000; ++i) {
    std::string text;
    if (i % 3 == 0) {
      std::uniform_int_distribution<int> size(0, 40);
      for (int n = size(random); n > 0; --n) {
        text.push_back(static_cast<char>(byte(random)));
      }
    } else {
      text = seeds[static_cast<std::size_t>(i) % seeds.size()];
      for (int e = edits(random); e > 0 && !text.empty(); --e) {
        std::uniform_int_distribution<std::size_t> at(0, text.size() - 1);
        switch (byte(random) % 3) {
          case 0:
            text[at(random)] = static_cast<char>(byte(random));
            break;
          case 1:
            text.erase(at(random), 1);
            break;
          default:
            text.insert(at(random), 1, static_cast<char>(byte(random)));
        }
      }
    }
    const platform::Result<std::string> normal = Normalize(text);
    if (normal) {
      ASSERT_EQ(Normalize(*normal).value_or("(refused)"), *normal) << text;
    }
  }
}

}  // namespace
}  // namespace korva::server::lib::dn
