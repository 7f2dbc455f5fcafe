// The agent's speed end to end: the built `agent` (Release) against slapd over ldaps:// and
// the stand-in server on loopback, with N password changes (20,000 unless told) pushed through
// its socket.
//
//   agent_load_bench [N]
//
// Three measures, in this order:
//   floor       N times the two round trips every change needs, from a minimal client of the
//               same libraries: one libldap search for the account, one libcurl PUT of the
//               password (connections kept, as the agent keeps them). The client runs in a
//               process of its own (this program again, with --floor), as the agent does, so
//               that both pay the same switches between processes;
//   socket hop  N messages one at a time through a bare ZeroMQ PUSH/PULL pair on ipc://, the
//               part of a change's latency that lies before the agent;
//   latency     N changes one at a time: from the notifier's send to the update's arrival at
//               the server;
//   throughput  N changes pushed at once: changes per second until the last one arrives, and
//               the time per change that gives.
// Beside the wall times, the CPU time per change of each process: the floor client's own
// (getrusage, all its threads) and the agent's over all its threads (the sum of its threads'
// run times in /proc/<pid>/task/*/schedstat, in nanoseconds), so that a gap between the two
// shows whether it lies in work or in waiting; for the throughput, also that of the agent's
// main thread alone, which handles the changes one after the other and so sets the pace.
// The server wakes the driver only for the change it awaits (agent_rig.h), so that the
// agent's answers pay no more on the server's side than the floor client's.
// The goal: the agent's time per change within 1.2 times the floor.
#include <curl/curl.h>
#include <ldap.h>
#include <sys/resource.h>
#include <zmq.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agent_rig.h"

namespace {

using korva::bench::Clock;
using korva::bench::Fail;

std::size_t Discard(char* /*data*/, std::size_t size, std::size_t count, void* /*user*/) {
  return size * count;
}

// The two round trips of one change, with nothing of the agent around them.
class FloorClient {
 public:
  FloorClient(int ldaps_port, const std::string& url) {
    const std::string ldap_url = fmt::format("ldaps://localhost:{}", ldaps_port);
    if (ldap_initialize(&ldap_, ldap_url.c_str()) != LDAP_SUCCESS) {
      Fail("ldap_initialize");
    }
    const int version = LDAP_VERSION3;
    ldap_set_option(ldap_, LDAP_OPT_PROTOCOL_VERSION, &version);
    berval password{.bv_len = std::strlen(korva::support::Slapd::kBindPassword),
                    .bv_val = const_cast<char*>(korva::support::Slapd::kBindPassword)};
    if (ldap_sasl_bind_s(ldap_, korva::support::Slapd::kBindDN, LDAP_SASL_SIMPLE, &password,
                         nullptr, nullptr, nullptr) != LDAP_SUCCESS) {
      Fail("ldap bind");
    }

    curl_ = curl_easy_init();
    headers_ = curl_slist_append(headers_, "Content-Type: application/json");
    headers_ = curl_slist_append(headers_, "Authorization: Basic YmVuY2g6YmVuY2gtcGFzc3dvcmQ=");
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, Discard);
    // Straight to the loopback server, as the agent goes, whatever proxy the environment names.
    curl_easy_setopt(curl_, CURLOPT_PROXY, "");
  }
  FloorClient(const FloorClient&) = delete;
  FloorClient& operator=(const FloorClient&) = delete;
  ~FloorClient() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(curl_);
    ldap_unbind_ext_s(ldap_, nullptr, nullptr);
  }

  void RoundTrips(std::size_t number) {
    char dn_attribute[] = "dn";
    char class_attribute[] = "objectClass";
    char* attributes[] = {dn_attribute, class_attribute, nullptr};
    LDAPMessage* result = nullptr;
    if (ldap_search_ext_s(ldap_, korva::support::Slapd::kBaseDN, LDAP_SCOPE_SUBTREE,
                          "(sAMAccountName=jdoe)", attributes, 0, nullptr, nullptr, nullptr,
                          LDAP_NO_LIMIT, &result) != LDAP_SUCCESS) {
      Fail("ldap search");
    }
    LDAPMessage* entry = ldap_first_entry(ldap_, result);
    char* dn = entry == nullptr ? nullptr : ldap_get_dn(ldap_, entry);
    if (dn == nullptr) {
      Fail("no entry");
    }
    const std::string body =
        fmt::format(R"({{"dn":"{}","entryUUID":"","primaryID":"","uniqueID":"","password":"{}",)"
                    R"("updatedAt":"2026-08-05T06:13:20Z"}})",
                    "cn=John Doe,ou=people,dc=korva,dc=test", korva::bench::LoadPassword(number));
    ldap_memfree(dn);
    ldap_msgfree(result);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
    if (curl_easy_perform(curl_) != CURLE_OK) {
      Fail("curl");
    }
  }

 private:
  LDAP* ldap_ = nullptr;
  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
};

// Each measure runs this many changes at its turn; the floor client's first round trips of a
// turn (its connections being made) are not counted.
constexpr std::size_t kBlock = 2000;
constexpr std::size_t kWarmUp = 20;

// One measure's wall times and, when known, its CPU time per change.
void Print(std::string_view name, const korva::bench::Summary& summary,
           std::optional<double> cpu_per_change = std::nullopt) {
  std::printf("%-30s median %8.1f us   p99 %8.1f us   mean %8.1f us", std::string(name).c_str(),
              summary.median, summary.p99, summary.mean);
  if (cpu_per_change) {
    std::printf("   cpu %6.1f us", *cpu_per_change);
  }
  std::printf("\n");
}

// The CPU time, user and system, that this process has used so far.
std::chrono::nanoseconds OwnCPUTime() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto span = [](const timeval& time) {
    return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
  };
  return span(usage.ru_utime) + span(usage.ru_stime);
}

// The time that the thread whose schedstat file is at `path` has run so far.
std::chrono::nanoseconds RunTime(const std::filesystem::path& schedstat_path) {
  std::ifstream schedstat(schedstat_path);
  long long run_nanoseconds = 0;
  schedstat >> run_nanoseconds;
  return std::chrono::nanoseconds(run_nanoseconds);
}

// The CPU time that the threads of process `pid` have run so far.
std::chrono::nanoseconds ProcessCPUTime(pid_t pid) {
  std::chrono::nanoseconds total{};
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), error)) {
    total += RunTime(task.path() / "schedstat");
  }
  return total;
}

// The CPU time that the first thread of process `pid`, which handles the agent's changes one
// after the other, has run so far.
std::chrono::nanoseconds MainThreadCPUTime(pid_t pid) {
  return RunTime(fmt::format("/proc/{}/task/{}/schedstat", pid, pid));
}

// The floor client's own run: `count` round trips from `first` on, one time per line (in
// nanoseconds) into `output`, then a line with the CPU time of the measured ones (those after
// the first `warm_up`).
int RunFloor(int ldaps_port, const std::string& url, std::size_t first, std::size_t count,
             std::size_t warm_up, const std::string& output) {
  FloorClient client(ldaps_port, url);
  std::ofstream out(output);
  std::chrono::nanoseconds cpu_at_start = OwnCPUTime();
  for (std::size_t number = first; number < first + count; ++number) {
    if (number == first + warm_up) {
      cpu_at_start = OwnCPUTime();
    }
    const Clock::time_point start = Clock::now();
    client.RoundTrips(number);
    out << std::chrono::nanoseconds(Clock::now() - start).count() << "\n";
  }
  out << "cpu " << (OwnCPUTime() - cpu_at_start).count() << "\n";
  return out ? 0 : 1;
}

// One message at a time from a PUSH socket to a PULL socket over ipc://, each with a context of
// its own as the notifier and the agent have.
std::vector<Clock::duration> MeasureSocketHop(std::size_t count) {
  const korva::support::TempDir folder("korva-hop");
  const std::string endpoint = "ipc://" + folder.File("hop.sock");
  void* pull_context = zmq_ctx_new();
  void* push_context = zmq_ctx_new();
  void* pull = zmq_socket(pull_context, ZMQ_PULL);
  void* push = zmq_socket(push_context, ZMQ_PUSH);
  if (zmq_bind(pull, endpoint.c_str()) != 0 || zmq_connect(push, endpoint.c_str()) != 0) {
    Fail("zmq");
  }
  std::vector<Clock::duration> spans;
  std::array<char, 64> message{};
  for (std::size_t i = 0; i < count; ++i) {
    const Clock::time_point start = Clock::now();
    zmq_send(push, message.data(), message.size(), 0);
    zmq_recv(pull, message.data(), message.size(), 0);
    spans.push_back(Clock::now() - start);
  }
  zmq_close(push);
  zmq_close(pull);
  zmq_ctx_term(push_context);
  zmq_ctx_term(pull_context);
  return spans;
}

// The floor client's times of its measured round trips, and the CPU time they took.
struct FloorRun {
  std::vector<Clock::duration> spans;
  std::chrono::nanoseconds cpu{};
};

// Runs the floor client in a process of its own: `warm_up` round trips, then `count` measured.
FloorRun MeasureFloor(korva::bench::Rig& rig, std::size_t first, std::size_t warm_up,
                      std::size_t count) {
  const korva::support::TempDir folder("korva-floor");
  const std::string times = folder.File("times");
  const korva::platform::Error error = korva::support::RunToEnd(
      {"/proc/self/exe", "--floor", std::to_string(rig.Directory().LdapsPort()),
       rig.Server().URL("/p/password"), std::to_string(first), std::to_string(warm_up + count),
       std::to_string(warm_up), times},
      folder.File("output"));
  if (error) {
    Fail(error.Text());
  }
  FloorRun run;
  std::ifstream in(times);
  for (long long nanoseconds = 0; in >> nanoseconds;) {
    run.spans.emplace_back(std::chrono::nanoseconds(nanoseconds));
  }
  in.clear();
  std::string word;
  long long cpu_nanoseconds = 0;
  if (!(in >> word >> cpu_nanoseconds) || word != "cpu" || run.spans.size() != warm_up + count) {
    Fail("the floor client did not finish");
  }
  run.spans.erase(run.spans.begin(), run.spans.begin() + static_cast<std::ptrdiff_t>(warm_up));
  run.cpu = std::chrono::nanoseconds(cpu_nanoseconds);
  return run;
}

// Microseconds of `span` per change.
double MicrosPerChange(std::chrono::nanoseconds span, std::size_t changes) {
  return std::chrono::duration<double, std::micro>(span).count() / static_cast<double>(changes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 8 && std::string_view(argv[1]) == "--floor") {
    return RunFloor(std::stoi(argv[2]), argv[3], std::stoul(argv[4]), std::stoul(argv[5]),
                    std::stoul(argv[6]), argv[7]);
  }
  const std::size_t changes = argc > 1 ? std::stoul(argv[1]) : 20'000;
  korva::bench::Rig rig;
  korva::bench::RecordingServer& server = rig.Server();
  std::size_t next = 0;
  const auto await = [&](std::size_t number) {
    const std::optional<Clock::time_point> arrived = server.AwaitArrival(number);
    if (!arrived) {
      Fail(fmt::format("change {} did not arrive:\n{}", number, rig.AgentLog()));
    }
    return *arrived;
  };

  // Warm both sides: connections made, caches filled.
  for (std::size_t i = 0; i < 200; ++i, ++next) {
    rig.Send(next);
    await(next);
  }

  // The measures take turns, block by block, so that the machine's changing load falls on all
  // of them alike.
  std::vector<Clock::duration> floor;
  std::vector<Clock::duration> hop;
  std::vector<Clock::duration> latency;
  Clock::duration pushed{};
  std::vector<double> block_ratios;  // per block: time per change / floor mean
  std::chrono::nanoseconds floor_cpu{};
  std::chrono::nanoseconds latency_cpu{};
  std::chrono::nanoseconds throughput_cpu{};
  std::chrono::nanoseconds throughput_main_cpu{};
  const pid_t agent = rig.AgentPid();
  for (std::size_t done = 0; done < changes; done += kBlock) {
    const std::size_t block = std::min(kBlock, changes - done);

    const FloorRun floor_block = MeasureFloor(rig, next, kWarmUp, block);
    floor.insert(floor.end(), floor_block.spans.begin(), floor_block.spans.end());
    floor_cpu += floor_block.cpu;
    next += kWarmUp + block;

    std::vector<Clock::duration> hop_block = MeasureSocketHop(block);
    hop.insert(hop.end(), hop_block.begin(), hop_block.end());

    const std::chrono::nanoseconds latency_cpu_at_start = ProcessCPUTime(agent);
    for (std::size_t i = 0; i < block; ++i, ++next) {
      const Clock::time_point sent = Clock::now();
      rig.Send(next);
      latency.push_back(await(next) - sent);
    }
    latency_cpu += ProcessCPUTime(agent) - latency_cpu_at_start;

    const std::size_t first = next;
    const std::chrono::nanoseconds throughput_cpu_at_start = ProcessCPUTime(agent);
    const std::chrono::nanoseconds throughput_main_cpu_at_start = MainThreadCPUTime(agent);
    const Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < block; ++i) {
      rig.Send(next++);
    }
    // The changes arrive in order: once the last is there, so are the others, and the driver
    // has waited once.
    Clock::time_point last = await(next - 1);
    for (std::size_t number = first; number < next; ++number) {
      last = std::max(last, await(number));
    }
    pushed += last - start;
    throughput_cpu += ProcessCPUTime(agent) - throughput_cpu_at_start;
    throughput_main_cpu += MainThreadCPUTime(agent) - throughput_main_cpu_at_start;
    block_ratios.push_back(
        std::chrono::duration<double>(last - start).count() /
        std::chrono::duration<double>(korva::bench::Total(floor_block.spans)).count());
  }
  std::ranges::sort(block_ratios);

  const korva::bench::Summary floor_summary = korva::bench::Summarise(floor);
  const korva::bench::Summary hop_summary = korva::bench::Summarise(hop);
  const korva::bench::Summary latency_summary = korva::bench::Summarise(latency);
  const double seconds = std::chrono::duration<double>(pushed).count();
  const double per_change_us = seconds * 1e6 / static_cast<double>(changes);
  std::printf("changes: %zu (ldaps, loopback, in blocks of %zu)\n", changes, kBlock);
  Print("floor (search + PUT)", floor_summary, MicrosPerChange(floor_cpu, changes));
  Print("socket hop (bare ZeroMQ)", hop_summary);
  Print("agent latency (one at a time)", latency_summary, MicrosPerChange(latency_cpu, changes));
  std::printf("%-30s %8.0f changes/s   %8.1f us per change   cpu %6.1f us (main thread %.1f us)\n",
              "agent throughput (all at once)", static_cast<double>(changes) / seconds,
              per_change_us, MicrosPerChange(throughput_cpu, changes),
              MicrosPerChange(throughput_main_cpu, changes));
  std::printf(
      "time per change / floor mean: %.2f overall, %.2f median of the blocks (goal: at most "
      "1.2)\n",
      per_change_us / floor_summary.mean, block_ratios[block_ratios.size() / 2]);
  // The spread shows how much of a run's figure is the machine's changing load.
  std::printf("the blocks, lowest to highest:");
  for (const double ratio : block_ratios) {
    std::printf(" %.2f", ratio);
  }
  std::printf("\n");
  std::printf("latency median / floor median: %.2f; / (floor + socket hop) medians: %.2f\n",
              latency_summary.median / floor_summary.median,
              latency_summary.median / (floor_summary.median + hop_summary.median));
  return 0;
}
