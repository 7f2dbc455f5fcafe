#include "tests/support/gzip_bomb.h"

#include <array>
#include <cstdint>

namespace korva::support {
namespace {

// Deflate packs its bits from the low end of each byte up.
class BitWriter {
 public:
  void Put(std::uint32_t bits, int count) {
    for (int i = 0; i < count; ++i) {
      current_ = static_cast<std::uint8_t>(current_ | (((bits >> i) & 1U) << filled_));
      if (++filled_ == 8) Flush();
    }
  }
  // A Huffman code goes in from its most significant bit.
  void PutCode(std::uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Put(code >> i, 1);
  }
  std::string Finish() {
    if (filled_ > 0) Flush();
    return std::move(bytes_);
  }

 private:
  void Flush() {
    bytes_ += static_cast<char>(current_);
    current_ = 0;
    filled_ = 0;
  }

  std::string bytes_;
  std::uint8_t current_ = 0;
  int filled_ = 0;
};

// The fixed Huffman codes of RFC 1951, 3.2.6, for the symbols used here.
constexpr std::uint32_t kLiteralZero = 0x30;  // literal 0: 8 bits
constexpr std::uint32_t kLength258 = 0xC5;    // symbol 285, no extra bits: 8 bits
constexpr std::uint32_t kDistance1 = 0x00;    // distance code 0, no extra bits: 5 bits
constexpr std::uint32_t kEndOfBlock = 0x00;   // symbol 256: 7 bits
constexpr std::size_t kMatch = 258;

std::uint32_t Crc32OfZeros(std::size_t count) {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < table.size(); ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1U) : c >> 1U;
    table[n] = c;
  }
  std::uint32_t crc = 0xFFFFFFFFU;
  for (std::size_t i = 0; i < count; ++i) crc = table[crc & 0xFFU] ^ (crc >> 8U);
  return crc ^ 0xFFFFFFFFU;
}

void PutLittleEndian(std::string& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFFU);
}

}  // namespace

std::string GzipOfZeros(std::size_t decoded_size) {
  BitWriter deflate;
  deflate.Put(1, 1);  // the final block
  deflate.Put(1, 2);  // fixed Huffman codes
  std::size_t left = decoded_size;
  if (left > 0) {
    deflate.PutCode(kLiteralZero, 8);
    --left;
  }
  for (; left >= kMatch; left -= kMatch) {
    deflate.PutCode(kLength258, 8);
    deflate.PutCode(kDistance1, 5);
  }
  for (; left > 0; --left) deflate.PutCode(kLiteralZero, 8);
  deflate.PutCode(kEndOfBlock, 7);

  // Magic, deflate, no flags, no time, no extra flags, an unknown system.
  std::string gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  gzip += deflate.Finish();
  PutLittleEndian(gzip, Crc32OfZeros(decoded_size));
  PutLittleEndian(gzip, static_cast<std::uint32_t>(decoded_size & 0xFFFFFFFFU));
  return gzip;
}

}  // namespace korva::support
