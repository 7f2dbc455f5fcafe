// Request and Response: one HTTP exchange as the retrying transport sends and receives it.
//
// A Request carries its context (cancellation, values and the clock through which retry waits
// go), the method, the full URL, its header fields and its body: either bytes held whole, sent
// again on every attempt, or a stream that is produced afresh for each attempt and sent in
// chunked transfer coding. It may also carry bounds of its own, on the answer's size and on the
// time of a whole attempt, in place of the transport's (retryable_client.h). `NewRequest` checks
// the URL first, so that an address that cannot be sent fails before anything goes out.
//
// A Response holds the status, its status line text, the header fields and the whole body; when
// the connection broke after the header had come, the body is what arrived and `body_error`
// says why the rest did not.
//
// Plain values; a Request is read by the transport from the calling thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/context.h"
#include "platform/duration.h"
#include "platform/error.h"

namespace korva::platform::http {

// Whether two header field names (or other protocol words) are the same regardless of the case
// of their ASCII letters.
bool SameFieldName(std::string_view a, std::string_view b);

// The standard reason phrase of a status ("Service Unavailable" for 503); empty for a status
// without one.
std::string_view StatusText(long status);

// Header fields in the order they were set; names compare without regard to letter case.
class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  // Replaces every field named `name` with one field holding `value`.
  void Set(std::string_view name, std::string value);
  void Add(std::string name, std::string value);
  // The first value of `name`, or none.
  std::optional<std::string_view> Get(std::string_view name) const;

  const std::vector<Field>& Fields() const { return fields_; }

 private:
  std::vector<Field> fields_;
};

// A body that is written while it is sent. The transport reads it from the thread that runs
// the request, until it reports its end or fails; destroying it ends whatever produces it.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // Fills `buffer` with the next bytes and returns their count; 0 at the end. Blocks until
  // bytes are there.
  virtual platform::Result<std::size_t> Read(std::span<char> buffer) = 0;
};

// Makes the stream for one attempt.
using BodyStreamFactory = std::function<platform::Result<std::unique_ptr<BodyStream>>()>;

// The host that `NewRequest` read from a URL, kept with that URL.
struct URLHost {
  std::string url;
  std::string host;
};

struct Request {
  platform::Context context = platform::Context::Background();
  std::string method;
  std::string url;
  Headers headers;
  // Sent whole on every attempt, unless `stream` is set.
  std::string body;
  // When set, each attempt sends the bytes of a new stream, in chunked transfer coding.
  BodyStreamFactory stream;
  // The most bytes of answer body, counted after decoding, that an attempt takes; none: the
  // transport's `answer_limit`.
  std::optional<std::size_t> answer_limit;
  // The longest that one whole attempt may take, zero for no limit; none: the transport's
  // `attempt_timeout`.
  std::optional<platform::Duration> attempt_timeout;
  // The host of `url` as `NewRequest` read it, so that the transport does not read the URL
  // again for every attempt; it reads `url` itself when this is none or holds another URL.
  std::optional<URLHost> host;
};

// The host of `url` after checking that it is an absolute URL that can be sent. Fails with
// "parse \"<url>\": <reason>".
platform::Result<std::string> ReadHost(const std::string& url);

// A request after checking that `url` is an absolute URL that can be sent. Fails as `ReadHost`.
platform::Result<Request> NewRequest(platform::Context context, std::string method, std::string url,
                                     std::string body = {});

// A request to `url` on `host`, which the caller read with `ReadHost` from a URL that `url` only
// extends with a path whose bytes need no escape (a client's base URL, read once, and the paths
// under it): such a URL can be sent as surely as the one it extends, and is not read again.
Request NewRequestOnHost(platform::Context context, std::string method, std::string url,
                         std::string host, std::string body = {});

struct Response {
  int status = 0;
  // The status code and its reason phrase, as in "503 Service Unavailable".
  std::string status_text;
  Headers headers;
  std::string body;
  // Set when the body could not be read to its end.
  platform::Error body_error;
};

}  // namespace korva::platform::http
