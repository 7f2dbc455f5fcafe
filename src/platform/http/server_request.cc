/*
 * Serves the held bytes by offset; one call never mixes them with the rest, so a short count does
 * not mean the end.
 */
#include "platform/http/server_request.h"

#include <algorithm>

namespace korva::platform::http {

platform::Result<std::size_t> BytesStream::Read(std::span<char> buffer) {
  if (offset_ < bytes_.size()) {
    const std::size_t count = std::min(buffer.size(), bytes_.size() - offset_);
    std::copy_n(bytes_.data() + offset_, count, buffer.data());
    offset_ += count;
    return count;
  }
  if (rest_ == nullptr) {
    return 0;
  }
  return rest_->Read(buffer);
}

}  // namespace korva::platform::http
