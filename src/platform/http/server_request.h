// ServerRequest: one request as an HTTP server hands it to the code that decides and handles
// it: the method, the path, the header fields and a body stream that a reader may consume and
// put back (replace with a stream that yields the same bytes again).
//
// BytesStream is such a replacement: a body that yields bytes it holds itself and then,
// when given one, the rest of another stream.
//
// A request belongs to the thread that handles it; nothing here takes a lock.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/http/request.h"

namespace korva::platform::http {

struct ServerRequest {
  std::string method;
  std::string path;
  Headers headers;
  // Destroying the stream closes it; a request without a body may leave it empty.
  std::unique_ptr<BodyStream> body;
};

class BytesStream final : public BodyStream {
 public:
  explicit BytesStream(std::string bytes, std::unique_ptr<BodyStream> rest = nullptr)
      : bytes_(std::move(bytes)), rest_(std::move(rest)) {}

  // The held bytes first, then the rest's; 0 at the end.
  platform::Result<std::size_t> Read(std::span<char> buffer) override;

 private:
  std::string bytes_;
  std::size_t offset_ = 0;
  std::unique_ptr<BodyStream> rest_;
};

}  // namespace korva::platform::http
