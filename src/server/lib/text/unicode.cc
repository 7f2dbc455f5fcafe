#include "server/lib/text/unicode.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "platform/utf8.h"

namespace korva::server::lib::text {
namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;

// For every character whose class has a member above it: the character and that member, in
// ascending order of the character.
const std::vector<std::pair<char32_t, char32_t>>& HighestPeers() {
  static const std::vector<std::pair<char32_t, char32_t>> table = [] {
    // Classes by their folded member; the folded member itself belongs to its class.
    std::map<char32_t, std::vector<char32_t>> classes;
    for (char32_t c = 0; c <= kLastCodePoint; ++c) {
      const auto folded =
          static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
      if (folded != c) {
        classes[folded].push_back(c);
      }
    }
    std::vector<std::pair<char32_t, char32_t>> peers;
    for (auto& [folded, members] : classes) {
      members.push_back(folded);
      const char32_t highest = *std::ranges::max_element(members);
      for (const char32_t member : members) {
        if (member != highest) {
          peers.emplace_back(member, highest);
        }
      }
    }
    std::ranges::sort(peers);
    return peers;
  }();
  return table;
}

}  // namespace

bool IsSpace(char32_t code_point) { return u_isUWhiteSpace(static_cast<UChar32>(code_point)) != 0; }

bool IsOnlySpace(std::string_view text) {
  while (!text.empty()) {
    const platform::utf8::Rune rune = platform::utf8::DecodeRune(text);
    if (!IsSpace(rune.code_point)) {
      return false;
    }
    text.remove_prefix(rune.size);
  }
  return true;
}

std::string ToLower(std::string_view text) {
  std::string lowered;
  lowered.reserve(text.size());
  const bool ascii =
      std::ranges::all_of(text, [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
  if (ascii) {
    for (const char byte : text) {
      lowered.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte);
    }
    return lowered;
  }
  while (!text.empty()) {
    const platform::utf8::Rune rune = platform::utf8::DecodeRune(text);
    platform::utf8::AppendRune(
        lowered, static_cast<char32_t>(u_tolower(static_cast<UChar32>(rune.code_point))));
    text.remove_prefix(rune.size);
  }
  return lowered;
}

char32_t HighestCaseFoldingPeer(char32_t code_point) {
  const auto& peers = HighestPeers();
  const auto found =
      std::ranges::lower_bound(peers, code_point, {}, &std::pair<char32_t, char32_t>::first);
  return found != peers.end() && found->first == code_point ? found->second : code_point;
}

}  // namespace korva::server::lib::text
