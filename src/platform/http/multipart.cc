/*
 * Frames form parts as text and hands each piece to the sink at once, keeping no content itself.
 * The form helpers build a header map for `CreatePart`, and every byte leaves through `Emit`,
 * which remembers the sink's first failure. Calls go in order: a part is started, its content
 * written in any number of pieces, then the next part or `Close`.
 */
#include "platform/http/multipart.h"

#include <fmt/format.h>

#include <array>
#include <random>

namespace korva::platform::http {
namespace {

// A field or file name as the quoted text of a part header: quotes and backslashes escaped
// with a backslash; control characters, which could end the header line and start header
// fields of their own, written as "%XX"; every other byte, UTF-8 included, as it is.
std::string QuotedName(std::string_view text) {
  std::string quoted;
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      // A line feed becomes "%0A".
      quoted += fmt::format("%{:02X}", byte);
      continue;
    }
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted;
}

}  // namespace

std::string MultipartWriter::RandomBoundary() {
  std::random_device source;
  std::uniform_int_distribution<int> byte(0, 255);
  std::string boundary;
  for (int i = 0; i < 30; ++i) {
    boundary += fmt::format("{:02x}", byte(source));
  }
  return boundary;
}

MultipartWriter::MultipartWriter(Sink sink, std::string boundary)
    : sink_(std::move(sink)), boundary_(std::move(boundary)) {}

std::string MultipartWriter::FormDataContentType() const {
  return "multipart/form-data; boundary=" + boundary_;
}

platform::Error MultipartWriter::CreatePart(const std::map<std::string, std::string>& header) {
  if (closed_) {
    return platform::Error::New("multipart: can't write to finished writer");
  }
  // The line break before a boundary belongs to the boundary, not to the content before it. With
  // boundary "b" the first part opens with "--b" and a later one with a line break and "--b".
  std::string bytes = has_part_ ? "\r\n--" : "--";
  bytes += boundary_;
  bytes += "\r\n";
  // Names and values go out as given; the form helpers quote theirs beforehand.
  for (const auto& [name, value] : header) {
    bytes += name;
    bytes += ": ";
    bytes += value;
    bytes += "\r\n";
  }
  bytes += "\r\n";
  has_part_ = true;
  return Emit(bytes);
}

platform::Error MultipartWriter::CreateFormFile(std::string_view field,
                                                std::string_view file_name) {
  return CreatePart({{"Content-Disposition", fmt::format(R"(form-data; name="{}"; filename="{}")",
                                                         QuotedName(field), QuotedName(file_name))},
                     {"Content-Type", "application/octet-stream"}});
}

platform::Error MultipartWriter::CreateFormField(std::string_view field) {
  return CreatePart(
      {{"Content-Disposition", fmt::format(R"(form-data; name="{}")", QuotedName(field))}});
}

platform::Error MultipartWriter::WriteField(std::string_view field, std::string_view value) {
  if (platform::Error error = CreateFormField(field)) {
    return error;
  }
  return Write(value);
}

platform::Error MultipartWriter::Write(std::string_view content) {
  if (closed_ || !has_part_) {
    return platform::Error::New("multipart: no part to write to");
  }
  return Emit(content);
}

platform::Error MultipartWriter::Close() {
  if (closed_) {
    // Closing again writes nothing and repeats the earlier outcome.
    return failure_;
  }
  closed_ = true;
  // A form without parts is the closing boundary alone, with no line break before it.
  return Emit(has_part_ ? "\r\n--" + boundary_ + "--\r\n" : "--" + boundary_ + "--\r\n");
}

platform::Error MultipartWriter::Emit(std::string_view bytes) {
  // After a failure the sink is not called again, since later bytes would follow a gap.
  if (!failure_) {
    failure_ = sink_(bytes);
  }
  return failure_;
}

}  // namespace korva::platform::http
