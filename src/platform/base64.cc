#include "platform/base64.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include <fmt/format.h>

namespace korva::platform {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPadding = '=';
constexpr std::uint8_t kNotInAlphabet = 0xFF;

// The value of each alphabet character; kNotInAlphabet for every other byte.
constexpr std::array<std::uint8_t, 256> kDecodeTable = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotInAlphabet);
  for (std::size_t value = 0; value < kAlphabet.size(); ++value) {
    table[static_cast<unsigned char>(kAlphabet[value])] = static_cast<std::uint8_t>(value);
  }
  return table;
}();

Error IllegalByte(std::size_t offset) {
  return Error::New(fmt::format("illegal base64 data at input byte {}", offset));
}

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    const std::uint32_t group =
        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 16U |
        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8U |
        static_cast<unsigned char>(bytes[at + 2]);
    text.push_back(kAlphabet[(group >> 18U) & 0x3FU]);
    text.push_back(kAlphabet[(group >> 12U) & 0x3FU]);
    text.push_back(kAlphabet[(group >> 6U) & 0x3FU]);
    text.push_back(kAlphabet[group & 0x3FU]);
  }
  const std::size_t rest = bytes.size() - at;
  if (rest > 0) {
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 16U;
    if (rest == 2) {
      group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8U;
    }
    text.push_back(kAlphabet[(group >> 18U) & 0x3FU]);
    text.push_back(kAlphabet[(group >> 12U) & 0x3FU]);
    text.push_back(rest == 2 ? kAlphabet[(group >> 6U) & 0x3FU] : kPadding);
    text.push_back(kPadding);
  }
  return text;
}

Result<std::string> DecodeBase64(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  std::array<std::uint8_t, 4> group{};
  std::size_t filled = 0;   // alphabet characters in the group under way
  std::size_t padding = 0;  // "=" seen; only line ends may follow the group they end
  std::size_t last = 0;     // offset of the last character that is not a line end
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\r' || c == '\n') {
      continue;
    }
    last = at;
    if (c == kPadding) {
      // "=" completes a group of two or three characters, and only the last group.
      if (filled + padding < 2 || filled + padding >= 4) {
        return Fail(IllegalByte(at));
      }
      ++padding;
      continue;
    }
    const std::uint8_t value = kDecodeTable[static_cast<unsigned char>(c)];
    if (value == kNotInAlphabet || padding > 0) {
      return Fail(IllegalByte(at));
    }
    group[filled++] = value;
    if (filled == 4) {
      bytes.push_back(static_cast<char>(group[0] << 2U | group[1] >> 4U));
      bytes.push_back(static_cast<char>((group[1] & 0x0FU) << 4U | group[2] >> 2U));
      bytes.push_back(static_cast<char>((group[2] & 0x03U) << 6U | group[3]));
      filled = 0;
    }
  }
  if (filled + padding == 0) {
    return bytes;
  }
  if (filled + padding != 4) {
    // A group cut short: the text ends where its next character should stand.
    return Fail(IllegalByte(filled + padding == 1 ? last : text.size()));
  }
  bytes.push_back(static_cast<char>(group[0] << 2U | group[1] >> 4U));
  if (filled == 3) {
    bytes.push_back(static_cast<char>((group[1] & 0x0FU) << 4U | group[2] >> 2U));
  }
  return bytes;
}

}  // namespace korva::platform
