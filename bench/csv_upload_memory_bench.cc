// The memory of a CSV upload: the resident set of a process that sends a 200 MB CSV file with
// `UploadCSV` to the stand-in server, before the upload, at its peak and after it, and the time
// the upload takes.
//
//   csv_upload_memory_bench [MEGABYTES]
//
// This program writes the file, serves the upload from the in-process stand-in server (which
// holds the whole form it receives) and runs the upload in a child process, itself again with
// "--upload", so that only the uploading side is measured: the child makes one small upload
// first (connections and libraries set up), reads VmRSS, resets its peak (VmHWM, through
// /proc/self/clear_refs), uploads the large file, and reads VmHWM and VmRSS. The server checks
// that the whole form arrived, the file part byte for byte as long as the file.
// Goal: the peak stays within a few MB (under 4 MB) of the resident set before the upload.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/api/auth_provider.h"
#include "client/api/client.h"
#include "platform/env/reader.h"
#include "platform/file.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "tests/support/stand_in_server.h"

namespace {

namespace api = korva::client::api;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kUploadPath = "/p/ldap/management/csv/upload";
// Opens the child's line of figures, among its log lines.
constexpr std::string_view kFiguresMark = "upload figures:";

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "bench: %s\n", why.c_str());
  std::exit(1);
}

// A value of /proc/self/status in kB, such as "VmRSS" or "VmHWM".
long StatusKB(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
      return std::stol(line.substr(key.size() + 1));
    }
  }
  return -1;
}

// Writes a CSV file of about `bytes` bytes, line by line; its exact size.
std::size_t WriteCSV(const std::string& path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out << "dn,cn,mail\r\n";
  std::size_t written = 12;
  std::string line;
  for (std::size_t number = 0; written < bytes; ++number) {
    line = fmt::format("cn=user{0},ou=people,dc=example,dc=com,user{0},user{0}@example.com\r\n",
                       number);
    out << line;
    written += line.size();
  }
  out.close();
  if (!out) {
    Fail("cannot write " + path);
  }
  return written;
}

// The child's side: uploads `small` and then `large` to the server on `port`, and prints its
// resident set before, at the peak of and after the large upload, in kB, and the seconds taken.
int Upload(int port, const std::string& small, const std::string& large) {
  // The defaults, aimed at the server.
  korva::platform::Result<korva::client::config::Client> defaults =
      korva::platform::env::Read<korva::client::config::Client>(
          korva::platform::env::FixedEnvironment({}));
  if (!defaults) {
    Fail(defaults.error().Text());
  }
  korva::client::config::Client cfg = *defaults;
  cfg.Scheme = "http";
  cfg.Host = "127.0.0.1";
  cfg.Port = port;
  const api::Client client = api::NewClient(api::NullAuthProvider::Shared(), cfg);
  const korva::platform::Context context = korva::platform::Context::Background();
  const auto upload = [&](const std::string& path) {
    korva::platform::Result<korva::server::api::handler::LDAPEntryCSVResponse> uploaded =
        client.UploadCSV(context, korva::server::core::entry::Type("user"),
                         korva::server::core::csvop::Operation("add"), path);
    if (!uploaded) {
      Fail(uploaded.error().Text());
    }
  };

  upload(small);
  const long before = StatusKB("VmRSS");
  if (!(std::ofstream("/proc/self/clear_refs") << "5")) {
    Fail("cannot reset the peak resident set through /proc/self/clear_refs");
  }
  const Clock::time_point start = Clock::now();
  upload(large);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long peak = StatusKB("VmHWM");
  const long after = StatusKB("VmRSS");
  std::printf("%.*s %ld %ld %ld %f\n", static_cast<int>(kFiguresMark.size()), kFiguresMark.data(),
              before, peak, after, seconds);
  return 0;
}

// The length of the file part of a whole form, or none when the form is not whole.
std::optional<std::size_t> FilePartLength(const korva::support::RecordedRequest& request) {
  const std::string& body = request.body;
  const std::size_t header = body.find("filename=\"");
  const std::size_t start = body.find("\r\n\r\n", header);
  const std::size_t end = body.rfind("\r\n--");
  if (header == std::string::npos || start == std::string::npos || end == std::string::npos ||
      end < start || !body.ends_with("--\r\n")) {
    return std::nullopt;
  }
  return end - (start + 4);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--upload") {
    return Upload(std::stoi(argv[2]), argv[3], argv[4]);
  }
  const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 200;

  korva::support::TempDir folder("korva-csv-bench");
  const std::string small = folder.File("small.csv");
  const std::string large = folder.File("large.csv");
  WriteCSV(small, 1024);
  const std::size_t large_size = WriteCSV(large, megabytes * 1024 * 1024);

  std::mutex mutex;
  std::vector<std::optional<std::size_t>> arrived;
  korva::support::StandInServer server;
  server.Handle("POST", std::string(kUploadPath),
                [&](const korva::support::RecordedRequest& request) {
                  const std::lock_guard lock(mutex);
                  arrived.push_back(FilePartLength(request));
                  return korva::support::Reply::Json(200, R"({"csvID":"c"})");
                });

  const std::string output = folder.File("upload.out");
  korva::platform::Result<korva::support::ChildProcess> child = korva::support::ChildProcess::Start(
      {"/proc/self/exe", "--upload", std::to_string(server.Port()), small, large}, output);
  if (!child) {
    Fail(child.error().Text());
  }
  const std::optional<int> status = child->Wait(std::chrono::minutes(5));
  const std::string printed = korva::platform::ReadFile(output).value_or("");
  if (status != 0) {
    Fail("the upload failed:\n" + printed);
  }
  {
    const std::lock_guard lock(mutex);
    if (arrived.size() != 2 || !arrived[1] || *arrived[1] != large_size) {
      Fail("the large form did not arrive whole");
    }
  }

  long before = 0;
  long peak = 0;
  long after = 0;
  double seconds = 0;
  const std::size_t mark = printed.find(kFiguresMark);
  std::istringstream figures(
      mark == std::string::npos ? "" : printed.substr(mark + kFiguresMark.size()));
  if (!(figures >> before >> peak >> after >> seconds)) {
    Fail("the upload printed no figures:\n" + printed);
  }
  const auto mb = [](long kilobytes) { return static_cast<double>(kilobytes) / 1024.0; };
  std::printf("CSV upload of %zu MB in %.2f s (%.0f MB/s)\n", megabytes, seconds,
              static_cast<double>(large_size) / (1024.0 * 1024.0) / seconds);
  std::printf(
      "resident set: before %.1f MB   peak %.1f MB   after %.1f MB   peak - before %.1f MB   "
      "(goal: under 4 MB)\n",
      mb(before), mb(peak), mb(after), mb(peak - before));
  return 0;
}
