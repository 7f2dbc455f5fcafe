// The identity-management server of the excluder's tests: the stand-in HTTP server, answering
// the user and group look-ups from the entries it holds (by the normal-form DN that the client
// sends; 404 with a "message" for any other) and taking every exclusion create and update with
// 200 and an empty object. Tests script other answers on `Http()` and read what was sent there.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/stand_in_server.h"

namespace korva::cmd::excluder::testing {

class ExclusionServer {
 public:
  ExclusionServer() {
    for (const std::string kind : {"user", "group"}) {
      http_.Handle("GET", "/p/" + kind, [this, kind](const support::RecordedRequest& request) {
        return LookUp(kind, request);
      });
      for (const std::string method : {"POST", "PUT"}) {
        http_.Respond(method, "/p/" + kind + "/exclusion", support::Reply::Json(200, "{}"));
      }
    }
  }

  // Holds the entry of `kind` with the normal-form `dn`, answering its look-up with `reply`
  // (by default a record of that DN).
  void Hold(const std::string& kind, const std::string& dn) {
    Answer(kind, dn,
           support::Reply::Json(
               200,
               nlohmann::json{{"dn", dn}, {"exclusion", true}, {"primaryID", "id-" + dn}}.dump()));
  }
  void Answer(const std::string& kind, const std::string& dn, support::Reply reply) {
    const std::lock_guard lock(mutex_);
    held_[{kind, dn}] = std::move(reply);
  }

  support::StandInServer& Http() { return http_; }
  const support::StandInServer& Http() const { return http_; }

  // The exclusion requests received, in order, as "<method> <path> <body>".
  std::vector<std::string> Exclusions() const {
    std::vector<std::string> exclusions;
    for (const support::RecordedRequest& request : http_.Requests()) {
      if (request.path.ends_with("/exclusion")) {
        exclusions.push_back(request.method + " " + request.path + " " + request.body);
      }
    }
    return exclusions;
  }

 private:
  support::Reply LookUp(const std::string& kind, const support::RecordedRequest& request) {
    const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    const std::string dn = body.is_object() && body.contains("dn") && body["dn"].is_string()
                               ? body["dn"].get<std::string>()
                               : std::string();
    const std::lock_guard lock(mutex_);
    const auto found = held_.find({kind, dn});
    if (found == held_.end()) {
      return support::Reply::Json(404, R"({"message":"entry not found"})");
    }
    return found->second;
  }

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, support::Reply> held_;  // guarded by mutex_
  support::StandInServer http_;  // last: its threads stop before the members they use go
};

}  // namespace korva::cmd::excluder::testing
