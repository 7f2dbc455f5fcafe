// UTF-16 decoding of the texts in password-change notifications.
//
// The notifier writes account names and passwords as UTF-16 little-endian. The decoder gives a
// byte-order mark no special meaning (FF FE decodes as U+FEFF, FE FF as U+FFFE) and never fails
// on malformed input: an unpaired surrogate, and a single byte left at the end, each become
// U+FFFD. The result is UTF-8.
//
// Stateless apart from the decoder's byte order; any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "platform/error.h"

namespace korva::encoding {

enum class Endianness { kBig, kLittle };

class UTF16Decoder {
 public:
  explicit UTF16Decoder(Endianness endianness) : endianness_(endianness) {}

  platform::Result<std::string> Decode(std::span<const std::byte> bytes) const;

 private:
  Endianness endianness_;
};

// A decoder of the given byte order that reads byte-order marks as plain characters.
UTF16Decoder newDecoderUTF16(Endianness endianness);

// `bytes` read as UTF-16 little-endian, as UTF-8.
platform::Result<std::string> Decode(std::span<const std::byte> bytes);

}  // namespace korva::encoding
