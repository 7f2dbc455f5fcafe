#include "config/agent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace korva::config {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace env = platform::env;

// The characters themselves are the key: they look like hex digits, but decoding them would give
// 16 bytes and fail the length rule. The mixed case shows that the key comes back unaltered.
constexpr std::string_view kKey = "0123456789abcdef0123456789ABCDEF";  // 32 bytes

// The least an agent starts with: both paths and the key.
std::map<std::string, std::string> Minimal() {
  // These three cannot be left out: the defaults of both paths are relative and so are refused,
  // and the key has no default at all.
  return {{"KORVA_SOCKET_PATH", "/run/korva/agent.sock"},
          {"KORVA_RECOVERY_PATH", "/var/lib/korva/recovery"},
          {"KORVA_RECOVERY_KEY", std::string(kKey)}};
}

// Takes the map by value, so a caller can pass its own map and keep using it while this copy is
// moved into the environment.
platform::Result<Agent> ReadAgent(std::map<std::string, std::string> variables) {
  return env::Read<Agent>(env::FixedEnvironment(std::move(variables)));
}

TEST(AgentSettingsTest, DefaultsWithOnlyThePathsAndTheKeySet) {
  const platform::Result<Agent> agent = ReadAgent(Minimal());
  ASSERT_TRUE(agent) << agent.error().Text();
  EXPECT_EQ(agent->Client.Host, "localhost");
  EXPECT_EQ(agent->Client.Port, 18080);
  EXPECT_EQ(agent->SocketPath.String(), "/run/korva/agent.sock");
  EXPECT_EQ(agent->SendHWM, 0);
  EXPECT_EQ(agent->ByteOrder.Value, platform::ByteOrder::LittleEndian());
  EXPECT_EQ(agent->RecoveryPath.String(), "/var/lib/korva/recovery");
  EXPECT_EQ(agent->RecoveryInterval, platform::kMinute * 10);
  EXPECT_EQ(agent->RecoveryDuration, platform::kHour * 72);
  EXPECT_EQ(agent->ADScheme, "ldaps");
  EXPECT_FALSE(agent->ADSecureSkip);
  EXPECT_EQ(agent->ADBindDN, "bind-dn");
  EXPECT_EQ(agent->ADBindPass, "");
  EXPECT_EQ(agent->ADPort, 636);
  EXPECT_EQ(agent->ADSearchBase, "dc=example,dc=co,dc=jp");
  EXPECT_EQ(agent->RecoveryKey.String(), kKey);
}

// Neither case nor surrounding spaces are forgiven. The error repeats the refused text as it was
// given, so " BigEndian" appears there with its leading space.
TEST(AgentSettingsTest, ReadsByteOrdersByTheirExactNames) {
  const struct {
    std::string text;
    std::optional<platform::ByteOrder> order;  // nothing: refused
  } cases[] = {
      {"LittleEndian", platform::ByteOrder::LittleEndian()},
      {"BigEndian", platform::ByteOrder::BigEndian()},
      {"littleendian", std::nullopt},
      {"BIGENDIAN", std::nullopt},
      {" BigEndian", std::nullopt},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> variables = Minimal();
    variables["KORVA_BYTE_ORDER"] = c.text;
    const platform::Result<Agent> agent = ReadAgent(variables);
    if (c.order) {
      ASSERT_TRUE(agent) << agent.error().Text();
      EXPECT_EQ(agent->ByteOrder.Value, *c.order) << c.text;
    } else {
      ASSERT_FALSE(agent) << c.text;
      EXPECT_EQ(
          agent.error().Text(),
          "KORVA_BYTE_ORDER: byte order should be either LittleEndian or BigEndian: " + c.text);
    }
  }
}

// Both predicates run on every row whatever the host system. A Windows path needs a drive letter,
// a colon and a separator, or two leading separators; a POSIX path needs a leading slash.
// "//fileserver/share" meets both rules. "C:agent.sock" meets neither, because Windows resolves it
// against the current directory of drive C, and "\korva\agent.sock" lacks a drive.
TEST(AgentSettingsTest, PathRules) {
  const struct {
    std::string_view path;
    bool windows;
    bool posix;
  } cases[] = {
      {R"(C:\korva\agent.sock)", true, false},
      {"c:/korva/recovery", true, false},
      {R"(\\fileserver\share\agent.sock)", true, false},
      {"//fileserver/share", true, true},
      {R"(\\?\C:\korva)", true, false},
      {"/run/korva/agent.sock", false, true},
      {"C:agent.sock", false, false},
      {"C:", false, false},
      {"1:\\korva", false, false},
      {R"(\korva\agent.sock)", false, false},
      {"my-ipc-socket", false, false},
      {".recovery", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsAbsoluteWindowsPath(c.path), c.windows) << c.path;
    EXPECT_EQ(IsAbsolutePosixPath(c.path), c.posix) << c.path;
  }
}

// `shown` is the path the error must quote. For an unset variable that is the default, so the
// message can name a path that the user never wrote.
TEST(AgentSettingsTest, RefusesRelativeAndMissingPaths) {
  const struct {
    std::optional<std::string> socket_path;  // nothing: unset
    std::string shown;
  } cases[] = {
      {std::nullopt, "my-ipc-socket"},
      {"", "my-ipc-socket"},
      {"agent.sock", "agent.sock"},
      {"C:agent.sock", "C:agent.sock"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> variables = Minimal();
    // Minimal() sets a valid path, which would hide the unset case if it stayed in the map.
    variables.erase("KORVA_SOCKET_PATH");
    if (c.socket_path) {
      variables["KORVA_SOCKET_PATH"] = *c.socket_path;
    }
    const platform::Result<Agent> agent = ReadAgent(variables);
    ASSERT_FALSE(agent) << c.shown;
    EXPECT_EQ(agent.error().Text(),
              "KORVA_SOCKET_PATH: set the absolute path instead of the relative path: " + c.shown);
  }

  // With both paths missing, the two errors are joined by a newline instead of the first one
  // ending the read.
  const platform::Result<Agent> neither = ReadAgent({{"KORVA_RECOVERY_KEY", std::string(kKey)}});
  ASSERT_FALSE(neither);
  EXPECT_EQ(neither.error().Text(),
            "KORVA_SOCKET_PATH: set the absolute path instead of the relative path: "
            "my-ipc-socket\n"
            "KORVA_RECOVERY_PATH: set the absolute path instead of the relative path: .recovery");
}

// The length must match exactly: dropping the first character gives 31 bytes and appending "!"
// gives 33, and both are refused with the length found. An empty `error` marks the row that must
// be accepted.
TEST(AgentSettingsTest, TakesOnlyARecoveryKeyOfExactly32Bytes) {
  const struct {
    std::optional<std::string> key;
    std::string error;
  } cases[] = {
      {std::string(kKey), ""},
      {std::string(kKey.substr(1)),
       "KORVA_RECOVERY_KEY: recovery key must be exactly 32 bytes long, not 31"},
      {std::string(kKey) + "!",
       "KORVA_RECOVERY_KEY: recovery key must be exactly 32 bytes long, not 33"},
      {"", "KORVA_RECOVERY_KEY: required variable is unset or empty"},
      {std::nullopt, "KORVA_RECOVERY_KEY: required variable is unset or empty"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> variables = Minimal();
    variables.erase("KORVA_RECOVERY_KEY");
    if (c.key) {
      variables["KORVA_RECOVERY_KEY"] = *c.key;
    }
    const platform::Result<Agent> agent = ReadAgent(variables);
    if (c.error.empty()) {
      ASSERT_TRUE(agent) << agent.error().Text();
      EXPECT_EQ(agent->RecoveryKey.String(), *c.key);
      continue;
    }
    ASSERT_FALSE(agent);
    EXPECT_EQ(agent.error().Text(), c.error);
    // A refused key must not be quoted in the error, unlike a refused path or byte order. The
    // empty key is left out of this check because every string contains the empty string.
    if (c.key && !c.key->empty()) {
      EXPECT_THAT(agent.error().Text(), Not(HasSubstr(*c.key)));
    }
  }
}

// Values that parse but that the agent could never run with: a recovery loop without a pause,
// files deleted at their first failed replay, ports that no connection can use.
TEST(AgentSettingsTest, RefusesSpansAndPortsThatCanNeverWork) {
  const struct {
    std::string variable;
    std::string value;
    std::string error;  // empty: accepted
  } cases[] = {
      {"KORVA_RECOVERY_INTERVAL", "0", "must be greater than zero, not 0s"},
      {"KORVA_RECOVERY_INTERVAL", "-1s", "must be greater than zero, not -1s"},
      {"KORVA_RECOVERY_INTERVAL", "1ns", ""},
      {"KORVA_RECOVERY_DURATION", "0", "must be greater than zero, not 0s"},
      {"KORVA_RECOVERY_DURATION", "-1h", "must be greater than zero, not -1h0m0s"},
      {"KORVA_RECOVERY_DURATION", "1s", ""},
      {"API_PORT", "0", "must be a port from 1 to 65535, not 0"},
      {"API_PORT", "70000", "must be a port from 1 to 65535, not 70000"},
      {"API_PORT", "-443", "must be a port from 1 to 65535, not -443"},
      {"API_PORT", "1", ""},
      {"API_PORT", "65535", ""},
      {"AD_PORT", "0", "must be a port from 1 to 65535, not 0"},
      {"AD_PORT", "65536", "must be a port from 1 to 65535, not 65536"},
      {"AD_PORT", "1", ""},
      {"AD_PORT", "65535", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable + "=" + c.value);
    std::map<std::string, std::string> variables = Minimal();
    variables[c.variable] = c.value;
    const platform::Result<Agent> agent = ReadAgent(variables);
    if (c.error.empty()) {
      EXPECT_TRUE(agent) << agent.error().Text();
    } else {
      ASSERT_FALSE(agent);
      EXPECT_EQ(agent.error().Text(), c.variable + ": " + c.error);
    }
  }
}

// The four errors come in the order in which the settings are read, not in the map's alphabetical
// order, which would put AD_SECURE_SKIP first. A bare "10" is refused for lack of a unit instead
// of being read in some default unit, and "no" is not accepted as a boolean.
TEST(AgentSettingsTest, ReportsEveryBadSettingAtOnce) {
  std::map<std::string, std::string> variables = Minimal();
  variables["API_PORT"] = "http";
  variables["KORVA_RECOVERY_INTERVAL"] = "10";
  variables["AD_SECURE_SKIP"] = "no";
  variables["KORVA_RECOVERY_KEY"] = "short";
  const platform::Result<Agent> agent = ReadAgent(variables);
  ASSERT_FALSE(agent);
  EXPECT_EQ(agent.error().Text(),
            "API_PORT: invalid integer \"http\"\n"
            "KORVA_RECOVERY_INTERVAL: missing unit in duration \"10\"\n"
            "AD_SECURE_SKIP: invalid boolean \"no\"\n"
            "KORVA_RECOVERY_KEY: recovery key must be exactly 32 bytes long, not 5");
}

TEST(AgentSettingsTest, LogsOnlyTheClientSettings) {
  std::map<std::string, std::string> variables = Minimal();
  variables["AD_BIND_PASSWORD"] = "bind-secret";
  const platform::Result<Agent> agent = ReadAgent(variables);
  ASSERT_TRUE(agent) << agent.error().Text();
  const platform::log::Value value = platform::log::ValueOf(*agent);
  ASSERT_EQ(value.GetKind(), platform::log::Value::Kind::kGroup);
  // The exact count makes this test fail when a setting is added to the logged group, so that
  // whoever adds it has to decide here whether it may be shown.
  ASSERT_EQ(value.AsGroup().size(), 14);
  EXPECT_EQ(value.AsGroup().front().key, "scheme");
  for (const platform::log::Attr& member : value.AsGroup()) {
    // Both secrets are strings, so members of other kinds cannot equal them and are passed over.
    if (member.value.GetKind() == platform::log::Value::Kind::kString) {
      EXPECT_NE(member.value.AsString(), "bind-secret");
      EXPECT_NE(member.value.AsString(), kKey);
    }
  }
}

}  // namespace
}  // namespace korva::config
