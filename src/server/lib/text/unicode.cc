/*
 * Trims, lower-cases and compares UTF-8 texts by decoding one character at a time and asking ICU
 * about it. The forward loops share one pattern: decode the front character, use it, drop its
 * bytes, so they end only because a decoded character of a non-empty text takes at least one byte.
 * Comparison also needs a table of case classes, which the first lookup builds and later ones
 * search.
 */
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
  // The first caller pays for a walk over more than a million code points; threads that arrive
  // meanwhile wait for it.
  static const std::vector<std::pair<char32_t, char32_t>> table = [] {
    // Classes by their folded member; the folded member itself belongs to its class.
    std::map<char32_t, std::vector<char32_t>> classes;
    for (char32_t c = 0; c <= kLastCodePoint; ++c) {
      const auto folded =
          static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
      // Characters that fold to themselves are skipped, so one without case never enters the
      // table. "K" and U+212A both fold to "k" and meet under that key.
      if (folded != c) {
        classes[folded].push_back(c);
      }
    }
    std::vector<std::pair<char32_t, char32_t>> peers;
    for (auto& [folded, members] : classes) {
      members.push_back(folded);
      const char32_t highest = *std::ranges::max_element(members);
      for (const char32_t member : members) {
        // The highest member gets no entry, as a failed lookup already answers with the character
        // itself. The class of "k" yields (U+004B, U+212A) and (U+006B, U+212A).
        if (member != highest) {
          peers.emplace_back(member, highest);
        }
      }
    }
    // The map ran in order of the folded member, but the binary search needs order by character.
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

std::string MakeCleanString(std::string_view text) {
  // Leading white space, character by character.
  while (!text.empty()) {
    const platform::utf8::Rune rune = platform::utf8::DecodeRune(text);
    if (!IsSpace(rune.code_point)) {
      break;
    }
    text.remove_prefix(rune.size);
  }
  // Trailing white space: the last character begins at the last byte that is not a
  // continuation byte.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0U) == 0x80U) {
      --start;
    }
    const platform::utf8::Rune rune = platform::utf8::DecodeRune(text.substr(start));
    // The size check catches stray continuation bytes: in "a" + blank + 0x80 the blank decodes to
    // one byte where two remain, so trimming stops instead of cutting off the wrong byte.
    if (rune.size != text.size() - start || !IsSpace(rune.code_point)) {
      break;
    }
    text.remove_suffix(rune.size);
  }
  return std::string(text);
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
  // The search may land on the next higher character, hence the equality test.
  return found != peers.end() && found->first == code_point ? found->second : code_point;
}

bool EqualFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    const platform::utf8::Rune left = platform::utf8::DecodeRune(a);
    const platform::utf8::Rune right = platform::utf8::DecodeRune(b);
    // Identical characters skip both table searches.
    if (left.code_point != right.code_point &&
        HighestCaseFoldingPeer(left.code_point) != HighestCaseFoldingPeer(right.code_point)) {
      return false;
    }
    a.remove_prefix(left.size);
    b.remove_prefix(right.size);
  }
  // Leftover bytes mean that one text is a mere prefix of the other.
  return a.empty() && b.empty();
}

}  // namespace korva::server::lib::text
