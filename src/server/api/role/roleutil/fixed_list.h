// Fixed lists of the access-control tables, made at compile time so that a table reads as
// data: `List` writes a list of names in place, `Join` puts one list in front of another, and
// `JoinText` joins texts into one (for a pattern made of named pieces).
//
//   constexpr auto kMinimum = List("view-name", "httpget-me");
//   constexpr auto kUser = Join(List("view-private"), kMinimum);  // 3 names
//
// Compile time only: the lists are constants, which any thread may read.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace korva::server::api::role::roleutil {

template <typename... Text>
consteval auto List(Text... names) {
  return std::array<std::string_view, sizeof...(Text)>{std::string_view(names)...};
}

template <std::size_t N, std::size_t M>
consteval std::array<std::string_view, N + M> Join(const std::array<std::string_view, N>& front,
                                                   const std::array<std::string_view, M>& back) {
  std::array<std::string_view, N + M> joined{};
  std::ranges::copy(front, joined.begin());
  std::ranges::copy(back, joined.begin() + N);
  return joined;
}

// The length of the texts of `parts` together.
consteval std::size_t TextLength(std::span<const std::string_view> parts) {
  std::size_t length = 0;
  for (std::string_view part : parts) {
    length += part.size();
  }
  return length;
}

// A text of N characters held by value, so that a constant can keep it.
template <std::size_t N>
struct FixedText {
  std::array<char, N> characters{};
  constexpr std::string_view View() const { return {characters.data(), N}; }
};

// The texts of `parts` one after another; N must be `TextLength(parts)`.
template <std::size_t N>
consteval FixedText<N> JoinText(std::span<const std::string_view> parts) {
  FixedText<N> joined;
  auto out = joined.characters.begin();
  for (std::string_view part : parts) {
    out = std::ranges::copy(part, out).out;
  }
  return joined;
}

}  // namespace korva::server::api::role::roleutil
