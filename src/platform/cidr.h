// Address ranges in CIDR notation: an IPv4 or IPv6 address, a slash and a prefix length
// ("10.0.0.0/8", "2001:db8::/32").
//
// The address takes the forms of inet_pton (dotted decimal without leading zeros for IPv4; no
// zone for IPv6); the length is decimal digits, at most 32 for IPv4 and 128 for IPv6.
//
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace korva::platform {

struct AddressRange {
  std::vector<std::uint8_t> address;  // 4 or 16 bytes, as written (host bits are kept)
  int prefix_length = 0;
};

// Fails with "invalid CIDR address: " and the text.
Result<AddressRange> ParseCIDR(std::string_view text);

}  // namespace korva::platform
