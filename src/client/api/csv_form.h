// The multipart forms of the two CSV uploads: text fields, then the file part "file" with the
// CSV file's content, read from the file while the form is sent and never held whole.
//
// A form writer opens the file afresh each time the transport runs it (once per attempt) and
// fails, so that the attempt fails, when the file cannot be opened ("failed to open file: %w",
// nothing written), a field or the file part cannot be written ("failed to write <name> field:
// %w", "failed to create form file: %w") or the file cannot be read to its end ("failed to copy
// file content: %w").
//
// The writers are values that any thread may run, each run touching only its own file and the
// multipart writer it is given.
#pragma once

#include <string>
#include <string_view>

#include "client/api/client.h"
#include "server/api/handler/csv_request.h"
#include "server/core/csvop/operation.h"
#include "server/core/entry/type.h"

namespace korva::client::api {

// The form of a CSV upload: "type" and "operation", written also when empty, then the file.
MultipartFormFunc NewCSVUploadForm(const server::core::entry::Type& kind,
                                   const server::core::csvop::Operation& operation,
                                   std::string file_path);

// The form that creates a CSV schedule: the request's fields that are not empty, in their
// order, then the file.
MultipartFormFunc NewScheduleCSVForm(server::api::handler::ScheduleCSVRequest request,
                                     std::string file_path);

// The file name that the file part of `file_path` carries: the path's last element, without
// the folders before it, by the rule of the host the program runs on.
std::string FormFileName(std::string_view file_path);
// By the POSIX rule: what follows the last "/", trailing slashes dropped.
std::string PosixFormFileName(std::string_view file_path);
// By the Windows rule: what follows the last backslash or slash, trailing separators and a
// drive prefix ("C:") dropped.
std::string WindowsFormFileName(std::string_view file_path);

}  // namespace korva::client::api
