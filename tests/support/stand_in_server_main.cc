// korva-stand-in-server: the stand-in identity-management server (support::StandInServer) for
// scripts such as the demo, until it is sent SIGTERM or SIGINT.
//
//   korva-stand-in-server PORT_FILE
//
// It listens on a free loopback port over plain HTTP and, once it takes connections, writes the
// port to PORT_FILE (whole, by a rename). It accepts every password update (PUT /p/password)
// with a notification identifier of its own and every failure history record (POST
// /p/history), and prints one line per request on standard output: the method, the path and
// the JSON body with every "password" member shown as "***". Other requests get 404.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/signals.h"
#include "tests/support/stand_in_server.h"

namespace {

using korva::support::RecordedRequest;
using korva::support::Reply;

// The body as it may be shown: passwords masked, wherever they are.
std::string Masked(const std::string& body) {
  nlohmann::ordered_json document = nlohmann::ordered_json::parse(body, nullptr, false);
  if (document.is_discarded()) {
    return fmt::format("({} bytes that are not JSON)", body.size());
  }
  const auto mask = [](auto& self, nlohmann::ordered_json& value) -> void {
    if (value.is_object()) {
      for (const auto& [key, member] : value.items()) {
        if (key == "password" && member.is_string()) {
          member = "***";
        } else {
          self(self, member);
        }
      }
    } else if (value.is_array()) {
      for (nlohmann::ordered_json& element : value) {
        self(self, element);
      }
    }
  };
  mask(mask, document);
  return document.dump();
}

class Printer {
 public:
  void Print(const RecordedRequest& request) {
    const std::lock_guard lock(mutex_);
    std::printf("%s %s %s\n", request.method.c_str(), request.path.c_str(),
                Masked(request.body).c_str());
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PORT_FILE\n", argv[0]);
    return 2;
  }
  const std::string port_file = argv[1];
  auto signals = korva::platform::SignalWatch::Start({SIGTERM, SIGINT});
  if (!signals) {
    std::fprintf(stderr, "%s\n", signals.error().Text().c_str());
    return 1;
  }
  korva::support::StandInServer server;
  Printer printer;
  std::atomic<int> updates = 0;
  server.Handle("PUT", "/p/password", [&](const RecordedRequest& request) {
    printer.Print(request);
    return Reply::Json(
        200, nlohmann::json{{"notificationID", fmt::format("demo-{:06}", ++updates)}}.dump());
  });
  server.Handle("POST", "/p/history", [&](const RecordedRequest& request) {
    printer.Print(request);
    return Reply::Json(200, "{}");
  });

  const std::string partial = port_file + ".partial";
  std::ofstream(partial) << server.Port() << "\n";
  std::filesystem::rename(partial, port_file);
  (*signals)->Wait();
  return 0;
}
