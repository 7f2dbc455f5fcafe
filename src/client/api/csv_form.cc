/*
 * Builds the functions that write a CSV upload's multipart form, and works out the file name the
 * form carries. Both public builders reduce their input to a list of text fields and a path, and
 * the function they return does no work until it is run. Each run then opens the file, writes the
 * fields, starts the file part and copies the content in pieces, stopping at the first failure.
 */
#include "client/api/csv_form.h"

#include <fmt/format.h>

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "platform/file.h"

namespace korva::client::api {
namespace {

using platform::Error;
using server::api::handler::FormField;

// How much of the file one write hands to the transport.
constexpr std::size_t kCopyPiece = std::size_t{64} * 1024;

// Reads and writes alternate through one fixed buffer, so memory use does not grow with the file.
// An empty `Error` means success.
Error CopyFile(platform::FileReader& file, platform::http::MultipartWriter& writer) {
  std::array<char, kCopyPiece> piece{};
  for (;;) {
    const platform::Result<std::size_t> got = file.Read(piece);
    if (!got) {
      return got.error();
    }
    // A read of zero bytes is the end of the file, so an empty file ends here at once with an
    // empty part.
    if (*got == 0) {
      return {};
    }
    // Just the bytes that were read are passed on, since the rest of the buffer may hold an
    // earlier piece. With full reads, a file of 100000 bytes goes out as 65536 and then 34464.
    if (Error error = writer.Write(std::string_view(piece.data(), *got))) {
      return error;
    }
  }
}

// Writes `fields`, then the file at `file_path` as the part "file"; the file is closed on
// every way out.
Error WriteFileForm(platform::http::MultipartWriter& writer, const std::vector<FormField>& fields,
                    const std::string& file_path) {
  // Opening precedes the first field, so that an unreadable path fails before any byte of the form
  // is written.
  platform::Result<platform::FileReader> file = platform::FileReader::Open(file_path);
  if (!file) {
    return Error::Wrap("failed to open file", file.error());
  }
  for (const FormField& field : fields) {
    if (Error error = writer.WriteField(field.Name, field.Value)) {
      return Error::Wrap(fmt::format("failed to write {} field", field.Name), std::move(error));
    }
  }
  if (Error error = writer.CreateFormFile("file", FormFileName(file_path))) {
    return Error::Wrap("failed to create form file", std::move(error));
  }
  if (Error error = CopyFile(*file, writer)) {
    return Error::Wrap("failed to copy file content", std::move(error));
  }
  return {};
}

MultipartFormFunc FileForm(std::vector<FormField> fields, std::string file_path) {
  // The function owns its fields and path and does not change them, so it can outlive the
  // builder's arguments and write the same fields on each run.
  return [fields = std::move(fields),
          file_path = std::move(file_path)](platform::http::MultipartWriter& writer) {
    return WriteFileForm(writer, fields, file_path);
  };
}

// What follows the last of `separators` in `path` once trailing separators are dropped; "."
// for the empty path and the first separator for a path of separators only.
std::string LastElement(std::string_view path, std::string_view separators) {
  if (path.empty()) {
    return ".";
  }
  const std::size_t end = path.find_last_not_of(separators);
  if (end == std::string_view::npos) {
    return std::string(separators.substr(0, 1));
  }
  // Trailing separators go first, or the last element would come out empty. With "/",
  // "/data/in.csv/" is cut to "/data/in.csv", whose last separator is at index 5, which leaves
  // "in.csv".
  path = path.substr(0, end + 1);
  const std::size_t separator = path.find_last_of(separators);
  return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

}  // namespace

MultipartFormFunc NewCSVUploadForm(const server::core::entry::Type& kind,
                                   const server::core::csvop::Operation& operation,
                                   std::string file_path) {
  return FileForm({{.Name = "type", .Value = kind.String()},
                   {.Name = "operation", .Value = operation.String()}},
                  std::move(file_path));
}

MultipartFormFunc NewScheduleCSVForm(server::api::handler::ScheduleCSVRequest request,
                                     std::string file_path) {
  std::vector<FormField> fields;
  // Empty fields are dropped once, when the form is built, and not again on each run.
  for (FormField& field : request.FormFields()) {
    if (!field.Value.empty()) {
      fields.push_back(std::move(field));
    }
  }
  return FileForm(std::move(fields), std::move(file_path));
}

std::string FormFileName(std::string_view file_path) {
#ifdef _WIN32
  return WindowsFormFileName(file_path);
#else
  return PosixFormFileName(file_path);
#endif
}

std::string PosixFormFileName(std::string_view file_path) { return LastElement(file_path, "/"); }

std::string WindowsFormFileName(std::string_view file_path) {
  // The length is tested before the characters are indexed. Only an ASCII letter counts as a
  // drive, so "C:in.csv" becomes "in.csv" while "1:in.csv" stays whole. "C:" alone leaves an empty
  // path, which gives ".".
  const bool has_drive = file_path.size() >= 2 && file_path[1] == ':' &&
                         ((file_path[0] >= 'a' && file_path[0] <= 'z') ||
                          (file_path[0] >= 'A' && file_path[0] <= 'Z'));
  if (has_drive) {
    file_path.remove_prefix(2);
  }
  return LastElement(file_path, "\\/");
}

}  // namespace korva::client::api
