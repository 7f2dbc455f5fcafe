/*
 * Drains a request body in chunks of at most 16 KiB, then swaps in a stream over the bytes read,
 * so that the next reader starts from the beginning.
 */
#include "server/api/role/roleutil/request_body.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "platform/http/server_request.h"

namespace korva::server::api::role::roleutil {

platform::Result<std::string> ReadAndReplaceStream(
    std::unique_ptr<platform::http::BodyStream>& body) {
  std::string bytes;
  if (body != nullptr) {
    std::array<char, std::size_t{16} * 1024> chunk{};
    while (bytes.size() <= kMaxBodyBytes) {
      // Asks for up to one byte past the limit: 1048577 bytes prove that the body is too large,
      // while a body of exactly 1048576 passes.
      const std::size_t wanted = std::min(chunk.size(), kMaxBodyBytes + 1 - bytes.size());
      platform::Result<std::size_t> count = body->Read(std::span(chunk.data(), wanted));
      if (!count) {
        return platform::Fail(platform::Error::New("failed to read original stream"));
      }
      if (*count == 0) {
        break;
      }
      bytes.append(chunk.data(), *count);
    }
    if (bytes.size() > kMaxBodyBytes) {
      // The old body moves into the new one, which needs it for the unread rest.
      body = std::make_unique<platform::http::BytesStream>(std::move(bytes), std::move(body));
      return platform::Fail(platform::Error::New(
          fmt::format("the request body is larger than {} bytes", kMaxBodyBytes)));
    }
  }
  body = std::make_unique<platform::http::BytesStream>(bytes);
  return bytes;
}

}  // namespace korva::server::api::role::roleutil
