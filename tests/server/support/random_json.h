// Seeded generators of JSON input for reader tests: documents built from the keys and kinds of
// value the records know (and some they do not), and texts mutated byte by byte.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/record.h"

namespace korva::server::testing {

class RandomJson {
 public:
  explicit RandomJson(std::uint32_t seed) : random_(seed) {}

  // A value nested at most `depth` levels deep.
  platform::json::Document Value(int depth = 3) {
    using Document = platform::json::Document;
    switch (Pick(depth > 0 ? 9 : 6)) {
      case 0:
        return nullptr;
      case 1:
        return Pick(2) == 0;
      case 2:
        return static_cast<std::int64_t>(random_()) - (1LL << 31);
      case 3:
        return Pick(2) == 0 ? Document(1.5) : Document(UINT64_MAX);
      case 4:
      case 5:
        return std::string(Of(kTexts));
      case 6: {
        Document array = Document::array();
        for (int n = Pick(4); n > 0; --n) {
          array.push_back(Value(depth - 1));
        }
        return array;
      }
      default: {
        Document object = Document::object();
        for (int n = Pick(6); n > 0; --n) {
          object[std::string(Of(kKeys))] = Value(depth - 1);
        }
        return object;
      }
    }
  }

  // `text` with one to six bytes replaced, removed or inserted.
  std::string Mutate(std::string text) {
    for (int n = 1 + Pick(6); n > 0 && !text.empty(); --n) {
      const auto at = static_cast<std::size_t>(Pick(static_cast<int>(text.size())));
      const auto byte = static_cast<char>(Pick(256));
      switch (Pick(3)) {
        case 0:
          text[at] = byte;
          break;
        case 1:
          text.erase(at, 1);
          break;
        default:
          text.insert(at, 1, byte);
      }
    }
    return text;
  }

  int Pick(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }

 private:
  static constexpr std::string_view kKeys[] = {"dn",
                                               "DN",
                                               "type",
                                               "entryUUID",
                                               "ENTRYUUID",
                                               "primaryID",
                                               "uniqueID",
                                               "id",
                                               "attributes",
                                               "operationalAttributes",
                                               "createTimestamp",
                                               "modifyTimestamp",
                                               "updatedAt",
                                               "exclusion",
                                               "passwordUpdatedAt",
                                               "cn",
                                               "Mail",
                                               "unknown",
                                               ""};
  static constexpr std::string_view kTexts[] = {"",
                                                " ",
                                                "user",
                                                "group",
                                                "ou",
                                                "credentials",
                                                "User",
                                                "cn=a",
                                                "CN=Smith\\, John+UID=js",
                                                "cn=#04024869",
                                                "cn=#0",
                                                "cn=<a>",
                                                ",cn=a",
                                                "cn=J\\c3\\bcrgen",
                                                "cn=\\zz",
                                                "2024-01-02T03:04:05Z",
                                                "2024-01-02T03:04:05.123456789+02:00",
                                                "2024-13-02T03:04:05Z",
                                                "0001-01-01T00:00:00Z",
                                                "\xff",
                                                "a\u0000b"};

  template <std::size_t N>
  std::string_view Of(const std::string_view (&choices)[N]) {
    return choices[static_cast<std::size_t>(Pick(static_cast<int>(N)))];
  }

  std::mt19937 random_;
};

}  // namespace korva::server::testing
