/*
 * Copies the input from left to right into a new string, swapping listed texts as it meets them;
 * the order of the pairs settles which one wins.
 */
#include "platform/replacer.h"

#include <algorithm>

namespace korva::platform {

Replacer::Replacer(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  pairs_.reserve(pairs.size());
  for (const auto& [old_text, new_text] : pairs) {
    pairs_.emplace_back(old_text, new_text);
  }
}

std::string Replacer::Replace(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto match = std::ranges::find_if(pairs_, [&](const auto& pair) {
      // An empty old text would match everywhere and consume nothing, so the loop would never end.
      return !pair.first.empty() && text.starts_with(pair.first);
    });
    if (match == pairs_.end()) {
      out.push_back(text.front());
      text.remove_prefix(1);
    } else {
      out.append(match->second);
      text.remove_prefix(match->first.size());
    }
  }
  return out;
}

}  // namespace korva::platform
