// korva-test-slapd: runs the test directory (support::Slapd) for scripts such as the demo,
// until it is sent SIGTERM or SIGINT.
//
//   korva-test-slapd ENV_FILE
//
// Once the server takes connections, ENV_FILE is written (whole, by a rename) with the
// settings that reach it, one KEY=value line each, ready to be sourced: AD_SCHEME, AD_PORT
// (ldaps), AD_LDAP_PORT (plain ldap), AD_BIND_DN, AD_BIND_PASSWORD, AD_SEARCH_BASE and
// LDAPTLS_CACERT. The server ends with this program, however it ends.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "platform/signals.h"
#include "support/slapd.h"

int main(int argc, char** argv) {
  using korva::support::Slapd;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s ENV_FILE\n", argv[0]);
    return 2;
  }
  const std::string env_file = argv[1];
  // Caught from here on, so that a stop request always runs the destructors.
  auto signals = korva::platform::SignalWatch::Start({SIGTERM, SIGINT});
  if (!signals) {
    std::fprintf(stderr, "%s\n", signals.error().Text().c_str());
    return 1;
  }
  auto slapd = Slapd::Launch();
  if (!slapd) {
    std::fprintf(stderr, "%s\n", slapd.error().Text().c_str());
    return 1;
  }
  const std::string partial = env_file + ".partial";
  std::ofstream(partial) << fmt::format(
      "AD_SCHEME=ldaps\nAD_PORT={}\nAD_LDAP_PORT={}\nAD_BIND_DN='{}'\nAD_BIND_PASSWORD='{}'\n"
      "AD_SEARCH_BASE='{}'\nLDAPTLS_CACERT='{}'\n",
      (*slapd)->LdapsPort(), (*slapd)->LdapPort(), Slapd::kBindDN, Slapd::kBindPassword,
      Slapd::kBaseDN, korva::support::TrustTestCertificate());
  std::filesystem::rename(partial, env_file);
  (*signals)->Wait();
  return 0;
}
