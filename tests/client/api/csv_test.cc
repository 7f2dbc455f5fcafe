// The CSV uploads, the password download and the schedule operations against the stand-in
// server, with real files in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/api/auth_provider.h"
#include "client/api/client.h"
#include "client/api/client_error.h"
#include "client/api/csv_form.h"
#include "tests/client/client_testing.h"
#include "tests/support/temp_dir.h"

namespace korva::client::api {
namespace {

namespace handler = server::api::handler;
using server::core::csvop::Operation;
using server::core::entry::Type;
using support::RecordedRequest;
using support::Reply;
using support::StandInServer;
using testing::CapturedLog;
using testing::FakeTime;
using testing::SettingsFor;

constexpr std::string_view kUploadPath = "/p/ldap/management/csv/upload";

// One part of a form as the server reads it: its Content-Disposition value and its content.
struct FormPart {
  // As the header carries it, with any escapes still in place and without the line end.
  std::string disposition;
  // The exact bytes between the blank line after the headers and the next boundary.
  std::string content;

  friend bool operator==(const FormPart&, const FormPart&) = default;
  // Used by GoogleTest when a comparison fails. It prints the size instead of the content, since
  // some of the files run to hundreds of kilobytes.
  friend std::ostream& operator<<(std::ostream& out, const FormPart& part) {
    return out << part.disposition << " [" << part.content.size() << " bytes]";
  }
};

// The expected part for a plain field: Field("type", "user") has the disposition form-data;
// name="type" and the content user.
FormPart Field(std::string_view name, std::string value = {}) {
  return {.disposition = "form-data; name=\"" + std::string(name) + "\"",
          .content = std::move(value)};
}

// The expected file part. The name goes in unchanged, so a test for special characters has to pass
// it already escaped.
FormPart File(std::string_view file_name, std::string content) {
  return {.disposition = R"(form-data; name="file"; filename=")" + std::string(file_name) + "\"",
          .content = std::move(content)};
}

// The parts of a whole form, read by the boundary of the request's content type; none when
// the body is not a form that ends with its closing boundary.
std::optional<std::vector<FormPart>> PartsOf(const RecordedRequest& request) {
  // A request without a content type becomes an empty string and fails the prefix check below, the
  // same way as a wrong type.
  const std::string type = request.Header("Content-Type").value_or("");
  const std::string prefix = "multipart/form-data; boundary=";
  if (!type.starts_with(prefix)) {
    return std::nullopt;
  }
  const std::string boundary = type.substr(prefix.size());
  // The opening boundary has no line break in front of it, the later ones do. That line break
  // belongs to the boundary and not to the part before it, so it must not be counted as content.
  const std::string first = "--" + boundary + "\r\n";
  const std::string between = "\r\n--" + boundary + "\r\n";
  const std::string last = "\r\n--" + boundary + "--\r\n";
  std::string_view body = request.body;
  // A form cut off in transit lacks the closing boundary and is turned down here, so a comparison
  // with the expected parts also proves that the body is complete.
  if (!body.starts_with(first) || !body.ends_with(last)) {
    return std::nullopt;
  }
  // Drops the opening and closing boundaries, which leaves the parts separated by `between`. The
  // view points into the request's body, so nothing is copied until a part is stored.
  body = body.substr(first.size(), body.size() - first.size() - last.size());
  std::vector<FormPart> parts;
  for (;;) {
    // No match means that this is the last part; substr with npos then takes everything that is
    // left.
    const std::size_t end = body.find(between);
    const std::string_view part = body.substr(0, end);
    // A blank line ends the headers. The first one counts, so blank lines inside the file content
    // do no harm.
    const std::size_t header_end = part.find("\r\n\r\n");
    if (header_end == std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view header = part.substr(0, header_end);
    constexpr std::string_view kDisposition = "Content-Disposition: ";
    // Searched for in the whole header block, so a line such as Content-Type may stand before or
    // after it.
    const std::size_t at = header.find(kDisposition);
    if (at == std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view disposition = header.substr(at + kDisposition.size());
    // The value ends at the next line break, or at the end of the block when this is the last
    // header. The content starts 4 bytes after header_end, past the two line breaks.
    parts.push_back({.disposition = std::string(disposition.substr(0, disposition.find("\r\n"))),
                     .content = std::string(part.substr(header_end + 4))});
    // Checked only after the part is stored, otherwise the last part would be lost.
    if (end == std::string_view::npos) {
      return parts;
    }
    body.remove_prefix(end + between.size());
  }
}

// A CSV text of `lines` lines, large enough to travel in many pieces.
std::string CSVOf(int lines) {
  std::string text = "dn,cn,mail\r\n";
  for (int line = 0; line < lines; ++line) {
    text += "cn=user" + std::to_string(line) + ",ou=people,dc=example,dc=com,user" +
            std::to_string(line) + ",user" + std::to_string(line) + "@example.com\r\n";
  }
  return text;
}

// GoogleTest builds a new fixture for each test, so recorded requests, queued replies and files do
// not carry over from one test to the next.
class CSVOperationsTest : public ::testing::Test {
 protected:
  // Writes `content` to `name` under a folder of the temporary folder; its path.
  std::string WriteCSV(const std::string& name, const std::string& content) {
    // Does nothing when the folder is already there, so a test may write several files. The extra
    // folder gives the path a part that must not turn up in the form's file name.
    std::filesystem::create_directories(folder.Path() / "in");
    std::string path = folder.File("in/" + name);
    // Binary mode keeps the line ends as they are given. The unnamed stream is closed at the end
    // of this statement, so the content is on disk before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  support::TempDir folder{"korva-csv"};
  // Must stay declared before `client`: members are built in the order of declaration, and the
  // client's initializer reads the settings from this server.
  StandInServer server;
  FakeTime time;
  // One retry, so that a failing attempt shows twice.
  Client client = NewClient(NullAuthProvider::Shared(), [&] {
    config::Client cfg = SettingsFor(server);
    cfg.RetryMax = 1;
    return cfg;
  }());
};

TEST_F(CSVOperationsTest, UploadCSVStreamsTheFieldsAsGivenThenTheFileUnderItsOwnName) {
  server.Respond("POST", std::string(kUploadPath), Reply::Json(200, R"({"csvID":"c-1"})"));
  const std::string csv = CSVOf(5000);  // some 400 KB
  const std::string path = WriteCSV("users.csv", csv);
  struct Case {
    std::string kind;
    std::string operation;
  };
  // The first row leaves type and operation empty and still expects both fields in the form.
  // UploadCSV passes on what it is given, while CreateScheduleCSV leaves out unset fields.
  for (const Case& c :
       {Case{.kind = "", .operation = ""}, Case{.kind = "user", .operation = "passwordUpdate"}}) {
    const platform::Result<handler::LDAPEntryCSVResponse> uploaded =
        client.UploadCSV(time.context, Type(c.kind), Operation(c.operation), path);

    ASSERT_TRUE(uploaded) << uploaded.error().Text();
    EXPECT_EQ(uploaded->CSVID, "c-1");
    const RecordedRequest request = server.Requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, kUploadPath);
    // The form is sent while it is being written, without a total length announced ahead. A
    // Content-Length here would mean that the streaming was lost.
    EXPECT_EQ(request.Header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(request.Header("Authorization"), "");
    // Compares number, order and content of the parts at once: the two fields first, then the file
    // under its name without the folders.
    EXPECT_EQ(PartsOf(request),
              (std::vector<FormPart>{Field("type", c.kind), Field("operation", c.operation),
                                     File("users.csv", csv)}));
  }
}

TEST_F(CSVOperationsTest, CreateScheduleCSVSendsTheFilledFieldsInTheirOrder) {
  // A plain text body that is not JSON must not matter: creating a schedule looks at the status
  // and does not decode the answer.
  server.Respond("POST", "/p/schedule/csv",
                 Reply{.status = 201, .body = "not json", .content_type = "text/plain"});
  const std::string path = WriteCSV("batch.csv", "dn\r\ncn=a,dc=example\r\n");
  // The interval has to reach the form in the spelling it was given, "1h30m", and not as a
  // converted number.
  const server::core::generic::Duration hourly("1h30m");
  struct Case {
    handler::ScheduleCSVRequest request;
    std::vector<FormPart> parts;
  };
  // The first request fills every field and so fixes the full order. The second leaves out
  // schedule type, interval, start time and description, and expects these parts to be missing
  // altogether, not present and empty.
  const std::vector<Case> cases = {
      {.request = {.ScheduleID = "s-1",
                   .ScheduleType = "interval",
                   .Interval = hourly,
                   .StartTime = "2024-01-02T03:04:05Z",
                   .Description = "nightly",
                   .Type = Type("user"),
                   .Operation = Operation("add")},
       .parts = {Field("scheduleID", "s-1"), Field("scheduleType", "interval"),
                 Field("interval", "1h30m"), Field("startTime", "2024-01-02T03:04:05Z"),
                 Field("description", "nightly"), Field("type", "user"), Field("operation", "add"),
                 File("batch.csv", "dn\r\ncn=a,dc=example\r\n")}},
      {.request = {.ScheduleID = "s-2", .Type = Type("group"), .Operation = Operation("delete")},
       .parts = {Field("scheduleID", "s-2"), Field("type", "group"), Field("operation", "delete"),
                 File("batch.csv", "dn\r\ncn=a,dc=example\r\n")}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(client.CreateScheduleCSV(time.context, c.request, path));
    // The schedule ID is printed on failure, to tell which of the two requests went wrong.
    EXPECT_EQ(PartsOf(server.Requests().back()), c.parts) << c.request.ScheduleID;
  }
}

TEST_F(CSVOperationsTest, FileNamesTravelWithoutFoldersAndQuotedSafely) {
  server.Respond("POST", std::string(kUploadPath), Reply::Json(200, R"({"csvID":"c"})"));
  struct Case {
    std::string name;      // of the file on disk
    std::string disposed;  // as the part header carries it
  };
  // Quotes and backslashes gain a backslash, so they cannot end the quoted name early. Letters
  // outside ASCII pass through unchanged. Carriage return and line feed become %0D and %0A,
  // because a raw line break would let the rest of the name stand as a header of its own.
  for (const Case& c : {
           Case{.name = R"(users "new".csv)", .disposed = R"(users \"new\".csv)"},
           Case{.name = R"(back\slash.csv)", .disposed = R"(back\\slash.csv)"},
           Case{.name = "Käyttäjät-Ωmega.csv", .disposed = "Käyttäjät-Ωmega.csv"},
           Case{.name = "a.csv\r\nX-Injected: yes", .disposed = "a.csv%0D%0AX-Injected: yes"},
       }) {
    // The files really exist under these names, line break included, so the test needs a file
    // system that accepts them.
    const std::string path = WriteCSV(c.name, "dn\r\n");
    const platform::Result<handler::LDAPEntryCSVResponse> uploaded =
        client.UploadCSV(time.context, Type("user"), Operation("add"), path);
    ASSERT_TRUE(uploaded) << c.name << ": " << uploaded.error().Text();
    // Had the line break gone through unescaped, PartsOf would cut the disposition after
    // filename="a.csv and the comparison would fail.
    EXPECT_EQ(PartsOf(server.Requests().back()),
              (std::vector<FormPart>{Field("type", "user"), Field("operation", "add"),
                                     File(c.disposed, "dn\r\n")}));
  }
}

TEST(FormFileNameTest, TakesTheLastPathElementByEachHostsRule) {
  struct Case {
    std::string_view path;
    std::string_view posix;
    std::string_view windows;
  };
  for (const Case& c : {
           Case{.path = "users.csv", .posix = "users.csv", .windows = "users.csv"},
           Case{.path = "/srv/in/users.csv", .posix = "users.csv", .windows = "users.csv"},
           Case{.path = "in/sub/", .posix = "sub", .windows = "sub"},
           Case{.path = R"(C:\data\in\users.csv)",
           .posix = R"(C:\data\in\users.csv)",
           .windows = "users.csv"},
           Case{.path = "C:users.csv", .posix = "C:users.csv", .windows = "users.csv"},
           Case{.path = R"(\\host\share\in/users.csv)",
           .posix = "users.csv",
           .windows = "users.csv"},
           Case{.path = "/", .posix = "/", .windows = R"(\)"},
           Case{.path = "", .posix = ".", .windows = "."},
       }) {
    // Both rules can be called on any host, so the Windows results are checked on POSIX machines
    // too.
    EXPECT_EQ(PosixFormFileName(c.path), c.posix) << c.path;
    EXPECT_EQ(WindowsFormFileName(c.path), c.windows) << c.path;
  }
  // FormFileName applies the rule of the host it runs on. This path gives the same name under
  // both, so the check holds on either.
  EXPECT_EQ(FormFileName("/srv/in/users.csv"), "users.csv");
}

TEST_F(CSVOperationsTest, AFileThatCannotBeReadFailsEveryAttemptAndNoFormArrivesWhole) {
  server.Respond("POST", std::string(kUploadPath), Reply::Json(200, R"({"csvID":"c"})"));
  server.Respond("POST", "/p/schedule/csv", Reply::Json(200, "{}"));
  // A folder with the name of a CSV file. Opening it for reading works, and the first read then
  // fails, which brings the failure into the middle of the form.
  std::filesystem::create_directories(folder.Path() / "in" / "folder.csv");
  const std::string missing = folder.File("in/missing.csv");
  const std::string directory = folder.File("in/folder.csv");
  // Reduces the result to its error, so that uploads and schedules fit the same function type in
  // the table.
  const auto upload = [&](const std::string& path) {
    return client.UploadCSV(time.context, Type("user"), Operation("add"), path).error();
  };
  const auto schedule = [&](const std::string& path) {
    return client.CreateScheduleCSV(
        time.context, {.ScheduleID = "s", .Type = Type("user"), .Operation = Operation("add")},
        path);
  };
  struct Case {
    std::function<platform::Error(const std::string&)> call;
    std::string path;
    std::string operation_failure;
    std::string upload_path;
    // The cause as the form's writer reports it. It must come out at the end of the caller's error
    // and not be replaced by a general connection failure.
    std::string writer_failure;
  };
  const std::vector<Case> cases = {
      {.call = upload,
       .path = missing,
       .operation_failure = "failed to upload CSV",
       .upload_path = std::string(kUploadPath),
       .writer_failure = "failed to open file: open " + missing + ": No such file or directory"},
      {.call = schedule,
       .path = missing,
       .operation_failure = "failed to create csv schedule",
       .upload_path = "/p/schedule/csv",
       .writer_failure = "failed to open file: open " + missing + ": No such file or directory"},
      // Opened, then failing once the fields and the file part's header are under way.
      {.call = upload,
       .path = directory,
       .operation_failure = "failed to upload CSV",
       .upload_path = std::string(kUploadPath),
       .writer_failure = "failed to copy file content: read " + directory + ": Is a directory"},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so the count of logged lines starts from nothing.
    const CapturedLog log;
    // The text names the operation, then the request with its full address, then the writer's
    // cause. "no response" is right here: the form broke off before the server could answer it.
    EXPECT_EQ(c.call(c.path).Text(),
              c.operation_failure + ": failed to call do: no response, unexpected error: Post \"" +
                  client.GetURL(c.upload_path) + "\": " + c.writer_failure);
    // Two lines come from the first attempt and the single retry set in the fixture. The file is
    // tried again on the retry, so a missing file is reported twice.
    EXPECT_EQ(log.Messages("ERROR"), (std::vector<std::string>{"failed to write multipart form",
                                                               "failed to write multipart form"}))
        << "one line for each attempt";
  }
  // The three cases make six attempts, yet none is recorded. An incomplete form must not look
  // finished to the server, or it could import half a file.
  EXPECT_TRUE(server.Requests().empty()) << "no form arrived whole";
}

TEST_F(CSVOperationsTest, ARetriedUploadSendsTheWholeFormAgain) {
  // The 503 is the kind of status that is retried. The second queued reply is there for the retry.
  server.Enqueue("POST", std::string(kUploadPath), Reply::Json(503, "{}"));
  server.Enqueue("POST", std::string(kUploadPath), Reply::Json(200, R"({"csvID":"c-2"})"));
  const std::string csv = CSVOf(2000);
  const std::string path = WriteCSV("users.csv", csv);

  const platform::Result<handler::LDAPEntryCSVResponse> uploaded =
      client.UploadCSV(time.context, Type("user"), Operation("add"), path);

  ASSERT_TRUE(uploaded) << uploaded.error().Text();
  EXPECT_EQ(uploaded->CSVID, "c-2");
  const std::vector<RecordedRequest> attempts = server.Requests();
  ASSERT_EQ(attempts.size(), 2U);
  const std::vector<FormPart> form{Field("type", "user"), Field("operation", "add"),
                                   File("users.csv", csv)};
  // Both attempts must hold the complete form. The first one has already read the file to its end,
  // so a retry that did not start over would send an empty or shortened file part.
  EXPECT_EQ(PartsOf(attempts[0]), form);
  EXPECT_EQ(PartsOf(attempts[1]), form);
  // The waits are recorded by the fake clock: exactly one, of a second, between the two attempts.
  EXPECT_EQ(time.clock->Waits(), std::vector<platform::Duration>{platform::kSecond});
}

TEST_F(CSVOperationsTest, UploadCSVWrapsErrorStatusesAndAnswersThatDoNotDecode) {
  // The 400 must not be retried. A retry would use up the empty 200 queued next, and the first
  // call would then end in a decoding error instead of this message.
  server.Enqueue("POST", std::string(kUploadPath), Reply::Json(400, R"({"message":"bad csv"})"));
  server.Enqueue("POST", std::string(kUploadPath), Reply::Json(200, ""));
  const std::string path = WriteCSV("users.csv", "dn\r\n");

  const platform::Error refused =
      client.UploadCSV(time.context, Type("user"), Operation("add"), path).error();
  EXPECT_EQ(refused.Text(), "failed to upload CSV: got 400 error: bad csv");
  ASSERT_NE(refused.As<ClientError>(), nullptr);
  EXPECT_EQ(refused.As<ClientError>()->StatusCode, 400);

  const platform::Error empty =
      client.UploadCSV(time.context, Type("user"), Operation("add"), path).error();
  // Here the upload itself went through, so the text starts with the decoding failure and lacks
  // the prefix "failed to upload CSV".
  EXPECT_TRUE(empty.Text().starts_with("failed to unmarshal response body: ")) << empty.Text();
}

TEST_F(CSVOperationsTest, DownloadCSVPasswordsGivesTheAnswerUndecoded) {
  const std::string path = "/p/ldap/management/csv/upload/passwords";
  server.Enqueue("GET", path, Reply::Json(200, ""));
  server.Enqueue("GET", path,
                 Reply{.body = "dn,password\r\ncn=a,x\r\n", .content_type = "text/csv"});
  server.Enqueue("GET", path, Reply::Json(404, R"({"message":"no such upload"})"));

  // An empty answer is a valid result here, unlike in UploadCSV, because the text is handed on and
  // not decoded.
  EXPECT_EQ(client.DownloadCSVPasswords(time.context, "c-1", handler::ResponseFormat("csv")),
            std::string());
  EXPECT_EQ(client.DownloadCSVPasswords(time.context, "c-1", handler::ResponseFormat("CSV")),
            "dn,password\r\ncn=a,x\r\n");
  // Even when the download is refused, the server's message is read from the JSON body and appears
  // in the error.
  EXPECT_EQ(client.DownloadCSVPasswords(time.context, "c-9", handler::ResponseFormat("json"))
                .error()
                .Text(),
            "failed to download the generated passwords: got 404 error: no such upload");

  const std::vector<RecordedRequest> sent = server.Requests();
  // Three calls, three requests: the 404 was not retried although the fixture allows one retry.
  ASSERT_EQ(sent.size(), 3U);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].Header("Content-Type"), "application/json");
  // The parameters travel as a JSON body on a GET, not in the query string.
  EXPECT_EQ(sent[0].body, R"({"csvID":"c-1","format":"csv"})");
  EXPECT_EQ(sent[1].body, R"({"csvID":"c-1","format":"CSV"})") << "sent as given";
}

TEST_F(CSVOperationsTest, ScheduleOperationsSendTheirMethodPathAndBody) {
  const std::string schedule =
      R"({"scheduleID":"s 1","type":"interval","interval":"1h","taskName":"csvBatch",)"
      R"("params":{"file":"f"},"existSchedulerJob":true,"nextRunTime":"2024-01-02T03:04:05Z"})";
  server.Respond("GET", "/p/schedules", Reply::Json(200, "[" + schedule + "]"));
  // Replies are registered under the decoded path with a space, while the recorded path keeps the
  // escaped form s%201. That is why the table below spells the paths differently.
  server.Respond("GET", "/p/schedule/s 1", Reply::Json(200, schedule));
  // Registers all twelve combinations of method and path. A call with a wrong method or path among
  // them still gets an answer, so the comparison below reports the difference. The body is not
  // JSON, as the operations that change something must not decode it.
  for (const char* method : {"POST", "PUT", "DELETE"}) {
    for (const char* target :
         {"/p/schedule", "/p/schedule/s 1", "/p/schedule/refresh", "/p/schedule/csv/s 1"}) {
      server.Respond(method, target, Reply{.status = 201, .body = "not json"});
    }
  }
  server::core::query::Query query;
  ASSERT_FALSE(query.UnmarshalJSON(R"({"taskName":"csvBatch"})"));
  const server::core::sort::Option by_id{.Key = "scheduleID",
                                         .Direction = server::core::sort::kAscending};
  // Checks the decoded list here and passes on just the error, so reading calls fit the same table
  // as those that return an error anyway.
  const auto read_list = [&] {
    const auto schedules = client.GetSchedules(time.context, 5, 20, query, by_id);
    EXPECT_TRUE(schedules && schedules->size() == 1 && (*schedules)[0].Params.contains("file"));
    return schedules ? platform::Error() : schedules.error();
  };
  const auto read_one = [&] {
    const auto one = client.GetSchedule(time.context, "s 1");
    EXPECT_TRUE(one && one->ScheduleID == "s 1" && one->ExistSchedulerJob);
    return one ? platform::Error() : one.error();
  };
  struct Case {
    std::function<platform::Error()> call;
    std::string method;
    std::string path;  // as sent
    std::string body;
  };
  // Covers the escaping of the ID in the path and the bodies. Create and update send the given
  // text untouched: "raw bytes" is not JSON and must still arrive as it is.
  const std::vector<Case> cases = {
      {.call = read_list,
       .method = "GET",
       .path = "/p/schedules",
       .body = R"({"skip":5,"limit":20,"sort":{"key":"scheduleID","direction":"asc"},)"
               R"("query":{"taskName":"csvBatch"}})"},
      {.call = read_one, .method = "GET", .path = "/p/schedule/s%201", .body = ""},
      {.call = [&] { return client.CreateSchedule(time.context, R"({"taskName":"t"})"); },
       .method = "POST",
       .path = "/p/schedule",
       .body = R"({"taskName":"t"})"},
      {.call = [&] { return client.UpdateSchedule(time.context, "s 1", "raw bytes"); },
       .method = "PUT",
       .path = "/p/schedule/s%201",
       .body = "raw bytes"},
      {.call = [&] { return client.DeleteSchedule(time.context, "s 1"); },
       .method = "DELETE",
       .path = "/p/schedule/s%201",
       .body = ""},
      {.call = [&] { return client.RefreshSchedules(time.context); },
       .method = "POST",
       .path = "/p/schedule/refresh",
       .body = ""},
      {.call = [&] { return client.UpdateScheduleCSV(time.context, "s 1", R"({"a":1})"); },
       .method = "PUT",
       .path = "/p/schedule/csv/s%201",
       .body = R"({"a":1})"},
  };
  for (const Case& c : cases) {
    const platform::Error error = c.call();
    EXPECT_FALSE(error) << c.path << ": " << error.Text();
    // Each call sends one request, so the last one recorded belongs to the current case.
    const RecordedRequest sent = server.Requests().back();
    EXPECT_EQ(sent.method, c.method) << c.path;
    EXPECT_EQ(sent.path, c.path);
    EXPECT_EQ(sent.body, c.body) << c.path;
    // Expected for requests without a body as well.
    EXPECT_EQ(sent.Header("Content-Type"), "application/json") << c.path;
  }
  // Guards against hidden extra requests, such as a retry or a second read, which looking at the
  // last request alone would miss.
  EXPECT_EQ(server.Requests().size(), cases.size());
}

TEST_F(CSVOperationsTest, ScheduleOperationsWrapTheirFailures) {
  server.Respond("GET", "/p/schedule/empty", Reply::Json(200, ""));
  server.Respond("GET", "/p/schedules", Reply::Json(200, ""));
  server.Respond("DELETE", "/p/schedule/gone", Reply::Json(404, R"({"message":"no schedule"})"));

  // An empty body with status 200 must give an error for a single schedule and for a list. The
  // list must not pass as an empty one.
  for (const platform::Error& error :
       {client.GetSchedule(time.context, "empty").error(),
        client
            .GetSchedules(time.context, 0, 10, {},
                          {.Key = "id", .Direction = server::core::sort::kAscending})
            .error()}) {
    EXPECT_TRUE(error.Text().starts_with("failed to unmarshal response body: ")) << error.Text();
  }
  const platform::Error gone = client.DeleteSchedule(time.context, "gone");
  EXPECT_EQ(gone.Text(), "failed to request: got 404 error: no schedule");
  // The typed error has to survive the prefix, so callers can tell a missing schedule by its
  // status code.
  ASSERT_NE(gone.As<ClientError>(), nullptr);
  EXPECT_EQ(gone.As<ClientError>()->StatusCode, 404);

  // Taken before the call, so the check at the end does not depend on how many requests the steps
  // above have made.
  const std::size_t sent = server.Requests().size();
  // Direction(0) has no name to be written as, so building the body fails. The error must come
  // back before anything reaches the server, which the unchanged count confirms.
  EXPECT_EQ(client
                .GetSchedules(time.context, 0, 10, {},
                              {.Key = "id", .Direction = server::core::sort::Direction(0)})
                .error()
                .Text(),
            "failed to create request: failed to marshal request body: unknown direction");
  EXPECT_EQ(server.Requests().size(), sent) << "nothing sent";
}

}  // namespace
}  // namespace korva::client::api
