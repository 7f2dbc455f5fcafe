// The agent's test directory: the test domain (support::Slapd) with one more account, from
// tests/fixtures/ldap/agent.ldif, whose name the directory writes in a form other than the
// normal form that requests carry.
//
// One owner; not shared between threads.
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "platform/error.h"
#include "support/slapd.h"
#include "support/temp_dir.h"

namespace korva::support {

// The account of agent.ldif, its name as the directory writes it and in the normal form.
inline constexpr char kSmithAccount[] = "asmith";
inline constexpr char kSmithDN[] = "SN=Smith+CN=Smith\\, Anna,OU=people,DC=korva,DC=test";
inline constexpr char kSmithNormalDN[] = "cn=Smith\\, Anna+sn=Smith,ou=people,dc=korva,dc=test";

// Launches the directory; its LDIF file is written into `folder`, which must outlive it.
inline platform::Result<std::unique_ptr<Slapd>> LaunchAgentDirectory(const TempDir& folder) {
  const std::string fixtures = std::string(KORVA_SOURCE_DIR) + "/tests/fixtures/ldap/";
  const std::string ldif = folder.File("agent-directory.ldif");
  {
    std::ofstream out(ldif);
    out << std::ifstream(fixtures + "directory.ldif").rdbuf() << "\n"
        << std::ifstream(fixtures + "agent.ldif").rdbuf();
  }
  return Slapd::Launch({.ldif_path = ldif});
}

// A directory with the folder of its LDIF file, for a test suite to share.
struct AgentDirectory {
  TempDir folder{"korva-ldif"};
  std::unique_ptr<Slapd> slapd;

  static platform::Result<std::unique_ptr<AgentDirectory>> Launch() {
    auto directory = std::make_unique<AgentDirectory>();
    platform::Result<std::unique_ptr<Slapd>> slapd = LaunchAgentDirectory(directory->folder);
    if (!slapd) {
      return platform::Fail(slapd.error());
    }
    directory->slapd = std::move(*slapd);
    return directory;
  }
};

}  // namespace korva::support
