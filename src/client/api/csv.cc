// The CSV operations: uploading a CSV file of directory entries, and downloading the passwords
// that the server generated for an upload.
#include <utility>

#include "client/api/client.h"
#include "client/api/csv_form.h"

namespace korva::client::api {

namespace handler = server::api::handler;

platform::Result<handler::LDAPEntryCSVResponse> Client::UploadCSV(
    const platform::Context& context, server::core::entry::Type kind,
    server::core::csvop::Operation operation, std::string file_path) const {
  // The form carries the path, not the content: the file is opened when the form runs, so a
  // missing file shows up as a failure of this exchange and gets the "failed to upload CSV"
  // prefix.
  const platform::Result<std::string> answer =
      RequestMultipartStream(context, "POST", GetURL("/p/ldap/management/csv/upload"),
                             NewCSVUploadForm(kind, operation, std::move(file_path)));
  if (!answer) {
    return platform::Fail(platform::Error::Wrap("failed to upload CSV", answer.error()));
  }
  return DecodeAnswer<handler::LDAPEntryCSVResponse>(*answer);
}

platform::Result<std::string> Client::DownloadCSVPasswords(const platform::Context& context,
                                                           std::string csv_id,
                                                           handler::ResponseFormat format) const {
  // The upload's identifier and the wanted format travel in the JSON body of a GET, not in the
  // path or a query string.
  const handler::CSVPasswordsRequest body{.CSVID = std::move(csv_id), .Format = std::move(format)};
  platform::Result<platform::http::Request> request =
      NewJSONRequest(context, "GET", "/p/ldap/management/csv/upload/passwords", body);
  // Building the request and sending it fail under different prefixes, which tells a caller
  // whether anything was sent.
  if (!request) {
    return platform::Fail(platform::Error::Wrap("failed to create request", request.error()));
  }
  platform::Result<std::string> answer = Request(std::move(*request));
  if (!answer) {
    return platform::Fail(
        platform::Error::Wrap("failed to download the generated passwords", answer.error()));
  }
  // The text is handed back undecoded, because its layout depends on the `format` the caller asked
  // for.
  return answer;
}

}  // namespace korva::client::api
