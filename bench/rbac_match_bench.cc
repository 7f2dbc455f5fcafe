// Matching a request path against the whole system resource table: each iteration applies
// every one of the 31 system resource patterns to one typical path, as a matcher that tries a
// role's access controls in turn does at worst. The time per iteration is the cost of one pass
// over the table; a change to the patterns shows here.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "server/api/role/systemrole/system_role.h"
#include "server/startup.h"

namespace {

void BM_MatchSystemTable(benchmark::State& state) {
  korva::server::StartUp();
  const auto resources = korva::server::api::role::systemrole::systemResources();
  // A directory administrator searching entries: covered by "private", "ldap",
  // "ldap-management-entry" and "ldap-management-search-entry".
  const std::string path = "/p/ldap/management/entry/search";
  std::size_t matches = 0;
  for (auto _ : state) {
    for (const auto& resource : resources) {
      matches += resource->Match(path) ? 1 : 0;
    }
    benchmark::DoNotOptimize(matches);
  }
  state.counters["resources"] = static_cast<double>(resources.size());
  state.counters["matched"] =
      static_cast<double>(matches) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MatchSystemTable);

}  // namespace

BENCHMARK_MAIN();
