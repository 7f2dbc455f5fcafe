/*
 * Builds history records: `Make` first draws a random identifier and, once that has succeeded,
 * moves its arguments into the record and stamps the time. A failure of the random source comes
 * back as a wrapped error in place of a record.
 */
#include "server/core/history/entity.h"

#include <array>
#include <utility>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/rand.h>

namespace korva::server::core::history {
namespace {

// A fresh random version-4 UUID in its lower-case 8-4-4-4-12 text form.
platform::Result<std::string> NewUUID() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    std::array<char, 256> reason{};
    ERR_error_string_n(ERR_get_error(), reason.data(), reason.size());
    return platform::Fail(
        platform::Error::New(fmt::format("secure random source failed: {}", reason.data())));
  }
  // Keeps the low four bits and sets the high four to 4, so 0xab becomes 0x4b.
  bytes[6] = (bytes[6] & 0x0f) | 0x40;  // version 4: random
  // Keeps the low six bits and sets the top two to binary 10, so 0xff becomes 0xbf.
  bytes[8] = (bytes[8] & 0x3f) | 0x80;  // variant of RFC 4122
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before these bytes split the 32 hex digits into 8-4-4-4-12.
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      text += '-';
    }
    text += fmt::format("{:02x}", bytes[i]);
  }
  return text;
}

}  // namespace

platform::Result<Entity> Make(Type type, ResultType result, FailedType failed_type,
                              std::string message, std::optional<Detail> detail) {
  platform::Result<std::string> id = NewUUID();
  if (!id) {
    return platform::Fail(platform::Error::Wrap("failed to make history id", id.error()));
  }
  return Entity{.ID = std::move(*id),
                .Type = std::move(type),
                .Result = std::move(result),
                .FailedType = std::move(failed_type),
                .Message = std::move(message),
                .RegisteredAt = platform::Time::Now().UTC(),
                .Detail = std::move(detail)};
}

}  // namespace korva::server::core::history
