// Normalising distinguished names as the agent sends them: `MakeDNParameter` over a mix of
// realistic names, and OpenLDAP's `ldap_dn_normalize` over the same names as the reference.
// Each iteration normalises one name, so the time per iteration is the time per name.
#include <benchmark/benchmark.h>
#include <ldap.h>

#include <cstddef>
#include <string>
#include <vector>

#include "server/api/handler/dn_parameter.h"

namespace {

// Plain, escaped, multi-valued and non-ASCII names of 3 to 8 RDNs, in the letter case and
// spacing that directories and people write.
const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = {
      "CN=John Smith,OU=Sales,DC=example,DC=com",
      "CN=Administrator,CN=Users,DC=corp,DC=example,DC=com",
      "cn=jdoe,ou=People,dc=example,dc=org",
      "CN=svc-backup,OU=Service Accounts,OU=IT,DC=corp,DC=example,DC=com",
      "CN=Domain Admins,CN=Users,DC=ad,DC=example,DC=co,DC=uk",
      "uid=alice,ou=Engineering,ou=Staff,o=Example Inc,c=US",
      "CN=WS-0142,OU=Workstations,OU=Berlin,OU=Sites,DC=corp,DC=example,DC=com",
      "CN=Printers,OU=Groups,OU=Helsinki,OU=Sites,OU=Europe,DC=corp,DC=example,DC=com",
      R"(CN=Smith\, John,OU=Sales,DC=example,DC=com)",
      R"(CN=O'Brien\, Mary (Finance),OU=Finance,DC=corp,DC=example,DC=com)",
      R"(CN=R&D \+ QA,OU=Groups,DC=example,DC=com)",
      R"(CN=\#hash,OU=Odd\=Names,DC=example,DC=com)",
      R"(CN=Smith\, John+UID=jsmith,OU=Sales,DC=example,DC=com)",
      "uid=js+CN=John Smith+mail=js@example.com,ou=People,dc=example,dc=org",
      "CN=Jürgen Müller,OU=Verkauf,DC=beispiel,DC=de",
      "CN=Åsa Nyström,OU=Försäljning,OU=Göteborg,DC=exempel,DC=se",
      "CN=Łukasz Żółw,OU=Użytkownicy,DC=przyklad,DC=pl",
      "CN=山田太郎,OU=営業部,DC=example,DC=jp",
      R"(CN=J\C3\BCrgen M\C3\BCller,OU=Verkauf,DC=beispiel,DC=de)",
      "cn = Jane Roe , ou = People , dc = example , dc = net",
      "CN=Project Phoenix Team,OU=Distribution Lists,OU=Exchange,OU=Messaging,DC=corp,DC=com",
      "CN=krbtgt,CN=Users,DC=example,DC=com",
  };
  return names;
}

void BM_MakeDNParameter(benchmark::State& state) {
  const std::vector<std::string>& names = Names();
  std::size_t next = 0;
  for (auto _ : state) {
    auto parameter = korva::server::api::handler::MakeDNParameter(names[next]);
    if (!parameter) {
      state.SkipWithError(parameter.error().Text().c_str());
      break;
    }
    benchmark::DoNotOptimize(parameter->String().data());
    next = next + 1 == names.size() ? 0 : next + 1;
  }
}
BENCHMARK(BM_MakeDNParameter);

void BM_ldap_dn_normalize(benchmark::State& state) {
  const std::vector<std::string>& names = Names();
  std::size_t next = 0;
  for (auto _ : state) {
    char* normal = nullptr;
    if (ldap_dn_normalize(names[next].c_str(), LDAP_DN_FORMAT_LDAP, &normal,
                          LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS) {
      state.SkipWithError(("libldap refused " + names[next]).c_str());
      break;
    }
    benchmark::DoNotOptimize(normal);
    ldap_memfree(normal);
    next = next + 1 == names.size() ? 0 : next + 1;
  }
}
BENCHMARK(BM_ldap_dn_normalize);

}  // namespace

BENCHMARK_MAIN();
