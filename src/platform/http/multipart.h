// MultipartWriter: writes one multipart/form-data body (RFC 7578) part by part into a sink,
// such as the writing end of a pipe that the transport reads while it sends.
//
// Each part opens with its boundary line and header fields (sorted by name); its content
// follows through `Write`. Field and file names travel as quoted texts: quotes and backslashes
// escaped with a backslash, control characters (a line break that would end the header) as
// "%XX", other bytes (UTF-8 letters) unchanged. `Close` writes the closing boundary. The boundary
// is chosen by the caller, usually `RandomBoundary()`: 60 hexadecimal characters.
//
// A writer is used by one thread at a time; the first failure of the sink is returned and
// every later call fails the same way.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace korva::platform::http {

class MultipartWriter {
 public:
  using Sink = std::function<platform::Error(std::string_view bytes)>;

  // 30 random bytes as 60 lower-case hexadecimal characters.
  static std::string RandomBoundary();

  MultipartWriter(Sink sink, std::string boundary);

  const std::string& Boundary() const { return boundary_; }
  // "multipart/form-data; boundary=<boundary>"
  std::string FormDataContentType() const;

  // Starts a part with the given header fields.
  platform::Error CreatePart(const std::map<std::string, std::string>& header);
  // A part for the file field `field`, named `file_name`, of content type
  // "application/octet-stream".
  platform::Error CreateFormFile(std::string_view field, std::string_view file_name);
  // A part for the plain field `field`.
  platform::Error CreateFormField(std::string_view field);
  // A whole plain field.
  platform::Error WriteField(std::string_view field, std::string_view value);
  // Content of the part under way.
  platform::Error Write(std::string_view content);
  // The closing boundary; nothing may be written after it.
  platform::Error Close();

 private:
  platform::Error Emit(std::string_view bytes);

  Sink sink_;
  std::string boundary_;
  bool has_part_ = false;
  bool closed_ = false;
  platform::Error failure_;
};

}  // namespace korva::platform::http
