// ByteOrder: reads unsigned integers from bytes in little-endian or big-endian order.
//
// A plain value; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korva::platform {

class ByteOrder {
 public:
  static constexpr ByteOrder LittleEndian() { return ByteOrder(false); }
  static constexpr ByteOrder BigEndian() { return ByteOrder(true); }

  constexpr bool IsBigEndian() const { return big_endian_; }

  // The first 2 (or 8) bytes of `bytes`, which must hold at least that many.
  constexpr std::uint16_t Uint16(std::span<const std::byte> bytes) const {
    return static_cast<std::uint16_t>(Read(bytes, 2));
  }
  constexpr std::uint64_t Uint64(std::span<const std::byte> bytes) const { return Read(bytes, 8); }

  friend constexpr bool operator==(ByteOrder, ByteOrder) = default;

 private:
  constexpr explicit ByteOrder(bool big_endian) : big_endian_(big_endian) {}

  constexpr std::uint64_t Read(std::span<const std::byte> bytes, std::size_t width) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const std::size_t index = big_endian_ ? i : width - 1 - i;
      value = (value << 8) | std::to_integer<std::uint64_t>(bytes[index]);
    }
    return value;
  }

  bool big_endian_;
};

}  // namespace korva::platform
