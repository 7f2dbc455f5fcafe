// Replacer: replaces a fixed list of texts by others in one pass, as a table of pairs.
//
// At each position of the input the pairs are tried in their order, and the first whose old
// text starts there is replaced; the scan goes on after it, so replacements never overlap and
// a new text is never looked at again. Where no pair matches, the byte is kept. Old texts must
// not be empty.
//
//   const Replacer kEscape({{"(", "\\28"}, {")", "\\29"}});
//   kEscape.Replace("a(b)");  // "a\28b\29"
//
// Immutable once made; any thread.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korva::platform {

class Replacer {
 public:
  Replacer(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);

  std::string Replace(std::string_view text) const;

  // The pairs, in their order of preference.
  const std::vector<std::pair<std::string, std::string>>& Pairs() const { return pairs_; }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

}  // namespace korva::platform
