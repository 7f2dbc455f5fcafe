#include "platform/cidr.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

#include <fmt/format.h>

namespace korva::platform {
namespace {

// The longest prefix length written in digits ("128").
constexpr std::size_t kMaxLengthDigits = 3;

}  // namespace

Result<AddressRange> ParseCIDR(std::string_view text) {
  const auto refuse = [text] {
    return Fail(Error::New(fmt::format("invalid CIDR address: {}", text)));
  };
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) {
    return refuse();
  }
  const std::string address(text.substr(0, slash));
  const std::string_view digits = text.substr(slash + 1);
  // from_chars would accept a minus sign and stop at trailing junk, so both are refused here.
  // Three digits cannot overflow an int, so its result needs no check.
  if (digits.empty() || digits.size() > kMaxLengthDigits ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return refuse();
  }
  AddressRange range;
  std::from_chars(digits.data(), digits.data() + digits.size(), range.prefix_length);

  std::array<std::uint8_t, 16> bytes{};
  int family = AF_INET;
  std::size_t size = 4;
  if (address.find(':') != std::string::npos) {
    family = AF_INET6;
    size = bytes.size();
  }
  // inet_pton reads up to a NUL, which must not cut the text short.
  if (address.find('\0') != std::string::npos ||
      inet_pton(family, address.c_str(), bytes.data()) != 1 ||
      range.prefix_length > static_cast<int>(size * 8)) {
    return refuse();
  }
  range.address.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
  return range;
}

}  // namespace korva::platform
