// The response records of the server's REST interface that the client reads: each is read
// member by member, a missing key leaving its member empty and unknown keys skipped.
//
//   EntryUpdateResponse   entry, member and password changes: the identifier under which the
//                         server queued the change
//   LDAPEntryCSVResponse  a CSV upload: the server's identifier of the file
//   PongResponse          the ping
//   VersionResponse       the version query
//   ScheduleResponse      one schedule
//
// Plain values; any thread may read one, one at a time may change it.
#pragma once

#include <map>
#include <string>
#include <tuple>

#include "platform/json/record.h"
#include "platform/time.h"

namespace korva::server::api::handler {

struct EntryUpdateResponse {
  std::string NotificationID;

  static constexpr auto JsonFields() {
    return std::tuple{
        platform::json::Member("notificationID", &EntryUpdateResponse::NotificationID)};
  }
};

struct LDAPEntryCSVResponse {
  std::string CSVID;

  static constexpr auto JsonFields() {
    return std::tuple{platform::json::Member("csvID", &LDAPEntryCSVResponse::CSVID)};
  }
};

struct PongResponse {
  std::string Message;
  std::string RemoteAddr;
  std::string RealIP;
  platform::Time UpdatedAt;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("message", &PongResponse::Message),
                      json::Member("remoteAddr", &PongResponse::RemoteAddr),
                      json::Member("realIP", &PongResponse::RealIP),
                      json::Member("updatedAt", &PongResponse::UpdatedAt)};
  }
};

struct VersionResponse {
  std::string KorvaVersion;
  std::string ServerVersion;
  std::string IDFederationClientVersion;
  std::string MongoDBVersion;
  std::string RabbitMQVersion;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{
        json::Member("korvaVersion", &VersionResponse::KorvaVersion),
        json::Member("serverVersion", &VersionResponse::ServerVersion),
        json::Member("idFederationClientVersion", &VersionResponse::IDFederationClientVersion),
        json::Member("mongoDBVersion", &VersionResponse::MongoDBVersion),
        json::Member("rabbitMQVersion", &VersionResponse::RabbitMQVersion)};
  }
};

struct ScheduleResponse {
  std::string ScheduleID;
  // The schedule kind; its vocabulary is the server's.
  std::string Type;
  std::string Interval;
  platform::Time StartTime;
  std::string TaskName;
  std::string Description;
  // Left out of the JSON form when empty.
  std::map<std::string, platform::json::Document> Params;
  bool ExistSchedulerJob = false;
  platform::Time NextRunTime;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return std::tuple{json::Member("scheduleID", &ScheduleResponse::ScheduleID),
                      json::Member("type", &ScheduleResponse::Type),
                      json::Member("interval", &ScheduleResponse::Interval),
                      json::Member("startTime", &ScheduleResponse::StartTime),
                      json::Member("taskName", &ScheduleResponse::TaskName),
                      json::Member("description", &ScheduleResponse::Description),
                      json::Member("params", &ScheduleResponse::Params, json::kOmitEmpty),
                      json::Member("existSchedulerJob", &ScheduleResponse::ExistSchedulerJob),
                      json::Member("nextRunTime", &ScheduleResponse::NextRunTime)};
  }
};

}  // namespace korva::server::api::handler
