// tallowmere_dashboard: command line, start-up and shutdown.
#include <httplib.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "dashboard/dashboard_server.h"
#include "dashboard/options.h"
#include "readers/number.h"
#include "web/connections.h"
#include "web/routes.h"

namespace {

void print_usage() {
  const std::string lines[] = {
      "Usage: tallowmere_dashboard [options]\n\n",
      "Options:\n",
      "  --host HOST                 default " + std::string(kDefaultHost) + "\n",
      "  --port PORT                 default " + std::to_string(kDefaultPort) + "\n",
      "  --poll-ms MS                default " + std::to_string(kDefaultPollMs) + "\n",
      "  --tail-lines N              default " + std::to_string(kDefaultTailLines) + "\n",
      "  --decision-log PATH         compact decision NDJSON\n",
      "  --dead-letter-log PATH      compact dead-letter NDJSON\n",
      "  --metrics-url URL           Prometheus URL, e.g. http://127.0.0.1:9464/metrics\n",
      "  --results-jsonl PATH        load_sweep JSONL\n",
      "  --rules PATH                active rules YAML for visualizer\n",
      "  --candidate-rules PATH      candidate rules YAML for validation/diff\n",
      "  --rules-history-dir DIR     directory of YAML versions\n",
  };
  for (const std::string& line : lines) std::fputs(line.c_str(), stdout);
}

// Writes the missing-value error for `name` and ends the process with 2.
[[noreturn]] void fail_missing_value(const std::string& name) {
  std::cerr << "missing value for " << name << "\n";
  std::exit(2);
}

// The argument of option `name` at argv[index + 1]; moves `index` onto it.
std::string take_option_value(int& index, int argc, char** argv, const std::string& name) {
  if (index + 1 >= argc) fail_missing_value(name);
  ++index;
  return argv[index];
}

// The options of the command line; ends the process for --help and errors.
DashboardOptions parse_command_line(int argc, char** argv) {
  DashboardOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--host") {
      options.host = take_option_value(i, argc, argv, arg);
    } else if (arg == "--port") {
      options.port = parse_int32_prefix(take_option_value(i, argc, argv, arg).c_str());
    } else if (arg == "--poll-ms") {
      options.poll_ms = parse_int32_prefix(take_option_value(i, argc, argv, arg).c_str());
    } else if (arg == "--tail-lines") {
      const std::int32_t n = parse_int32_prefix(take_option_value(i, argc, argv, arg).c_str());
      options.tail_lines = n < 1 ? 1 : static_cast<std::uint64_t>(n);
    } else if (arg == "--decision-log") {
      options.decision_log = take_option_value(i, argc, argv, arg);
    } else if (arg == "--dead-letter-log") {
      options.dead_letter_log = take_option_value(i, argc, argv, arg);
    } else if (arg == "--metrics-url") {
      options.metrics_url = take_option_value(i, argc, argv, arg);
    } else if (arg == "--results-jsonl") {
      options.results_jsonl = take_option_value(i, argc, argv, arg);
    } else if (arg == "--rules") {
      options.rules = take_option_value(i, argc, argv, arg);
    } else if (arg == "--candidate-rules") {
      options.candidate_rules = take_option_value(i, argc, argv, arg);
    } else if (arg == "--rules-history-dir") {
      options.rules_history_dir = take_option_value(i, argc, argv, arg);
    } else if (arg == "--help" || arg == "-h") {
      print_usage();
      std::exit(0);
    } else {
      std::cerr << "unknown argument: " << arg << "\n";
      std::exit(2);
    }
  }
  if (options.port < 1) options.port = kDefaultPort;
  if (options.poll_ms < 1) options.poll_ms = kDefaultPollMs;
  return options;
}

const std::string& or_none(const std::string& value) {
  static const std::string none = "<none>";
  return value.empty() ? none : value;
}

}  // namespace

int main(int argc, char** argv) {
  // Every request copies the whole snapshot and compresses its answer:
  // blocks of up to a few megabytes, freed again at once. A fixed mmap
  // threshold keeps glibc from raising its own after such blocks are freed,
  // which would keep even the largest in the heap and let the resident size
  // creep up for hours: blocks above 2 MiB go back to the system at once.
  // Below it lie the Brotli encoder's tables and the rows of a usual
  // snapshot, which the heap keeps for the next request (up to 4 MiB free at
  // its top): mapped afresh for every request, they would cost a page fault
  // for every 4 KiB touched, several milliseconds an answer.
  mallopt(M_MMAP_THRESHOLD, 2 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
  // glibc gives threads that allocate at the same time arenas of their own,
  // up to eight per core, and an arena keeps the small blocks freed in it:
  // with many connection threads at work, each of dozens of arenas would
  // keep the small blocks of a snapshot copy. Eight serve the requests that
  // a machine runs at once.
  mallopt(M_ARENA_MAX, 8);
  const DashboardOptions options = parse_command_line(argc, argv);
  if (options.host == "0.0.0.0") {
    std::cerr << "warning: dashboard has no authentication and is bound to 0.0.0.0\n";
  }

  DashboardServer dashboard(options);
  dashboard.start();

  bool listened = false;
  {
    httplib::Server server;
    configure_connections(server);
    register_routes(server, &dashboard);

    std::cout << "Tallowmere dashboard listening on http://" << options.host << ":" << options.port
              << "\n";
    std::cout << "Sources: decision_log=" << or_none(options.decision_log)
              << " dead_letter_log=" << or_none(options.dead_letter_log)
              << " metrics_url=" << or_none(options.metrics_url)
              << " results_jsonl=" << or_none(options.results_jsonl)
              << " rules=" << or_none(options.rules) << "\n";
    // Flushed at once: when standard output is a pipe (a service manager's
    // journal, a container's log) it is fully buffered, and a signal, the
    // usual end of the process, would discard the lines unwritten.
    std::cout.flush();

    listened = server.listen(options.host.c_str(), options.port);

    dashboard.stop();
    if (!listened) {
      std::cerr << "failed to bind " << options.host << ":" << options.port << "\n";
    }
  }
  return listened ? 0 : 1;
}
